// The log size and retention dialog and the audit policy dialog, opened by the main
// window's commands on real computers of a site and worked by control name.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "admin/logs/core/AuditPolicy.h"
#include "admin/logs/core/LogLimits.h"
#include "admin/logs/core/LogRegistration.h"
#include "admin/logs/frmAuditPolicy.h"
#include "admin/logs/frmLogSettings.h"
#include "admin/logs/tests/LogWindowsFixture.h"
#include "platform/core/Site.h"

namespace vardel::admin_testing {
namespace {

// Each log's registry key is this prefix followed by the log's name, for example
// "...\EventLog\System".
const std::string kEventLog = "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\";

class LogDialogsTest : public LogWindowsTest {
 protected:
  // Gives OLDSRV five logs with a MaxSize of 524288 bytes, which the size box shows as 512, and a
  // Retention of 604800 seconds, which is 604800 / 86400 = 7 days in the days box.
  LogDialogsTest() {
    for (const char* log : {"Application", "System", "Security", "Directory Service", "File Replication Service"}) {
      Site({"reg", "set", "OLDSRV", kEventLog + log, "File", "%SystemRoot%\\system32\\config\\x.evt"});
      Site({"reg", "set", "OLDSRV", kEventLog + log, "MaxSize", "524288", "--type", "REG_DWORD"});
      Site({"reg", "set", "OLDSRV", kEventLog + log, "Retention", "604800", "--type", "REG_DWORD"});
    }
    // System alone gets the largest REG_DWORD value; the dialog shows that as the third retention
    // option with the days box disabled, as checked below.
    Site({"reg", "set", "OLDSRV", kEventLog + "System", "Retention", "4294967295", "--type", "REG_DWORD"});
    // Both registrations are on OLDSRV: logType 2 is the System row and logType 4 is the DNS
    // Server row. Without them SelectLog would find no row to select.
    LogRegistration r;
    r.computerName = "OLDSRV";
    r.logType = 2;
    r.domain = "CORP";
    r.links.watchedAlarms = {20};
    EXPECT_TRUE(RegisterWatchedLog(*ConfigConnection, r, RegistryAccess));
    r.logType = 4;
    EXPECT_TRUE(RegisterWatchedLog(*ConfigConnection, r, RegistryAccess));
  }

