// The catalogue as its trees show it: the operating systems, the log types each keeps,
// the categories and alarms below them, a bundle's alarms, and where a selection tree
// places an alarm it is given by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Connection.h"

namespace vardel {

/// One node of a catalogue tree: the row's Index (or AlarmID) as text and its name.
struct CatalogueNode {
  std::string index;
  std::string name;
  bool operator==(const CatalogueNode&) const = default;
};

/// Every operating system (OSTypes), by name.
std::vector<CatalogueNode> OSNodes(platform::ado::Connection& connection);
/// The log types (LogTypes) that an operating system (its index) keeps, by name.
std::vector<CatalogueNode> LogTypeNodes(platform::ado::Connection& connection, int os);
/// The categories of a log type under an operating system, by name.
std::vector<CatalogueNode> CategoryNodes(platform::ado::Connection& connection, long long logType, long long os);
/// The names of the alarms of a category (its Index), by name.
std::vector<std::string> CategoryAlarmNames(platform::ado::Connection& connection, std::string_view categoryIndex);
/// The alarms of a bundle (its Index): AlarmID and name, in the order the database
/// returns the memberships.
std::vector<CatalogueNode> BundleAlarmNodes(platform::ado::Connection& connection, long long bundleIndex);

/// An alarm a log links to by its AlarmID, as a selection tree is given it: its name and
/// the name of its category's operating system (OSTextOfIndex). An AlarmID that no
/// longer exists gives an empty name.
struct LinkedAlarm {
  std::string name;
  std::string osText;
  bool operator==(const LinkedAlarm&) const = default;
};
LinkedAlarm LinkedAlarmOf(platform::ado::Connection& connection, std::int32_t alarmId);

/// The category name under which a selection tree shows the alarm of a name placed
/// under an operating system (its index): the category of the first alarm of that name,
/// by AlarmID, whose category Index ends in the OS digit, else of the first alarm of
/// that name. nullopt when no alarm has the name or its category does not exist.
std::optional<std::string> SelectionCategoryName(platform::ado::Connection& connection, std::string_view alarmName,
                                                 int os);

}  // namespace vardel
