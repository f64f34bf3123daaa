// The main window on an installed site with the shipped database: the two lists, the
// delete command in both service states, the service commands against real services,
// syslog devices through the dialog with a real relay, help, web links and the upgrade
// reminder.
#include "admin/frmVDMain.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenuBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <sys/socket.h>

#include <fstream>

#include "admin/core/ServiceControl.h"
#include "admin/core/SyslogDevices.h"
#include "admin/frmControlService.h"
#include "admin/frmStartup.h"
#include "admin/tests/AdminTestSupport.h"
#include "config/Settings.h"
#include "config/Stamps.h"
#include "platform/registry/Registry.h"
#include "tests/support/ApplicationLog.h"
#include "tests/support/Datagrams.h"
#include "tests/support/FreePort.h"

namespace vardel {
namespace {

using namespace admin_testing;
using platform::ado::Value;

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty vector, so a
// comparison still runs and fails with readable output.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Before each test body, the main window is loaded with its upgrade timer stopped and two domains
// listed, CORP selected; tests then drive its handlers directly or with the mouse.
class frmVDMainTest : public AdminFixture {
 protected:
  frmVDMainTest() {
    window_ = std::make_unique<frmVDMain>();
    SetMainWindow(window_.get());
    // The timer is stopped only after Form_Load, so the upgrade reminder runs only when a test
    // calls tmrUpgradeCheck_Timer itself.
    window_->Form_Load();
    window_->tmrUpgradeCheck().stop();
    // "CUSTOM: LAB" is a second domain, used to show that rows of another domain are neither
    // listed nor deleted.
    window_->lstDomain()->addItems({"CORP", "CUSTOM: LAB"});
    window_->lstDomain()->setCurrentIndex(0);
  }
  // Services stop first, and the window is unregistered before it is destroyed. The last-edit and
  // sort globals outlive the window, so they are reset to keep one test's state out of the next.
  ~frmVDMainTest() override {
    StopService(std::string(kVardelServiceName));
    StopService(std::string(kRelayServiceName));
    SetMainWindow(nullptr);
    window_.reset();
    LastEditedItem.clear();
    LastEditedSubItem.clear();
    WatchedLogSortState = {};
    SyslogSortDescending = {};
  }

