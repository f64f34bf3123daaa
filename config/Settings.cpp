// The settings table and the readers' rules.
#include "config/Settings.h"

#include <algorithm>
#include <array>

#include "platform/core/Text.h"

namespace vardel {

using platform::REG_DWORD;
using platform::REG_SZ;

namespace {

// The bounds of settings whose ranged flag is false; InRange never looks at them.
constexpr std::int64_t kNoLimit = 0;

// A text setting with its first value; byPath is passed through unchanged.
constexpr SettingInfo Text(std::string_view name, SettingGroup group, std::string_view first = {},
                           bool byPath = false) {
  return {name, REG_SZ, group, kNoLimit, kNoLimit, false, first, 0, byPath};
}
// A 32-bit number that is not range-checked.
constexpr SettingInfo Number(std::string_view name, SettingGroup group, std::int64_t first) {
  return {name, REG_DWORD, group, kNoLimit, kNoLimit, false, {}, first, false};
}
// A 32-bit number that InRange checks against minimum..maximum inclusive.
constexpr SettingInfo Ranged(std::string_view name, SettingGroup group, std::int64_t minimum,
                             std::int64_t maximum, std::int64_t first) {
  return {name, REG_DWORD, group, minimum, maximum, true, {}, first, false};
}

using G = SettingGroup;

// First values: a modest pace, three scanning engines, all hours enabled, broadcasts
// on, nothing sent anywhere until the administrator names a server.
constexpr auto kTable = std::to_array<SettingInfo>({
    Text("ConfigMDBPath", G::Installation, {}, true),
    Text("InstallPath", G::Installation, {}, true),
    Text("ScannerEXE", G::Installation, {}, true),
    Text("NotifyEXE", G::Installation, {}, true),
    Text("DataFile", G::Installation, {}, true),
    Text("DataFileEx", G::Installation, {}, true),
    Text("CatalogHyperlink", G::Installation, "https://www.example.com/vardel/catalog"),
    Text("UpgradeHyperlink", G::Installation, "https://www.example.com/vardel/upgrade"),
    Ranged("PingSensitivity", G::Installation, 1, INT32_MAX, 3),
    Text("AgentMachines", G::Installation),
    Text("AppPath", G::Installation, {}, true),

    Ranged("CPURestFactor", G::Preference, 4, 25000, 1000),
    Ranged("TurboScan", G::Preference, 0, 1, 0),
    Ranged("NumProcesses", G::Preference, 1, 60, 3),
    Ranged("PriorRecordLimit", G::Preference, 100, 9999, 1000),
    Ranged("CacheHandles", G::Preference, 0, 1, 1),
    Ranged("PingTest", G::Preference, 0, 1, 0),
    Ranged("PingTimeout", G::Preference, 100, 9999, 1000),
    Text("PingNotification", G::Preference),
    Ranged("UseFloodControl", G::Preference, 0, 1, 0),
    Ranged("AlarmFloodLimit", G::Preference, 5, 9999, 50),
    Ranged("AlarmFloodWindow", G::Preference, 5, 9999, 60),
    Ranged("FloodExpiration", G::Preference, 60, 90000, 900),
    Ranged("FloodControlMask", G::Preference, 0, 31, 31),
    Ranged("UseOperationHours", G::Preference, 0, 1, 0),
    Number("OperationHours1", G::Preference, -1),
    Number("OperationHours2", G::Preference, -1),
    Number("OperationHours3", G::Preference, -1),
    Number("OperationHours4", G::Preference, -1),
    Number("OperationHours5", G::Preference, -1),
    Ranged("OperationHours6", G::Preference, 0, 255, 255),
    Text("SMTPServer", G::Preference),
    Ranged("SMTPPort", G::Preference, 1, 65535, 25),
    Text("NotifySenderEmail", G::Preference),
    Ranged("ModemDisconnect", G::Preference, 20, 300, 60),
    Ranged("DataModemIndex", G::Preference, 0, INT32_MAX, 0),
    Ranged("DisableMailslots", G::Preference, 0, 1, 0),
    Ranged("UseRFC3164", G::Preference, 0, 1, 1),
    Ranged("SyslogPort", G::Preference, 1, 59999, 514),
    Ranged("TransformASF", G::Preference, 0, 1, 1),
    Ranged("TransformUser", G::Preference, 0, 1, 1),
    Ranged("TransformKO", G::Preference, 0, 1, 0),

    Text("Created", G::ProgramState, "0"),
    Text("DefaultDomain", G::ProgramState),
    Ranged("ManagingADomain", G::ProgramState, 0, 1, 0),
    Ranged("ComputerEnum", G::ProgramState, 0, 2, 0),
    Text("OUName", G::ProgramState),
    Text("OUPath", G::ProgramState),
    Ranged("RCAtStartup", G::ProgramState, 0, 1, 0),
    Text("ServiceAccount", G::ProgramState),
    Text("LastUpgradeCheck", G::ProgramState),

    Text("LastDBUpdate", G::Signal),
    Ranged("ProcessStop", G::Signal, 0, 1, 0),
});

}  // namespace

std::span<const SettingInfo> SettingsTable() { return kTable; }

// A linear search that ignores case and returns the first match; names not in the table give
// nullptr.
const SettingInfo* FindSetting(std::string_view name) {
  for (const auto& setting : kTable)
    if (platform::EqualsNoCase(setting.name, name)) return &setting;
  return nullptr;
}

// Text settings and unranged numbers always pass. For example, SyslogPort 60000 fails against its
// maximum of 59999, and OperationHours6 256 fails against 255.
bool InRange(const SettingInfo& setting, std::int64_t value) {
  if (setting.type != REG_DWORD || !setting.ranged) return true;
  return value >= setting.minimum && value <= setting.maximum;
}

// The registry's decimal text is parsed, then cut to 32 bits with the bits kept, so "4294967295"
// gives -1.
std::optional<std::int32_t> SettingNumber(std::string_view text) {
  auto number = ParseWholeNumber(text);
  if (!number) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*number));
}

