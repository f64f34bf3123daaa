// The main window's command rules as tables: buttons and pop-up items to commands, the
// service commands, the column sorts and the delete command's plan and end.
#include "admin/core/MainWindowCommands.h"

#include <gtest/gtest.h>

#include <set>

namespace vardel {
namespace {

// Keys match in any case ("EDIT", "Settings", "StopService"). The two drop-down buttons ask for an
// entry and name no command. An unknown or empty key does nothing and names no menu item.
TEST(ToolbarCommandsTest, EveryButtonRunsItsCommand) {
  struct Case {
    std::string_view key;
    ButtonAction action;
    std::string_view item;
  } cases[] = {
      {"add", ButtonAction::RunCommand, "mnuFileAdd"},
      {"EDIT", ButtonAction::RunCommand, "mnuFileEdit"},
      {"delete", ButtonAction::RunCommand, "mnuFileDelete"},
      {"addsyslog", ButtonAction::RunCommand, "mnuFileSyslogAdd"},
      {"editsyslog", ButtonAction::RunCommand, "mnuFileSyslogEdit"},
      {"deletesyslog", ButtonAction::RunCommand, "mnuFileSyslogDelete"},
      {"audit", ButtonAction::RunCommand, "mnuFileAuditPolicy"},
      {"Settings", ButtonAction::RunCommand, "mnuFileLogSettings"},
      {"eventviewer", ButtonAction::RunCommand, "mnuFileEventViewer"},
      {"alarm", ButtonAction::RunCommand, "mnuEditDefineAlarms"},
      {"alarmgroups", ButtonAction::RunCommand, "mnuEditDefineAlarmGroups"},
      {"notification", ButtonAction::RunCommand, "mnuEditDefineNotifications"},
      {"customnotifications", ButtonAction::RunCommand, "mnuEditCustomNotifications"},
      {"viewlogentries", ButtonAction::RunCommand, "mnuToolsViewLogEntries"},
      {"vdprefs", ButtonAction::RunCommand, "mnuOptionsVDPrefs"},
      {"setserviceaccount", ButtonAction::RunCommand, "mnuOptionsServiceAccount"},
      {"setdefaultdomain", ButtonAction::RunCommand, "mnuOptionsDefaultDomain"},
      {"customdomains", ButtonAction::RunCommand, "mnuOptionsCustomDomains"},
      {"retrievecomputersfrom", ButtonAction::RunCommand, "mnuOptionsComputerNames"},
      {"WizRegister", ButtonAction::AskForEntry, ""},
      {"databasetools", ButtonAction::AskForEntry, ""},
      {"startservice", ButtonAction::StartDialog, ""},
      {"StopService", ButtonAction::StopDialog, ""},
      {"nosuchbutton", ButtonAction::Nothing, ""},
      {"", ButtonAction::Nothing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    EXPECT_EQ(ButtonActionOf(c.key), c.action);
    EXPECT_EQ(ButtonCommand(c.key), c.item);
  }
}

// Separators and placeholders are among the 33 entries and carry no key. Every other entry needs
// an action, a tip and a picture no other button uses. The keys at positions 8 to 10 are fixed.
// There, "settings" is lower case, while the table above looked it up as "Settings".
TEST(ToolbarCommandsTest, TheToolbarHasThirtyThreeEntriesAndEachButtonAnAction) {
  ASSERT_EQ(ToolbarButtons().size(), 33u);
  std::set<std::string_view> pictures;
  for (const ToolbarButton& button : ToolbarButtons()) {
    if (button.style == ToolbarButton::Separator || button.style == ToolbarButton::Placeholder) {
      EXPECT_TRUE(button.key.empty());
      continue;
    }
    SCOPED_TRACE(std::string(button.key));
    EXPECT_NE(ButtonActionOf(button.key), ButtonAction::Nothing);
    EXPECT_FALSE(button.tip.empty());
    EXPECT_TRUE(pictures.insert(button.picture).second) << "each button has a picture of its own";
  }
  EXPECT_EQ(ToolbarButtons()[8].key, "audit");
  EXPECT_EQ(ToolbarButtons()[9].key, "settings");
  EXPECT_EQ(ToolbarButtons()[10].key, "eventviewer");
}

// Entry indexes start at 1, so 0 and 5 give no command. The button name matches in any case. A
// button without a drop-down gives nothing.
TEST(ToolbarCommandsTest, DropDownEntriesRunTheirCommandsByIndex) {
  struct Case {
    std::string_view button;
    int index;
    std::string_view item;
  } cases[] = {
      {"WizRegister", 1, "mnuBatchRegister"},     {"WIZREGISTER", 2, "mnuBatchEdit"},
      {"wizregister", 3, "mnuBatchAudit"},        {"WizRegister", 4, "mnuBatchSettings"},
      {"DatabaseTools", 1, "mnuDatabaseAccess"},  {"DatabaseTools", 2, "mnuDatabaseSQL"},
      {"DatabaseTools", 3, "mnuDatabaseOracle"},  {"databasetools", 4, "mnuDatabaseOther"},
      {"WizRegister", 0, ""},                     {"DatabaseTools", 5, ""},
      {"vdprefs", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + std::to_string(c.index));
    EXPECT_EQ(DropDownCommand(c.button, c.index), c.item);
  }
  // WizRegister lists four entries. Entries are reached by zero-based position here, so [3] is the
  // fourth entry of DatabaseTools.
  ASSERT_EQ(DropDownEntries("WizRegister").size(), 4u);
  EXPECT_EQ(DropDownEntries("WizRegister")[0].caption, "Setup Monitoring for Multiple Computers at Once...");
  EXPECT_EQ(DropDownEntries("DatabaseTools")[3].key, "tableodbc");
  EXPECT_TRUE(DropDownEntries("add").empty());
}

// "mnuHidden" in a pop-up item's name is replaced by "mnuFile". The bare prefix and a name that is
// already a file-menu item give no command.
TEST(ToolbarCommandsTest, PopUpItemsRunTheFileMenusCommands) {
  struct Case {
    std::string_view hidden;
    std::string_view file;
  } cases[] = {
      {"mnuHiddenAdd", "mnuFileAdd"},
      {"mnuHiddenSyslogDelete", "mnuFileSyslogDelete"},
      {"mnuHiddenAuditPolicy", "mnuFileAuditPolicy"},
      {"mnuHiddenEventViewer", "mnuFileEventViewer"},
      {"mnuHidden", ""},
      {"mnuFileAdd", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HiddenItemCommand(c.hidden), c.file) << c.hidden;
}

// A state of 1 means running and 0 stopped. Start with 1, or stop with 0, only shows the "already"
// message. Any other state, -1 included, sends the request.
TEST(ServiceCommandsTest, TheStateDecidesBetweenTheAlreadyMessageAndTheRequest) {
  struct Case {
    std::string_view item;
    std::int16_t state;
    ServiceCommandStep step;
  } cases[] = {
      {"mnuOptionsStartService", 1, ServiceCommandStep::Already},
      {"mnuOptionsStartService", 0, ServiceCommandStep::Request},
      {"mnuOptionsStartService", -1, ServiceCommandStep::Request},
      {"mnuOptionsStartService2", 1, ServiceCommandStep::Already},
      {"mnuOptionsStartService2", -1, ServiceCommandStep::Request},
      {"mnuOptionsStopService", 0, ServiceCommandStep::Already},
      {"mnuOptionsStopService", 1, ServiceCommandStep::Request},
      {"mnuOptionsStopService", -1, ServiceCommandStep::Request},
      {"mnuOptionsStopService2", 0, ServiceCommandStep::Already},
      {"mnuOptionsStopService2", 1, ServiceCommandStep::Request},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + std::to_string(c.state));
    const ServiceCommand* command = FindServiceCommand(c.item);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(NextServiceCommandStep(*command, c.state), c.step);
  }
  // A menu item that is not a service command is not found and gives a null pointer.
  EXPECT_EQ(FindServiceCommand("mnuOptionsVDPrefs"), nullptr);
}

// The items ending in "2" act on the Syslog Bridge service (relay). The Vardel Service uses status
// panel 2 and the bridge panel 3. Picture 0 goes with starting and 1 with stopping.
TEST(ServiceCommandsTest, EachCommandNamesItsServiceMessagesAndPanel) {
  struct Case {
    std::string_view item;
    bool relay;
    bool start;
    std::string_view already;
    std::string_view success;
    int panel;
    int picture;
  } cases[] = {
      {"mnuOptionsStartService", false, true, "The Vardel Service is already running.",
       "The Vardel Service has been started successfully.", 2, 0},
      {"mnuOptionsStartService2", true, true, "The Syslog Bridge Service is already running.",
       "The Syslog Bridge Service has been started successfully.", 3, 0},
      {"mnuOptionsStopService", false, false, "The Vardel Service is already stopped.",
       "The Vardel Service has been stopped successfully.", 2, 1},
      {"mnuOptionsStopService2", true, false, "The Syslog Bridge Service is already stopped.",
       "The Syslog Bridge Service has been stopped successfully.", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item));
    const ServiceCommand* command = FindServiceCommand(c.item);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->relay, c.relay);
    EXPECT_EQ(command->start, c.start);
    EXPECT_EQ(command->alreadyMessage, c.already);
    EXPECT_EQ(command->successMessage, c.success);
    EXPECT_EQ(command->panel, c.panel);
    EXPECT_EQ(command->picture, c.picture);
  }
}

// The same six flags carry over from click to click, and each click flips one flag, with 1 meaning
// descending. Column 1 refills from the database. Columns 3 and 4 sort by hidden key columns 6 and
// 7, and clicks on 7 and 8 use the flags of 3 and 4. Tracing the flips gives the final flags:
// column 1 twice, 0; column 3 three times, 1; column 4 twice, 0; columns 2 and 5 once, 1; column 6
// twice, 0.
TEST(ListSortTest, WatchedLogColumnsFlipTheirOwnFlags) {
  std::array<std::int32_t, 6> flags{};
  struct Click {
    int column;
    bool refill;
    bool descending;
    int key;
  } clicks[] = {
      {1, true, true, 0},    // computers Z to A from the database
      {1, true, false, 0},   // then A to Z
      {3, false, true, 6},   // "Last Check Time" by its hidden key
      {4, false, true, 7},   // "Scan Duration" by its hidden key, its own flag
      {3, false, false, 6},
      {7, false, true, 6},   // the key column of column 3 sorts column 3
      {8, false, false, 7},  // and that of column 4 column 4
      {2, false, true, 1},
      {5, false, true, 4},
      {6, false, true, 5},
      {6, false, false, 5},
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.column);
    const auto sort = WatchedLogColumnClick(c.column, flags);
    ASSERT_TRUE(sort);
    EXPECT_EQ(sort->refill, c.refill);
    EXPECT_EQ(sort->descending, c.descending);
    EXPECT_EQ(sort->keyColumn, c.key);
  }
  EXPECT_EQ(flags, (std::array<std::int32_t, 6>{0, 1, 1, 0, 1, 0}));
  // Columns 0 and 9 lie outside the list and give no sort.
  EXPECT_FALSE(WatchedLogColumnClick(0, flags));
  EXPECT_FALSE(WatchedLogColumnClick(9, flags));
}