  // Adds one watched log and one "Mail" link to it. IDName is computer plus log type: "SRV1" with
  // 3 gives "SRV13", the name used by the statistic keys and by SelectedLogIdName. Values are
  // bound as parameters, so names such as O'NEIL need no quoting.
  void Register(const std::string& computer, int logType, const std::string& domain = "CORP", bool deleteMe = false) {
    const std::string idName = computer + std::to_string(logType);
    const Value row[] = {Value(idName), Value(domain), Value(computer), Value(logType), Value(deleteMe)};
    ASSERT_EQ(ConfigConnection->Execute(
                  "INSERT INTO RegisteredServers (IDName, [Domain], ComputerName, LogType, DeleteMe) VALUES (?, ?, ?, ?, ?)",
                  row),
              platform::S_OK);
    const Value link[] = {Value(idName), Value(domain)};
    ASSERT_EQ(ConfigConnection->Execute(
                  "INSERT INTO NotificationsForLogs (IDName, [Domain], NotificationName) VALUES (?, ?, 'Mail')", link),
              platform::S_OK);
  }
  // Counts the rows a query returns; -1 means the query could not be opened, which keeps it apart
  // from a true 0.
  long Count(const std::string& sql) {
    platform::ado::Recordset rows;
    if (rows.Open(sql, *ConfigConnection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly) !=
        platform::S_OK)
      return -1;
    return rows.RecordCount();
  }
  // The texts of one column, top to bottom, in the list's current sort order.
  QStringList Column(QTreeWidget* list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(column);
    return texts;
  }
  // Selects every row whose first column is in computers, so both SRV1 rows would be picked.
  // setCurrentItem with the Select flag adds to the selection rather than replacing it, and the
  // last match becomes current.
  void Select(QTreeWidget* list, const QStringList& computers) {
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (computers.contains(list->topLevelItem(i)->text(0))) {
        list->topLevelItem(i)->setSelected(true);
        list->setCurrentItem(list->topLevelItem(i), 0, QItemSelectionModel::Select);
      }
  }
  /// Presses toolbar button index (1 to 33) with the mouse, as a user does.
  void ClickToolbar(int index) {
    QWidget* face = window_->tbrMain()->widgetForAction(window_->ToolbarButton(index));
    ASSERT_NE(face, nullptr) << index;
    // Clicks a quarter of the way in from the left, away from the drop-down arrow that some
    // buttons (19 and 21) carry.
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(face->width() / 4, face->height() / 2));
  }
  /// Opens a menu of the menu bar and closes it again with Esc, as a glance at it does.
  void GlanceAt(const char* menu) {
    // The menu is found by objectName; making its action active opens it as the menu bar itself
    // would.
    auto* opened = window_->findChild<QMenu*>(QLatin1String(menu));
    ASSERT_NE(opened, nullptr) << menu;
    window_->menuBar()->setActiveAction(opened->menuAction());
    // The menu opens asynchronously, so the test waits until it is visible before pressing Esc.
    ASSERT_TRUE(RunUntil([&] { return opened->isVisible(); })) << menu;
    QTest::keyClick(opened, Qt::Key_Escape);
    // The close is waited for but not asserted.
    RunUntil([&] { return !opened->isVisible(); });
  }
  /// Clicks the row of computer in a list.
  void ClickRow(QTreeWidget* list, const QString& computer) {
    // Only the first row whose first column matches is clicked.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == computer) {
        // The rectangle is in viewport coordinates, and the click goes to its centre on the
        // viewport.
        const QRect place = list->visualItemRect(list->topLevelItem(i));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
        return;
      }
    // A missing row fails the test but lets it go on.
    ADD_FAILURE() << "no row " << computer.toStdString();
  }
  /// Opens the list's pop-up menu with the right button over its first row and chooses
  /// item with the mouse.
  void ChooseFromPopUp(QTreeWidget* list, const char* item) {
    // The list must hold at least one row, since the menu is opened over row 0.
    const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
    QMenu* menu = window_->mnuHidden();
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
    if (!menu->isVisible()) {
      // Where the platform sends no context-menu event of its own for the button.
      QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
      QApplication::sendEvent(list->viewport(), &menuEvent);
    }
    // Whichever route opened it, the shared pop-up menu mnuHidden must become visible before an
    // item is clicked.
    ASSERT_TRUE(RunUntil([&] { return menu->isVisible(); }));
    QAction* action = window_->MenuItem(QLatin1String(item));
    // A click on a disabled item would do nothing, so the item's state is asserted first to keep
    // the failure clear.
    ASSERT_TRUE(action->isEnabled()) << item;
    // actionGeometry is in the menu's own coordinates, the same ones the click uses.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }
  // Scan times are DWORD seconds under the statistics key, named IDName plus "_ScanTime";
  // RegSetDword returns 0 on success.
  void SetStatistic(const std::string& name, std::uint32_t seconds) {
    ASSERT_EQ(platform::RegSetDword("", platform::HKEY_LOCAL_MACHINE, kStatisticsKey, name, seconds), 0);
  }

  std::unique_ptr<frmVDMain> window_;
};

TEST_F(frmVDMainTest, TheWatchedLogListIsFilledSortedAndReselectsAfterARefill) {
  // GONE is marked DeleteMe and ELSEWHERE belongs to another domain, so only three of the five
  // rows are listed.
  Register("SRV2", 2);
  Register("SRV1", 3);
  Register("SRV1", 1);
  Register("GONE", 1, "CORP", true);
  Register("ELSEWHERE", 1, "CUSTOM: LAB");
  // SRV21 names no registered log (SRV2 is type 2), so SRV1's Application row shows 0 because it
  // has no statistic of its own.
  SetStatistic("SRV21_ScanTime", 0);
  SetStatistic("SRV22_ScanTime", 10);
  SetStatistic("SRV13_ScanTime", 2);
  window_->show();
  window_->InitActiveTab();

  QTreeWidget* list = window_->lvwComputers();
  EXPECT_EQ(Column(list, 0), (QStringList{"SRV1", "SRV1", "SRV2"}));
  // Log type 1 shows as Application, 3 as Security and 2 as System.
  EXPECT_EQ(Column(list, 1), (QStringList{"Application", "Security", "System"}));
  // The values traced through: SRV11 has none (0), SRV13 has 2 and SRV22 has 10.
  EXPECT_EQ(Column(list, 3), (QStringList{"0 sec(s)", "2 sec(s)", "10 sec(s)"}));
  EXPECT_EQ(Column(list, 5), (QStringList{"1", "1", "1"}));
  EXPECT_EQ(window_->Panel(1)->Text(), "3 log(s) watched by Vardel");
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);

  // The first click on "Scan Duration" shows the longest scans first, by the padded key.
  QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                    QPoint(list->header()->sectionViewportPosition(3) + 5, 5));
  // Descending by text would give 2, 10, 0 because "2" sorts after "1". The padded key gives 10,
  // 2, 0.
  EXPECT_EQ(Column(list, 3), (QStringList{"10 sec(s)", "2 sec(s)", "0 sec(s)"}));
  // ColumnClick counts columns from 1, so 4 is the Scan Duration column clicked above; a second
  // sort on it reverses the order.
  window_->lvwComputers_ColumnClick(4);
  EXPECT_EQ(Column(list, 3), (QStringList{"0 sec(s)", "2 sec(s)", "10 sec(s)"}));

  // Computers from Z to A, then A to Z; the logs of one computer keep their order.
  window_->lvwComputers_ColumnClick(1);
  // Sorted on computer only; SRV1's Application row stays ahead of its Security row in both
  // directions.
  EXPECT_EQ(Column(list, 0), (QStringList{"SRV2", "SRV1", "SRV1"}));
  EXPECT_EQ(Column(list, 1), (QStringList{"System", "Application", "Security"}));
  window_->lvwComputers_ColumnClick(1);
  EXPECT_EQ(Column(list, 0), (QStringList{"SRV1", "SRV1", "SRV2"}));

  // The row named by the last edit is selected again, whatever its case.
  LastEditedItem = "srv1";
  LastEditedSubItem = "SECURITY";
  window_->mnuViewRefresh_Click();
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->selectedItems().first()->text(1), "Security");
  // SRV1 plus log type 3.
  EXPECT_EQ(window_->SelectedLogIdName(), "SRV13");

  // Another domain shows its own logs.
  window_->lstDomain()->setCurrentIndex(1);
  window_->lstDomain_Click();
  EXPECT_EQ(Column(list, 0), (QStringList{"ELSEWHERE"}));
}