// A missing or unparsable value counts as 0.
std::int32_t NotifierSettingNumber(std::string_view text) { return SettingNumber(text).value_or(0); }

bool FlagIsOn(std::string_view text, FlagRule rule) {
  auto number = SettingNumber(text);
  if (!number) return false;
  // With OnWhenOne, "2" is off; with the other rule, it is on. A missing or unparsable text is off
  // under both rules.
  return rule == FlagRule::OnWhenOne ? *number == 1 : *number != 0;
}

// Only 0 is replaced; any other stored number, negatives included, is kept.
std::int32_t EffectivePingTimeout(std::int32_t stored) { return stored == 0 ? 1000 : stored; }

std::int32_t EffectivePingSensitivity(std::int32_t stored) { return stored < 1 ? 3 : stored; }

bool EngineSettingsUsable(std::string_view configMdbPath, std::optional<std::int32_t> cpuRestFactor) {
  return !configMdbPath.empty() && cpuRestFactor.has_value() && *cpuRestFactor != 0;
}

// An absent port is refused, and so is any above 60000, a wider limit than the 59999 in the
// settings table.
bool RelayAcceptsSyslogPort(std::optional<DWORD> port) { return port.has_value() && *port <= 60000; }

// For example, v = 1000 gives quarter 250, a pass wait count of 1000 / 250 = 4, a record wait of
// 1, a notifier inner wait of 12 and an idle wait of 250. For v below 4, quarter is 0, and the
// count is set to 0 rather than dividing by zero.
RestWaits RestWaitsFor(std::int32_t v, bool turboScan) {
  RestWaits waits{};
  std::int32_t quarter = v / 4;
  waits.serviceRowWait = quarter;
  waits.servicePassWaitCount = quarter > 0 ? v / quarter : 0;
  waits.servicePassWait = quarter;
  waits.scannerPassWait = quarter;
  waits.scannerJobWait = v;
  // Turbo scanning removes the per-record wait. Otherwise v below 1000 still waits 1, and v =
  // 25000 waits 25.
  waits.scannerRecordWait = turboScan ? 0 : (v < 1000 ? 1 : v / 1000);
  waits.notifierPassWait = quarter;
  waits.notifierInnerWait = quarter / 20;
  waits.engineIdleWait = std::max(quarter, 250);
  return waits;
}

