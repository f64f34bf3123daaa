// What the rapid configuration window lists from the configuration database: the
// notifications and, per operating system, the alarm categories of the Security log or
// of the other logs with their alarms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Connection.h"

namespace vardel {

/// One alarm below its category.
struct CatalogueAlarm {
  std::int32_t alarmId = 0;
  std::string key;  ///< RapidAlarmRowKey of the category's key and the name
  std::string name;
  std::string eventId;   ///< EventID as text
  std::string typeMask;  ///< TypeMask as decimal text
};

/// One category with its alarms by name.
struct CatalogueCategory {
  std::string key;   ///< CategoryNodeKey of OSTypes.Index and AlarmCategories.Index
  std::string text;  ///< OS short name + " :: " + category name
  std::vector<CatalogueAlarm> alarms;
};

/// The short name of an OSTypes.OSName: "Win 2000/XP/2003" for a name holding "2000",
/// "Win Vista/2008" for one holding "Vista", else the name.
std::string OsShortName(std::string_view osName);

/// Notification names in ascending order.
std::vector<std::string> ReadNotificationNames(platform::ado::Connection& connection);

/// The categories of the Security log (securityLog) or of the other logs, by operating
/// system name and then category name. A category of the other logs without alarms is
/// left out; a Security category without alarms stays. A recordset that cannot be read
/// ends its loop, so a broken database gives a short list, never a hang.
std::vector<CatalogueCategory> ReadAlarmCategories(platform::ado::Connection& connection, bool securityLog);

}  // namespace vardel