TEST_F(frmVDMainTest, ADomainOrComputerHoldingAQuoteIsListedAndDeleted) {
  window_->lstDomain()->addItem("O'HARA LAB");
  window_->lstDomain()->setCurrentText("O'HARA LAB");
  Register("O'NEIL", 1, "O'HARA LAB");
  window_->InitActiveTab();
  ASSERT_EQ(Column(window_->lvwComputers(), 0), (QStringList{"O'NEIL"}));
  Select(window_->lvwComputers(), {"O'NEIL"});
  // answer is what the fixture's message-box handler returns, standing in for the user's reply.
  answer = QMessageBox::Yes;
  window_->mnuFileDelete_Click();
  EXPECT_EQ(boxes.value(0), "Are you sure you want to stop watching the Application log on O'NEIL?");
  EXPECT_EQ(window_->lvwComputers()->topLevelItemCount(), 0);
  // Inside the SQL literal the apostrophe is doubled, so this matches the IDName O'NEIL1.
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE IDName = 'O''NEIL1'"), 0);
  EXPECT_EQ(Count("SELECT * FROM NotificationsForLogs WHERE IDName = 'O''NEIL1'"), 0);
}

TEST_F(frmVDMainTest, DeletingWithTheServiceStoppedRemovesTheRowsAndTheirLinks) {
  Register("SRV1", 1);
  Register("SRV2", 2);
  Register("SRV3", 3);
  Register("SRV1", 1, "CUSTOM: LAB");
  window_->InitActiveTab();
  // With no service installed, a delete removes rows outright rather than marking them.
  ASSERT_EQ(ScmServiceState(), -1) << "the service is not installed";

  // No deletes nothing.
  Select(window_->lvwComputers(), {"SRV1"});
  answer = QMessageBox::No;
  window_->mnuFileDelete_Click();
  // LIKE with the * wildcard in the database's own syntax; all four rows remain after No.
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE ComputerName LIKE 'SRV*'"), 4);

  answer = QMessageBox::Yes;
  window_->mnuFileDelete_Click();
  // CORP drops from 3 rows to 2, and its links from 3 to 2.
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE [Domain] = 'CORP'"), 2);
  EXPECT_EQ(Count("SELECT * FROM NotificationsForLogs WHERE [Domain] = 'CORP'"), 2);
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE [Domain] = 'CUSTOM: LAB'"), 1) << "another domain keeps it";

  Select(window_->lvwComputers(), {"SRV2", "SRV3"});
  boxes.clear();
  window_->mnuFileDelete_Click();
  // For several rows the question gives only their count.
  EXPECT_EQ(boxes.value(0), "Are you sure you want to stop watching 2 logs?");
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE [Domain] = 'CORP'"), 0);
  EXPECT_EQ(Count("SELECT * FROM NotificationsForLogs WHERE [Domain] = 'CORP'"), 0);
  EXPECT_EQ(window_->Panel(1)->Text(), "0 log(s) watched by Vardel");
}

TEST_F(frmVDMainTest, DeletingWhileTheServiceRunsMarksTheRowsAndDropsTheirLinks) {
  ASSERT_TRUE(InstallTestService(std::string(kVardelServiceName), site_.root() / "marker"));
  ASSERT_EQ(ScmStartService(), 1);
  Register("SRV1", 1);
  Register("SRV2", 2);
  Register("SRV3", 3);
  window_->InitActiveTab();

  Select(window_->lvwComputers(), {"SRV1"});
  window_->mnuFileDelete_Click();
  Select(window_->lvwComputers(), {"SRV2", "SRV3"});
  window_->mnuFileDelete_Click();
  // SRV1 from the first delete plus SRV2 and SRV3 from the second, all still present but marked.
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE DeleteMe = True"), 3) << "the service deletes them";
  // Links are removed at once even though the rows are only marked.
  EXPECT_EQ(Count("SELECT * FROM NotificationsForLogs"), 0);
  EXPECT_EQ(window_->lvwComputers()->topLevelItemCount(), 0);
}

