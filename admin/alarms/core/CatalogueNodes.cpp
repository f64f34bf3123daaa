// The catalogue's rows as the trees read them.
#include "admin/alarms/core/CatalogueNodes.h"

#include <utility>

#include "admin/alarms/core/AlarmCatalogue.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/Recordset.h"

namespace vardel {

using platform::ado::Recordset;
using platform::ado::Value;

namespace {

/// The index and name columns of every row of a query; none when it fails.
std::vector<CatalogueNode> Nodes(platform::ado::Connection& connection, std::string_view sql, const char* indexColumn,
                                 const char* nameColumn, std::vector<Value> params = {}) {
  // Rows are appended in the order the query returns them, so each caller's ORDER BY fixes the
  // node order.
  std::vector<CatalogueNode> nodes;
  ForEachRow(connection, sql, std::move(params),
             [&](Recordset& rs) { nodes.push_back({rs.Field(indexColumn).Text(), rs.Field(nameColumn).Text()}); });
  return nodes;
}

}  // namespace

std::vector<CatalogueNode> OSNodes(platform::ado::Connection& connection) {
  return Nodes(connection, "SELECT * FROM OSTypes ORDER BY OSName ASC", "Index", "OSName");
}

std::vector<CatalogueNode> LogTypeNodes(platform::ado::Connection& connection, int os) {
  std::vector<CatalogueNode> nodes;
  // Every log type is read and the filtering happens here, not in SQL: only those that
  // OSKeepsLogType accepts for the given OS index are kept, still in name order.
  ForEachRow(connection, "SELECT * FROM LogTypes ORDER BY Name ASC", {}, [&](Recordset& rs) {
    if (OSKeepsLogType(os, static_cast<int>(rs.Field("Index").Integer())))
      nodes.push_back({rs.Field("Index").Text(), rs.Field("Name").Text()});
  });
  return nodes;
}

std::vector<CatalogueNode> CategoryNodes(platform::ado::Connection& connection, long long logType, long long os) {
  // logType and os are bound in the order of the two placeholders.
  return Nodes(connection, "SELECT * FROM AlarmCategories WHERE LogType = ? AND OS = ? ORDER BY Name ASC", "Index",
               "Name", {Value(logType), Value(os)});
}

std::vector<std::string> CategoryAlarmNames(platform::ado::Connection& connection, std::string_view categoryIndex) {
  std::vector<std::string> names;
  ForEachRow(connection, "SELECT * FROM Alarms WHERE AlarmCategory = ? ORDER BY Name ASC", {Value(categoryIndex)},
             [&](Recordset& rs) { names.push_back(rs.Field("Name").Text()); });
  return names;
}

std::vector<CatalogueNode> BundleAlarmNodes(platform::ado::Connection& connection, long long bundleIndex) {
  // The join through AlarmsInGroups has no ORDER BY, so members come in whatever order the
  // database returns them.
  return Nodes(connection,
               "SELECT Alarms.AlarmID AS AlarmID, Alarms.Name AS Name FROM AlarmsInGroups, Alarms "
               "WHERE AlarmGroupID = ? AND Alarms.AlarmID = AlarmsInGroups.AlarmID",
               "AlarmID", "Name", {Value(bundleIndex)});
}

LinkedAlarm LinkedAlarmOf(platform::ado::Connection& connection, std::int32_t alarmId) {
  LinkedAlarm alarm;
  std::string category, os;
  // Each returned row overwrites name and category; with no row for the AlarmID both stay empty.
  ForEachRow(connection, "SELECT Name, AlarmCategory FROM Alarms WHERE AlarmID = ?", {Value(alarmId)},
             [&](Recordset& rs) {
               alarm.name = rs.Field("Name").Text();
               category = rs.Field("AlarmCategory").Text();
             });
  // The OS comes from the category row whose Index is the alarm's category, and stays empty when
  // no such row is found, before OSTextOfIndex turns it into text.
  ForEachRow(connection, "SELECT OS FROM AlarmCategories WHERE [Index] = ?", {Value(category)},
             [&](Recordset& rs) { os = rs.Field("OS").Text(); });
  alarm.osText = std::string(OSTextOfIndex(os));
  return alarm;
}

std::optional<std::string> SelectionCategoryName(platform::ado::Connection& connection, std::string_view alarmName,
                                                 int os) {
  // Of the alarms of that name (by AlarmID), the first under the system asked for, else
  // the first of all.
  std::optional<std::string> first, ofSystem;
  // Rows come by AlarmID, so first keeps the lowest; ofSystem keeps the first category whose last
  // character is the OS digit, e.g. os 4 picks "Logons_4" over an earlier "Logons_3".
  ForEachRow(connection, "SELECT AlarmCategory FROM Alarms WHERE Name = ? ORDER BY AlarmID", {Value(alarmName)},
             [&](Recordset& rs) {
               const std::string category = rs.Field("AlarmCategory").Text();
               if (!first) first = category;
               if (!ofSystem && !category.empty() && category.back() == static_cast<char>('0' + os)) ofSystem = category;
             });
  // No alarm of that name at all gives nullopt before any category lookup.
  if (!first) return std::nullopt;
  std::optional<std::string> name;
  // Only the first category row's name is kept; when the chosen Index has no row, name stays
  // nullopt.
  ForEachRow(connection, "SELECT Name FROM AlarmCategories WHERE [Index] = ?", {Value(ofSystem.value_or(*first))},
             [&](Recordset& rs) {
               if (!name) name = rs.Field("Name").Text();
             });
  return name;
}

}  // namespace vardel
