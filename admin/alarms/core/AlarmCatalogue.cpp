// The catalogue's checks and its alarm and category edits.
#include "admin/alarms/core/AlarmCatalogue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <span>

#include "config/Stamps.h"
#include "platform/ado/Recordset.h"

namespace vardel {

using platform::ado::Recordset;
using platform::ado::S_OK;
using platform::ado::Value;

namespace {

// True when any one of characters occurs in text; an empty set of characters never matches.
bool HasAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

/// The first column of every row a query returns, as text; none when it fails.
std::vector<std::string> FirstColumn(platform::ado::Connection& connection, std::string_view sql,
                                     std::span<const Value> params = {}) {
  std::vector<std::string> texts;
  Recordset rs;
  if (rs.Open(sql, connection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) != S_OK)
    return texts;
  // Each row's first field is read by the name FieldName(0) reports. A failed open returns an
  // empty vector.
  for (; !rs.IsEOF(); (void)rs.MoveNext()) texts.push_back(rs.Field(rs.FieldName(0)).Text());
  return texts;
}

/// Text columns keep NULL for "no criterion".
Value TextOrNull(std::string_view text) { return text.empty() ? Value::Null() : Value(text); }

/// A number as Visual Basic's IsNumeric sees one: digits with an optional sign and
/// fraction, nothing around them.
bool IsNumeric(std::string_view text, double* value) {
  // Leading or trailing spaces are refused outright, because strtod would skip leading whitespace.
  // The copy gives strtod a terminated string. Any unparsed tail fails, so "12a" is refused while
  // "1e3", "0x10" and "nan" parse.
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  std::string copy(text);
  char* end = nullptr;
  const double parsed = std::strtod(copy.c_str(), &end);
  // On failure *value is left unchanged.
  if (end != copy.c_str() + copy.size()) return false;
  *value = parsed;
  return true;
}

}  // namespace

// Joins the name and the OS index with an underscore, so "Security" under OS 2 gives "Security_2".
// IsAlarmNameFreeForOS relies on the index ending with the OS digit.
std::string CategoryIndex(std::string_view categoryName, int os) {
  return std::string(categoryName) + "_" + std::to_string(os);
}

// from_chars takes no leading plus, so one is skipped here by hand. The first == last test refuses
// "+" alone. "-5" is accepted; "", " 5", "5.0" and values outside int range are refused.
std::optional<int> WholeNumber(std::string_view text) {
  int value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

AlarmNumberTexts AlarmNumberTextsOf(const AlarmRow& row) {
  // Sentinel values become blank fields: an event id of -1 and a threshold count or timeout of 0
  // show as empty text. For example, eventId 4625 with count 0 and timeout 30 gives {"4625", "",
  // "30"}.
  auto text = [](int value, int none) { return value == none ? std::string() : std::to_string(value); };
  return {text(row.eventId, -1), text(row.thresholdCount, 0), text(row.thresholdTimeout, 0)};
}

// Inverse of AlarmNumberTextsOf: blank text reads back as the sentinel. row is changed only when
// all three fields read, so a bad timeout also leaves eventId untouched.
bool ReadAlarmNumbers(const AlarmNumberTexts& texts, AlarmRow& row) {
  auto read = [](const std::string& text, int none) { return text.empty() ? std::optional<int>(none) : WholeNumber(text); };
  const std::optional<int> eventId = read(texts.eventId, -1);
  const std::optional<int> count = read(texts.thresholdCount, 0);
  const std::optional<int> timeout = read(texts.thresholdTimeout, 0);
  if (!eventId || !count || !timeout) return false;
  row.eventId = *eventId;
  row.thresholdCount = *count;
  row.thresholdTimeout = *timeout;
  return true;
}

// Only the two outcomes a user must act on get a message; Deleted, NotFound and Failed give
// nullopt.
std::optional<std::string> CatalogueDeleteRefusal(CatalogueDelete outcome) {
  switch (outcome) {
    case CatalogueDelete::BoundToLog:
      return "You cannot delete an alarm that is currently bound to a watched computer event log.  Please remove all "
             "associations before deleting this alarm from the database.";
    case CatalogueDelete::HasAlarms:
      return "All child alarms must be deleted before removing an alarm category.";
    case CatalogueDelete::Deleted:
    case CatalogueDelete::NotFound:
    case CatalogueDelete::Failed:
      break;
  }
  return std::nullopt;
}

// An alarm is identified by its name together with its category index. The id is narrowed to 32
// bits.
std::optional<std::int32_t> AlarmIdOf(platform::ado::Connection& connection, std::string_view name,
                                      std::string_view categoryIndex) {
  Recordset rs;
  const Value params[] = {Value(name), Value(categoryIndex)};
  if (rs.Open("SELECT AlarmID FROM Alarms WHERE Name = ? AND AlarmCategory = ?", connection,
              platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) != S_OK || rs.IsEOF())
    return std::nullopt;
  return static_cast<std::int32_t>(rs.Field("AlarmID").Integer());
}

// Any index other than "1" or "2", including an empty or unknown one, maps to the third text.
// OSIndexOfText uses the same default in the other direction.
std::string_view OSTextOfIndex(std::string_view osIndex) {
  if (osIndex == "1") return "Windows NT 4.0";
  if (osIndex == "2") return "Windows 2000/XP/2003";
  return "Windows Vista/Windows Server 2008";
}

int OSIndexOfText(std::string_view osText) {
  if (osText == "Windows NT 4.0") return 1;
  if (osText == "Windows 2000/XP/2003") return 2;
  return 3;
}

// Compares case-insensitively by upper-casing both sides byte by byte. With an empty list, every
// typed name is new.
bool IsNewCategory(const std::vector<std::string>& listed, std::string_view typed) {
  auto upper = [](std::string_view text) {
    std::string u(text);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  };
  const std::string wanted = upper(typed);
  return std::none_of(listed.begin(), listed.end(), [&](const std::string& name) { return upper(name) == wanted; });
}

// focusTimeout is reset first, so it ends up true only when exactly one field is blank. Checks run
// in order: both blank passes, one blank, not numeric, not whole, below 2. For example, "5" and
// "2.5" fail the whole-number check, and "5" and "1" fail the last check.
std::optional<std::string> CheckThresholds(std::string_view limit, std::string_view timeout, bool* focusTimeout) {
  if (focusTimeout) *focusTimeout = false;
  if (limit.empty() && timeout.empty()) return std::nullopt;
  if (limit.empty() || timeout.empty()) {
    if (focusTimeout) *focusTimeout = true;
    return "If you specfify a threshold timeout, you must also specify a threshold limit and vice versa.";
  }
  double l = 0, t = 0;
  if (!IsNumeric(limit, &l) || !IsNumeric(timeout, &t))
    return "Your threshold limit and threshold timeouts must be numbers.";
  // The columns hold whole numbers: a fraction, an exponent, a hexadecimal or "nan"
  // would fail only when the alarm is saved, and the typed alarm would be lost.
  if (!WholeNumber(limit) || !WholeNumber(timeout))
    return "Your threshold limit and threshold timeouts must be whole numbers.";
  // The doubles come from IsNumeric; since both values are whole, below 2.0 means 1, 0 or a
  // negative number.
  if (l < 2.0 || t < 2.0)
    return "Your threshold limit and timeout must be greater than 1.  If you want to detect all of these types of "
           "events, regardless of frequency, leave both threshold fields blank.";
  return std::nullopt;
}

std::optional<std::string> CheckAlarmInformation(std::string_view name, std::string_view comment,
                                                 std::string_view osName, std::string_view logTypeName,
                                                 std::string_view categoryName) {
  // The comment may be empty; the other four fields are required. The 250 limit counts bytes.
  // Backslash is forbidden only in the category name.
  if (name.empty() || osName.empty() || logTypeName.empty() || categoryName.empty())
    return "You must complete all fields to continue.";
  if (categoryName.size() > 250)
    return "The category field is too long.  Please adjust it so that it is 250 characters or less.";
  if (HasAny(name, "-\"'")) return "You cannot use the following characters in the alarm name: ' \" -";
  if (HasAny(comment, "-\"'")) return "You cannot use the following characters in the description name: ' \" -";
  if (HasAny(categoryName, "-\"'\\"))
    return "You cannot use the following characters in the category name: ' \" \\ -";
  return std::nullopt;
}

// Unlike CheckAlarmInformation, this allows a hyphen and does not refuse an empty name.
std::optional<std::string> CheckCategoryRename(std::string_view newName) {
  if (HasAny(newName, "'\\\""))
    return "You cannot use the following characters in the category name: ' \" \\";
  return std::nullopt;
}

std::string NameTakenMessage(std::string_view name, std::string_view osName) {
  return "Another alarm already has the name '" + std::string(name) + "' under the " + std::string(osName) +
         " operating system .. Please choose another name to continue.";
}

// A failed open and a missing row both give nullopt.
std::optional<int> AlarmCatalogue::OSIndex(std::string_view osName) {
  Recordset rs;
  const Value params[] = {Value(osName)};
  if (rs.Open("SELECT [Index] FROM OSTypes WHERE OSName = ?", connection_, platform::ado::adOpenForwardOnly,
              platform::ado::adLockReadOnly, params) != S_OK || rs.IsEOF())
    return std::nullopt;
  return static_cast<int>(rs.Field("Index").Integer());
}

std::optional<int> AlarmCatalogue::LogTypeIndex(std::string_view logTypeName) {
  Recordset rs;
  const Value params[] = {Value(logTypeName)};
  if (rs.Open("SELECT [Index] FROM LogTypes WHERE Name = ?", connection_, platform::ado::adOpenForwardOnly,
              platform::ado::adLockReadOnly, params) != S_OK || rs.IsEOF())
    return std::nullopt;
  return static_cast<int>(rs.Field("Index").Integer());
}

std::vector<std::string> AlarmCatalogue::OSNames() {
  return FirstColumn(connection_, "SELECT OSName FROM OSTypes ORDER BY OSName ASC");
}

// Every log type is read and then filtered in memory by OSKeepsLogType; the kept names stay in
// query order.
std::vector<std::string> AlarmCatalogue::LogTypeNames(int os) {
  std::vector<std::string> names;
  Recordset rs;
  if (rs.Open("SELECT Name, [Index] FROM LogTypes ORDER BY Name ASC", connection_, platform::ado::adOpenForwardOnly,
              platform::ado::adLockReadOnly) != S_OK)
    return names;
  for (; !rs.IsEOF(); (void)rs.MoveNext())
    if (OSKeepsLogType(os, static_cast<int>(rs.Field("Index").Integer()))) names.push_back(rs.Field("Name").Text());
  return names;
}

std::vector<std::string> AlarmCatalogue::CategoryNames(int os, int logType) {
  const Value params[] = {Value(os), Value(logType)};
  return FirstColumn(connection_, "SELECT Name FROM AlarmCategories WHERE OS = ? AND LogType = ? ORDER BY Name ASC",
                     params);
}

std::vector<std::string> AlarmCatalogue::NotificationNames() {
  return FirstColumn(connection_, "SELECT Name FROM Notifications ORDER BY Name ASC");
}

// Returns false both when the alarm is not found and when the links cannot be read; DeleteAlarm
// instead reports a read failure.
bool AlarmCatalogue::IsWatchedOnALog(std::string_view name, std::string_view categoryIndex) {
  std::optional<std::int32_t> id = AlarmIdOf(connection_, name, categoryIndex);
  if (!id) return false;
  Recordset links;
  const Value params[] = {Value(*id)};
  return links.Open("SELECT ID FROM AlarmsForLogs WHERE AlarmID = ?", connection_, platform::ado::adOpenForwardOnly,
                    platform::ado::adLockReadOnly, params) == S_OK &&
         !links.IsEOF();
}

// Alarm names may repeat across operating systems, so each alarm of this name is checked by the
// last character of its category index. For example, an alarm in "Security_2" blocks OS 2 but not
// OS 3. A failed open counts as free.
bool AlarmCatalogue::IsAlarmNameFreeForOS(std::string_view name, int os) {
  Recordset rs;
  const Value params[] = {Value(name)};
  if (rs.Open("SELECT Name, AlarmCategory FROM Alarms WHERE Name = ?", connection_, platform::ado::adOpenForwardOnly,
              platform::ado::adLockReadOnly, params) != S_OK)
    return true;
  const char digit = static_cast<char>('0' + os);
  for (; !rs.IsEOF(); (void)rs.MoveNext()) {
    const std::string category = rs.Field("AlarmCategory").Text();
    if (!category.empty() && category.back() == digit) return false;
  }
  return true;
}

// Fields are read by column name into the row that RowValues later writes back. A failed open and
// no match both give nullopt.
std::optional<AlarmRow> AlarmCatalogue::LoadAlarm(std::string_view name, std::string_view categoryIndex) {
  Recordset rs;
  const Value params[] = {Value(name), Value(categoryIndex)};
  if (rs.Open("SELECT * FROM Alarms WHERE Name = ? AND AlarmCategory = ?", connection_,
              platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) != S_OK || rs.IsEOF())
    return std::nullopt;
  AlarmRow row;
  row.name = rs.Field("Name").Text();
  row.comment = rs.Field("Description").Text();
  row.categoryIndex = rs.Field("AlarmCategory").Text();
  row.typeMask = static_cast<int>(rs.Field("TypeMask").Integer());
  row.source = rs.Field("Source").Text();
  row.category = rs.Field("Category").Text();
  row.user = rs.Field("User").Text();
  row.computer = rs.Field("Computer").Text();
  row.eventId = static_cast<int>(rs.Field("EventID").Integer());
  row.eventDescription = rs.Field("EventDescription").Text();
  row.matchEntireDescription = rs.Field("MatchEntireDescription").Boolean();
  row.thresholdCount = static_cast<int>(rs.Field("ThresholdCount").Integer());
  row.thresholdTimeout = static_cast<int>(rs.Field("ThresholdTimeout").Integer());
  row.notificationName = rs.Field("NotificationName").Text();
  return row;
}

// Clearing error_ lets Fail tell whether a step has already recorded a more specific error.
bool AlarmCatalogue::Begin() {
  error_ = {};
  if (connection_.BeginTrans() == S_OK) return true;
  error_ = connection_.LastError();
  return false;
}

// The change stamp follows only a successful commit; a failed commit is rolled back through Fail.
bool AlarmCatalogue::Commit() {
  if (connection_.CommitTrans() != S_OK) return Fail();
  StampConfigChange(registry_);
  return true;
}

bool AlarmCatalogue::Fail() {
  if (error_.number == S_OK) error_ = connection_.LastError();
  (void)connection_.RollbackTrans();
  return false;
}

// An existing category writes nothing and succeeds. A new one is inserted under row.categoryIndex,
// so the caller must set that first, as InsertAlarm and UpdateAlarm do.
bool AlarmCatalogue::WriteCategory(const AlarmRow& row, const AlarmPlacement& placement, int os, int logType) {
  if (!placement.newCategory) return true;
  const Value params[] = {Value(row.categoryIndex), Value(placement.categoryName), Value(os), Value(logType)};
  return connection_.Execute("INSERT INTO AlarmCategories ([Index], [Name], OS, LogType) VALUES (?, ?, ?, ?)",
                             params) == S_OK;
}

namespace {

// The order must match the column lists of the INSERT and UPDATE statements, placeholder for
// placeholder. Empty optional text becomes NULL, while the name and category index are always sent
// as text.
std::vector<Value> RowValues(const AlarmRow& row) {
  return {Value(row.name),
          TextOrNull(row.comment),
          Value(row.categoryIndex),
          Value(row.typeMask),
          TextOrNull(row.source),
          TextOrNull(row.category),
          TextOrNull(row.user),
          TextOrNull(row.computer),
          Value(row.eventId),
          TextOrNull(row.eventDescription),
          Value(row.matchEntireDescription),
          Value(row.thresholdCount),
          Value(row.thresholdTimeout),
          TextOrNull(row.notificationName)};
}

/// The placement's two indexes; a name without a row is an error of the save.
bool PlacementIndexes(AlarmCatalogue& catalogue, const AlarmPlacement& placement, int& os, int& logType,
                      platform::ado::Error& error) {
  // Both names are looked up before either result is checked; a missing row for either one fails
  // the placement.
  std::optional<int> o = catalogue.OSIndex(placement.osName);
  std::optional<int> l = catalogue.LogTypeIndex(placement.logTypeName);
  if (o && l) {
    os = *o;
    logType = *l;
    return true;
  }
  // The error carries the ADO no-current-record code and message, as if a lookup had read past the
  // last row.
  error = {platform::ado::adErrNoCurrentRecord, "Either BOF or EOF is True, or the current record has been deleted. "
                                                "Requested operation requires a current record.", "", 0};
  return false;
}

}  // namespace

bool AlarmCatalogue::InsertAlarm(AlarmRow& row, const AlarmPlacement& placement) {
  error_ = {};
  int os = 0, logType = 0;
  if (!PlacementIndexes(*this, placement, os, logType, error_)) return false;
  // Whatever category index the caller put in row is overwritten from the placement and the OS
  // index.
  row.categoryIndex = CategoryIndex(placement.categoryName, os);
  if (!Begin()) return false;
  const std::vector<Value> values = RowValues(row);
  // The category insert and the alarm insert share one transaction, so a failed alarm insert also
  // takes back a newly added category.
  if (!WriteCategory(row, placement, os, logType) ||
      connection_.Execute("INSERT INTO Alarms ([Name], [Description], AlarmCategory, TypeMask, [Source], [Category], "
                          "[User], [Computer], EventID, EventDescription, MatchEntireDescription, ThresholdCount, "
                          "ThresholdTimeout, NotificationName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                          values) != S_OK)
    return Fail();
  return Commit();
}

bool AlarmCatalogue::UpdateAlarm(std::string_view oldName, std::string_view oldCategoryIndex, AlarmRow& row,
                                 const AlarmPlacement& placement) {
  error_ = {};
  int os = 0, logType = 0;
  if (!PlacementIndexes(*this, placement, os, logType, error_)) return false;
  row.categoryIndex = CategoryIndex(placement.categoryName, os);
  if (!Begin()) return false;
  // An alarm another administrator deleted meanwhile is reported, not "saved" into nothing.
  if (!AlarmIdOf(connection_, oldName, oldCategoryIndex)) {
    // Fail rolls back and fills error_ from the connection; the next statement then replaces that
    // with the deleted-alarm message.
    Fail();
    error_ = {platform::ado::adErrNoCurrentRecord,
              "The alarm " + std::string(oldName) +
                  " no longer exists: it was deleted while you edited it.  Your changes were not saved; Abandon them, "
                  "or add the alarm anew.",
              "Vardel", 0};
    return false;
  }
  // The two old key values come after the fourteen row values and fill the WHERE placeholders.
  std::vector<Value> values = RowValues(row);
  values.emplace_back(oldName);
  values.emplace_back(oldCategoryIndex);
  // The alarm keeps its AlarmID, so its bundle memberships and log links still point to it; moving
  // it to another category only changes AlarmCategory.
  if (!WriteCategory(row, placement, os, logType) ||
      connection_.Execute("UPDATE Alarms SET [Name] = ?, [Description] = ?, AlarmCategory = ?, TypeMask = ?, "
                          "[Source] = ?, [Category] = ?, [User] = ?, [Computer] = ?, EventID = ?, "
                          "EventDescription = ?, MatchEntireDescription = ?, ThresholdCount = ?, "
                          "ThresholdTimeout = ?, NotificationName = ? WHERE [Name] = ? AND AlarmCategory = ?",
                          values) != S_OK)
    return Fail();
  return Commit();
}

CatalogueDelete AlarmCatalogue::DeleteAlarm(std::string_view name, std::string_view categoryIndex) {
  error_ = {};
  // The existence and link checks run before the transaction is opened.
  std::optional<std::int32_t> id = AlarmIdOf(connection_, name, categoryIndex);
  if (!id) return CatalogueDelete::NotFound;
  const Value idParam[] = {Value(*id)};
  {
    Recordset links;
    if (links.Open("SELECT ID FROM AlarmsForLogs WHERE AlarmID = ?", connection_, platform::ado::adOpenForwardOnly,
                   platform::ado::adLockReadOnly, idParam) != S_OK) {
      error_ = links.LastError();
      return CatalogueDelete::Failed;
    }
    // One link to a watched log is enough to refuse, and nothing is deleted.
    if (!links.IsEOF()) return CatalogueDelete::BoundToLog;
  }
  if (!Begin()) return CatalogueDelete::Failed;
  // Memberships and ignore links name the alarm by its number: they go with it, or a
  // later alarm could never be told apart from them.
  for (const char* sql : {"DELETE FROM AlarmsInGroups WHERE AlarmID = ?", "DELETE FROM DenyAlarmsForLogs WHERE AlarmID = ?",
                          "DELETE FROM Alarms WHERE AlarmID = ?"})
    if (connection_.Execute(sql, idParam) != S_OK) {
      // The first statement that fails rolls back the earlier deletes as well.
      Fail();
      return CatalogueDelete::Failed;
    }
  return Commit() ? CatalogueDelete::Deleted : CatalogueDelete::Failed;
}

// Refuses while any alarm still refers to this category index.
CatalogueDelete AlarmCatalogue::DeleteCategory(std::string_view categoryIndex) {
  error_ = {};
  const Value params[] = {Value(categoryIndex)};
  {
    Recordset alarms;
    if (alarms.Open("SELECT AlarmID FROM Alarms WHERE AlarmCategory = ?", connection_,
                    platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) != S_OK) {
      // A category that cannot be checked is not deleted.
      error_ = alarms.LastError();
      return CatalogueDelete::HasAlarms;
    }
    if (!alarms.IsEOF()) return CatalogueDelete::HasAlarms;
  }
  if (!Begin()) return CatalogueDelete::Failed;
  // The affected-row count is what tells a missing category apart from a deleted one.
  long affected = 0;
  if (connection_.Execute("DELETE FROM AlarmCategories WHERE [Index] = ?", params, &affected) != S_OK) {
    Fail();
    return CatalogueDelete::Failed;
  }
  // Nothing matched, so the transaction is rolled back directly rather than through Fail, which
  // leaves error_ clear for NotFound.
  if (affected == 0) {
    (void)connection_.RollbackTrans();
    return CatalogueDelete::NotFound;
  }
  return Commit() ? CatalogueDelete::Deleted : CatalogueDelete::Failed;
}

// The new index is built from the new name and the OS, and the category row and every alarm that
// refers to the old index are updated together. For example, "Logons_2" renamed to "Auth" under OS
// 2 becomes "Auth_2". On any failure, including Begin, the result is nullopt and error_ tells why.
std::optional<std::string> AlarmCatalogue::RenameCategory(std::string_view oldIndex, int os, std::string_view newName) {
  error_ = {};
  const std::string newIndex = CategoryIndex(newName, os);
  if (!Begin()) return std::nullopt;
  const Value category[] = {Value(newIndex), Value(newName), Value(oldIndex)};
  const Value alarms[] = {Value(newIndex), Value(oldIndex)};
  if (connection_.Execute("UPDATE AlarmCategories SET [Index] = ?, [Name] = ? WHERE [Index] = ?", category) != S_OK ||
      connection_.Execute("UPDATE Alarms SET AlarmCategory = ? WHERE AlarmCategory = ?", alarms) != S_OK) {
    Fail();
    return std::nullopt;
  }
  // The new index is returned only after a successful commit and change stamp.
  if (!Commit()) return std::nullopt;
  return newIndex;
}

}  // namespace vardel