TEST_F(frmVDMainTest, TheServiceCommandsChangeTheRealServicesAndTheStatusBar) {
  ASSERT_TRUE(InstallTestService(std::string(kVardelServiceName), site_.root() / "marker1"));
  ASSERT_TRUE(InstallTestService(std::string(kRelayServiceName), site_.root() / "marker2"));

  // Panel 2 shows the Vardel Service and panel 3 the relay; picture 0 means running and 1 means
  // stopped.
  window_->mnuOptionsStartService_Click();
  // takeFirst consumes each message, so every check sees only the next one.
  EXPECT_EQ(boxes.takeFirst(), "The Vardel Service has been started successfully.");
  EXPECT_EQ(ScmServiceState(), 1);
  EXPECT_EQ(window_->Panel(2)->Picture(), 0);
  window_->mnuOptionsStartService_Click();
  EXPECT_EQ(boxes.takeFirst(), "The Vardel Service is already running.");

  // Opening the Options menu reads both states.
  window_->mnuOptions_Click();
  EXPECT_FALSE(window_->MenuItem("mnuOptionsStartService")->isEnabled());
  EXPECT_TRUE(window_->MenuItem("mnuOptionsStopService")->isEnabled());
  EXPECT_TRUE(window_->MenuItem("mnuOptionsStartService2")->isEnabled());
  EXPECT_EQ(window_->Panel(3)->Picture(), 1);

  // The toolbar's start button: only the stopped relay can be chosen.
  OnNextDialog([](QWidget* dialog) {
    auto* service = dialog->findChild<QRadioButton*>("optControlService_0");
    auto* relay = dialog->findChild<QRadioButton*>("optControlService_1");
    EXPECT_EQ(service->text(), "&Start the Vardel Service (currently running)");
    EXPECT_FALSE(service->isEnabled());
    EXPECT_EQ(relay->text(), "S&tart the Vardel Syslog Bridge Service (currently stopped)");
    EXPECT_TRUE(relay->isEnabled());
    relay->setChecked(true);
    dialog->findChild<QPushButton*>("cmdAction")->click();
  });
  window_->tbrMain_ButtonClick("startservice");
  EXPECT_EQ(boxes.takeFirst(), "The Syslog Bridge Service has been started successfully.");
  EXPECT_EQ(ScmBridgeState(), 1);
  EXPECT_EQ(window_->Panel(3)->Picture(), 0);

  // With both running a start dialog offers nothing.
  OnNextDialog([](QWidget* dialog) {
    EXPECT_FALSE(dialog->findChild<QPushButton*>("cmdAction")->isEnabled());
    dialog->findChild<QPushButton*>("cmdCancel")->click();
  });
  window_->tbrMain_ButtonClick("startservice");

  window_->mnuOptionsStopService_Click();
  EXPECT_EQ(boxes.takeFirst(), "The Vardel Service has been stopped successfully.");
  // The panel changes as soon as the command returns; the real state is then polled, since
  // stopping takes time.
  EXPECT_EQ(window_->Panel(2)->Picture(), 1);
  ASSERT_TRUE(RunUntil([] { return ScmServiceState() == 0; }));
  window_->mnuOptionsStopService_Click();
  EXPECT_EQ(boxes.takeFirst(), "The Vardel Service is already stopped.");
  // Passed by reference; 1 selects the relay, as the message below shows.
  std::int32_t relay = 1;
  window_->StopVardelService(relay);
  EXPECT_EQ(boxes.takeFirst(), "The Syslog Bridge Service has been stopped successfully.");
}

TEST_F(frmVDMainTest, AServiceThatIsNotInstalledShowsStoppedAndItsStartFailsWithoutAMessage) {
  // With the service not installed, the panel reads stopped and Start stays enabled; the failed
  // start then shows no message.
  window_->mnuOptions_Click();
  EXPECT_EQ(window_->Panel(2)->Picture(), 1);
  EXPECT_TRUE(window_->MenuItem("mnuOptionsStartService")->isEnabled());
  window_->mnuOptionsStartService_Click();
  EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(frmVDMainTest, ThePageDecidesWhichCommandsAreEnabled) {
  window_->InitActiveTab();
  EXPECT_TRUE(window_->MenuItem("mnuFileDelete")->isEnabled());
  EXPECT_FALSE(window_->MenuItem("mnuFileSyslogAdd")->isEnabled());
  // Button 5 is for syslog devices only, and button 3 deletes watched logs, so each is enabled
  // only on its own page.
  EXPECT_FALSE(window_->ToolbarButton(5)->isEnabled());
  // Page 0 holds the watched logs and page 1 the syslog devices.
  window_->tabMain()->setCurrentIndex(1);
  EXPECT_FALSE(window_->MenuItem("mnuFileDelete")->isEnabled());
  EXPECT_TRUE(window_->MenuItem("mnuFileSyslogAdd")->isEnabled());
  EXPECT_TRUE(window_->MenuItem("mnuHiddenSyslogDelete")->isEnabled());
  EXPECT_TRUE(window_->ToolbarButton(5)->isEnabled());
  EXPECT_FALSE(window_->ToolbarButton(3)->isEnabled());
  EXPECT_EQ(window_->Panel(1)->Text(), "0 syslog device(s) accepted by Vardel");

  // The File menu names the selected computer.
  window_->tabMain()->setCurrentIndex(0);
  Register("SERVER1", 1);
  window_->mnuViewRefresh_Click();
  // Opening the File menu rewrites its item texts and states for the current selection.
  window_->mnuFile_Click();
  EXPECT_EQ(window_->MenuItem("mnuFileAuditPolicy")->text(), "Audit &Policy");
  EXPECT_FALSE(window_->MenuItem("mnuFileEventViewer")->isEnabled());
  Select(window_->lvwComputers(), {"SERVER1"});
  window_->mnuFile_Click();
  EXPECT_EQ(window_->MenuItem("mnuFileAuditPolicy")->text(), "Audit &Policy on \\\\SERVER1");
  EXPECT_EQ(window_->MenuItem("mnuFileLogSettings")->text(), "Log &Settings on \\\\SERVER1");
  EXPECT_TRUE(window_->MenuItem("mnuFileEventViewer")->isEnabled());

  window_->mnuFileEventViewer_Click();
  ASSERT_EQ(started.size(), 1u);
  // started holds each launched command line; the computer is its first argument.
  EXPECT_TRUE(QString::fromStdString(started[0][0]).endsWith("/vardel-eventvwr"));
  EXPECT_EQ(started[0][1], "SERVER1");
}

// After a glance at the File menu with no row selected (the usual state after start-up),
// the toolbar's buttons and the pop-up's items still act once a row is chosen: they run
// the commands themselves, not the File menu's items as the glance left them.
TEST_F(frmVDMainTest, ToolbarAndPopUpActAfterTheFileMenuWasOpenedWithNoRowSelected) {
  Register("FILESRV", 2);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  window_->InitActiveTab();
  // The glance leaves the File menu's Event Viewer item disabled.
  GlanceAt("mnuFile");
  EXPECT_FALSE(window_->MenuItem("mnuFileEventViewer")->isEnabled()) << "nothing was selected at the glance";

  ClickRow(window_->lvwComputers(), "FILESRV");
  ClickToolbar(11);  // Event Viewer
  ASSERT_EQ(started.size(), 1u);
  // The launch happened even though the File menu's item was still disabled, and the computer is
  // the last argument.
  EXPECT_EQ(started[0].back(), "FILESRV");

  ChooseFromPopUp(window_->lvwComputers(), "mnuHiddenEventViewer");
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].back(), "FILESRV");
  // Opening the pop-up menu also renames its items for the selected computer.
  EXPECT_EQ(window_->MenuItem("mnuHiddenLogSettings")->text(), "Log &Settings on \\\\FILESRV");

  // With no row selected the same buttons do nothing and say nothing.
  window_->lvwComputers()->clearSelection();
  ClickToolbar(11);
  EXPECT_EQ(started.size(), 2u);
  EXPECT_TRUE(boxes.isEmpty());
}

