// A saved rapid configuration: the file RapidConfigs\<name>.ini beside the program that
// records which computers, logs, notifications, alarms and basic event choices were
// chosen, and which two bundles the last run filled. The rapid configuration window
// writes and reads it; the batch wizards read it as a template.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vardel {

/// The choices of one rapid configuration, each list in the order of its window list.
struct RapidTemplate {
  std::string domainName;             ///< a domain or workgroup, or "CUSTOM: <name>"
  std::int32_t securityBundleId = 0;  ///< AlarmGroups.Index of "<name>_SecurityAlarms"
  std::int32_t otherBundleId = 0;     ///< AlarmGroups.Index of "<name>_OtherAlarms"
  std::vector<std::string> computers;
  std::array<bool, 6> logs{};  ///< log types 1 to 6 at indexes 0 to 5 (LogNames order)
  std::vector<std::string> notifications;
  std::vector<std::int32_t> securityAlarms;  ///< AlarmIDs of Security-log alarms
  std::vector<std::int32_t> otherAlarms;     ///< AlarmIDs of the other logs' alarms
  std::vector<std::string> basicChoices;     ///< texts of the ticked basic event choices
  bool operator==(const RapidTemplate&) const = default;
};

/// The folder of saved configurations: RapidConfigs in the program folder.
std::filesystem::path RapidConfigFolder();
/// The file of the configuration called name.
std::filesystem::path RapidTemplatePath(std::string_view name);

/// The names of the saved configurations (file names less ".ini", any letter case of
/// the extension), sorted ignoring case.
std::vector<std::string> ListRapidTemplates();

/// Writes the file afresh (keys of an earlier save never survive), creating the folder
/// when it is missing. False when the file cannot be written.
bool WriteRapidTemplate(const std::filesystem::path& path, const RapidTemplate& choices);

/// Reads a file back. A missing file, key or count reads as empty; a value of an alarm
/// list that is not a number is passed over; a Logs value other than 1 is false.
RapidTemplate ReadRapidTemplate(const std::filesystem::path& path);

/// The question asked when a saved configuration's domain is not the current one (an
/// exact comparison): Yes keeps the current domain, No takes the file's.
std::string RapidDomainQuestion(std::string_view fileDomain, std::string_view currentDomain);
/// Whether the domain question is asked.
bool RapidDomainDiffers(std::string_view fileDomain, std::string_view currentDomain);

}  // namespace vardel
