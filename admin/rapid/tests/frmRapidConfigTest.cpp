// The rapid configuration chooser and tool window by their controls' names on an
// installed site: the start-up setting, the refusals and the basic choices, the saved
// choices read back, and the whole road from "Configure!" to an alarm at a listener with
// the real service, which deletes the replaced registrations in its pass.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>

#include "admin/core/ServiceControl.h"
#include "admin/logs/tests/LogWindowsFixture.h"
#include "admin/modStartup.h"
#include "admin/rapid/core/RapidTemplate.h"
#include "admin/rapid/frmRapidConfig.h"
#include "admin/rapid/frmRapidConfigChooser.h"
#include "config/Settings.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "tests/support/FreePort.h"

namespace vardel::admin_testing {
namespace {

class frmRapidConfigTest : public LogWindowsTest {
 protected:
  frmRapidConfigTest() {
    // Each test starts with rapidconfigbasic.dat in the program folder, which the basic-choice
    // checks depend on.
    std::filesystem::copy_file(kBin + "/rapidconfigbasic.dat", programFolder_ / "rapidconfigbasic.dat");
  }

  // Searches only top-level rows, from index from onward. Categories and alarms are both top-level
  // rows, which is what AlarmRow relies on. A missing row records a failure and yields nullptr.
  static QTreeWidgetItem* Row(QTreeWidget* list, const QString& text, int from = 0) {
    for (int i = from; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == text) return list->topLevelItem(i);
    ADD_FAILURE() << "no row " << text.toStdString();
    return nullptr;
  }
  /// The alarm row text below the category row whose text is category.
  static QTreeWidgetItem* AlarmRow(QTreeWidget* list, const QString& category, const QString& alarm) {
    // Searches onward from the row after the category, so a name missing from that category would
    // match in a later one.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == category) return Row(list, alarm, i + 1);
    ADD_FAILURE() << "no category " << category.toStdString();
    return nullptr;
  }
  // Top-level rows in list order, column 0 only.
  static QStringList CheckedTexts(QTreeWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->checkState(0) == Qt::Checked) texts << list->topLevelItem(i)->text(0);
    return texts;
  }
  /// Acts on the modal dialog called name once it is the active one (the chooser stays
  /// active until the tool it opens has started).
  static void OnDialogNamed(const QString& name, std::function<void(QWidget*)> act) {
    // Heap-allocated because it must outlive this call: a modal exec blocks the caller, so only a
    // timer can act inside it. The timer is stopped and deleted before act runs, so an act that
    // itself blocks in a nested exec is not entered again every 10 ms.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog && dialog->objectName() == name) {
        timer->stop();
        timer->deleteLater();
        act(dialog);
      }
    });
    timer->start();
  }
  // Yields nullopt when the value is absent, so comparing with 0 tells a written 0 from a missing
  // setting.
  static std::optional<std::int32_t> StartupSetting() { return Settings(RegistryAccess).Number("RCAtStartup"); }

  /// A tool window for a new configuration of CORP, shown, its computers loaded.
  std::unique_ptr<frmRapidConfig> OpenTool(const QString& name = {}, bool isNew = true) {
    auto tool = std::make_unique<frmRapidConfig>();
    // Passing "Lab" as the only saved name makes "Lab" a refused name for a new configuration.
    tool->InitForm("CORP", name, isNew, {"Lab"});
    tool->show();
    // An EXPECT, not an ASSERT, because the helper returns a value; on timeout the tool is still
    // returned and the test goes on.
    EXPECT_TRUE(RunUntil([&] {
      return Child<QTreeWidget>(tool.get(), "lvComputers")->topLevelItemCount() > 0 &&
             Child<QLabel>(tool.get(), "lblConfigure")->isHidden();
    }));
    return tool;
  }
};

