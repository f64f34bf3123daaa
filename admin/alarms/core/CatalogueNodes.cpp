// The catalogue's rows as the trees read them.
#include "admin/alarms/core/CatalogueNodes.h"

#include <span>

#include "admin/alarms/core/AlarmCatalogue.h"
#include "platform/ado/Recordset.h"

namespace vardel {

using platform::ado::Recordset;
using platform::ado::S_OK;
using platform::ado::Value;

namespace {

/// Opens a read-only query; false when it cannot run.
bool Query(platform::ado::Connection& connection, Recordset& rs, std::string_view sql,
           std::span<const Value> params = {}) {
  return rs.Open(sql, connection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) == S_OK;
}

/// The index and name columns of every row of a query; none when it fails.
std::vector<CatalogueNode> Nodes(platform::ado::Connection& connection, std::string_view sql, const char* indexColumn,
                                 const char* nameColumn, std::span<const Value> params = {}) {
  std::vector<CatalogueNode> nodes;
  Recordset rs;
  if (!Query(connection, rs, sql, params)) return nodes;
  for (; !rs.IsEOF(); (void)rs.MoveNext()) nodes.push_back({rs.Field(indexColumn).Text(), rs.Field(nameColumn).Text()});
  return nodes;
}

}  // namespace

std::vector<CatalogueNode> OSNodes(platform::ado::Connection& connection) {
  return Nodes(connection, "SELECT * FROM OSTypes ORDER BY OSName ASC", "Index", "OSName");
}

std::vector<CatalogueNode> LogTypeNodes(platform::ado::Connection& connection, int os) {
  std::vector<CatalogueNode> nodes;
  Recordset rs;
  if (!Query(connection, rs, "SELECT * FROM LogTypes ORDER BY Name ASC")) return nodes;
  for (; !rs.IsEOF(); (void)rs.MoveNext())
    if (OSKeepsLogType(os, static_cast<int>(rs.Field("Index").Integer())))
      nodes.push_back({rs.Field("Index").Text(), rs.Field("Name").Text()});
  return nodes;
}

std::vector<CatalogueNode> CategoryNodes(platform::ado::Connection& connection, long long logType, long long os) {
  const Value params[] = {Value(logType), Value(os)};
  return Nodes(connection, "SELECT * FROM AlarmCategories WHERE LogType = ? AND OS = ? ORDER BY Name ASC", "Index",
               "Name", params);
}

std::vector<std::string> CategoryAlarmNames(platform::ado::Connection& connection, std::string_view categoryIndex) {
  std::vector<std::string> names;
  Recordset rs;
  const Value params[] = {Value(categoryIndex)};
  if (!Query(connection, rs, "SELECT * FROM Alarms WHERE AlarmCategory = ? ORDER BY Name ASC", params)) return names;
  for (; !rs.IsEOF(); (void)rs.MoveNext()) names.push_back(rs.Field("Name").Text());
  return names;
}

std::vector<CatalogueNode> BundleAlarmNodes(platform::ado::Connection& connection, long long bundleIndex) {
  const Value params[] = {Value(bundleIndex)};
  return Nodes(connection,
               "SELECT Alarms.AlarmID AS AlarmID, Alarms.Name AS Name FROM AlarmsInGroups, Alarms "
               "WHERE AlarmGroupID = ? AND Alarms.AlarmID = AlarmsInGroups.AlarmID",
               "AlarmID", "Name", params);
}

LinkedAlarm LinkedAlarmOf(platform::ado::Connection& connection, std::int32_t alarmId) {
  LinkedAlarm alarm;
  std::string category, os;
  Recordset rs;
  const Value id[] = {Value(alarmId)};
  if (Query(connection, rs, "SELECT Name, AlarmCategory FROM Alarms WHERE AlarmID = ?", id) && !rs.IsEOF()) {
    alarm.name = rs.Field("Name").Text();
    category = rs.Field("AlarmCategory").Text();
  }
  Recordset place;
  const Value index[] = {Value(category)};
  if (Query(connection, place, "SELECT OS FROM AlarmCategories WHERE [Index] = ?", index) && !place.IsEOF())
    os = place.Field("OS").Text();
  alarm.osText = std::string(OSTextOfIndex(os));
  return alarm;
}

std::optional<std::string> SelectionCategoryName(platform::ado::Connection& connection, std::string_view alarmName,
                                                 int os) {
  Recordset rs;
  const Value params[] = {Value(alarmName)};
  if (!Query(connection, rs, "SELECT AlarmCategory FROM Alarms WHERE Name = ? ORDER BY AlarmID", params) || rs.IsEOF())
    return std::nullopt;
  std::string categoryIndex = rs.Field("AlarmCategory").Text();
  for (; !rs.IsEOF(); (void)rs.MoveNext()) {
    const std::string category = rs.Field("AlarmCategory").Text();
    if (!category.empty() && category.back() == static_cast<char>('0' + os)) {
      categoryIndex = category;
      break;
    }
  }
  Recordset category;
  const Value index[] = {Value(categoryIndex)};
  if (!Query(connection, category, "SELECT Name FROM AlarmCategories WHERE [Index] = ?", index) || category.IsEOF())
    return std::nullopt;
  return category.Field("Name").Text();
}

}  // namespace vardel