// A row that another writer keeps locked is given up after about five seconds, not after
// 51 waits of the connection's 2 s busy timeout; the window says so once.
TEST_F(frmVDMainTest, DeletingARowLockedByTheServiceGivesUpWithinSeconds) {
  ASSERT_TRUE(InstallTestService(std::string(kVardelServiceName), site_.root() / "marker"));
  ASSERT_EQ(ScmStartService(), 1);
  Register("SRV1", 1);
  window_->show();
  window_->InitActiveTab();
  // A second connection stands in for the service. Its uncommitted update of every row keeps them
  // locked until the rollback.
  platform::ado::Connection service;
  ASSERT_EQ(service.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + ConfigMDBPath + ";"), platform::S_OK);
  ASSERT_EQ(service.BeginTrans(), platform::S_OK);
  ASSERT_EQ(service.Execute("UPDATE RegisteredServers SET CurrentStatus = 1"), platform::S_OK);

  ClickRow(window_->lvwComputers(), "SRV1");
  answer = QMessageBox::Yes;
  QElapsedTimer took;
  took.start();
  ClickToolbar(3);  // Delete the Selected Log(s)
  // 8000 ms leaves room above the roughly five-second give-up described above the test.
  EXPECT_LT(took.elapsed(), 8000);
  EXPECT_EQ(boxes, (QStringList{"Are you sure you want to stop watching the Application log on SRV1?",
                                "One or more records could not be deleted due to record locking issues.  If this error "
                                "persists, you may want to stop the Vardel Service, try this operation again, and then "
                                "restart the Vardel Service."}));
  // Rolled back before counting, so the counts read the rows as they were.
  ASSERT_EQ(service.RollbackTrans(), platform::S_OK);
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE DeleteMe = True"), 0) << "the row stays watched";
  EXPECT_EQ(Count("SELECT * FROM NotificationsForLogs"), 1) << "with its links";
  EXPECT_EQ(window_->lvwComputers()->topLevelItemCount(), 1);
}

