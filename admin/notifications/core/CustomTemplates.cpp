// Templates: previews, the placeholder insert and bound, transactional saves.
#include "admin/notifications/core/CustomTemplates.h"

#include <algorithm>

#include "config/Stamps.h"
#include "platform/ado/Recordset.h"

namespace vardel {
namespace {

using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::S_OK;
using platform::ado::Value;

// Searching resumes just past each inserted text, so a replacement that itself contains from is
// never searched again; for example, replacing "%1" in "%1 and %1" with "[Log Type]" gives two
// previews and stops.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

}  // namespace

std::string BracketPlaceholders(std::string_view text) {
  std::string out(text);
  // Replacing %1 to %9 before %0 settles overlapping markers. A text such as "%10" reads as %1
  // followed by a plain 0 and becomes "[Log Type]0". If %0 went first, the same text would become
  // "%[Alarm Name]".
  for (int i = 1; i <= 9; ++i)
    ReplaceAll(out, "%" + std::to_string(i), kPlaceholderPreviews[static_cast<std::size_t>(i)]);
  ReplaceAll(out, "%0", kPlaceholderPreviews[0]);
  return out;
}

Insertion InsertPlaceholder(std::string_view text, int caret, int placeholder) {
  // The caret is clamped into the text. On a 10-character text, -3 becomes 0 and 50 becomes 10.
  // For example, text "ab" with caret 1 and placeholder 7 gives "a%7b", and the new caret is 3,
  // just past the mark.
  const auto at = static_cast<std::size_t>(std::clamp(caret, 0, static_cast<int>(text.size())));
  const std::string mark = "%" + std::to_string(placeholder);
  return {std::string(text.substr(0, at)) + mark + std::string(text.substr(at)), static_cast<int>(at + mark.size())};
}

std::vector<MessageTemplate> ListTemplates(Connection& connection) {
  std::vector<MessageTemplate> rows;
  Recordset rs;
  // A failed open returns an empty list, which looks the same as having no templates at all.
  if (rs.Open("SELECT * FROM CustomNotifications ORDER BY Name ASC", connection) != S_OK) return rows;
  while (!rs.IsEOF()) {
    rows.push_back({rs.Field("Name").Text(), rs.Field("Subject").Text(), rs.Field("MessageBody").Text()});
    // If moving to the next row fails, the rows read so far are kept and the rest are dropped.
    if (rs.MoveNext() != S_OK) break;
  }
  return rows;
}

// The checks run in a fixed order and only the first refusal is returned. A name is refused for
// any of the characters - " and ', the same set NotificationNameProblem refuses.
std::string TemplateProblem(const MessageTemplate& f) {
  if (f.name.empty()) return "You must enter a valid name for this notification!";
  if (f.name.find_first_of("-\"'") != std::string::npos)
    return "You cannot use the following characters in the custom notification name: ' \" -";
  if (f.subject.empty()) return "You must enter a valid subject line for this notification!";
  if (f.body.empty()) return "You must enter a valid message body for this notification!";
  return {};
}

RowChange SaveTemplate(Connection& connection, Reghack& registry, std::string_view editedName,
                       const MessageTemplate& f) {
  // Validation comes before any statement is built, so a refused template touches neither the
  // database nor the change stamp, and the returned error stays empty.
  if (std::string problem = TemplateProblem(f); !problem.empty()) return {false, problem, {}};
  std::vector<BoundStatement> statements;
  if (editedName.empty()) {
    // The VALUES list has no column list, so the three values must follow the table's own column
    // order.
    statements.push_back({"INSERT INTO CustomNotifications VALUES (?, ?, ?)", {f.name, f.subject, f.body}});
  } else {
    statements.push_back({"UPDATE CustomNotifications SET Name = ?, Subject = ?, MessageBody = ? WHERE Name = ?",
                          {f.name, f.subject, f.body, Value(editedName)}});
    // Bindings are renamed in the same transaction as the template. If this update fails, the
    // rename is undone too, and notifications never point at a name that is gone.
    statements.push_back({"UPDATE CustomNotsForNots SET CustomNotificationName = ? WHERE CustomNotificationName = ?",
                          {f.name, Value(editedName)}});
  }
  RowChange change = RunInTransaction(connection, statements);
  // Only a failed edit swaps in this message, built from the error number and description. A
  // failed insert keeps the SaveErrorText message from RunInTransaction.
  if (!change.ok && !editedName.empty())
    change.message =
        "The following error has occured: \n" + std::to_string(change.error.number) + "\n" + change.error.description;
  // The stamp is written only after a commit, so a failed save leaves the registry untouched.
  if (change.ok) StampConfigChange(registry);
  return change;
}

bool TemplateInUse(Connection& connection, std::string_view name) {
  Recordset rs;
  Value key(name);
  // An unreadable binding table counts as in use: a delete must not orphan bindings.
  if (rs.Open("SELECT * FROM CustomNotsForNots WHERE CustomNotificationName = ?", connection,
              platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, {&key, 1}) != S_OK)
    return true;
  // Any matching row means at least one notification still names this template.
  return !rs.IsEOF();
}

RowChange DeleteTemplate(Connection& connection, Reghack& registry, std::string_view name) {
  // Only the CustomNotifications row is removed; binding rows are left as they are. TemplateInUse
  // is the check that keeps a delete from leaving bindings behind.
  RowChange change = RunInTransaction(connection, {{"DELETE FROM CustomNotifications WHERE Name = ?", {Value(name)}}});
  if (change.ok) StampConfigChange(registry);
  return change;
}

}  // namespace vardel
