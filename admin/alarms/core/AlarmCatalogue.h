// The alarm catalogue's rules: the checks of names and thresholds, and the edits of
// alarms and categories, each one transaction followed by the change stamp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/Connection.h"

namespace vardel {

/// One row of Alarms as the editor writes it (AlarmID aside). Empty texts are stored
/// as NULL, meaning "no criterion".
struct AlarmRow {
  std::string name;
  std::string comment;        ///< Description
  std::string categoryIndex;  ///< AlarmCategory: category name, "_", OS index
  int typeMask = 0;
  std::string source, category, user, computer;
  int eventId = -1;
  std::string eventDescription;
  bool matchEntireDescription = false;
  int thresholdCount = 0;
  int thresholdTimeout = 0;
  std::string notificationName;  ///< empty: none
};

/// Where the information dialog places an alarm.
struct AlarmPlacement {
  std::string osName;       ///< an OSTypes.OSName
  std::string logTypeName;  ///< a LogTypes.Name
  std::string categoryName;
  bool newCategory = false;
};

/// The category key: name, "_" and the one-digit OS index.
std::string CategoryIndex(std::string_view categoryName, int os);

/// The refusal of a pair of threshold texts (limit, timeout), as the editor shows it,
/// or nullopt when they pass; *focusTimeout tells which box gets the focus.
std::optional<std::string> CheckThresholds(std::string_view limit, std::string_view timeout,
                                           bool* focusTimeout = nullptr);
/// A whole number of 32 bits written in decimal (sign allowed, nothing else); nullopt
/// otherwise.
std::optional<int> WholeNumber(std::string_view text);

/// The editor's texts of an alarm's numbers: blank for "none" (event ID -1, threshold
/// limit 0, threshold timeout 0), else the number.
struct AlarmNumberTexts {
  std::string eventId, thresholdCount, thresholdTimeout;
  bool operator==(const AlarmNumberTexts&) const = default;
};
AlarmNumberTexts AlarmNumberTextsOf(const AlarmRow& row);
/// Reads the editor's three number boxes into row (a blank box meaning "none"); false,
/// with row unchanged, when a box holds no whole number.
bool ReadAlarmNumbers(const AlarmNumberTexts& texts, AlarmRow& row);

/// The AlarmID of the alarm of a name in a category (its Index); nullopt when there is
/// none (deleted meanwhile) or the catalogue cannot be read. The one mapping of an
/// alarm's name and category to its identity for every window, wizard and file.
std::optional<std::int32_t> AlarmIdOf(platform::ado::Connection& connection, std::string_view name,
                                      std::string_view categoryIndex);

/// Whether an operating system (its OSTypes index) keeps a log type (its LogTypes
/// index): Windows NT 4.0 (1) has only the three classic logs.
constexpr bool OSKeepsLogType(int os, int logType) { return os != 1 || logType <= 3; }

/// The operating system of an OSTypes index given as text, as the trees name it: "1"
/// "Windows NT 4.0", "2" "Windows 2000/XP/2003", any other "Windows Vista/Windows Server
/// 2008".
std::string_view OSTextOfIndex(std::string_view osIndex);
/// The OSTypes index of an operating system's name: 1 "Windows NT 4.0", 2 "Windows
/// 2000/XP/2003", 3 any other.
int OSIndexOfText(std::string_view osText);

/// Whether the category typed is none of those listed (letter case ignored): the save
/// then writes it as a new category.
bool IsNewCategory(const std::vector<std::string>& listed, std::string_view typed);

/// The refusal of the information dialog's entries (checks 1 to 5), or nullopt.
std::optional<std::string> CheckAlarmInformation(std::string_view name, std::string_view comment,
                                                 std::string_view osName, std::string_view logTypeName,
                                                 std::string_view categoryName);
/// The refusal of a new category name typed as a rename, or nullopt.
std::optional<std::string> CheckCategoryRename(std::string_view newName);
/// The duplicate-name refusal of the information dialog.
std::string NameTakenMessage(std::string_view name, std::string_view osName);

/// What a delete did.
enum class CatalogueDelete {
  Deleted,
  NotFound,
  BoundToLog,  ///< an alarm watched on a log (AlarmsForLogs)
  HasAlarms,   ///< a category that still holds alarms
  Failed,      ///< a database error; nothing changed
};

/// What the editor says of a delete refused (a watched alarm, a category with alarms);
/// nullopt for any other outcome.
std::optional<std::string> CatalogueDeleteRefusal(CatalogueDelete outcome);

/// The edits of the catalogue over one connection. Each edit runs in one transaction
/// and writes the change stamp LastDBUpdate after it lands, so the engines reload.
class AlarmCatalogue {
 public:
  AlarmCatalogue(platform::ado::Connection& connection, Reghack& registry)
      : connection_(connection), registry_(registry) {}

  /// The OSTypes index of an OS name; nullopt when there is none.
  std::optional<int> OSIndex(std::string_view osName);
  /// The LogTypes index of a log name; nullopt when there is none.
  std::optional<int> LogTypeIndex(std::string_view logTypeName);
  /// The OSName of every OSTypes row, by name.
  std::vector<std::string> OSNames();
  /// The names of the log types the OS (its index; 0 for any) keeps, by name.
  std::vector<std::string> LogTypeNames(int os);
  /// The names of the categories of the OS and log type, by name.
  std::vector<std::string> CategoryNames(int os, int logType);
  /// The names of the notifications an alarm may name as its own, by name.
  std::vector<std::string> NotificationNames();
  /// True when the alarm of a name in a category is watched on a log (AlarmsForLogs).
  bool IsWatchedOnALog(std::string_view name, std::string_view categoryIndex);
  /// True when no alarm of that name stands under the OS (index 1 to 9).
  bool IsAlarmNameFreeForOS(std::string_view name, int os);

  /// The stored alarm of a name in a category; nullopt when there is none.
  std::optional<AlarmRow> LoadAlarm(std::string_view name, std::string_view categoryIndex);

  /// Writes a new alarm placed as given (and its category when new). row.categoryIndex
  /// is set from the placement.
  bool InsertAlarm(AlarmRow& row, const AlarmPlacement& placement);
  /// Rewrites the alarm stored as oldName in oldCategoryIndex.
  bool UpdateAlarm(std::string_view oldName, std::string_view oldCategoryIndex, AlarmRow& row,
                   const AlarmPlacement& placement);
  /// Deletes an alarm with its bundle memberships and its links as an event to ignore;
  /// an alarm watched on a log is refused.
  CatalogueDelete DeleteAlarm(std::string_view name, std::string_view categoryIndex);
  /// Deletes an empty category; one with alarms is refused.
  CatalogueDelete DeleteCategory(std::string_view categoryIndex);
  /// Renames a category and moves its alarms with it; the new index, or nullopt on a
  /// database error (a category of that name under the OS, for one).
  std::optional<std::string> RenameCategory(std::string_view oldIndex, int os, std::string_view newName);

  const platform::ado::Error& LastError() const { return error_; }

 private:
  bool Begin();
  bool Commit();
  bool Fail();
  bool WriteCategory(const AlarmRow& row, const AlarmPlacement& placement, int os, int logType);

  platform::ado::Connection& connection_;
  Reghack& registry_;
  platform::ado::Error error_;
};


}  // namespace vardel