// The busy pointer of a service command is gone while its message box is open.
TEST_F(frmVDMainTest, MessageBoxesShowTheNormalPointer) {
  ASSERT_TRUE(InstallTestService(std::string(kVardelServiceName), site_.root() / "marker"));
  ASSERT_EQ(ScmStartService(), 1);
  std::vector<bool> busyDuringBox;
  SetMessageBoxHandler([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
    boxes << text;
    // Records whether an override cursor is active each time a box opens.
    busyDuringBox.push_back(QApplication::overrideCursor() != nullptr);
    return QMessageBox::Ok;
  });
  window_->show();
  // trigger runs the menu action as the user would; the service is already running, so the first
  // message says so.
  window_->MenuItem("mnuOptionsStartService")->trigger();
  window_->MenuItem("mnuOptionsStopService")->trigger();
  EXPECT_EQ(boxes, (QStringList{"The Vardel Service is already running.", "The Vardel Service has been stopped successfully."}));
  EXPECT_EQ(busyDuringBox, (std::vector<bool>{false, false}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "and it is not left behind";
}

TEST_F(frmVDMainTest, TheDropDownButtonsAskForAnEntry) {
  window_->show();
  ClickToolbar(19);
  ClickToolbar(21);
  EXPECT_EQ(boxes, (QStringList{"Please select one of the wizards/tools by clicking the down arrow next to this button.",
                                "Please select one of the wizards/tools by clicking the down arrow next to this button."}));
  // The fourth database entry shows the help page on other ODBC servers.
  auto* tools = qobject_cast<QToolButton*>(window_->tbrMain()->widgetForAction(window_->ToolbarButton(21)));
  ASSERT_NE(tools, nullptr);
  // The "tableodbc" entry of button 21's drop-down menu.
  tools->menu()->findChild<QAction*>("tableodbc")->trigger();
  // Unlike the first-run case, this viewer is found as a child of the main window.
  auto* viewer = window_->findChild<QWidget*>("frmHelpViewer");
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->findChild<QTextBrowser*>("txtPage")->source().toLocalFile().endsWith("/VardelAdmin.CHM/670.html"));
  EXPECT_TRUE(started.empty()) << "no browser is needed for help";
}

// Help works on any desktop: the pages show in the program's own viewer, whether a
// browser is registered or not.
TEST_F(frmVDMainTest, F1AndTheHelpMenuShowThePagesInTheProgramsOwnViewer) {
  // Clears the command that opens http links, so no browser is registered.
  ASSERT_EQ(platform::RegSetText("", platform::HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "", ""), 0);
  window_->show();
  // The window must be active for the F1 key to reach the list.
  QApplication::setActiveWindow(window_.get());
  window_->lvwComputers()->setFocus();
  QTest::keyClick(window_->lvwComputers(), Qt::Key_F1);
  auto* viewer = window_->findChild<QWidget*>("frmHelpViewer");
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  auto* page = viewer->findChild<QTextBrowser*>("txtPage");
  EXPECT_EQ(page->source().toLocalFile().toStdString(),
            (programFolder_ / "help" / "VardelAdmin.CHM" / "10.html").string());
  // The page's text was actually loaded, not only its address set.
  EXPECT_TRUE(page->toPlainText().contains("Vardel"));
  window_->MenuItem("mnuHelpVDHelpFile")->trigger();
  EXPECT_TRUE(page->source().toLocalFile().endsWith("/10.html"));
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(boxes.isEmpty());

  // F1 in a dialog shows the dialog's page beside it.
  OnNextDialog([&](QWidget* dialog) {
    QTest::keyClick(dialog, Qt::Key_F1);
    QWidget* help = dialog->findChild<QWidget*>("frmHelpViewer");
    EXPECT_NE(help, nullptr);
    if (help) {
      EXPECT_TRUE(help->findChild<QTextBrowser*>("txtPage")->source().toLocalFile().endsWith("/440.html"));
    }
    dialog->findChild<QPushButton*>("cmdCancel")->click();
  });
  // Button 25 opens a dialog whose help page is topic 440.
  ClickToolbar(25);

  // A page that is not there is said so.
  std::filesystem::remove(programFolder_ / "help");
  window_->MenuItem("mnuHelpVDHelpFile")->trigger();
  ASSERT_EQ(boxes.size(), 1);
  // The main window's help page is topic 10, the same page F1 opened above.
  EXPECT_TRUE(boxes[0].startsWith("The help page for this window (topic 10) could not be found at ")) << boxes[0].toStdString();
}

TEST_F(frmVDMainTest, TheUpgradeReminderAsksAfterSixtyDaysAndOpensTheUpgradePage) {
  Settings settings(RegistryAccess);
  const LocalTime now = LocalNow();
  // 59 days is under the limit, so the reminder stays silent.
  settings.Write("LastUpgradeCheck", RegValue(FormatStamp(now - std::chrono::days(59))));
  window_->tmrUpgradeCheck_Timer();
  EXPECT_TRUE(boxes.isEmpty());

  settings.Write("LastUpgradeCheck", RegValue(FormatStamp(now - std::chrono::days(61))));
  answer = QMessageBox::Yes;
  window_->tmrUpgradeCheck_Timer();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], "It has been over 60 days since you last checked available upgrades for Vardel.  Would you "
                      "like to check for upgrades now?");
  ASSERT_EQ(started.size(), 1u);
  // The query string is built from the three version numbers joined with dots.
  EXPECT_EQ(started[0][1], UpgradeHyperlink + "?Product=VZ&Version=" + std::to_string(VARDEL_VERSION_MAJOR) + "." +
                               std::to_string(VARDEL_VERSION_MINOR) + "." + std::to_string(VARDEL_VERSION_PATCH));
  const std::optional<LocalTime> stored = ParseStamp(settings.Text("LastUpgradeCheck"));
  ASSERT_TRUE(stored);
  // The stamp is rewritten at or after the test's now, so the 60 days start counting again.
  EXPECT_GE(*stored, now);
  // The timer is stopped once the user has been asked.
  EXPECT_FALSE(window_->tmrUpgradeCheck().isActive());
}

TEST_F(frmVDMainTest, WithoutABrowserCommandALinkSaysWhereToGo) {
  ASSERT_EQ(platform::RegSetText("", platform::HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "", ""), 0);
  window_->MenuItem("mnuHelpVisitQuillon")->trigger();
  ASSERT_EQ(boxes.size(), 1);
  // Only the start of the text is checked; the address that follows it is not part of the check.
  EXPECT_TRUE(boxes[0].startsWith("No default browser was found to connect to https://"));
  EXPECT_TRUE(started.empty());
}

TEST_F(frmVDMainTest, TheAboutBoxShowsTheVersionWithoutProgress) {
  OnNextDialog([](QWidget* dialog) {
    EXPECT_EQ(dialog->objectName(), "frmStartup");
    EXPECT_TRUE(dialog->findChild<QLabel*>("lblVersion")->text().startsWith("Version:  "));
    // The progress bar is hidden when the start-up form serves as the about box.
    EXPECT_FALSE(dialog->findChild<QProgressBar*>("prgInspector")->isVisible());
    dialog->findChild<QPushButton*>("cmdClose")->click();
  });
  window_->mnuHelpAbout_Click();
}

TEST_F(frmVDMainTest, TheLayoutFollowsTheWindowSize) {
  window_->show();
  window_->resize(1000, 700);
  QApplication::processEvents();
  QWidget* client = window_->centralWidget();
  // A 4-pixel margin at the right of the client area; the tab control has 4 pixels on each side,
  // hence width minus 8.
  EXPECT_EQ(window_->lstDomain()->geometry().right() + 1, client->width() - 4);
  EXPECT_EQ(window_->tabMain()->width(), client->width() - 8);
  EXPECT_LE(window_->tabMain()->geometry().bottom(), client->height());
  // The list fills nearly all of the tab control, leaving no more than 60 pixels for the tab bar
  // and margins.
  EXPECT_GT(window_->lvwComputers()->height(), window_->tabMain()->height() - 60);
}