// Two flags are shared by the clicks. Column 1 refills by name, column 2 sorts in place on key
// column 1, and each click on a column flips its flag. Column 3 gives no sort.
TEST(ListSortTest, SyslogColumnsRefillByNameAndSortAddressesAsText) {
  std::array<std::int32_t, 2> flags{};
  struct Click {
    int column;
    bool refill;
    bool descending;
  } clicks[] = {{1, true, true}, {2, false, true}, {1, true, false}, {2, false, false}, {2, false, true}};
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.column);
    const auto sort = SyslogColumnClick(c.column, flags);
    ASSERT_TRUE(sort);
    EXPECT_EQ(sort->refill, c.refill);
    EXPECT_EQ(sort->descending, c.descending);
    EXPECT_EQ(sort->keyColumn, c.column - 1);
  }
  EXPECT_FALSE(SyslogColumnClick(3, flags));
}

// Each listed row holds a computer, a log name and whether it is selected. current is the index of
// the focused row, and -1 means none.
struct PlanCase {
  const char* name;
  std::vector<ListedLog> rows;
  int current;
  WatchedLogDeletePlan::Kind kind;
  std::string question;
  std::vector<std::string> idNames;
};

class DeletePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(DeletePlanTest, AsksAndNamesTheLogsToRemove) {
  const PlanCase& c = GetParam();
  const WatchedLogDeletePlan plan = PlanWatchedLogDelete(c.rows, c.current);
  EXPECT_EQ(plan.kind, c.kind);
  EXPECT_EQ(plan.question, c.question);
  std::vector<std::string> idNames;
  // Only the id names are compared. Each is the computer followed by the digit of its log, for
  // example SRV2 with Application gives SRV21.
  for (const auto& log : plan.logs) idNames.push_back(log.idName);
  EXPECT_EQ(idNames, c.idNames);
}

