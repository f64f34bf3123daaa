// The rules behind the main window's controls: which command each toolbar button,
// drop-down entry and pop-up item runs, the four service commands, how a click on a
// column header sorts the two lists, and what the delete command does with the rows
// the user selected.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "admin/core/WatchedLogDeletion.h"

namespace vardel {

/// One entry of the toolbar, by index 1 to 33.
struct ToolbarButton {
  enum Style { Button, Separator, Placeholder, DropDown };
  std::string_view key;
  Style style;
  std::string_view tip;
  std::string_view picture;  ///< key of the main image list's picture
};
/// The 33 entries in toolbar order (index 1 is element 0).
std::span<const ToolbarButton> ToolbarButtons();

/// One entry of a drop-down button's list.
struct DropDownEntry {
  std::string_view caption;
  std::string_view key;
};
/// The four entries of "WizRegister" or "DatabaseTools" (any case); empty for another key.
std::span<const DropDownEntry> DropDownEntries(std::string_view buttonKey);

/// The menu item whose command a toolbar button's face runs ("Settings" runs
/// "mnuFileLogSettings"); keys compare without case. Empty for the faces that run no menu
/// item: the two drop-downs, the two service buttons and any unknown key.
std::string_view ButtonCommand(std::string_view key);
/// The menu item that entry index (1 to 4) of a drop-down button runs; empty otherwise.
std::string_view DropDownCommand(std::string_view buttonKey, int index);
/// What a toolbar face does besides running a menu item's command.
enum class ButtonAction { RunCommand, AskForEntry, StartDialog, StopDialog, Nothing };
ButtonAction ButtonActionOf(std::string_view key);
/// The message the drop-downs' faces show.
inline constexpr std::string_view kChooseEntryMessage =
    "Please select one of the wizards/tools by clicking the down arrow next to this button.";
/// The File menu's item that an item of the lists' pop-up menu runs ("mnuHiddenAdd" runs
/// "mnuFileAdd"); empty for a name that is not a pop-up item.
std::string HiddenItemCommand(std::string_view hiddenItem);

/// The main window's own four service commands of the Options menu.
struct ServiceCommand {
  std::string_view item;
  bool relay;         ///< the syslog relay, else the monitoring service
  bool start;         ///< a start, else a stop
  int alreadyState;   ///< the state in which the command has nothing to do
  std::string_view alreadyMessage;
  std::string_view successMessage;
  int panel;          ///< status bar panel 2 (service) or 3 (relay)
  int picture;        ///< imgplay element shown after an accepted request
};
/// The command of a menu item; null for any other item.
const ServiceCommand* FindServiceCommand(std::string_view item);
/// A state of -1 (the service cannot be opened) is never an already-state: the request is
/// then made and fails without a message.
enum class ServiceCommandStep { Already, Request };
ServiceCommandStep NextServiceCommandStep(const ServiceCommand& command, std::int16_t state);

/// What a click on a column header of a list does.
struct ListSort {
  bool refill;      ///< refill from the database in the order below (the list's own sorting off)
  bool descending;
  int keyColumn;    ///< 0-based column the list's own sorting compares (when refill is false)
};
/// Column 1 to 8 of the watched-log list with the six flags of WatchedLogSortState: the
/// first column refills in computer order; the others sort the list by their text, the
/// time and duration columns by their hidden key columns (a click on a key column sorts
/// its visible column). Each column's flag flips; the first click sorts descending.
/// nullopt for any other column.
std::optional<ListSort> WatchedLogColumnClick(int column, std::array<std::int32_t, 6>& flags);
/// Column 1 (name: refilled) or 2 (address: the list sorts the texts) of the syslog-device
/// list with its two flags; nullopt for any other column.
std::optional<ListSort> SyslogColumnClick(int column, std::array<std::int32_t, 2>& flags);

/// A row of the watched-log list as the delete command sees it.
struct ListedLog {
  std::string computer;  ///< the row's text
  std::string logName;   ///< its first sub-item
  bool selected = false;
};
/// What the delete command does before it removes anything.
struct WatchedLogDeletePlan {
  enum Kind { Nothing, Single, Multiple } kind = Nothing;
  std::string question;  ///< asked with Yes and No before anything changes
  /// The logs to remove, in list order: their IDName and how messages name them.
  struct Log {
    std::string idName;
    std::string label;  ///< "<log> log on <computer>"
  };
  std::vector<Log> logs;
};
/// The plan for the rows of the list and its current row (-1 for none): nothing when no
/// selected row names one of the six logs; a single delete of the current row (or the one
/// selected row) when one row or none is selected; otherwise a multiple delete of every
/// selected row with a known log name, the others passed over.
WatchedLogDeletePlan PlanWatchedLogDelete(const std::vector<ListedLog>& rows, int currentRow);

/// What follows the removals of a plan.
struct WatchedLogDeleteEnd {
  bool refill = true;          ///< refill the list (not after a single log that stayed locked)
  bool lockingMessage = false; ///< a row stayed locked: the locking message, once
  std::string failedMessage;   ///< the logs the database refused to remove, or empty
};
WatchedLogDeleteEnd EndWatchedLogDelete(const WatchedLogDeletePlan& plan, const std::vector<LogRemoval>& outcomes);
inline constexpr std::string_view kLockingMessage =
    "One or more records could not be deleted due to record locking issues.  If this error persists, you may want "
    "to stop the Vardel Service, try this operation again, and then restart the Vardel Service.";

}  // namespace vardel
