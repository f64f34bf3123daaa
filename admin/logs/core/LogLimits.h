// The largest size and the retention of a computer's event log, kept in that computer's
// registry as "MaxSize" (bytes) and "Retention" (seconds; 0 overwrite as needed,
// 0xFFFFFFFF never overwrite), shown and typed in kilobytes and days.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardel {

inline constexpr std::uint32_t kMinLogSizeKb = 64;
inline constexpr std::uint32_t kMaxLogSizeKb = 4194240;

enum class LogRetention { OverwriteAsNeeded = 0, ByAge = 1, NeverOverwrite = 2 };

/// What the dialog shows for one log.
struct LogLimits {
  std::uint32_t sizeKb = 256;
  LogRetention retention = LogRetention::OverwriteAsNeeded;
  std::uint32_t days = 1;  ///< meaningful for ByAge
  bool operator==(const LogLimits&) const = default;
};

/// The registry key of a log's settings below HKEY_LOCAL_MACHINE.
std::string EventLogKey(std::string_view logName);

/// The limits that the two stored values mean (both as the registry reads them back as
/// signed 32-bit numbers).
LogLimits LimitsFromValues(std::int32_t maxSize, std::int32_t retention);
/// The two values to store, in bytes and seconds.
std::uint32_t MaxSizeValue(const LogLimits& limits);
std::uint32_t RetentionValue(const LogLimits& limits);

/// The size box's text after leaving it: below 64 gives "64", above 4194240 gives
/// "4194240", otherwise rounded down to a multiple of 64; nullopt for a text that is no
/// whole number (the dialog then says so and keeps the focus there).
std::optional<std::string> SizeTextOnLeave(std::string_view text);
/// The days box's text after leaving it: a whole number from 1 to 365 stays, anything
/// else becomes "7".
std::string DaysTextOnLeave(std::string_view text);

/// Reads the limits of logName on computer; nullopt when the registry cannot be reached
/// or a value is missing.
std::optional<LogLimits> ReadLogLimits(std::string_view computer, std::string_view logName);

/// Writes Retention, then MaxSize of logName on computer and reads both back. False
/// with the reason in *failure when the registry cannot be reached, the computer keeps
/// no such log (RemoteLogExists), or a value did not take.
bool WriteLogLimits(std::string_view computer, std::string_view logName, const LogLimits& limits,
                    std::string* failure);

/// The log types (1 to 6) whose logs exist on computer, in ascending order.
std::vector<std::int32_t> ExistingLogTypes(std::string_view computer);

/// What the settings dialog offers on a computer: the names of its logs (ascending log
/// type), the one it opens on (the log type asked for, 1 to 6, any other meaning 1), or
/// the refusal when the computer keeps no such log.
struct SettingsLogChoice {
  std::vector<std::string> shown;
  std::string chosen;
  std::optional<std::string> refusal;
  bool operator==(const SettingsLogChoice&) const = default;
};
SettingsLogChoice ChooseSettingsLog(const std::vector<std::int32_t>& existing, std::int32_t asked,
                                    std::string_view computer);

}  // namespace vardel