// The table pins these rules. An unselected current row gives nothing, even when the row is known.
// A single selected row is used even when another row has the focus. A Setup log has no id, so it
// is left out. The question counts all three selected rows while only two are removed. An unknown
// current row stops a multi-row delete entirely.
const PlanCase kPlanCases[] = {
    {"NothingSelected", {{"SRV1", "System", false}}, 0, WatchedLogDeletePlan::Nothing, "", {}},
    {"EmptyList", {}, -1, WatchedLogDeletePlan::Nothing, "", {}},
    {"OneRow",
     {{"SRV1", "System", false}, {"SRV2", "Application", true}},
     1,
     WatchedLogDeletePlan::Single,
     "Are you sure you want to stop watching the Application log on SRV2?",
     {"SRV21"}},
    {"OneSelectedRowThatIsNotCurrent",
     {{"SRV1", "System", false}, {"SRV2", "Security", true}},
     0,
     WatchedLogDeletePlan::Single,
     "Are you sure you want to stop watching the Security log on SRV2?",
     {"SRV23"}},
    {"UnknownLogName", {{"SRV1", "Setup", true}}, 0, WatchedLogDeletePlan::Nothing, "", {}},
    {"ThreeRowsOneUnknown",
     {{"A", "System", true}, {"B", "Setup", true}, {"C", "DNS Server", false}, {"D", "File Replication Service", true}},
     0,
     WatchedLogDeletePlan::Multiple,
     "Are you sure you want to stop watching 3 logs?",
     {"A2", "D6"}},
    {"CurrentRowWithoutKnownLog",
     {{"A", "Setup", true}, {"B", "System", true}},
     0,
     WatchedLogDeletePlan::Nothing,
     "",
     {}},
};

