// The main window's command rules.
#include "admin/core/MainWindowCommands.h"

#include "admin/core/WatchedLogList.h"
#include "platform/core/Text.h"

namespace vardel {

namespace {

using Style = ToolbarButton::Style;

// Element i is toolbar index i+1. Separators and placeholders carry empty key, tip and picture.
// The DropDown keys "WizRegister" and "DatabaseTools" must keep the spellings that
// DropDownEntries, DropDownCommand and ButtonActionOf test.
constexpr ToolbarButton kToolbar[33] = {
    {"add", Style::Button, "Watch a New Log...", "watchlog"},
    {"edit", Style::Button, "Edit the Selected Log...", "editlog"},
    {"delete", Style::Button, "Delete the Selected Log(s)", "deletelog"},
    {"", Style::Separator, "", ""},
    {"addsyslog", Style::Button, "Add a New Syslog Device", "addsyslogdevice"},
    {"editsyslog", Style::Button, "Edit a Syslog Device", "editsyslogdevice"},
    {"deletesyslog", Style::Button, "Delete Syslog Device(s)", "deletesyslogdevice"},
    {"", Style::Separator, "", ""},
    {"audit", Style::Button, "Audit Policy", "audit"},
    {"settings", Style::Button, "Log Settings", "logsettings"},
    {"eventviewer", Style::Button, "Event Viewer...", "eventvwr"},
    {"", Style::Separator, "", ""},
    {"alarm", Style::Button, "Define Alarms...", "alarm"},
    {"alarmgroups", Style::Button, "Define Alarm Bundles...", "alarmgroup"},
    {"", Style::Separator, "", ""},
    {"notification", Style::Button, "Define Notifications...", "notification"},
    {"customnotifications", Style::Button, "Custom Notifications...", "customnotification"},
    {"", Style::Placeholder, "", ""},
    {"WizRegister", Style::DropDown, "Choose a Wizard From the Dropdown Menu", "wizardexistinglog"},
    {"", Style::Placeholder, "", ""},
    {"DatabaseTools", Style::DropDown, "Choose a Database Tool From the Dropdown Menu", "databasetool"},
    {"", Style::Separator, "", ""},
    {"viewlogentries", Style::Button, "View Vardel Log Entries", "viewlogentries"},
    {"", Style::Separator, "", ""},
    {"vdprefs", Style::Button, "Vardel Preferences...", "prefs"},
    {"", Style::Separator, "", ""},
    {"setserviceaccount", Style::Button, "Set Service Account...", "service"},
    {"startservice", Style::Button, "Start an Vardel Service", "startservice"},
    {"stopservice", Style::Button, "Stop an Vardel Service", "stopservice"},
    {"", Style::Separator, "", ""},
    {"setdefaultdomain", Style::Button, "Set Default Domain \\ Workgroup...", "defaultdomain"},
    {"customdomains", Style::Button, "Manage Custom Domain to Computer Mappings...", "customdomain"},
    {"retrievecomputersfrom", Style::Button, "Retrieve Computer Names From...", "retrievecomputersfrom"},
};

// Entry order here pairs with kWizardCommands by position: entry 1 (element 0) runs
// "mnuBatchRegister", entry 4 runs "mnuBatchSettings".
constexpr DropDownEntry kWizardEntries[4] = {
    {"Setup Monitoring for Multiple Computers at Once...", "wizwatch"},
    {"Adjust Settings for Currently Monitored Logs...", "wizwatchexisting"},
    {"Unify Audit Policies...", "wizaudit"},
    {"Unify Log Settings...", "wizsettings"},
};
constexpr DropDownEntry kDatabaseEntries[4] = {
    {"Create Access Table(s)", "tableaccess"},
    {"Create Microsoft SQL Server Table(s)", "tablesql"},
    {"Create Oracle Table(s)", "tableoracle"},
    {"Creating Tables on Other ODBC Servers", "tableodbc"},
};
// DropDownCommand takes element index-1 of these arrays, so each must stay in the same order as
// its entry table.
constexpr std::string_view kWizardCommands[4] = {"mnuBatchRegister", "mnuBatchEdit", "mnuBatchAudit",
                                                 "mnuBatchSettings"};
constexpr std::string_view kDatabaseCommands[4] = {"mnuDatabaseAccess", "mnuDatabaseSQL", "mnuDatabaseOracle",
                                                   "mnuDatabaseOther"};

struct KeyCommand {
  std::string_view key;
  std::string_view item;
};
// Only faces that run a menu item appear here. "startservice", "stopservice" and the two
// drop-downs are absent, so ButtonCommand returns empty for them.
constexpr KeyCommand kButtonCommands[] = {
    {"add", "mnuFileAdd"},
    {"edit", "mnuFileEdit"},
    {"delete", "mnuFileDelete"},
    {"addsyslog", "mnuFileSyslogAdd"},
    {"editsyslog", "mnuFileSyslogEdit"},
    {"deletesyslog", "mnuFileSyslogDelete"},
    {"audit", "mnuFileAuditPolicy"},
    {"settings", "mnuFileLogSettings"},
    {"eventviewer", "mnuFileEventViewer"},
    {"alarm", "mnuEditDefineAlarms"},
    {"alarmgroups", "mnuEditDefineAlarmGroups"},
    {"notification", "mnuEditDefineNotifications"},
    {"customnotifications", "mnuEditCustomNotifications"},
    {"viewlogentries", "mnuToolsViewLogEntries"},
    {"vdprefs", "mnuOptionsVDPrefs"},
    {"setserviceaccount", "mnuOptionsServiceAccount"},
    {"setdefaultdomain", "mnuOptionsDefaultDomain"},
    {"customdomains", "mnuOptionsCustomDomains"},
    {"retrievecomputersfrom", "mnuOptionsComputerNames"},
};

// The start commands have alreadyState 1 and picture 0, and the stop commands have alreadyState 0
// and picture 1. The Vardel Service uses panel 2 and the Syslog Bridge Service uses panel 3.
constexpr ServiceCommand kServiceCommands[4] = {
    {"mnuOptionsStartService", false, true, 1, "The Vardel Service is already running.",
     "The Vardel Service has been started successfully.", 2, 0},
    {"mnuOptionsStartService2", true, true, 1, "The Syslog Bridge Service is already running.",
     "The Syslog Bridge Service has been started successfully.", 3, 0},
    {"mnuOptionsStopService", false, false, 0, "The Vardel Service is already stopped.",
     "The Vardel Service has been stopped successfully.", 2, 1},
    {"mnuOptionsStopService2", true, false, 0, "The Syslog Bridge Service is already stopped.",
     "The Syslog Bridge Service has been stopped successfully.", 3, 1},
};


/// Flips a column's flag: 0 (the next sort descends) becomes 1 and sorts descending.
bool Flip(std::int32_t& flag) {
  // Any nonzero flag counts as "last sort descended": it resets to 0 and this sort ascends, so
  // clicks alternate descending, ascending, descending.
  const bool descending = flag == 0;
  flag = descending ? 1 : 0;
  return descending;
}

}  // namespace

// The span covers all 33 elements, separators and placeholders included.
std::span<const ToolbarButton> ToolbarButtons() { return kToolbar; }

std::span<const DropDownEntry> DropDownEntries(std::string_view buttonKey) {
  // The key compares without case, so "wizregister" also gets the wizard entries.
  if (platform::EqualsNoCase(buttonKey, "WizRegister")) return kWizardEntries;
  if (platform::EqualsNoCase(buttonKey, "DatabaseTools")) return kDatabaseEntries;
  return {};
}

std::string_view ButtonCommand(std::string_view key) {
  // The search is linear and the first key that matches without case wins, so "SETTINGS" gives
  // "mnuFileLogSettings".
  for (const KeyCommand& command : kButtonCommands)
    if (platform::EqualsNoCase(key, command.key)) return command.item;
  return {};
}

std::string_view DropDownCommand(std::string_view buttonKey, int index) {
  // The index is checked before the key, so 0 or 5 gives empty for every button.
  if (index < 1 || index > 4) return {};
  if (platform::EqualsNoCase(buttonKey, "WizRegister")) return kWizardCommands[index - 1];
  if (platform::EqualsNoCase(buttonKey, "DatabaseTools")) return kDatabaseCommands[index - 1];
  return {};
}

ButtonAction ButtonActionOf(std::string_view key) {
  // Drop-down and service keys are tested first. Any other key runs a command only when
  // kButtonCommands lists it, and otherwise does nothing.
  if (platform::EqualsNoCase(key, "WizRegister") || platform::EqualsNoCase(key, "DatabaseTools")) return ButtonAction::AskForEntry;
  if (platform::EqualsNoCase(key, "startservice")) return ButtonAction::StartDialog;
  if (platform::EqualsNoCase(key, "stopservice")) return ButtonAction::StopDialog;
  return ButtonCommand(key).empty() ? ButtonAction::Nothing : ButtonAction::RunCommand;
}

std::string HiddenItemCommand(std::string_view hiddenItem) {
  constexpr std::string_view prefix = "mnuHidden";
  // The prefix test is case-sensitive and needs at least one character after "mnuHidden".
  // "mnuHiddenDelete" gives "mnuFileDelete", while "mnuHidden" alone or "mnuhiddenAdd" gives
  // empty.
  if (hiddenItem.size() <= prefix.size() || hiddenItem.substr(0, prefix.size()) != prefix) return {};
  return "mnuFile" + std::string(hiddenItem.substr(prefix.size()));
}

// The item compares exactly, with case, unlike the toolbar keys. The returned pointer is into the
// static table, so it stays valid for the whole run.
const ServiceCommand* FindServiceCommand(std::string_view item) {
  for (const ServiceCommand& command : kServiceCommands)
    if (command.item == item) return &command;
  return nullptr;
}

ServiceCommandStep NextServiceCommandStep(const ServiceCommand& command, std::int16_t state) {
  // Every alreadyState is 0 or 1, so a state of -1 always leads to Request.
  return state == command.alreadyState ? ServiceCommandStep::Already : ServiceCommandStep::Request;
}

std::optional<ListSort> WatchedLogColumnClick(int column, std::array<std::int32_t, 6>& flags) {
  // Columns 1 to 6 have flags; 7 and 8 are the hidden key columns and are remapped below.
  if (column < 1 || column > 8) return std::nullopt;
  // The hidden key columns have no flag of their own: a click on one (possible once the
  // user widened it) sorts the column it stands for.
  if (column == 7) column = 3;
  if (column == 8) column = 4;
  // Flag index is column-1, so after remapping, a click on column 7 flips flags[2] and a click on
  // column 8 flips flags[3].
  const bool descending = Flip(flags[static_cast<std::size_t>(column - 1)]);
  if (column == 1) return ListSort{true, descending, 0};
  // Column 3 sorts on 0-based column 6 and column 4 on column 7, their hidden keys; others sort
  // their own text. For example, column 8 with flags[3] == 0 sets the flag to 1 and gives {false,
  // true, 7}.
  const int key = column == 3 ? 6 : (column == 4 ? 7 : column - 1);
  return ListSort{false, descending, key};
}

std::optional<ListSort> SyslogColumnClick(int column, std::array<std::int32_t, 2>& flags) {
  if (column != 1 && column != 2) return std::nullopt;
  const bool descending = Flip(flags[static_cast<std::size_t>(column - 1)]);
  // Column 1 gives refill with key 0 and column 2 gives a list sort on key 1; both flip their own
  // flag.
  return ListSort{column == 1, descending, column - 1};
}

WatchedLogDeletePlan PlanWatchedLogDelete(const std::vector<ListedLog>& rows, int currentRow) {
  WatchedLogDeletePlan plan;
  const auto count = static_cast<int>(rows.size());
  // The current row is taken only when it is in range and selected; otherwise the loop below picks
  // the first selected row in list order.
  int chosen = currentRow >= 0 && currentRow < count && rows[static_cast<std::size_t>(currentRow)].selected
                   ? currentRow
                   : -1;
  // This counts every selected row, the current one included.
  int selected = 0;
  for (int i = 0; i < count; ++i) {
    if (!rows[static_cast<std::size_t>(i)].selected) continue;
    ++selected;
    if (chosen < 0) chosen = i;
  }
  // No row is selected, so the plan stays Nothing with an empty question.
  if (chosen < 0) return plan;
  const ListedLog& first = rows[static_cast<std::size_t>(chosen)];
  // When LogIdName is empty for the chosen row, the whole plan stays Nothing, even if other
  // selected rows would have an IDName.
  if (LogIdName(first.computer, first.logName).empty()) return plan;
  auto add = [&plan](const ListedLog& row) {
    const std::string idName = LogIdName(row.computer, row.logName);
    if (!idName.empty()) plan.logs.push_back({idName, row.logName + " log on " + row.computer});
  };
  // A chosen row exists only when at least one row is selected, so this branch means exactly one
  // selected row.
  if (selected <= 1) {
    plan.kind = WatchedLogDeletePlan::Single;
    plan.question = "Are you sure you want to stop watching the " + first.logName + " log on " + first.computer + "?";
    add(first);
    return plan;
  }
  plan.kind = WatchedLogDeletePlan::Multiple;
  // The number counts every selected row, before add drops any whose IDName is empty.
  plan.question = "Are you sure you want to stop watching " + std::to_string(selected) + " logs?";
  for (const ListedLog& row : rows)
    if (row.selected) add(row);
  return plan;
}

WatchedLogDeleteEnd EndWatchedLogDelete(const WatchedLogDeletePlan& plan, const std::vector<LogRemoval>& outcomes) {
  WatchedLogDeleteEnd end;
  std::string failed;
  // Outcomes pair with plan.logs by position; entries beyond the shorter of the two are ignored.
  for (std::size_t i = 0; i < outcomes.size() && i < plan.logs.size(); ++i) {
    if (outcomes[i] == LogRemoval::Locked) end.lockingMessage = true;
    // Failed labels are joined with ", ", for example "Application log on A, System log on B".
    if (outcomes[i] == LogRemoval::Failed) failed += (failed.empty() ? "" : ", ") + plan.logs[i].label;
  }
  // A single log that stayed locked leaves the list as it is.
  end.refill = !(plan.kind == WatchedLogDeletePlan::Single && end.lockingMessage);
  if (!failed.empty())
    end.failedMessage =
        "The configuration database refused to remove the " + failed + ".  Nothing was changed for these logs.";
  return end;
}

}  // namespace vardel
