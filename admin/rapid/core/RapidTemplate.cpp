// Rapid configuration templates through the INI file class, one key at a time.
#include "admin/rapid/core/RapidTemplate.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include "admin/core/modMain.h"
#include "common/PrivateProfile.h"

namespace vardel {
namespace {

// Used for the case-insensitive extension test and the ordering of template names.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Writes the numbered keys word1..wordN of section, then its count key.
template <typename List, typename Text>
bool WriteNumbered(PrivateProfile& ini, std::string_view section, std::string_view word, std::string_view countKey,
                   const List& values, Text text) {
  // Keys are numbered from 1 and the count key goes last. Writing "&& ok" after the call means
  // every key is still attempted after a failure. Example: {"A","B"} gives Computer1=A,
  // Computer2=B, ComputerCount=2.
  bool ok = true;
  std::size_t n = 0;
  for (const auto& value : values)
    ok = ini.WriteString(section, std::string(word) + std::to_string(++n), text(value)) && ok;
  return ini.WriteString(section, countKey, std::to_string(n)) && ok;
}

std::vector<std::string> ReadNumbered(PrivateProfile& ini, std::string_view section, std::string_view word,
                                      std::string_view countKey) {
  // The count starts at 0, so a count that is not read in or is negative reads no values.
  std::int32_t count = 0;
  ini.GetIntValue(section, countKey, count);
  std::vector<std::string> values;
  for (std::int32_t i = 1; i <= count; ++i) {
    std::string value;
    ini.GetStringValue(section, std::string(word) + std::to_string(i), value);
    // A value is kept at its position even when empty, so entries match their numbers.
    values.push_back(value);
  }
  return values;
}

std::vector<std::int32_t> Numbers(const std::vector<std::string>& texts) {
  std::vector<std::int32_t> numbers;
  for (const std::string& text : texts) {
    std::int32_t n = 0;
    // Only text that is entirely a number in int32 range is kept: "12" stays, while "12a", "" and
    // an overflowing number are dropped.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size()) numbers.push_back(n);
  }
  return numbers;
}

}  // namespace

std::filesystem::path RapidConfigFolder() { return ProgramFolder() / "RapidConfigs"; }

std::filesystem::path RapidTemplatePath(std::string_view name) {
  // The name is used as it stands; callers check it for refused characters.
  return RapidConfigFolder() / (std::string(name) + ".ini");
}

std::vector<std::string> ListRapidTemplates() {
  std::vector<std::string> names;
  std::error_code ec;
  // The error-code form keeps a missing folder from throwing and gives an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(RapidConfigFolder(), ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string file = entry.path().filename().string();
    // The extension test ignores case and needs a name before it, so "A.INI" lists as "A" while a
    // file named just ".ini" is skipped.
    if (file.size() > 4 && Lower(file.substr(file.size() - 4)) == ".ini")
      names.push_back(file.substr(0, file.size() - 4));
  }
  // Sorted without regard to case, so "beta" comes before "Gamma".
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  return names;
}

bool WriteRapidTemplate(const std::filesystem::path& path, const RapidTemplate& t) {
  std::error_code ec;
  // A failure to create the folder is ignored here; CreateINIFile then decides whether writing can
  // go on.
  std::filesystem::create_directories(path.parent_path(), ec);
  PrivateProfile ini;
  ini.INIFileName = path.string();
  if (!ini.CreateINIFile()) return false;
  bool ok = ini.WriteString("Globals", "DomainName", t.domainName);
  ok = ini.WriteString("Globals", "SecAlarmGroupID", std::to_string(t.securityBundleId)) && ok;
  ok = ini.WriteString("Globals", "OtherAlarmGroupID", std::to_string(t.otherBundleId)) && ok;
  auto same = [](const std::string& s) { return s; };
  auto number = [](std::int32_t n) { return std::to_string(n); };
  ok = WriteNumbered(ini, "Computers", "Computer", "ComputerCount", t.computers, same) && ok;
  // One key per log, named after it, holding "1" or "0".
  for (std::size_t i = 0; i < t.logs.size(); ++i)
    ok = ini.WriteString("Logs", LogNames[i], t.logs[i] ? "1" : "0") && ok;
  ok = WriteNumbered(ini, "Notifications", "Notification", "NotificationCount", t.notifications, same) && ok;
  ok = WriteNumbered(ini, "SecurityAlarms", "Alarm", "AlarmCount", t.securityAlarms, number) && ok;
  ok = WriteNumbered(ini, "OtherAlarms", "Alarm", "AlarmCount", t.otherAlarms, number) && ok;
  // Basic choices are stored under Alarm keys in the BasicAlarms section.
  return WriteNumbered(ini, "BasicAlarms", "Alarm", "AlarmCount", t.basicChoices, same) && ok;
}

RapidTemplate ReadRapidTemplate(const std::filesystem::path& path) {
  PrivateProfile ini;
  ini.INIFileName = path.string();
  RapidTemplate t;
  ini.GetStringValue("Globals", "DomainName", t.domainName);
  // The group IDs read back here are what ForeignBundle takes as the bundles the configuration
  // owns.
  ini.GetIntValue("Globals", "SecAlarmGroupID", t.securityBundleId);
  ini.GetIntValue("Globals", "OtherAlarmGroupID", t.otherBundleId);
  t.computers = ReadNumbered(ini, "Computers", "Computer", "ComputerCount");
  for (std::size_t i = 0; i < t.logs.size(); ++i) {
    std::int32_t value = 0;
    ini.GetIntValue("Logs", LogNames[i], value);
    // Only a value of exactly 1 counts as checked.
    t.logs[i] = value == 1;
  }
  t.notifications = ReadNumbered(ini, "Notifications", "Notification", "NotificationCount");
  t.securityAlarms = Numbers(ReadNumbered(ini, "SecurityAlarms", "Alarm", "AlarmCount"));
  t.otherAlarms = Numbers(ReadNumbered(ini, "OtherAlarms", "Alarm", "AlarmCount"));
  t.basicChoices = ReadNumbered(ini, "BasicAlarms", "Alarm", "AlarmCount");
  return t;
}

bool RapidDomainDiffers(std::string_view fileDomain, std::string_view currentDomain) {
  // The comparison is exact, so domains that differ only in letter case count as different.
  return fileDomain != currentDomain;
}

std::string RapidDomainQuestion(std::string_view fileDomain, std::string_view currentDomain) {
  const std::string file(fileDomain), current(currentDomain);
  return "The domain associated with this rapid configuration (" + file +
         ") is not the same as the current domain selected in Vardel (" + current +
         ").  Choose 'Yes' if you would like to retrieve computers from the " + current +
         " domain, choose 'No' if you would like to retrieve computers from the " + file + " domain.";
}

}  // namespace vardel
