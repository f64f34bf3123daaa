// The preferences editor's model: every preference as the dialog's controls hold it,
// loaded from the settings, checked the way OK checks it and written back value by
// value with the registry's status, so that a value that could not be written is known.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/OperationHours.h"
#include "config/Reghack.h"
#include "config/Settings.h"
#include "platform/ado/Connection.h"

namespace vardel {

/// One check box (or option pair) of the dialog that stands for a flag setting.
struct PreferenceFlag {
  std::string_view setting;  ///< the flag's setting
  std::string_view control;  ///< objectName of the check box or option button
  FlagRule rule;             ///< how the dialog reads the stored number
  bool inverted;             ///< checked means the setting is 0
};

/// The dialog's flags in the order of the four pages.
std::span<const PreferenceFlag> PreferenceFlags();
inline constexpr std::size_t kPreferenceFlagCount = 10;

/// The flood-control mask's list items, bit i for item i.
inline constexpr std::array<std::string_view, 5> kFloodControlItems = {"Email", "Pager", "Network Popup",
                                                                       "Database Insertions",
                                                                       "Syslog/Listener Console"};

/// What the four pages show. The numeric boxes are texts, as the user may type anything
/// into them; the defaults are what the controls hold before the settings are loaded.
struct PreferenceValues {
  std::int32_t sliderPosition = -25000;  ///< sliCPU, -25000 to -4; CPURestFactor is minus it
  std::string numProcesses = "1";
  std::string priorRecordLimit = "100";
  std::string pingTimeout = "2000";
  std::string pingNotification;  ///< empty: no offline and online notices
  std::string floodLimit;
  std::string floodWindow;
  std::string floodExpirationMinutes;
  std::int32_t floodControlMask = 0;
  OperationHoursTable hours{OperationHoursTable{}.set()};  ///< a set cell sends notifications in that hour
  std::string smtpServer;
  std::string smtpPort = "25";
  std::string senderAddress;
  std::string modemDisconnect = "20";
  std::int32_t dataModemIndex = 0;  ///< 0 none, n the n-th modem listed
  std::string syslogPort;
  /// The check boxes, indexed as PreferenceFlags().
  std::array<bool, kPreferenceFlagCount> flags{};

  /// The flag of setting (its check box state); false for a setting not in the table.
  bool Flag(std::string_view setting) const;
  void SetFlag(std::string_view setting, bool checked);
};

/// What loading gave: the values, and the numeric settings that were absent or no
/// number (their controls keep the defaults above).
struct LoadedPreferences {
  PreferenceValues values;
  std::vector<std::string> unreadable;
};
/// Reads every preference from the settings key, page by page.
LoadedPreferences LoadPreferences(Reghack& registry);

/// The first failed entry check: its number (1 to 14), message, the page to bring to
/// the front and the text box to focus (page -1 and no control for the last two).
struct PreferenceCheckFailure {
  int number;
  std::string message;
  int page;
  std::string control;
};
/// One entry check of OK, in the order they run.
struct PreferenceCheck {
  int number;
  std::string_view message;
  int page;
  std::string_view control;
};
std::span<const PreferenceCheck> PreferenceChecks();
/// Runs the checks in order and stops at the first failure; nullopt when all pass.
std::optional<PreferenceCheckFailure> ValidatePreferences(const PreferenceValues& values);

/// A text as the checks read it: a whole number (spaces around it allowed); a number
/// too large for any range comes back at the limit of its sign. nullopt when no number.
std::optional<std::int64_t> PreferenceNumber(std::string_view text);

/// Every value the dialog writes, in the order it writes them, with its type from the
/// settings table. The values must have passed ValidatePreferences.
std::vector<std::pair<std::string, RegValue>> PreferenceWrites(const PreferenceValues& values);
/// Writes every value into the settings key, each with its type, and returns the names
/// of those the registry refused (all of them when the key cannot be opened). A value
/// that fails does not keep the others from being written.
std::vector<std::string> SavePreferences(Reghack& registry, const PreferenceValues& values);

/// The hours grid's buttons. Each button keeps a tag of what its next press sets ("All"
/// and the day buttons), or reads it from the grid (the hour buttons). A press returns
/// the cells' new state; the caller's tag flips with it.
/// "All": every cell takes the new state, the opposite of the tag's.
bool PressAllHours(OperationHoursTable& hours, bool& tagSend);
/// A day button (0 Sunday to 6): the day's 24 cells take the opposite of its tag.
bool PressDay(OperationHoursTable& hours, int day, bool& tagSend);
/// An hour button (0 to 23): that hour of all seven days takes the opposite of its
/// Sunday cell, whatever the other days showed.
bool PressHour(OperationHoursTable& hours, int hour);

/// The names of every notification, in name order; empty when the query fails.
std::vector<std::string> NotificationChoices(platform::ado::Connection& connection);

/// The data modems TAPI knows, by device number: each listed device makes data calls
/// through a pass-through bearer; its name is the modem's FriendlyName.
std::vector<std::string> ListModems();
/// The list position DataModemIndex selects among count modems (count > 0): 0 and
/// numbers beyond the list select the first.
int ModemListPosition(std::int32_t dataModemIndex, int count);

}  // namespace vardel
