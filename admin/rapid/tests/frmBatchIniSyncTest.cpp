// The agent configuration sync window by its controls' names: the pass starts by itself,
// lists one row per agent computer with its status, and tells the detail on a double
// click.
#include <QTest>

#include "admin/logs/tests/LogWindowsFixture.h"
#include "admin/rapid/core/AgentConfig.h"
#include "admin/rapid/frmBatchIniSync.h"
#include "config/Settings.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"

namespace vardel::admin_testing {
namespace {

// Reuses the log-window fixture's installed site, its message-box capture in boxes and its Child
// and RunUntil helpers.
class frmBatchIniSyncTest : public LogWindowsTest {};

TEST_F(frmBatchIniSyncTest, ThePassListsEachAgentComputerAndTellsItsDetail) {
  // OLDSRV runs the agent in C:\Agent; FILESRV does not run it.
  platform::SC_HANDLE manager = platform::OpenSCManager("OLDSRV", platform::SC_MANAGER_CREATE_SERVICE);
  ASSERT_NE(manager, 0u);
  // The agent service on OLDSRV points at C:\Agent\agent.exe. Together with the matching
  // AlarmHelperExe value and the folder created below, this gives the pass a place on OLDSRV to
  // write VardelAgent.ini.
  platform::SC_HANDLE service =
      platform::CreateService(manager, std::string(kAgentServiceName), std::string(kAgentServiceName),
                              platform::SERVICE_ALL_ACCESS, platform::SERVICE_WIN32_OWN_PROCESS,
                              platform::SERVICE_AUTO_START, platform::SERVICE_ERROR_NORMAL, "C:\\Agent\\agent.exe");
  ASSERT_NE(service, 0u);
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
  ASSERT_EQ(platform::RegSetText("OLDSRV", platform::HKEY_LOCAL_MACHINE, std::string(kAgentKey), "AlarmHelperExe",
                                 "C:\\Agent\\agent.exe"),
            0);
  std::filesystem::create_directories(site_.root() / "hosts/OLDSRV/fs/C/Agent");
  // Registers a watched log for OLDSRV in domain CORP in the configuration database.
  ASSERT_EQ(
      ConfigConnection->Execute("INSERT INTO RegisteredServers VALUES ('OLDSRV2', 'CORP', 'OLDSRV', 2, 0, 0, 0, 0)"),
      platform::ado::S_OK);
  // Two agent computers give "2 Computers" in the status line. FILESRV has no agent service, so it
  // ends up as the warning row.
  RegistryAccess.SetKeyValue(kSettingsKey, "AgentMachines", RegValue("OLDSRV,FILESRV"), 1);

  frmBatchIniSync window;
  ASSERT_TRUE(window.InitForm());
  window.show();
  // Read right after show, while the pass is still running: Exit stays disabled and only Cancel is
  // usable.
  EXPECT_EQ(Child<QLabel>(&window, "lblStatus")->text(),
            "Standby ... Updating Vardel Agent Configuration for 2 Computers ...");
  EXPECT_FALSE(Child<QPushButton>(&window, "cmdExit")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(&window, "cmdCancel")->isEnabled());
  // Processes events until Exit becomes enabled, which marks the end of the pass.
  ASSERT_TRUE(RunUntil([&] { return Child<QPushButton>(&window, "cmdExit")->isEnabled(); }));
  // Only OLDSRV counts as synchronized; FILESRV's warning is not counted.
  EXPECT_EQ(Child<QLabel>(&window, "lblStatus")->text(), "Update Complete ... 1 computers synchronized ...");
  EXPECT_FALSE(Child<QPushButton>(&window, "cmdBack")->isEnabled());
  auto* results = Child<QTreeWidget>(&window, "lvwResults");
  ASSERT_EQ(results->topLevelItemCount(), 2);
  EXPECT_EQ(results->topLevelItem(0)->text(0), "Success");
  EXPECT_EQ(results->topLevelItem(0)->text(1), "OLDSRV");
  // The third column reads 0 for the success row and 3 for the warning row.
  EXPECT_EQ(results->topLevelItem(0)->text(2), "0");
  EXPECT_EQ(results->topLevelItem(1)->text(0), "Warning");
  EXPECT_EQ(results->topLevelItem(1)->text(2), "3");
  // The bar ends at 2, one step for each listed computer.
  EXPECT_EQ(Child<QProgressBar>(&window, "prgStatus")->value(), 2);
  EXPECT_TRUE(std::filesystem::exists(site_.root() / "hosts/OLDSRV/fs/C/Agent/VardelAgent.ini"));
  Screenshot(&window, "frmBatchIniSync");

  // The double-click handler reads the current row, so the row is selected first and the handler
  // is called directly.
  results->setCurrentItem(results->topLevelItem(1));
  window.lvwResults_DblClick();
  // boxes holds the text of every message box shown; the detail is the only one.
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0],
            "Configuration Update Failure: Could not access remote computer.  The Vardel Agent service was "
            "not found on FILESRV.");
  QTest::mouseClick(Child<QPushButton>(&window, "cmdExit"), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace vardel::admin_testing