// The slider holds the factor's negative, so a position of -1000 stores 1000.
std::int32_t CPURestFactorFromSlider(std::int32_t position) { return -position; }
std::int32_t SliderFromCPURestFactor(std::int32_t cpuRestFactor) { return -cpuRestFactor; }
std::int32_t FloodExpirationFromMinutes(std::int32_t minutes) { return minutes * 60; }
// Integer division drops the partial minute, so 90 seconds shows as 1 minute.
std::int32_t FloodExpirationMinutes(std::int32_t seconds) { return seconds / 60; }
// The setting is the inverse of the check box: broadcasts on stores 0.
std::int32_t DisableMailslotsFromCheckBox(bool sendBroadcasts) { return sendBroadcasts ? 0 : 1; }

std::string StatisticsValueName(std::string_view idName, StatisticsValue which) {
  static constexpr std::array<std::string_view, 4> kSuffix = {"_LastCheck", "_LastScan", "_NumEvents",
                                                              "_ScanTime"};
  // The enumerator's number indexes kSuffix, so the enum's values must stay 0 to 3 in this order;
  // for example, idName "X" with value 2 gives "X_NumEvents".
  return std::string(idName) + std::string(kSuffix[static_cast<std::size_t>(which)]);
}

namespace {
// Only AppPath, compared without case, lives under its own key; every other name is read from and
// written to the settings key.
std::string_view KeyOf(std::string_view name) {
  return platform::EqualsNoCase(name, "AppPath") ? kAppPathKey : kSettingsKey;
}
}  // namespace

// DeNullString removes the terminating zero that GetKeyValue keeps on text values. A missing value
// stays empty.
std::string Settings::Text(std::string_view name) {
  return Reghack::DeNullString(registry_.GetKeyValue(KeyOf(name), name));
}

std::optional<std::int32_t> Settings::Number(std::string_view name) {
  return SettingNumber(registry_.GetKeyValue(KeyOf(name), name));
}

std::int32_t Settings::NotifierNumber(std::string_view name) {
  return NotifierSettingNumber(registry_.GetKeyValue(KeyOf(name), name));
}

bool Settings::Flag(std::string_view name, FlagRule rule) {
  return FlagIsOn(registry_.GetKeyValue(KeyOf(name), name), rule);
}

// The table's type wins over the kind of value, so a text "50" written to a ranged setting is
// stored as the number 50. Only unknown names take their type from the value. Opening with write
// rights lets a denied key come back as false.
bool Settings::Write(std::string_view name, const RegValue& value) {
  const SettingInfo* setting = FindSetting(name);
  DWORD type = setting ? setting->type : (value.IsNumber() ? REG_DWORD : REG_SZ);
  HKEY key = registry_.OpenKeyForWriting(KeyOf(name), platform::HKEY_LOCAL_MACHINE);
  if (key == 0) return false;
  const bool written = registry_.SetValueEx(key, name, static_cast<LONG>(type), value) == 0;
  registry_.CloseKeyHandle(key);
  return written;
}

std::string UnsavedSettingsText(const std::vector<std::string>& failed, bool othersSaved) {
  std::string names;
  // Names are joined with ", "; for example, {"SMTPPort", "SyslogPort"} with othersSaved gives
  // "These settings could not be saved: SMTPPort, SyslogPort.  The other settings were saved."
  for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
  return "These settings could not be saved: " + names + "." + (othersSaved ? "  The other settings were saved." : "");
}

}  // namespace vardel