// --- Syslog devices through the dialog, with a real relay ---------------------------------

/// The device name and text of each record the relay wrote into the Application log.
QStringList Relayed() {
  // Only records with at least two strings count; they read as "device [address] / text".
  QStringList found;
  for (const platform::EventRecord& record : testing_support::ApplicationRecords(kRelayServiceName))
    if (record.strings.size() > 1)
      found << QString::fromStdString(record.strings[0] + " / " + record.strings[1]);
  return found;
}

class SyslogDeviceWindowTest : public frmVDMainTest {
 protected:
  // Points the relay at a free UDP port and at two data files under the site root, sets the
  // Application log's MaxSize to 16 << 20 = 16777216 bytes, and opens the device page.
  SyslogDeviceWindowTest() {
    using namespace platform;
    port_ = testing_support::FreePort(SOCK_DGRAM);
    EXPECT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, kSettingsKey, "SyslogPort", port_), 0);
    EXPECT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFile", addresses_.string()), 0);
    EXPECT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFileEx", names_.string()), 0);
    EXPECT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application",
                          "MaxSize", 16u << 20),
              0);
    window_->InitActiveTab();
    window_->tabMain()->setCurrentIndex(1);
  }

  /// Fills the open device dialog and presses OK; the dialog's refusals are recorded.
  void Enter(const QString& name, const QStringList& fields, bool thenCancel = false) {
    // The callback is registered before the command that opens the dialog. If the dialog is still
    // open after OK (an entry was refused), Cancel closes it so the command returns.
    OnNextDialog([name, fields, thenCancel](QWidget* dialog) {
      dialog->findChild<QLineEdit*>("txtDeviceName")->setText(name);
      for (int i = 0; i < 4; ++i) dialog->findChild<QLineEdit*>(QStringLiteral("txtIP_%1").arg(i))->setText(fields[i]);
      dialog->findChild<QPushButton*>("cmdOK")->click();
      if (thenCancel && dialog->isVisible()) dialog->findChild<QPushButton*>("cmdCancel")->click();
    });
  }

  /// Sends the datagram until its record appears: the relay reloads between datagrams,
  /// shortly after the command, so the first one may still meet the old table.
  bool Delivered(const char* from, const std::string& text, const QString& record) {
    QElapsedTimer sent;
    return RunUntil([&] {
      // The datagram is sent again every 300 ms until the record appears.
      if (!sent.isValid() || sent.elapsed() > 300) {
        testing_support::SendDatagramFrom(from, port_, text);
        sent.start();
      }
      return Relayed().contains(record);
    });
  }

  std::filesystem::path addresses_ = site_.root() / "syslog.dat";
  // The name file holds the same count, then a 4-byte length and the name bytes for each device:
  // "edge" gives 1,0,0,0,4,0,0,0 followed by e,d,g,e.
  std::filesystem::path names_ = site_.root() / "syslogex.dat";
  std::uint16_t port_ = 0;
};

