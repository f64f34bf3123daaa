// Notification rows: every value is bound to a ? marker, every change is one transaction.
#include "admin/notifications/core/NotificationRows.h"

#include <charconv>

#include "config/Settings.h"
#include "config/Stamps.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Text.h"

namespace vardel {
namespace {

using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::S_OK;
using platform::ado::Value;

// Empty text binds as NULL rather than as an empty string, so an unfilled method column is stored
// as NULL.
Value TextOrNull(const std::string& text) { return text.empty() ? Value::Null() : Value(text); }

// The ping notification name lives in the settings key. Both the rename in SaveNotification and
// the delete check in DeleteRefusal read it here.
std::string PingNotification(Reghack& registry) {
  return Reghack::DeNullString(registry.GetKeyValue(kSettingsKey, "PingNotification"));
}

// Both sides are trimmed and compared without case, so " Ops " matches "ops".
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return platform::EqualsNoCase(platform::Trim(a), platform::Trim(b));
}

// The error is taken before the rollback so that the rollback's own outcome cannot replace it. The
// rollback result itself is ignored.
RowChange Failed(Connection& connection) {
  platform::ado::Error error = connection.LastError();
  (void)connection.RollbackTrans();
  return {false, SaveErrorText(error), error};
}

}  // namespace

RowChange RunInTransaction(Connection& connection, const std::vector<BoundStatement>& statements) {
  // If the transaction never began there is nothing to undo, so the error is returned as it
  // stands.
  if (connection.BeginTrans() != S_OK) return {false, SaveErrorText(connection.LastError()), connection.LastError()};
  // Statements run in list order. The first failure rolls back everything before it, and the later
  // statements never run.
  for (const BoundStatement& statement : statements)
    if (connection.Execute(statement.sql, statement.params) != S_OK) return Failed(connection);
  // A failed commit is rolled back like a failed statement, so the caller only ever sees all or
  // nothing.
  if (connection.CommitTrans() != S_OK) return Failed(connection);
  return {true, {}, {}};
}

// Each method's bit is set when its key field is filled. For example, a recipient plus a syslog
// server gives 1 | 16 = 17. A pager string without a phone number sets nothing.
std::int32_t TypesSupported(const NotificationFields& f) {
  std::int32_t types = 0;
  if (!f.recipient.empty()) types |= kNotifyEmail;
  if (!f.phone.empty()) types |= kNotifyPager;
  if (!f.network.empty()) types |= kNotifyPopup;
  if (!f.connection.empty()) types |= kNotifyDatabase;
  if (!f.syslogServer.empty()) types |= kNotifySyslog;
  return types;
}

std::optional<std::int32_t> ReadWholeNumber(std::string_view text) {
  std::int32_t value = 0;
  if (text.empty()) return std::nullopt;
  // from_chars takes a leading '-' but not a blank or '+'. A value outside int32 fails with an
  // error code.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters are refused through the end check. "12a" stops at 'a' and gives nullopt,
  // while "-5" gives -5.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> ReadSyslogPort(std::string_view text) {
  std::size_t blank = text.find(' ');
  // "514 (Standard Syslog Port)" is cut to "514". A leading blank leaves an empty part, and
  // ReadWholeNumber turns that into nullopt.
  return ReadWholeNumber(blank == std::string_view::npos ? text : text.substr(0, blank));
}

std::string NotificationNameProblem(std::string_view name) {
  if (name.empty()) return "You must type a name for this notification before continuing.";
  // These are the same characters TemplateProblem refuses in a template name.
  if (name.find_first_of("-\"'") != std::string_view::npos)
    return "You cannot use the following characters in the notification name: ' \" -";
  return {};
}

std::vector<NotificationListRow> ListNotifications(Connection& connection) {
  std::vector<NotificationListRow> rows;
  Recordset rs;
  if (rs.Open("SELECT * FROM Notifications ORDER BY Name ASC", connection) != S_OK) return rows;
  // A column is marked when its text is not empty.
  auto filled = [&](const char* column) { return !rs.Field(column).Text().empty(); };
  while (!rs.IsEOF()) {
    // The database mark comes from TableName here, while TypesSupported sets the database bit from
    // the connection field instead.
    rows.push_back({rs.Field("Name").Text(), filled("EmailRecipient"), filled("PhoneNumber"), filled("NetworkName"),
                    filled("TableName"), filled("SyslogServer")});
    if (rs.MoveNext() != S_OK) break;
  }
  return rows;
}

