// The settings of the system: named values under the settings key of the local
// registry, their types, ranges and first values, and the rules each reader applies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"

namespace vardel {

inline constexpr std::string_view kSettingsKey = "Software\\QuillonSoft\\Vardel";
inline constexpr std::string_view kStatisticsKey = "Software\\QuillonSoft\\Vardel\\Statistics";
/// Holds AppPath only.
inline constexpr std::string_view kAppPathKey = "Software\\Vardel";

/// Who writes a value.
enum class SettingGroup {
  Installation,  ///< written by the installation only
  Preference,    ///< edited by the preferences dialog
  ProgramState,  ///< kept by the configuration program
  Signal,        ///< read on every pass
};

/// One named value of the settings key (or of kAppPathKey for AppPath).
struct SettingInfo {
  std::string_view name;
  DWORD type;  ///< platform::REG_SZ or platform::REG_DWORD
  SettingGroup group;
  std::int64_t minimum;  ///< the range the preferences dialog enforces (numbers only)
  std::int64_t maximum;
  bool ranged;                     ///< whether minimum and maximum apply
  std::string_view firstText;      ///< the installation's first value of a text
  std::int64_t firstNumber;        ///< the installation's first value of a number
  bool installedByPath;            ///< the first value is a path the installation derives
};

/// Every named value the programs read or write, in one table.
std::span<const SettingInfo> SettingsTable();
/// The entry of name (case ignored, "OperationHours1".."6" included); null when unknown.
const SettingInfo* FindSetting(std::string_view name);
/// True when value lies in the range of a ranged number; texts and unranged values
/// are always in range.
bool InRange(const SettingInfo& setting, std::int64_t value);

/// The two ways readers take a flag: on only when it is 1, or on when it is not 0.
enum class FlagRule { OnWhenOne, OnWhenNotZero };
/// A flag's state from the text the registry class gives; absent or not a number is off.
bool FlagIsOn(std::string_view text, FlagRule rule);

/// The conversion of the service, the scanning engine and the preferences dialog: the
/// number in the text, nullopt when the text (an absent value among them) is no number.
std::optional<std::int32_t> SettingNumber(std::string_view text);
/// The notification engine's conversion: a value that does not convert is 0.
std::int32_t NotifierSettingNumber(std::string_view text);

/// The service's PingTimeout: 0 means 1000 ms.
std::int32_t EffectivePingTimeout(std::int32_t stored);
/// The service's PingSensitivity: below 1 means 3.
std::int32_t EffectivePingSensitivity(std::int32_t stored);
/// Whether the engines can run: ConfigMDBPath not empty and CPURestFactor a number
/// other than 0. Otherwise they end with their registry-parameters error.
bool EngineSettingsUsable(std::string_view configMdbPath, std::optional<std::int32_t> cpuRestFactor);
/// Whether the relay accepts its SyslogPort: present and at most 60000.
bool RelayAcceptsSyslogPort(std::optional<DWORD> port);

/// The waits derived from CPURestFactor (v, milliseconds), whole-number divisions.
struct RestWaits {
  std::int32_t serviceRowWait;        ///< v div 4 after each row
  std::int32_t servicePassWaitCount;  ///< v div (v div 4) waits after each pass
  std::int32_t servicePassWait;       ///< each of v div 4
  std::int32_t scannerPassWait;       ///< v div 4
  std::int32_t scannerJobWait;        ///< v after each completed job
  std::int32_t scannerRecordWait;     ///< 1 below 1000, else v div 1000; 0 with TurboScan
  std::int32_t notifierPassWait;      ///< v div 4 between passes
  std::int32_t notifierInnerWait;     ///< (v div 4) div 20 inside a pass
  /// The longest wait of an engine whose pass found nothing to do: its pass wait, but
  /// at least 250 ms (the pass wait of the usual 1000), ended at once by a message. An
  /// idle engine thus wakes a few times a second however small v is, and notices a
  /// stop as soon as with the usual setting.
  std::int32_t engineIdleWait;
};
/// v must be at least 4 (the preferences dialog keeps it there); smaller values give
/// no pass waits rather than a division by zero.
RestWaits RestWaitsFor(std::int32_t cpuRestFactor, bool turboScan);

/// The preferences dialog's slider runs from -25000 to -4 and stores minus its position.
std::int32_t CPURestFactorFromSlider(std::int32_t position);
std::int32_t SliderFromCPURestFactor(std::int32_t cpuRestFactor);
/// FloodExpiration is stored in seconds and edited in whole minutes.
std::int32_t FloodExpirationFromMinutes(std::int32_t minutes);
std::int32_t FloodExpirationMinutes(std::int32_t seconds);
/// DisableMailslots is the opposite of the dialog's "send broadcasts" check box.
std::int32_t DisableMailslotsFromCheckBox(bool sendBroadcasts);

/// The four statistics values of a watched log.
enum class StatisticsValue { LastCheck, LastScan, NumEvents, ScanTime };
/// IDName followed by "_LastCheck", "_LastScan", "_NumEvents" or "_ScanTime".
std::string StatisticsValueName(std::string_view idName, StatisticsValue which);

/// What the configuration program shows for settings it could not save: their names, and
/// whether the others were saved. Its dialogs stay open so that OK can be pressed again.
std::string UnsavedSettingsText(const std::vector<std::string>& failed, bool othersSaved);

/// Reads the settings key of the local registry as the programs do.
class Settings {
 public:
  explicit Settings(Reghack& registry) : registry_(registry) {}
  /// A text value without its terminating zero; empty when absent.
  std::string Text(std::string_view name);
  /// A number as SettingNumber converts it.
  std::optional<std::int32_t> Number(std::string_view name);
  /// A number as NotifierSettingNumber converts it: 0 when it does not convert.
  std::int32_t NotifierNumber(std::string_view name);
  bool Flag(std::string_view name, FlagRule rule);
  /// Writes a value into the existing settings key, with the table's type. False when it
  /// was not written (a missing key among the causes); the caller tells the user.
  bool Write(std::string_view name, const RegValue& value);

 private:
  Reghack& registry_;
};

}  // namespace vardel