TEST_F(SyslogDeviceWindowTest, AddEditAndDeleteRewriteTheFilesAndARunningRelayObeys) {
  // The device files exist before the relay starts, as the program's start-up writes them.
  ASSERT_TRUE(WriteSyslogDeviceFiles(RegistryAccess, {}));
  ASSERT_EQ(RunAndWait({kBin + "/VardelRelay", "-install"}), 0);
  ASSERT_EQ(ScmStartBridge(), 1);
  // Repeats the reload command until the relay's pipe accepts it, which shows the relay is ready.
  ASSERT_TRUE(RunUntil([] { return NotifyVardelRelay(kRelayReloadCommand); })) << "the relay's pipe answers";

  Enter("edge", {"127", "0", "0", "2"});
  window_->mnuFileSyslogAdd_Click();
  EXPECT_EQ(boxes, QStringList{});
  EXPECT_EQ(Column(window_->lvwSyslogs(), 0), QStringList{"edge"});
  EXPECT_EQ(ReadBytes(addresses_), (std::vector<std::uint8_t>{1, 0, 0, 0, 127, 0, 0, 2}));
  EXPECT_EQ(ReadBytes(names_), (std::vector<std::uint8_t>{1, 0, 0, 0, 4, 0, 0, 0, 'e', 'd', 'g', 'e'}));
  // The <13> priority prefix is not part of the relayed text; the record names the device together
  // with its address.
  ASSERT_TRUE(Delivered("127.0.0.2", "<13>link up", "edge [127.0.0.2] / link up"));

  // Renamed and moved to another address: the relay takes the new one at once.
  window_->lvwSyslogs()->setCurrentItem(window_->lvwSyslogs()->topLevelItem(0));
  Enter("O'Brien's edge", {"127", "0", "0", "3"});
  window_->mnuFileSyslogEdit_Click();
  EXPECT_EQ(Column(window_->lvwSyslogs(), 1), QStringList{"127.0.0.3"});
  EXPECT_EQ(window_->lvwSyslogs()->selectedItems().value(0)->text(0), "O'Brien's edge");
  ASSERT_TRUE(Delivered("127.0.0.3", "<11>fan failure", "O'Brien's edge [127.0.0.3] / fan failure"));

  window_->lvwSyslogs()->setCurrentItem(window_->lvwSyslogs()->topLevelItem(0));
  window_->mnuFileSyslogDelete_Click();
  EXPECT_EQ(boxes.value(0), "Are you sure you want to stop listening for messages from the O'Brien's edge syslog?");
  // With no devices left, each file holds only a zero count.
  EXPECT_EQ(ReadBytes(addresses_), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(ReadBytes(names_), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // Once a device added after the delete gets through, the deleted one is dropped: the
  // relay takes datagrams in order, so the marker sent after it proves it was seen.
  Enter("core", {"127", "0", "0", "4"});
  window_->mnuFileSyslogAdd_Click();
  ASSERT_TRUE(Delivered("127.0.0.4", "<13>still relaying", "core [127.0.0.4] / still relaying"));
  // Sent from the deleted device's address without waiting; the marker that follows shows whether
  // it was dropped.
  testing_support::SendDatagramFrom("127.0.0.3", port_, "<11>after the delete");
  ASSERT_TRUE(Delivered("127.0.0.4", "<13>marker", "core [127.0.0.4] / marker"));
  EXPECT_FALSE(Relayed().contains("O'Brien's edge [127.0.0.3] / after the delete"));
}

TEST_F(SyslogDeviceWindowTest, BadEntriesGetTheirMessageAndLoseNothing) {
  struct Case {
    QString name;
    QStringList fields;
    QString message;
  };
  const QString invalid = "You have entered an invalid IP address.  Please re-enter the address to continue";
  // The cases in order: an empty name; an octet above 255; an empty octet; an octet that is not
  // all digits; a loopback address despite its leading zeros; a 100-byte name, one byte over the
  // limit.
  const std::vector<Case> cases = {
      {"", {"10", "0", "0", "1"}, "You must enter a device name to continue."},
      {"sw", {"300", "1", "1", "1"}, invalid},
      {"sw", {"10", "", "0", "1"}, invalid},
      {"sw", {"1e2", "0", "0", "1"}, invalid},
      {"sw", {"127", "000", "0", "01"},
       "Vardel cannot register the loopback address as a syslog device.  If you want to receive syslog messages from "
       "the local machine, please enter its actual IP address."},
      {QString(100, 'n'), {"10", "0", "0", "1"},
       "The device name is too long.  The Syslog Bridge Service accepts device names of at most 99 bytes; please enter "
       "a shorter name to continue."},
  };
  for (const Case& c : cases) {
    boxes.clear();
    // thenCancel closes the refused dialog so each command returns, and the empty list shows
    // nothing was added.
    Enter(c.name, c.fields, true);
    window_->mnuFileSyslogAdd_Click();
    EXPECT_EQ(boxes.value(0), c.message) << c.name.toStdString() << " " << c.fields.join('.').toStdString();
    EXPECT_EQ(window_->lvwSyslogs()->topLevelItemCount(), 0);
  }
  // A leading zero is kept as typed and read as decimal.
  boxes.clear();
  Enter("router", {"010", "0", "0", "1"});
  window_->mnuFileSyslogAdd_Click();
  EXPECT_EQ(boxes, QStringList{});
  EXPECT_EQ(Column(window_->lvwSyslogs(), 1), QStringList{"010.0.0.1"});
  // "010" is shown as typed but stored as decimal 10.
  EXPECT_EQ(ReadBytes(addresses_), (std::vector<std::uint8_t>{1, 0, 0, 0, 10, 0, 0, 1}));
  // A second device of that name is refused and the dialog stays open with it.
  Enter("ROUTER", {"10", "0", "0", "2"}, true);
  window_->mnuFileSyslogAdd_Click();
  // Only the first 60 characters of the message are compared.
  EXPECT_EQ(boxes.value(0).left(60), QString::fromStdString(std::string(kDeviceNotSavedMessage)).left(60));
  EXPECT_EQ(window_->lvwSyslogs()->topLevelItemCount(), 1);
}

TEST_F(SyslogDeviceWindowTest, AFileThatCannotBeWrittenIsReported) {
  // An empty DataFile path makes writing the address file fail.
  ASSERT_EQ(platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "DataFile", ""), 0);
  Enter("edge", {"10", "1", "1", "1"});
  window_->mnuFileSyslogAdd_Click();
  EXPECT_EQ(boxes.value(0), QString::fromStdString(std::string(kDeviceFilesFailedMessage)));
  EXPECT_EQ(window_->lvwSyslogs()->topLevelItemCount(), 1) << "the device itself is kept";
}

// A device command whose refill cannot read the devices says so and leaves the files as
// they were, rather than handing the relay an empty list.
TEST_F(SyslogDeviceWindowTest, AListThatCannotBeReadLeavesTheFilesAsTheyWere) {
  Enter("edge", {"10", "1", "1", "1"});
  window_->mnuFileSyslogAdd_Click();
  const std::vector<std::uint8_t> addresses = ReadBytes(addresses_), names = ReadBytes(names_);
  ASSERT_EQ(addresses.size(), 8u);
  // Dropping the table makes the refill after the next device command fail.
  ASSERT_EQ(ConfigConnection->Execute("DROP TABLE SyslogDevices"), platform::S_OK);
  boxes.clear();
  // The dialog is cancelled, yet the refill still runs, and it is that failure which is reported.
  OnNextDialog([](QWidget* dialog) { dialog->findChild<QPushButton*>("cmdCancel")->click(); });
  window_->mnuFileSyslogAdd_Click();
  EXPECT_EQ(boxes, QStringList{QString::fromStdString(std::string(kDeviceListUnreadMessage))});
  EXPECT_EQ(ReadBytes(addresses_), addresses);
  EXPECT_EQ(ReadBytes(names_), names);
}

}  // namespace
}  // namespace vardel
