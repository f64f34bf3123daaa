// Reading the rapid configuration's lists; every loop ends at the first row it cannot read.
#include "admin/rapid/core/RapidCatalogue.h"

#include "admin/alarms/core/CatalogueKeys.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/Recordset.h"

namespace vardel {
namespace {

using platform::ado::Recordset;
using platform::ado::Value;

// A null field gives empty text rather than "0", so a missing EventID or TypeMask stays distinct
// from a stored zero.
std::string NumberText(const Value& value) { return value.IsNull() ? std::string() : std::to_string(value.Integer()); }

}  // namespace

std::string OsShortName(std::string_view osName) {
  std::string name(osName);
  // Both tests run in turn and the second reads the already shortened name, so a name holding both
  // "2000" and "Vista" ends as "Win 2000/XP/2003".
  if (name.find("2000") != std::string::npos) name = "Win 2000/XP/2003";
  if (name.find("Vista") != std::string::npos) name = "Win Vista/2008";
  return name;
}

std::vector<std::string> ReadNotificationNames(platform::ado::Connection& connection) {
  std::vector<std::string> names;
  ForEachRow(connection, "SELECT Name FROM Notifications ORDER BY Name ASC", {},
             [&](Recordset& rs) { names.push_back(rs.Field("Name").Text()); });
  return names;
}

std::vector<CatalogueCategory> ReadAlarmCategories(platform::ado::Connection& connection, bool securityLog) {
  struct Os {
    std::int64_t index;
    std::string shortName;
  };
  std::vector<Os> systems;
  // Ordered by OSName, so the categories come out grouped by operating system name; each system's
  // Index is then used in the category query.
  ForEachRow(connection, "SELECT * FROM OSTypes ORDER BY OSName ASC", {}, [&](Recordset& rs) {
    systems.push_back({rs.Field("Index").Integer(), OsShortName(rs.Field("OSName").Text())});
  });
  std::vector<CatalogueCategory> categories;
  for (const Os& os : systems) {
    std::vector<std::pair<std::string, std::string>> found;  // Index, Name
    // LogType 3 is the Security log (the run links type 3 to the security bundle); securityLog
    // picks "= 3", otherwise "<> 3", and in SQL a null LogType matches neither.
    ForEachRow(connection,
               std::string("SELECT [Index], Name FROM AlarmCategories WHERE LogType ") + (securityLog ? "=" : "<>") +
                   " 3 AND OS = ? ORDER BY Name ASC",
               {Value(os.index)},
               [&](Recordset& rs) { found.emplace_back(rs.Field("Index").Text(), rs.Field("Name").Text()); });
    for (const auto& [index, name] : found) {
      // The key is built from the OS index and the category's Index as text.
      CatalogueCategory category{CategoryNodeKey(std::to_string(os.index), index), os.shortName + " :: " + name, {}};
      ForEachRow(connection, "SELECT * FROM Alarms WHERE AlarmCategory = ? ORDER BY Name ASC", {Value(index)},
                 [&](Recordset& rs) {
                   CatalogueAlarm alarm;
                   alarm.alarmId = static_cast<std::int32_t>(rs.Field("AlarmID").Integer());
                   alarm.name = rs.Field("Name").Text();
                   // The alarm's key comes from the category key and the alarm's name, not from
                   // AlarmID.
                   alarm.key = RapidAlarmRowKey(category.key, alarm.name);
                   alarm.eventId = NumberText(rs.Field("EventID"));
                   alarm.typeMask = NumberText(rs.Field("TypeMask"));
                   category.alarms.push_back(std::move(alarm));
                 });
      // A category of the other logs is kept only when at least one alarm was read for it.
      if (securityLog || !category.alarms.empty()) categories.push_back(std::move(category));
    }
  }
  return categories;
}

}  // namespace vardel