// Each instance is named after its case, so a failure report names the case.
INSTANTIATE_TEST_SUITE_P(Cases, DeletePlanTest, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A single removal that hits a lock keeps the list and shows the locking message. Every other
// result refills the list, a multiple removal too when one of its logs is locked. The refusal
// message lists the refused logs' descriptions in plan order, joined by ", ".
TEST(DeleteEndTest, LocksAndRefusalsDecideTheRefillAndTheMessages) {
  WatchedLogDeletePlan single;
  single.kind = WatchedLogDeletePlan::Single;
  single.logs = {{"SRV11", "Application log on SRV1"}};
  WatchedLogDeletePlan multiple;
  multiple.kind = WatchedLogDeletePlan::Multiple;
  multiple.logs = {{"A1", "Application log on A"}, {"B2", "System log on B"}, {"C3", "Security log on C"}};

  struct Case {
    const char* name;
    const WatchedLogDeletePlan* plan;
    std::vector<LogRemoval> outcomes;
    bool refill;
    bool locking;
    std::string failed;
  } cases[] = {
      {"single marked", &single, {LogRemoval::Marked}, true, false, ""},
      {"single locked keeps the list", &single, {LogRemoval::Locked}, false, true, ""},
      {"single refused", &single, {LogRemoval::Failed}, true, false,
       "The configuration database refused to remove the Application log on SRV1.  Nothing was changed for these logs."},
      {"multiple with one locked refills", &multiple, {LogRemoval::Deleted, LogRemoval::Locked, LogRemoval::Marked},
       true, true, ""},
      {"multiple with two refused", &multiple, {LogRemoval::Failed, LogRemoval::Marked, LogRemoval::Failed}, true, false,
       "The configuration database refused to remove the Application log on A, Security log on C.  Nothing was "
       "changed for these logs."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WatchedLogDeleteEnd end = EndWatchedLogDelete(*c.plan, c.outcomes);
    EXPECT_EQ(end.refill, c.refill);
    EXPECT_EQ(end.lockingMessage, c.locking);
    EXPECT_EQ(end.failedMessage, c.failed);
  }
}

}  // namespace
}  // namespace vardel