TEST_F(frmRapidConfigTest, TheChooserListsSavedConfigurationsAndKeepsTheStartUpChoice) {
  {
    frmRapidConfigChooser chooser;
    EXPECT_EQ(chooser.windowTitle(), "Rapid Configuration Chooser");
    EXPECT_TRUE(Child<QRadioButton>(&chooser, "optChooser_0")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(&chooser, "optChooser_1")->isEnabled()) << "nothing saved yet";
    EXPECT_FALSE(Child<QComboBox>(&chooser, "lstConfiguration")->isEnabled());
    EXPECT_TRUE(Child<QComboBox>(&chooser, "lstDomain")->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(&chooser, "chkStartup")->isChecked()) << "the setting is absent";
    QTest::mouseClick(Child<QPushButton>(&chooser, "cmdCancel"), Qt::LeftButton);
    // Cancel writes the setting even though the box was never changed.
    EXPECT_EQ(StartupSetting(), 0);
  }
  // An empty template is enough to be listed by name.
  ASSERT_TRUE(WriteRapidTemplate(RapidTemplatePath("Head Office"), RapidTemplate{}));
  // With ComputerEnum at 2 the chooser's domain box must be disabled.
  RegistryAccess.SetKeyValue(kSettingsKey, "ComputerEnum", RegValue(2), 4);
  frmRapidConfigChooser chooser;
  chooser.show();
  auto* list = Child<QComboBox>(&chooser, "lstConfiguration");
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->currentText(), "Head Office");
  EXPECT_FALSE(Child<QComboBox>(&chooser, "lstDomain")->isEnabled()) << "computers come from an OU";
  QTest::mouseClick(Child<QRadioButton>(&chooser, "optChooser_1"), Qt::LeftButton);
  EXPECT_TRUE(list->isEnabled());
  Child<QCheckBox>(&chooser, "chkStartup")->setChecked(true);
  Screenshot(&chooser, "frmRapidConfigChooser");
  QTest::mouseClick(Child<QPushButton>(&chooser, "cmdCancel"), Qt::LeftButton);
  EXPECT_EQ(StartupSetting(), 1);
}