std::optional<NotificationFields> LoadNotification(Connection& connection, std::string_view name) {
  Recordset rs;
  Value key(name);
  // The name is bound to the marker. A failed open and a missing row both give nullopt.
  if (rs.Open("SELECT * FROM Notifications WHERE Name = ?", connection, platform::ado::adOpenForwardOnly,
              platform::ado::adLockReadOnly, {&key, 1}) != S_OK ||
      rs.IsEOF())
    return std::nullopt;
  NotificationFields f;
  f.name = rs.Field("Name").Text();
  f.recipient = rs.Field("EmailRecipient").Text();
  f.phone = rs.Field("PhoneNumber").Text();
  f.pagerString = rs.Field("PagerString").Text();
  f.network = rs.Field("NetworkName").Text();
  f.connection = rs.Field("DataConnectionString").Text();
  f.table = rs.Field("TableName").Text();
  f.syslogServer = rs.Field("SyslogServer").Text();
  f.syslogPort = static_cast<std::int32_t>(rs.Field("SyslogUDPPort").Integer());
  f.syslogPriority = static_cast<std::int32_t>(rs.Field("SyslogPriority").Integer());
  // The stored TypesSupported is kept as read, not recomputed from the fields, because the test
  // send runs the methods it names.
  f.storedTypes = static_cast<std::int32_t>(rs.Field("TypesSupported").Integer());
  return f;
}

std::string BoundTemplate(Connection& connection, std::string_view name) {
  Recordset rs;
  Value key(name);
  if (rs.Open("SELECT CustomNotificationName FROM CustomNotsForNots WHERE NotificationName = ?", connection,
              platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, {&key, 1}) != S_OK ||
      rs.IsEOF())
    return {};
  // When several bindings exist, only the first row read is returned.
  return rs.Field("CustomNotificationName").Text();
}

std::vector<std::string> TemplateNames(Connection& connection) {
  std::vector<std::string> names;
  Recordset rs;
  if (rs.Open("SELECT Name FROM CustomNotifications ORDER BY Name ASC", connection) != S_OK) return names;
  while (!rs.IsEOF()) {
    // If moving to the next row fails, the loop stops and keeps the names read so far.
    names.push_back(rs.Field("Name").Text());
    if (rs.MoveNext() != S_OK) break;
  }
  return names;
}