  // Sending FocusOut straight to the box makes the dialog's leave rules run before the next check,
  // just as if the user had tabbed away.
  static void Leave(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->setText(text);
    QEvent out(QEvent::FocusOut);
    QApplication::sendEvent(box, &out);
  }
};

TEST_F(LogDialogsTest, LogSettingsShowsAndWritesSizeAndRetention) {
  SelectLog("OLDSRV", "System");
  bool acted = false;
  OnNextDialog([&](QWidget* dialog) {
    acted = true;
    EXPECT_EQ(dialog->windowTitle(), "Log Settings on \\\\OLDSRV");
    auto* logs = Child<QComboBox>(dialog, "lstLogTypes");
    EXPECT_EQ(logs->count(), 5);  // no DNS Server log on OLDSRV
    EXPECT_EQ(logs->currentText(), "System");
    auto* size = Child<QLineEdit>(dialog, "txtFileSize");
    auto* days = Child<QLineEdit>(dialog, "txtDaysOld");
    EXPECT_EQ(size->text(), "512");
    // optSecurity_2 follows from System's retention of 4294967295, and days stays disabled while
    // that option is chosen.
    EXPECT_TRUE(Child<QRadioButton>(dialog, "optSecurity_2")->isChecked());
    EXPECT_FALSE(days->isEnabled());
    Screenshot(dialog, "frmLogSettings");

    // Choosing another log reads its values.
    logs->setCurrentIndex(logs->findText("Directory Service"));
    // setCurrentIndex does not emit activated, because Qt emits that signal only for user picks.
    // Emitting it here runs the dialog's reading of the newly chosen log.
    emit logs->activated(logs->currentIndex());
    EXPECT_TRUE(Child<QRadioButton>(dialog, "optSecurity_1")->isChecked());
    EXPECT_EQ(days->text(), "7");
    EXPECT_TRUE(days->isEnabled());

    // Sizes are cut down to a multiple of 64 within 64..4194240: 100 becomes 64, 200 becomes 192
    // (3 × 64), and 5000000 is capped at 4194240 (65535 × 64).
    const std::pair<const char*, const char*> sizes[] = {{"100", "64"}, {"200", "192"}, {"5000000", "4194240"}};
    for (const auto& [typed, left] : sizes) {
      Leave(size, typed);
      EXPECT_EQ(size->text(), left) << typed;
    }
    // An age of 366 days is refused, and the box goes back to the 7 it held.
    Leave(days, "366");
    EXPECT_EQ(days->text(), "7");
    // Text that is no number leaves one message box, which gives the allowed range.
    Leave(size, "lots");
    EXPECT_EQ(boxes, QStringList{"You must type in a number between 64 and 4194240 to continue."});
    size->setText("4194240");
    days->setText("30");
    // OK writes only the log now chosen, Directory Service; System keeps the values it was read
    // with.
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdOK"), Qt::LeftButton);
  });
  window_->MenuItem("mnuFileLogSettings")->trigger();
  ASSERT_TRUE(acted);
  EXPECT_EQ(ReadLogLimits("OLDSRV", "Directory Service"), (LogLimits{4194240, LogRetention::ByAge, 30}));
  EXPECT_EQ(ReadLogLimits("OLDSRV", "System"), (LogLimits{512, LogRetention::NeverOverwrite, 1}));
}

TEST_F(LogDialogsTest, LogSettingsRefusesALogTheComputerDoesNotHave) {
  SelectLog("OLDSRV", "DNS Server");
  // InitForm fails, so the dialog is never shown; only its message box is left.
  window_->MenuItem("mnuFileLogSettings")->trigger();
  EXPECT_EQ(boxes, QStringList{"The DNS Server event log does not exist on OLDSRV.  This can occur if you are trying "
                               "to view Windows 2000 log settings (e.g. DNS Server, Directory Service, File "
                               "Replication Service) on an NT 4.0 machine."});
  boxes.clear();
  // GONE is not a computer of the site, so its registry cannot be reached and the dialog gives the
  // access message instead of the missing-log one.
  frmLogSettings gone("GONE");
  EXPECT_FALSE(gone.InitForm());
  EXPECT_EQ(boxes, QStringList{"Vardel could not obtain log settings for GONE.  The computer may no longer be on the "
                               "network, or you may not have appropriate access rights."});
}

TEST_F(LogDialogsTest, AuditPolicyReadsAndWritesTheComputersPolicy) {
  SelectLog("OLDSRV", "System");
  bool acted = false;
  OnNextDialog([&](QWidget* dialog) {
    acted = true;
    EXPECT_EQ(dialog->windowTitle(), "Event Audit Policy on \\\\OLDSRV");
    EXPECT_EQ(Child<QGroupBox>(dialog, "fraAuditingEnabled")->title(),
              "Auditing (Security Event Logging) on \\\\OLDSRV is:");
    EXPECT_TRUE(Child<QRadioButton>(dialog, "optAuditingEnabled_1")->isChecked());
    EXPECT_TRUE(Child<QGroupBox>(dialog, "fraAuditOptions_8")->isVisible());
    EXPECT_EQ(Child<QGroupBox>(dialog, "fraAuditOptions_0")->title(), "&System Events");
    // Auditing is switched to the first option, then success and failure are ticked for category 0
    // and failure only for category 8.
    Child<QRadioButton>(dialog, "optAuditingEnabled_0")->setChecked(true);
    Child<QCheckBox>(dialog, "chkSuccess_0")->setChecked(true);
    Child<QCheckBox>(dialog, "chkFailure_0")->setChecked(true);
    Child<QCheckBox>(dialog, "chkFailure_8")->setChecked(true);
    Screenshot(dialog, "frmAuditPolicy");
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdOK"), Qt::LeftButton);
  });
  window_->MenuItem("mnuFileAuditPolicy")->trigger();
  ASSERT_TRUE(acted);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  bool on = false;
  AuditPolicyWords words{};
  ASSERT_TRUE(ReadAuditPolicy(NetApiControl, "OLDSRV", &on, &words));
  EXPECT_TRUE(on);
  // The policy words are compared whole, exactly as ReadAuditPolicy returns them after the OK.
  EXPECT_EQ(words, (AuditPolicyWords{0x04040403, 0x04040404, 0x02}));

  // Opened again, the dialog shows what was written.
  frmAuditPolicy again("CORP", "OLDSRV");
  // A second dialog, opened after the first one has written, shows the same ticks: it reads them
  // back from the computer.
  ASSERT_TRUE(again.InitForm());
  EXPECT_TRUE(again.findChild<QCheckBox*>("chkSuccess_0")->isChecked());
  EXPECT_FALSE(again.findChild<QCheckBox*>("chkSuccess_8")->isChecked());
  EXPECT_TRUE(again.findChild<QCheckBox*>("chkFailure_8")->isChecked());
}

TEST_F(LogDialogsTest, AuditPolicyOfAnNt4ComputerAndOfAnUnreachableOne) {
  Site({"computer", "add", "NTSRV", "--version", "4.0", "--product", "Windows NT", "--domain", "CORP", "--address",
        "127.0.0.5"});
  // NTSRV reports version 4.0, so the dialog treats it as not Windows 2000 and hides audit
  // categories 7 and 8 while keeping 6.
  frmAuditPolicy nt4("CORP", "NTSRV");
  ASSERT_TRUE(nt4.InitForm());
  EXPECT_FALSE(nt4.Target().isWin2000);
  EXPECT_TRUE(nt4.findChild<QGroupBox*>("fraAuditOptions_7")->isHidden());
  EXPECT_TRUE(nt4.findChild<QGroupBox*>("fraAuditOptions_8")->isHidden());
  EXPECT_FALSE(nt4.findChild<QGroupBox*>("fraAuditOptions_6")->isHidden());

  frmAuditPolicy gone("CORP", "GONE");
  EXPECT_FALSE(gone.InitForm());
  EXPECT_EQ(boxes, QStringList{"Vardel was unable to obtain audit policy information from GONE.  You may be receiving "
                               "this error if the computer is no longer on the network, or if you do not have access "
                               "rights on the machine."});
}

// A row that names no computer a site can hold (written by an older version or an
// import) opens neither dialog: each says so, naming the name, before anything is looked
// up or written.
TEST_F(LogDialogsTest, ARowNamingNoComputerOpensNeitherDialog) {
  // The rows go in by SQL, as a row written outside the dialog would. IDName is the name followed
  // by "2", like OLDSRV2, and LogType 2 makes SelectLog find each row under "System".
  for (const std::string& name : kHostileComputerNames) {
    const platform::ado::Value row[] = {platform::ado::Value(name + "2"), platform::ado::Value("CORP"),
                                        platform::ado::Value(name), platform::ado::Value(2), platform::ado::Value(false)};
    ASSERT_EQ(ConfigConnection->Execute(
                  "INSERT INTO RegisteredServers (IDName, [Domain], ComputerName, LogType, DeleteMe) VALUES (?, ?, ?, ?, ?)",
                  row),
              platform::S_OK);
  }
  // Snapshots the site's computer folders, so the final check proves that neither command created
  // or changed anything for these names.
  const auto before = ComputerPaths(site_.root());
  for (const std::string& name : kHostileComputerNames) {
    SCOPED_TRACE(name);
    const QString expected = QString::fromStdString(platform::InvalidComputerNameText(name));
    for (const char* command : {"mnuFileLogSettings", "mnuFileAuditPolicy"}) {
      // Boxes are cleared before each command, so each command must show exactly the one
      // invalid-name message and no other.
      boxes.clear();
      SelectLog(QString::fromStdString(name), "System");
      window_->MenuItem(command)->trigger();
      EXPECT_EQ(boxes, QStringList{expected}) << command;
    }
  }
  EXPECT_EQ(ComputerPaths(site_.root()), before);
}

}  // namespace
}  // namespace vardel::admin_testing
