// The bundle editor's rules over AlarmGroups and AlarmsInGroups.
#include "admin/alarms/core/AlarmBundles.h"

#include "admin/core/LogTypes.h"
#include "config/Stamps.h"
#include "platform/ado/Recordset.h"

namespace vardel {

using platform::ado::Recordset;
using platform::ado::S_OK;
using platform::ado::Value;

// Parses the text with WholeNumber, so "+3" is accepted and " 3" or "3.0" are not. A parsed number
// goes to LogNameOfType; text that does not parse yields an empty string without calling it.
std::string ConvNumToLogType(std::string_view logType) {
  std::optional<int> number = WholeNumber(logType);
  return number ? std::string(LogNameOfType(*number)) : std::string();
}

// Returns the first refusal, checking for an empty name before any forbidden character. The
// forbidden set is double quote, single quote and hyphen, so "Web-Servers" is refused while "Web
// Servers" passes.
std::optional<std::string> CheckBundleName(std::string_view name) {
  if (name.empty()) return "You must enter an alarm bundle name!";
  if (name.find_first_of("\"'-") != std::string_view::npos)
    return "You cannot use the following characters in object names: ' \" -";
  return std::nullopt;
}

std::string BundleNameTakenMessage(std::string_view name) {
  return "Another alarm bundle already has the name '" + std::string(name) +
         "'.  Please choose another name to continue.";
}

// Rows come in the query's name order. A failed open returns an empty list, which cannot be told
// apart from having no bundles, and error_ is not touched.
std::vector<Bundle> AlarmBundles::List() {
  std::vector<Bundle> bundles;
  Recordset rs;
  if (rs.Open("SELECT * FROM AlarmGroups ORDER BY Name ASC", connection_) != S_OK) return bundles;
  for (; !rs.IsEOF(); (void)rs.MoveNext()) bundles.push_back({rs.Field("Index").Integer(), rs.Field("Name").Text()});
  return bundles;
}

// The name is passed as a parameter, so quotes in it cannot change the query. Only the first
// matching row is returned; a failed open and no match both give nullopt.
std::optional<Bundle> AlarmBundles::Find(std::string_view name) {
  Recordset rs;
  const Value params[] = {Value(name)};
  if (rs.Open("SELECT * FROM AlarmGroups WHERE Name = ?", connection_, platform::ado::adOpenForwardOnly,
              platform::ado::adLockReadOnly, params) != S_OK || rs.IsEOF())
    return std::nullopt;
  return Bundle{rs.Field("Index").Integer(), rs.Field("Name").Text()};
}

// error_ is cleared first so a caller can tell an unreadable link table (false with error_ set)
// from an unwatched bundle (false with error_ clear). Delete relies on this difference.
bool AlarmBundles::IsWatchedOnALog(long long bundleIndex) {
  error_ = {};
  Recordset links;
  const Value params[] = {Value(bundleIndex)};
  if (links.Open("SELECT ID FROM AlarmGroupsForLogs WHERE AlarmGroupID = ?", connection_,
                 platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) != S_OK) {
    error_ = links.LastError();
    return false;
  }
  // A single link row is enough; the IDs themselves are never read.
  return !links.IsEOF();
}

// A failed open and a missing bundle both return an empty string.
std::string AlarmBundles::NameOf(long long bundleIndex) {
  Recordset rs;
  const Value params[] = {Value(bundleIndex)};
  if (rs.Open("SELECT Name FROM AlarmGroups WHERE [Index] = ?", connection_, platform::ado::adOpenForwardOnly,
              platform::ado::adLockReadOnly, params) != S_OK || rs.IsEOF())
    return {};
  return rs.Field("Name").Text();
}

// The inner join across four tables drops any member whose alarm, category or operating-system row
// is missing. LogType is read as text and turned into its log name, so an unknown type shows as an
// empty name.
std::vector<BundleMember> AlarmBundles::Members(long long bundleIndex) {
  std::vector<BundleMember> members;
  Recordset rs;
  const Value params[] = {Value(bundleIndex)};
  if (rs.Open("SELECT Alarms.AlarmID AS AlarmID, Alarms.Name AS AlarmName, AlarmCategories.Name AS CategoryName, "
              "AlarmCategories.LogType AS LogType, OSTypes.OSName AS OSName "
              "FROM AlarmsInGroups, Alarms, AlarmCategories, OSTypes "
              "WHERE AlarmsInGroups.AlarmGroupID = ? AND Alarms.AlarmID = AlarmsInGroups.AlarmID "
              "AND AlarmCategories.[Index] = Alarms.AlarmCategory AND OSTypes.[Index] = AlarmCategories.OS",
              connection_, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) != S_OK)
    return members;
  for (; !rs.IsEOF(); (void)rs.MoveNext())
    members.push_back({rs.Field("AlarmID").Integer(), rs.Field("AlarmName").Text(), rs.Field("CategoryName").Text(),
                       ConvNumToLogType(rs.Field("LogType").Text()), rs.Field("OSName").Text()});
  return members;
}

// Uses the same columns and log-name conversion as Members, but finds one alarm by its name and
// operating-system name. When several rows match, the first is taken.
std::optional<BundleMember> AlarmBundles::MemberOf(std::string_view alarmName, std::string_view osName) {
  Recordset rs;
  const Value params[] = {Value(alarmName), Value(osName)};
  if (rs.Open("SELECT Alarms.AlarmID AS AlarmID, Alarms.Name AS AlarmName, AlarmCategories.Name AS CategoryName, "
              "AlarmCategories.LogType AS LogType, OSTypes.OSName AS OSName "
              "FROM Alarms, AlarmCategories, OSTypes WHERE Alarms.Name = ? "
              "AND AlarmCategories.[Index] = Alarms.AlarmCategory AND OSTypes.[Index] = AlarmCategories.OS "
              "AND OSTypes.OSName = ?",
              connection_, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) != S_OK ||
      rs.IsEOF())
    return std::nullopt;
  return BundleMember{rs.Field("AlarmID").Integer(), rs.Field("AlarmName").Text(), rs.Field("CategoryName").Text(),
                      ConvNumToLogType(rs.Field("LogType").Text()), rs.Field("OSName").Text()};
}

// Keeps an error that an earlier step already recorded and otherwise takes the connection's. The
// rollback's own result is ignored, so LastError reports the error that caused the failure.
BundleOutcome AlarmBundles::Fail() {
  if (error_.number == S_OK) error_ = connection_.LastError();
  (void)connection_.RollbackTrans();
  return BundleOutcome::Failed;
}

BundleOutcome AlarmBundles::Save(std::optional<long long> index, std::string_view name,
                                 const std::vector<long long>& alarmIds, long long* savedIndex) {
  error_ = {};
  // Bundles are found by name; two of one name would mix their members.
  if (std::optional<Bundle> other = Find(name); other && (!index || other->index != *index))
    return BundleOutcome::NameTaken;
  if (connection_.BeginTrans() != S_OK) {
    error_ = connection_.LastError();
    return BundleOutcome::Failed;
  }
  long long bundle = 0;
  // Rewriting keeps the index. The name is updated and every old membership is deleted, so
  // afterwards the members are exactly alarmIds.
  if (index) {
    bundle = *index;
    const Value rename[] = {Value(name), Value(bundle)};
    const Value members[] = {Value(bundle)};
    if (connection_.Execute("UPDATE AlarmGroups SET Name = ? WHERE [Index] = ?", rename) != S_OK ||
        connection_.Execute("DELETE FROM AlarmsInGroups WHERE AlarmGroupID = ?", members) != S_OK)
      return Fail();
  } else {
    const Value insert[] = {Value(name)};
    if (connection_.Execute("INSERT INTO AlarmGroups (Name) VALUES (?)", insert) != S_OK) return Fail();
    // The insert does not hand back the new index, so it is read back by looking the name up again
    // inside the same transaction. A failed lookup rolls the insert back.
    std::optional<Bundle> added = Find(name);
    if (!added) return Fail();
    bundle = added->index;
  }
  // Each id gets its own membership row in the order given. An empty vector leaves the bundle with
  // no members.
  for (long long alarmId : alarmIds) {
    const Value member[] = {Value(alarmId), Value(bundle)};
    if (connection_.Execute("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (?, ?)", member) != S_OK)
      return Fail();
  }
  // The change stamp and *savedIndex are written only after a successful commit, so on failure
  // *savedIndex keeps whatever value it had.
  if (connection_.CommitTrans() != S_OK) return Fail();
  StampConfigChange(registry_);
  if (savedIndex) *savedIndex = bundle;
  return BundleOutcome::Done;
}

BundleOutcome AlarmBundles::Delete(std::string_view name) {
  error_ = {};
  std::optional<Bundle> bundle = Find(name);
  if (!bundle) return BundleOutcome::NotFound;
  // IsWatchedOnALog also returns false when the links cannot be read, so the next line checks
  // error_. Without that check, a bundle whose links were unreadable would be deleted.
  if (IsWatchedOnALog(bundle->index)) return BundleOutcome::BoundToLog;
  if (error_.number != S_OK) return BundleOutcome::Failed;
  const Value params[] = {Value(bundle->index)};
  if (connection_.BeginTrans() != S_OK) {
    error_ = connection_.LastError();
    return BundleOutcome::Failed;
  }
  // The ignore links name the bundle by its index: they go with it.
  for (const char* sql : {"DELETE FROM AlarmsInGroups WHERE AlarmGroupID = ?",
                          "DELETE FROM DenyAlarmGroupsForLogs WHERE AlarmGroupID = ?",
                          "DELETE FROM AlarmGroups WHERE [Index] = ?"})
    if (connection_.Execute(sql, params) != S_OK) return Fail();
  if (connection_.CommitTrans() != S_OK) return Fail();
  StampConfigChange(registry_);
  return BundleOutcome::Done;
}

}  // namespace vardel