RowChange SaveNotification(Connection& connection, Reghack& registry, std::string_view editedName,
                           const NotificationFields& f, std::string_view boundTemplate) {
  // Only the name is checked. The other fields go in as they are, with empty text stored as NULL.
  if (std::string problem = NotificationNameProblem(f.name); !problem.empty()) return {false, problem, {}};
  const bool hasSyslog = !f.syslogServer.empty();
  // Without a syslog server, port and priority are stored as 0, so numbers left over in the editor
  // are not saved.
  const Value port = hasSyslog ? f.syslogPort : 0;
  const Value priority = hasSyslog ? f.syslogPriority : 0;
  std::vector<BoundStatement> steps;
  if (editedName.empty()) {
    steps.push_back(
        {"INSERT INTO Notifications (Name, TypesSupported, EmailRecipient, PhoneNumber, PagerString, "
         "NetworkName, DataConnectionString, TableName, SyslogServer, SyslogUDPPort, SyslogPriority) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {Value(f.name), Value(TypesSupported(f)), TextOrNull(f.recipient), TextOrNull(f.phone),
          TextOrNull(f.pagerString), TextOrNull(f.network), TextOrNull(f.connection), TextOrNull(f.table),
          TextOrNull(f.syslogServer), port, priority}});
  } else {
    const Value oldName(editedName);
    // TypesSupported is derived afresh from the fields on every save. The last bound value, the
    // old name, selects the row.
    steps.push_back(
        {"UPDATE Notifications SET Name = ?, EMailRecipient = ?, PhoneNumber = ?, TypesSupported = ?, "
         "PagerString = ?, NetworkName = ?, DataConnectionString = ?, TableName = ?, SyslogServer = ?, "
         "SyslogUDPPort = ?, SyslogPriority = ? WHERE Name = ?",
         {Value(f.name), TextOrNull(f.recipient), TextOrNull(f.phone), Value(TypesSupported(f)),
          TextOrNull(f.pagerString), TextOrNull(f.network), TextOrNull(f.connection), TextOrNull(f.table),
          TextOrNull(f.syslogServer), port, priority, oldName}});
    // Names are compared after trimming but with case. So "Ops " to "Ops" carries no links, while
    // "ops" to "Ops" counts as a rename.
    if (platform::Trim(editedName) != platform::Trim(f.name)) {
      steps.push_back({"UPDATE NotificationsForLogs SET NotificationName = ? WHERE NotificationName = ?",
                       {Value(f.name), oldName}});
      steps.push_back({"UPDATE Alarms SET NotificationName = ? WHERE NotificationName = ?", {Value(f.name), oldName}});
      // The binding follows the rename; the one written below replaces it.
      steps.push_back({"DELETE FROM CustomNotsForNots WHERE NotificationName = ?", {oldName}});
    }
  }
  // The binding under the new name is always cleared first and then written again when a template
  // is given. An empty boundTemplate therefore removes any binding.
  steps.push_back({"DELETE FROM CustomNotsForNots WHERE NotificationName = ?", {Value(f.name)}});
  if (!boundTemplate.empty())
    steps.push_back({"INSERT INTO CustomNotsForNots VALUES (?, ?)", {Value(f.name), Value(boundTemplate)}});
  RowChange change = RunInTransaction(connection, steps);
  // A failed transaction returns before any registry write, so the ping setting and the stamp stay
  // as they were.
  if (!change.ok) return change;
  // The ping setting follows only a real rename, and only when it named the old name, compared
  // trimmed and without case.
  if (!editedName.empty() && platform::Trim(editedName) != platform::Trim(f.name) &&
      SameNameIgnoringCase(PingNotification(registry), editedName))
    registry.SetKeyValue(kSettingsKey, "PingNotification", f.name, 1);
  StampConfigChange(registry);
  return change;
}

std::string DeleteRefusal(Connection& connection, Reghack& registry, std::string_view name) {
  Recordset rs;
  Value key(name);
  // If this query cannot be opened, the log check passes and only the ping check below still
  // applies.
  if (rs.Open("SELECT * FROM NotificationsForLogs WHERE NotificationName = ?", connection,
              platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, {&key, 1}) == S_OK &&
      !rs.IsEOF())
    return "You cannot delete a notification that is currently bound to a watched computer event log.  Please remove "
           "all associations before deleting this notification from the database.";
  // The ping name is matched trimmed and without case, the same way SaveNotification matches it.
  if (SameNameIgnoringCase(PingNotification(registry), name))
    return "You cannot delete a notification that is currently used to inform administrators when servers go "
           "offline/online.  To delete this notification, please adjust the System Offline Notification under the "
           "Performance Tuning tab in the Vardel Preferences dialog.";
  return {};
}

RowChange DeleteNotification(Connection& connection, Reghack& registry, std::string_view name) {
  const Value key(name);
  // All three changes share one transaction. Alarms keep their rows with the name set to NULL.
  // NotificationsForLogs is not touched, since DeleteRefusal is the check that refuses a delete
  // while such links exist.
  RowChange change =
      RunInTransaction(connection, {{"DELETE FROM Notifications WHERE Name = ?", {key}},
                                    {"DELETE FROM CustomNotsForNots WHERE NotificationName = ?", {key}},
                                    {"UPDATE Alarms SET NotificationName = NULL WHERE NotificationName = ?", {key}}});
  if (change.ok) StampConfigChange(registry);
  return change;
}


}  // namespace vardel