TEST_F(frmRapidConfigTest, TheMainWindowsCommandOpensTheChooserAndItsOKTheToolWithTheSavedChoices) {
  RapidTemplate saved;
  saved.domainName = "CORP";
  // Lower-case "oldsrv" and "OPS" are expected back as the rows "OLDSRV" and "Ops", so loading
  // matches these names regardless of case.
  saved.computers = {"oldsrv"};
  // The second log flag is expected as the "System" row, and other alarm 32 as "Service Failed to
  // Start".
  saved.logs = {false, true, false, false, false, false};
  saved.notifications = {"OPS"};
  saved.otherAlarms = {32};
  saved.basicChoices = {"A computer shuts down unexpectedly"};
  ASSERT_TRUE(WriteRapidTemplate(RapidTemplatePath("Head Office"), saved));
  EXPECT_TRUE(window_->findChild<QPushButton*>("cmdRapidConfig")->isEnabled());

  bool sawTool = false;
  // The inner watcher is set up before OK is clicked, because cmdOK_Click blocks in the tool's
  // exec until the tool is cancelled.
  OnDialogNamed("frmRapidConfigChooser", [&](QWidget* chooser) {
    QTest::mouseClick(Child<QRadioButton>(chooser, "optChooser_1"), Qt::LeftButton);
    OnDialogNamed("frmRapidConfig", [&](QWidget* tool) {
      sawTool = true;
      EXPECT_EQ(tool->windowTitle(), "Rapid Configuration Tool");
      EXPECT_TRUE(RunUntil([&] { return Child<QLineEdit>(tool, "txtName")->text() == "Head Office"; }));
      EXPECT_EQ(CheckedTexts(Child<QTreeWidget>(tool, "lvComputers")), QStringList{"OLDSRV"});
      EXPECT_EQ(CheckedTexts(Child<QTreeWidget>(tool, "lvLogs")), QStringList{"System"});
      EXPECT_EQ(CheckedTexts(Child<QTreeWidget>(tool, "lvNotifications")), QStringList{"Ops"});
      EXPECT_EQ(CheckedTexts(Child<QTreeWidget>(tool, "lvOtherAlarms")), QStringList{"Service Failed to Start"});
      EXPECT_EQ(CheckedTexts(Child<QTreeWidget>(tool, "lvBasic")), QStringList{"A computer shuts down unexpectedly"});
      QTest::mouseClick(Child<QPushButton>(tool, "cmdCancel"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(chooser, "cmdOK"), Qt::LeftButton);
  });
  // click() runs the chooser's exec synchronously and returns only after both dialogs have closed.
  window_->findChild<QPushButton*>("cmdRapidConfig")->click();
  EXPECT_TRUE(sawTool);
  // The saved domain CORP equals the main window's domain, so no domain question is asked.
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString() << "the same domain asks nothing";
}

TEST_F(frmRapidConfigTest, ASavedConfigurationOfAnotherDomainAsksWhichDomainToUse) {
  RapidTemplate saved;
  saved.domainName = "LAB";
  saved.logs = {false, false, false, true, false, false};
  ASSERT_TRUE(WriteRapidTemplate(RapidTemplatePath("Lab"), saved));
  for (QMessageBox::StandardButton choice : {QMessageBox::Yes, QMessageBox::No}) {
    // answer is the fixture's reply to each question box; both replies are tried.
    answer = choice;
    boxes.clear();
    auto tool = OpenTool("Lab", false);
    ASSERT_TRUE(RunUntil([&] { return Child<QLineEdit>(tool.get(), "txtName")->text() == "Lab"; }));
    // Exactly one box, the question built from the saved domain first and the current one second.
    EXPECT_EQ(boxes, QStringList{QString::fromStdString(RapidDomainQuestion("LAB", "CORP"))});
    // Yes adopts the current domain CORP; No keeps the saved LAB.
    EXPECT_EQ(tool->ConfigDomain(), choice == QMessageBox::Yes ? "CORP" : "LAB");
    // The fourth log flag comes back as "DNS Server" whichever answer was given.
    EXPECT_EQ(CheckedTexts(Child<QTreeWidget>(tool.get(), "lvLogs")), QStringList{"DNS Server"}) << "set both ways";
    tool->close();
  }
}

TEST_F(frmRapidConfigTest, TheToolRefusesInOrderAndBasicChoicesTickTheirAlarms) {
  auto tool = OpenTool();
  QWidget* w = tool.get();
  // A new configuration starts with these three logs checked.
  EXPECT_EQ(CheckedTexts(Child<QTreeWidget>(w, "lvLogs")), (QStringList{"Application", "System", "Security"}));
  EXPECT_FALSE(Child<QTreeWidget>(w, "lvSecurityAlarms")->isVisible());
  EXPECT_EQ(Child<QGroupBox>(w, "fraStep3")->title(), "Step 3 - Send Out Notifications &When: ");

  // The refusals come in a fixed order: no computer is the first, and is met before any
  // notification is checked.
  QTest::mouseClick(Child<QPushButton>(w, "cmdConfigure"), Qt::LeftButton);
  EXPECT_EQ(boxes.takeLast(), "You must select one or more computers before continuing.");
  // The first select-all box checks every computer.
  QTest::mouseClick(Child<QCheckBox>(w, "chkSelect_0"), Qt::LeftButton);
  Row(Child<QTreeWidget>(w, "lvNotifications"), "Ops")->setCheckState(0, Qt::Checked);
  QTest::mouseClick(Child<QPushButton>(w, "cmdConfigure"), Qt::LeftButton);
  EXPECT_TRUE(boxes.takeLast().startsWith("If you are monitoring the security log"));
  // The failing check moves the focus to the list that is showing, here the basic choices.
  EXPECT_EQ(QApplication::focusWidget(), Child<QTreeWidget>(w, "lvBasic")) << "the basic presentation";

  // A failed-logon choice ticks the 2000 to 2003 and Vista alarms, never the NT 4.0 one.
  auto* security = Child<QTreeWidget>(w, "lvSecurityAlarms");
  // setCheckState raises itemChanged, so the basic row ticks its alarms in the security list
  // without any click.
  Row(Child<QTreeWidget>(w, "lvBasic"), "Someone fails to log on")->setCheckState(0, Qt::Checked);
  EXPECT_EQ(AlarmRow(security, "Win 2000/XP/2003 :: Logons and Accounts", "Failed Logon")->checkState(0), Qt::Checked);
  EXPECT_EQ(AlarmRow(security, "Win Vista/2008 :: Logons and Accounts", "Failed Logon")->checkState(0), Qt::Checked);
  EXPECT_EQ(AlarmRow(security, "Windows NT 4.0 :: Logons and Accounts", "Failed Logon")->checkState(0), Qt::Unchecked);
  Screenshot(w, "frmRapidConfig-basic");

  QTest::mouseClick(Child<QPushButton>(w, "cmdConfigure"), Qt::LeftButton);
  EXPECT_EQ(boxes.takeLast(), "You must enter a name for this rapid configuration.");
  // Only the letters survive typing; the refused characters are dropped as they are typed.
  QTest::keyClicks(Child<QLineEdit>(w, "txtName"), "L&a\\b\"");
  EXPECT_EQ(Child<QLineEdit>(w, "txtName")->text(), "Lab") << "refused characters only beep";
  // insert goes through the same filter, so pasted text is refused too.
  Child<QLineEdit>(w, "txtName")->insert("/..");
  EXPECT_EQ(Child<QLineEdit>(w, "txtName")->text(), "Lab") << "nor can they be pasted";
  QTest::mouseClick(Child<QPushButton>(w, "cmdConfigure"), Qt::LeftButton);
  // "Lab" is among the saved names OpenTool passed, so the duplicate refusal follows.
  EXPECT_TRUE(boxes.takeLast().startsWith("The name you have selected for this new rapid configuration is already"));

  // The advanced presentation: categories refuse their tick.
  QTest::mouseClick(Child<QCheckBox>(w, "chkAdvancedMode"), Qt::LeftButton);
  EXPECT_TRUE(security->isVisible());
  EXPECT_FALSE(Child<QTreeWidget>(w, "lvBasic")->isVisible());
  QTreeWidgetItem* category = Row(security, "Win Vista/2008 :: Logons and Accounts");
  // The tick on a category row is taken back at once and explained in a box.
  category->setCheckState(0, Qt::Checked);
  EXPECT_EQ(category->checkState(0), Qt::Unchecked);
  EXPECT_EQ(boxes.takeLast(), "You may only select alarms, not alarm categories.");
  Screenshot(w, "frmRapidConfig-advanced");

  // Cancel changes nothing and closes.
  QTest::mouseClick(Child<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
  EXPECT_FALSE(tool->isVisible());
  // Nothing was saved, so no template exists.
  EXPECT_TRUE(ListRapidTemplates().empty());
}

TEST_F(frmRapidConfigTest, TheChooserOpensAtStartWhenTheSettingSaysSo) {
  using namespace platform;
  // Points the data-file settings into the site before Main starts.
  EXPECT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "Created", "1"), 0);
  EXPECT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFile", (site_.root() / "syslog.dat").string()), 0);
  EXPECT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFileEx", (site_.root() / "syslogex.dat").string()),
            0);
  RegistryAccess.SetKeyValue(kSettingsKey, "RCAtStartup", RegValue(1), 4);
  // The fixture's main window and shared connections are released so that Main builds its own.
  SetMainWindow(nullptr);
  window_.reset();
  SharedRecordset.reset();
  ConfigConnection.reset();
  QString opened;
  bool mainShown = false;
  // Handles the first modal dialog. It records whether the main window was already visible, then
  // unticks the box and cancels so that 0 is saved.
  OnNextDialog([&](QWidget* dialog) {
    opened = dialog->objectName();
    mainShown = MainWindow() && MainWindow()->isVisible();
    Child<QCheckBox>(dialog, "chkStartup")->setChecked(false);
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
  });
  std::unique_ptr<frmVDMain> main = Main({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  ASSERT_TRUE(main);
  EXPECT_EQ(opened, "frmRapidConfigChooser");
  EXPECT_TRUE(mainShown) << "after the main window is shown";
  EXPECT_EQ(StartupSetting(), 0);
  // Clears the global main-window pointer before main is destroyed at the end of the scope.
  SetMainWindow(nullptr);
}

// The whole road: a configuration applied while the service runs, a record written to
// the configured log afterwards raises its alarm at a syslog listener, and the replaced
// registration is deleted by the service in its pass.
TEST_F(frmRapidConfigTest, AConfigurationAppliedWhileTheServiceRunsRaisesItsAlarmAndDropsTheOldLogs) {
  admin_testing::SyslogAlarmListener listener;
  ASSERT_TRUE(listener.bound());
  // Makes the Ops notification deliver to this listener.
  ASSERT_TRUE(listener.PointNotification("Ops"));
  // OLDSRV's DNS Server log was watched before; it is not part of the new configuration.
  ASSERT_EQ(
      ConfigConnection->Execute("INSERT INTO RegisteredServers VALUES ('OLDSRV4', 'CORP', 'OLDSRV', 4, 0, 0, 0, 0)"),
      platform::ado::S_OK);
  // Attaches an alarm group to the old DNS Server registration, so it is a watched log that the
  // new configuration replaces.
  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO AlarmGroupsForLogs (IDName, [Domain], AlarmGroupID) VALUES "
                                      "('OLDSRV4', 'CORP', 5)"),
            platform::ado::S_OK);

  ASSERT_EQ(RunAndWait({kBin + "/VardelKeeper", "install"}), 0);
  ASSERT_EQ(ScmStartService(), 1);
  // The destructor stops the service on every way out of the test, including a failed ASSERT.
  struct Stop {
    ~Stop() { StopService(std::string(kVardelServiceName)); }
  } stopService;

  auto tool = OpenTool();
  QWidget* w = tool.get();
  // Only OLDSRV, its System log, Ops, and one other alarm are chosen; the Application and Security
  // logs are cleared.
  Row(Child<QTreeWidget>(w, "lvComputers"), "OLDSRV")->setCheckState(0, Qt::Checked);
  for (const char* log : {"Application", "Security"})
    Row(Child<QTreeWidget>(w, "lvLogs"), log)->setCheckState(0, Qt::Unchecked);
  Row(Child<QTreeWidget>(w, "lvNotifications"), "Ops")->setCheckState(0, Qt::Checked);
  QTest::mouseClick(Child<QCheckBox>(w, "chkAdvancedMode"), Qt::LeftButton);
  AlarmRow(Child<QTreeWidget>(w, "lvOtherAlarms"), "Win 2000/XP/2003 :: Services and Shutdowns",
           "Service Failed to Start")
      ->setCheckState(0, Qt::Checked);
  QTest::keyClicks(Child<QLineEdit>(w, "txtName"), "Branch");
  // Pictures of the run under way (timers still fire while it shows its progress); the
  // last step shown is kept.
  QTimer picture;
  // An interval of 0 fires whenever the event loop is idle, including while the run pumps events.
  // Each screenshot overwrites the last, so the last step shown is kept.
  picture.setInterval(0);
  QObject::connect(&picture, &QTimer::timeout, [&] {
    if (Child<QProgressBar>(w, "prgConfigure")->isVisible() && !Child<QLabel>(w, "lblConfigure")->text().isEmpty())
      Screenshot(w, "frmRapidConfig-running");
  });
  picture.start();
  // Blocks until the run has finished; the fixture's answer replies to the confirmation question.
  QTest::mouseClick(Child<QPushButton>(w, "cmdConfigure"), Qt::LeftButton);
  picture.stop();
  // Exactly two boxes: the confirmation before the run and the success report after it.
  ASSERT_EQ(boxes.size(), 2) << boxes.join("\n").toStdString();
  EXPECT_TRUE(boxes[0].startsWith("Are you sure you want to begin this configuration?\r\n\r\n"));
  // The question names, before the run, the watched log it removes and the restart.
  EXPECT_TRUE(boxes[0].contains("will no longer be monitored:\r\n    OLDSRV: DNS Server (CORP)")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].contains("The Vardel Service will be stopped and started again")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[1].startsWith("Your rapid configuration has been applied successfully.")) << boxes[1].toStdString();
  // Only the bundle that holds alarms is named.
  EXPECT_TRUE(boxes[1].contains("Branch_OtherAlarms group")) << boxes[1].toStdString();
  EXPECT_FALSE(boxes[1].contains("_SecurityAlarms")) << boxes[1].toStdString();
  // The window closes once the run has been applied, and the choices are saved as Branch.
  EXPECT_FALSE(tool->isVisible());
  EXPECT_EQ(ListRapidTemplates(), std::vector<std::string>{"Branch"});
  EXPECT_EQ(ScmServiceState(), 1) << "restarted";

  // The event happens after the configuration.
  ASSERT_EQ(Site({"log", "write", "OLDSRV", "System", "--source", "Service Control Manager", "--type", "1",
                  "--event-id", "7000", "The Print Spooler service failed to start"}),
            0);
  auto tripped = [&] { return listener.WaitFor("Alarm (Service Failed to Start) tripped.", 0); };
  auto oldRows = [&] {
    // Counts what remains of the old registration; read-only and forward-only.
    platform::ado::Recordset rs;
    (void)rs.Open("SELECT * FROM RegisteredServers WHERE IDName = 'OLDSRV4'", *ConfigConnection,
                  platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly);
    return rs.RecordCount();
  };
  QElapsedTimer waited;
  waited.start();
  // The service's first pass and the engine's scan take several seconds.
  while ((!tripped() || oldRows() != 0) && waited.elapsed() < 90000) QTest::qWait(200);
  // On failure, prints what reached the listener and dumps the service's own Application log.
  EXPECT_NE(listener.arrived().find("Alarm (Service Failed to Start) tripped."), std::string::npos)
      << listener.arrived() << "\nThe service's own records:\n"
      << SiteOutput("log dump --file '" + (site_.root() / "hosts/VARDELHOST/logs/Application.evt").string() + "'");
  EXPECT_EQ(oldRows(), 0) << "the service deleted the replaced registration";
}

}  // namespace
}  // namespace vardel::admin_testing
