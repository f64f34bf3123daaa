// The preferences dialog on an installed site: saving and reading back by control name,
// the entry checks, the hours grid, the modem list, the first-run form and the restart
// offers on a real service.
#include "admin/frmPreferences.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "admin/core/ServiceControl.h"
#include "admin/tests/AdminTestSupport.h"
#include "config/Settings.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "platform/tapi/Tapi.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;
using admin_testing::AdminFixture;
using admin_testing::OnNextDialog;
using admin_testing::RunUntil;

// These are the exact texts of the two restart questions, compared against the message boxes the
// fixture records in boxes. The first follows changes to the service's settings, the second a
// change of the syslog port.
constexpr char kServiceQuestion[] =
    "You may have made one or more changes that require a restart of the Vardel Service.  Would you like to "
    "restart the Vardel Service now, so these new settings take effect?";
constexpr char kRelayQuestion[] =
    "You have made a change to the port that the Vardel Syslog Bridge Service listens on.  This requires a "
    "restart of that service.  Would you like to restart the Vardel Syslog Bridge Service now, so this new "
    "setting takes effect?";

class frmPreferencesTest : public AdminFixture {
 protected:
  template <typename T>
  T* Find(QWidget& dialog, const char* name) {
    // Matches by object name anywhere under the dialog, so controls on tabs that are not shown are
    // found too.
    T* control = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QString Text(QWidget& dialog, const char* name) { return Find<QLineEdit>(dialog, name)->text(); }
  // Sets the text directly, as typed text would end up, without focus or key events.
  void Type(QWidget& dialog, const char* name, const QString& text) { Find<QLineEdit>(dialog, name)->setText(text); }
  /// As a user's click: nothing happens on a disabled button.
  void Click(QWidget& dialog, const char* name) { Find<QAbstractButton>(dialog, name)->click(); }
  void Show(QWidget& dialog) {
    dialog.show();
    // Waits until the window is on screen, so visibility checks and synthetic mouse presses reach
    // real widgets.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  bool Checked(QWidget& dialog, const char* name) { return Find<QAbstractButton>(dialog, name)->isChecked(); }
  QString Tag(QWidget& dialog, int cell) {
    // Each hours cell is a label named imgHours_N with N = day * 24 + hour, Sunday first, and its
    // "tag" property holds "Y" or "N". Monday 09:00, for example, is cell 33.
    return Find<QLabel>(dialog, QStringLiteral("imgHours_%1").arg(cell).toLatin1().constData())->property("tag").toString();
  }
  std::string Stored(std::string_view name) {
    // Reads the value as text from the settings key in HKEY_LOCAL_MACHINE, so numbers compare as
    // their decimal strings.
    return platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, name);
  }
  // Writes through Settings as a RegValue, so both numbers and text can be stored, as in
  // Store("DataModemIndex", 2).
  void Store(std::string_view name, const RegValue& value) { Settings(RegistryAccess).Write(name, value); }
  void AddNotification(const char* name) {
    platform::ado::Value value{std::string(name)};
    // Adds a named row to the configuration database's Notifications table, which the dialog
    // offers in its notification list.
    ASSERT_EQ(ConfigConnection->Execute("INSERT INTO Notifications (Name) VALUES (?)", std::span(&value, 1)),
              platform::ado::S_OK);
  }
  void AddModem(int device, const char* name, bool canCall) {
    // Each modem gets its own numbered subkey under the modem class key. Only a modem with an
    // AttachedTo value is offered by the dialog, as the modem tests below show.
    std::string key = std::string(platform::kModemClassKey) + "\\000" + std::to_string(device);
    platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, key, "FriendlyName", name);
    if (canCall) platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, key, "AttachedTo", "/dev/null");
  }
  /// Presses OK and returns whether the dialog accepted (closed).
  bool PressOK(frmPreferences& dialog) {
    Click(dialog, "cmdOK");
    // A failed entry check or a failed write leaves the dialog open and unaccepted, so false means
    // it stayed open.
    return dialog.result() == QDialog::Accepted;
  }
  void SaveShot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(VARDEL_BINARY_DIR "/screenshots");
    fs::create_directories(folder.toStdString());
    EXPECT_TRUE(widget.grab().save(folder + "/" + name)) << name.toStdString();
  }
};

TEST_F(frmPreferencesTest, PreferencesAreSavedAndReadBackByControlName) {
  AddNotification("Operators");
  AddNotification("Night shift");
  // Every question the dialog asks is answered No, so no service is restarted and the questions
  // are only recorded.
  answer = QMessageBox::No;
  {
    frmPreferences dialog;
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Vardel Preferences");
    EXPECT_EQ(Find<QTabWidget>(dialog, "tabMain")->currentIndex(), 0);
    EXPECT_FALSE(dialog.FirstRun);
    // A site with every setting stored loads without any warning box.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();

    // The slider holds the negative of the stored factor: -25000 is saved as 25000.
    Find<QSlider>(dialog, "sliCPU")->setValue(-25000);
    Click(dialog, "chkTurboScan");
    // The state is read after the click, since the starting state depends on what the site stored.
    const bool turbo = Checked(dialog, "chkTurboScan");
    Find<UpDown>(dialog, "udProcesses")->StepUp();
    // The up-down control's new value is read back from its buddy box rather than assumed.
    const QString processes = Text(dialog, "txtNumProcesses");
    Type(dialog, "txtPriorRecordLimit", "7500");
    // Each guarded click leaves its box in the wanted state, whatever the stored starting state
    // was.
    if (!Checked(dialog, "chkPingTest")) Click(dialog, "chkPingTest");
    EXPECT_TRUE(Find<QLineEdit>(dialog, "txtPingTimeout")->isEnabled());
    Type(dialog, "txtPingTimeout", "1500");
    if (!Checked(dialog, "chkPingNotify")) Click(dialog, "chkPingNotify");
    auto* notifications = Find<QComboBox>(dialog, "cmbNotifications");
    ASSERT_EQ(notifications->count(), 2);
    // The list is in name order, so index 1 is "Operators". The name, not the index, is what gets
    // stored.
    EXPECT_EQ(notifications->itemText(0), "Night shift");
    notifications->setCurrentIndex(1);

    dialog.SelectPage(1);
    // The first flood option turns flood control on and enables its boxes.
    Click(dialog, "optEnableFloodControl_0");
    EXPECT_TRUE(Find<QLineEdit>(dialog, "txtFloodLimit")->isEnabled());
    Type(dialog, "txtFloodLimit", "12");
    Type(dialog, "txtFloodWindow", "45");
    // Entered in minutes and stored in seconds: 15 becomes 900.
    Type(dialog, "txtFloodExpiration", "15");
    auto* mask = Find<QListWidget>(dialog, "lstFloodControlMask");
    // Items at even positions are ticked; the expected mask 21 is 1 + 4 + 16, which is bits 0, 2
    // and 4.
    for (int i = 0; i < mask->count(); ++i) mask->item(i)->setCheckState(i % 2 == 0 ? Qt::Checked : Qt::Unchecked);
    if (!Checked(dialog, "chkNotificationTimes")) Click(dialog, "chkNotificationTimes");
    Click(dialog, "cmdAllHours");  // every hour on or off, then Monday 09:00 flipped
    const bool allOn = Tag(dialog, 0) == "Y";
    // A right press on a cell flips it, so Monday 09:00 ends opposite to every other cell.
    QTest::mousePress(Find<QLabel>(dialog, "imgHours_33"), Qt::RightButton);

    dialog.SelectPage(2);
    Type(dialog, "txtSMTPServer", "mail.example.com");
    Type(dialog, "txtSMTPPort", "2525");
    Type(dialog, "txtSenderAddress", "vardel@example.com");
    Type(dialog, "txtModemDisconnect", "120");
    // This box ends unchecked, yet DisableMailslots is stored as 1 and reads back unchecked below:
    // the box shows the inverse of the stored flag.
    if (Checked(dialog, "chkDisableMailslots")) Click(dialog, "chkDisableMailslots");
    Type(dialog, "txtSyslogPort", "1514");
    if (!Checked(dialog, "chkUseRFC3164")) Click(dialog, "chkUseRFC3164");
    if (!Checked(dialog, "chkTransformASF")) Click(dialog, "chkTransformASF");
    if (Checked(dialog, "chkTransformUser")) Click(dialog, "chkTransformUser");
    if (!Checked(dialog, "chkTransformKO")) Click(dialog, "chkTransformKO");

    ASSERT_TRUE(PressOK(dialog)) << boxes.join("|").toStdString();
    // Both questions were asked, the relay one because the syslog port changed, and both were
    // declined.
    EXPECT_EQ(boxes, (QStringList{kServiceQuestion, kRelayQuestion}));

    EXPECT_EQ(Stored("CPURestFactor"), "25000");
    EXPECT_EQ(Stored("TurboScan"), turbo ? "1" : "0");
    EXPECT_EQ(Stored("NumProcesses"), processes.toStdString());
    EXPECT_EQ(Stored("PriorRecordLimit"), "7500");
    EXPECT_EQ(Stored("PingTest"), "1");
    EXPECT_EQ(Stored("PingTimeout"), "1500");
    EXPECT_EQ(Stored("PingNotification"), "Operators");
    EXPECT_EQ(Stored("UseFloodControl"), "1");
    EXPECT_EQ(Stored("AlarmFloodLimit"), "12");
    EXPECT_EQ(Stored("AlarmFloodWindow"), "45");
    EXPECT_EQ(Stored("FloodExpiration"), "900");
    EXPECT_EQ(Stored("FloodControlMask"), "21");
    EXPECT_EQ(Stored("UseOperationHours"), "1");
    // The 168 cells are packed 32 per value: OperationHours1 holds cells 0 to 31 and
    // OperationHours2 cells 32 to 63, so cell 33 is bit 1. All on with that bit flipped is
    // 0xFFFFFFFD = 4294967293; all off with it flipped is 2.
    EXPECT_EQ(Stored("OperationHours2"), allOn ? "4294967293" : "2");
    // OperationHours6 holds only cells 160 to 167, eight bits, so all on is 255.
    EXPECT_EQ(Stored("OperationHours6"), allOn ? "255" : "0");
    EXPECT_EQ(Stored("SMTPServer"), "mail.example.com");
    EXPECT_EQ(Stored("SMTPPort"), "2525");
    EXPECT_EQ(Stored("NotifySenderEmail"), "vardel@example.com");
    EXPECT_EQ(Stored("ModemDisconnect"), "120");
    // No modem is set up in this test, so the stored index is 0.
    EXPECT_EQ(Stored("DataModemIndex"), "0");
    EXPECT_EQ(Stored("DisableMailslots"), "1");
    EXPECT_EQ(Stored("UseRFC3164"), "1");
    EXPECT_EQ(Stored("SyslogPort"), "1514");
    EXPECT_EQ(Stored("TransformASF"), "1");
    EXPECT_EQ(Stored("TransformUser"), "0");
    EXPECT_EQ(Stored("TransformKO"), "1");
  }

  // A fresh dialog shows what was saved; OK without edits writes the same and offers nothing.
  boxes.clear();
  // Built without being shown, since the settings are loaded at construction.
  frmPreferences again;
  EXPECT_EQ(Find<QSlider>(again, "sliCPU")->value(), -25000);
  EXPECT_EQ(Text(again, "txtPriorRecordLimit"), "7500");
  EXPECT_EQ(Text(again, "txtPingTimeout"), "1500");
  EXPECT_TRUE(Checked(again, "chkPingNotify"));
  EXPECT_EQ(Find<QComboBox>(again, "cmbNotifications")->currentText(), "Operators");
  EXPECT_TRUE(Checked(again, "optEnableFloodControl_0"));
  EXPECT_EQ(Text(again, "txtFloodExpiration"), "15");
  auto* mask = Find<QListWidget>(again, "lstFloodControlMask");
  for (int i = 0; i < mask->count(); ++i)
    EXPECT_EQ(mask->item(i)->checkState(), i % 2 == 0 ? Qt::Checked : Qt::Unchecked) << i;
  EXPECT_TRUE(Checked(again, "chkNotificationTimes"));
  // Cell 33 reads back opposite to its neighbour, cell 32, whichever way cmdAllHours left the
  // grid.
  EXPECT_EQ(Tag(again, 33), Tag(again, 32) == "Y" ? "N" : "Y");
  EXPECT_EQ(Text(again, "txtSMTPServer"), "mail.example.com");
  EXPECT_EQ(Text(again, "txtSyslogPort"), "1514");
  EXPECT_FALSE(Checked(again, "chkDisableMailslots"));
  EXPECT_FALSE(Checked(again, "chkTransformUser"));
  EXPECT_TRUE(Checked(again, "chkTransformKO"));
  ASSERT_TRUE(PressOK(again));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
  // The stored 900 was shown as 15 and written back as 900, so a round trip keeps the value.
  EXPECT_EQ(Stored("FloodExpiration"), "900");
}

TEST_F(frmPreferencesTest, EntryChecksKeepTheDialogOpenOnTheirPage) {
  // Each case puts one out-of-range or non-numeric entry in one box. It also gives the tab the
  // dialog is expected to switch to and the single message it shows.
  struct Case {
    const char* control;
    const char* text;
    int page;
    const char* message;
  } cases[] = {
      {"txtPriorRecordLimit", "99", 0, "The Old Record Scanning Limit must be in the range between 100 and 9999."},
      {"txtPingTimeout", "abc", 0, "The ICMP timeout must be a numeric value."},
      {"txtFloodWindow", "10000", 1, "The flood window range must be between 5 and 9999 seconds."},
      {"txtSyslogPort", "60000", 2, "The Vardel Syslog Bridge Port must be in the range between 0 and 60000, exclusive."},
      {"txtModemDisconnect", "301", 2, "The Modem Disconnect Timeout must be in the range between 20 and 300."},
      {"txtSMTPPort", "65536", 0, "You must enter a valid number for the SMTP Port."},
  };
  // Stored so the dialog loads with these boxes filled in.
  Store("SMTPServer", "mail.example.com");
  Store("NotifySenderEmail", "vardel@example.com");
  const std::string before = Stored("CPURestFactor");
  for (const auto& c : cases) {
    boxes.clear();
    frmPreferences dialog;
    Show(dialog);
    // This change would be written if OK got past the checks; the comparison below proves it was
    // not.
    Find<QSlider>(dialog, "sliCPU")->setValue(-4);
    Type(dialog, c.control, c.text);
    EXPECT_FALSE(PressOK(dialog)) << c.control;
    EXPECT_EQ(boxes, QStringList{c.message}) << c.control;
    EXPECT_EQ(Find<QTabWidget>(dialog, "tabMain")->currentIndex(), c.page) << c.control;
    EXPECT_EQ(Stored("CPURestFactor"), before) << "nothing is written before every check passes";
  }
}

TEST_F(frmPreferencesTest, HoursGridButtonsAndCells) {
  Store("UseOperationHours", 0);
  // Values 1 to 5 are stored as -1 and value 6 as 255, so all 168 cells are on at load while the
  // grid itself starts off.
  for (int k = 1; k <= 6; ++k) Store(OperationHoursValueName(k), k == 6 ? 255 : -1);
  frmPreferences dialog;
  Show(dialog);
  dialog.SelectPage(1);
  // Off: the grid's buttons are disabled and its cells hidden.
  EXPECT_FALSE(Find<QPushButton>(dialog, "cmdAllHours")->isEnabled());
  EXPECT_FALSE(Find<QLabel>(dialog, "imgHours_0")->isVisible());
  Click(dialog, "chkNotificationTimes");
  EXPECT_TRUE(Find<QPushButton>(dialog, "cmdDay_3")->isEnabled());
  EXPECT_TRUE(Find<QLabel>(dialog, "imgHours_167")->isVisible());
  EXPECT_EQ(Find<QPushButton>(dialog, "cmdDay_0")->text(), "Sun");
  EXPECT_EQ(Find<QPushButton>(dialog, "cmdDay_6")->text(), "Sat");
  // Hour label i shows hour 3 * i on a 12-hour clock, with 0 shown as 12. So label 1 is 3, label 7
  // is 21:00 shown as 9, and label 8 is 24:00 shown as 12.
  EXPECT_EQ(Find<QLabel>(dialog, "lblHours_0")->text(), "12");
  EXPECT_EQ(Find<QLabel>(dialog, "lblHours_1")->text(), "3");
  EXPECT_EQ(Find<QLabel>(dialog, "lblHours_7")->text(), "9");
  EXPECT_EQ(Find<QLabel>(dialog, "lblHours_8")->text(), "12");

  auto count = [&](const char* tag) {
    int n = 0;
    for (int cell = 0; cell < 168; ++cell) n += Tag(dialog, cell) == tag;
    return n;
  };
  Click(dialog, "cmdAllHours");  // its state starts as "Y": the first press clears
  EXPECT_EQ(count("N"), 168);
  Click(dialog, "cmdDay_0");  // Sunday starts without a state: the first press sets the row
  for (int h = 0; h < 24; ++h) EXPECT_EQ(Tag(dialog, h), "Y") << h;
  EXPECT_EQ(count("Y"), 24);
  Click(dialog, "cmdAllHours");
  EXPECT_EQ(count("Y"), 168);
  Click(dialog, "cmdDay_1");  // Monday starts as "Y": the first press clears the row
  for (int h = 0; h < 24; ++h) EXPECT_EQ(Tag(dialog, 24 + h), "N") << h;
  Click(dialog, "cmdHour_5");  // Sunday 05:00 is "Y": 05:00 is cleared on every day
  for (int d = 0; d < 7; ++d) EXPECT_EQ(Tag(dialog, d * 24 + 5), "N") << d;
  Click(dialog, "cmdHour_5");
  for (int d = 0; d < 7; ++d) EXPECT_EQ(Tag(dialog, d * 24 + 5), "Y") << d;
  QTest::mousePress(Find<QLabel>(dialog, "imgHours_31"), Qt::LeftButton);  // Monday 07:00, cleared above
  EXPECT_EQ(Tag(dialog, 31), "Y");
  QTest::mousePress(Find<QLabel>(dialog, "imgHours_31"), Qt::MiddleButton);
  EXPECT_EQ(Tag(dialog, 31), "N");

  Store("SMTPServer", "mail.example.com");
  Type(dialog, "txtSMTPServer", "mail.example.com");
  Type(dialog, "txtSenderAddress", "vardel@example.com");
  answer = QMessageBox::No;
  ASSERT_TRUE(PressOK(dialog)) << boxes.join("|").toStdString();
  // Monday 05:00 came back with the hour button; the rest of Monday stays off.
  EXPECT_EQ(Stored("OperationHours1"), std::to_string(0x00FFFFFFu | (1u << 29)));
  // Cells 32 to 47, the rest of Monday, are off, and cells 48 to 63 of Tuesday are on, filling
  // bits 16 to 31.
  EXPECT_EQ(Stored("OperationHours2"), std::to_string(0xFFFF0000u));
  // Cells 160 to 167, Saturday 16:00 to 23:00, were last set on by cmdAllHours and never flipped
  // since.
  EXPECT_EQ(Stored("OperationHours6"), "255");
}

TEST_F(frmPreferencesTest, ModemListComesFromTapi) {
  // Of three modems only the two with AttachedTo are listed; the voice line is left out.
  AddModem(0, "Voice Line", false);
  AddModem(1, "Standard 56000 bps Modem", true);
  AddModem(2, "Pager Modem", true);
  // The stored index counts from 1 over the listed modems, so 2 selects list position 1, the pager
  // modem.
  Store("DataModemIndex", 2);
  {
    frmPreferences dialog;
    auto* modems = Find<QComboBox>(dialog, "cboDataModem");
    ASSERT_EQ(modems->count(), 2);
    EXPECT_EQ(modems->itemText(0), "Standard 56000 bps Modem");
    EXPECT_EQ(modems->currentIndex(), 1);
    EXPECT_TRUE(Find<QGroupBox>(dialog, "fraModem")->isEnabled());
  }
  Store("DataModemIndex", 3);
  Store("SMTPServer", "mail.example.com");
  Store("NotifySenderEmail", "vardel@example.com");
  frmPreferences dialog;
  // Index 3 is beyond the two listed modems, so the first is selected and saved back as 1.
  EXPECT_EQ(Find<QComboBox>(dialog, "cboDataModem")->currentIndex(), 0);
  ASSERT_TRUE(PressOK(dialog));
  EXPECT_EQ(Stored("DataModemIndex"), "1");
}

TEST_F(frmPreferencesTest, WithoutModemsTheListIsDisabledAndNoneIsStored) {
  Store("DataModemIndex", 2);
  Store("SMTPServer", "mail.example.com");
  Store("NotifySenderEmail", "vardel@example.com");
  frmPreferences dialog;
  // With no modem listed, the frame and the list are disabled and OK stores 0.
  EXPECT_FALSE(Find<QGroupBox>(dialog, "fraModem")->isEnabled());
  EXPECT_FALSE(Find<QComboBox>(dialog, "cboDataModem")->isEnabled());
  ASSERT_TRUE(PressOK(dialog));
  EXPECT_EQ(Stored("DataModemIndex"), "0");
}

TEST_F(frmPreferencesTest, FirstRunShowsCommunicationInfoAndOffersNoRestart) {
  frmPreferences dialog;
  dialog.SelectPage(2);
  // Set after construction and before exec. The handler below runs when exec shows the dialog
  // itself.
  dialog.FirstRun = true;
  OnNextDialog([&](QWidget* shown) {
    EXPECT_EQ(shown, &dialog);
    EXPECT_EQ(Find<QTabWidget>(dialog, "tabMain")->currentIndex(), 2);
    // In first-run mode the third tab is titled Communication Info.
    EXPECT_EQ(Find<QTabWidget>(dialog, "tabMain")->tabText(2), "Communication Info");
    Type(dialog, "txtSMTPServer", "10.0.0.25");
    Type(dialog, "txtSenderAddress", "alerts@example.com");
    Type(dialog, "txtSyslogPort", "5514");
    Click(dialog, "chkTransformKO");
    Click(dialog, "cmdOK");
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  // In first-run mode OK asks no restart question, even though the syslog port and a transform
  // changed.
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
  EXPECT_EQ(Stored("SMTPServer"), "10.0.0.25");
  EXPECT_EQ(Stored("NotifySenderEmail"), "alerts@example.com");
  EXPECT_EQ(Stored("SyslogPort"), "5514");
}

TEST_F(frmPreferencesTest, AWriteFailureIsReportedAndTheDialogStaysOpen) {
  Store("SMTPServer", "mail.example.com");
  Store("NotifySenderEmail", "vardel@example.com");
  frmPreferences dialog;
  // The settings key disappears while the dialog is open.
  ASSERT_EQ(RegistryAccess.DeleteKey(kStatisticsKey, platform::HKEY_LOCAL_MACHINE), 1);
  ASSERT_EQ(RegistryAccess.DeleteKey(kSettingsKey, platform::HKEY_LOCAL_MACHINE), 1);
  Type(dialog, "txtSyslogPort", "2514");
  EXPECT_FALSE(PressOK(dialog));
  ASSERT_EQ(boxes.size(), 1);
  // The message lists each setting that was not written, in write order, starting with
  // CPURestFactor.
  EXPECT_TRUE(boxes[0].startsWith("These settings could not be saved: CPURestFactor, TurboScan,")) << boxes[0].toStdString();
  EXPECT_FALSE(boxes.join("|").contains("restart")) << "nothing is offered for settings that were not written";
  // The dialog keeps its edits, so OK can be pressed again.
  EXPECT_EQ(Text(dialog, "txtSyslogPort"), "2514");

  // Once the key is back, OK saves and the edit is still there to be saved.
  ASSERT_EQ(RegistryAccess.CreateNewKey(kSettingsKey, platform::HKEY_LOCAL_MACHINE), 1);
  boxes.clear();
  answer = QMessageBox::No;
  EXPECT_TRUE(PressOK(dialog));
  // Only the relay question follows the retried save.
  EXPECT_EQ(boxes, QStringList{kRelayQuestion});
  EXPECT_EQ(Stored("SyslogPort"), "2514");
}

TEST_F(frmPreferencesTest, RestartOffersActOnTheRealServices) {
  // The test service writes this file when it starts, so the file appearing shows a start.
  const fs::path marker = site_.root() / "service-started";
  platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CREATE_SERVICE);
  ASSERT_NE(manager, 0u);
  platform::SC_HANDLE service = platform::CreateService(
      manager, std::string(kVardelServiceName), "Vardel Service", platform::SERVICE_ALL_ACCESS,
      platform::SERVICE_WIN32_OWN_PROCESS, platform::SERVICE_DEMAND_START, platform::SERVICE_ERROR_NORMAL,
      "\"" + admin_testing::kBin + "/vardel-test-service\" \"" + marker.string() + "\" \"Vardel Service\"");
  ASSERT_NE(service, 0u);
  ASSERT_EQ(ScmStartService(), 1);
  ASSERT_TRUE(RunUntil([&] { return fs::exists(marker); }));
  // The Scm helpers return 1 on success, and ScmServiceState gives 1 while running and 0 once
  // stopped, as the checks below rely on.
  ASSERT_EQ(ScmServiceState(), 1);
  // Removed so that its reappearance after OK proves the restart.
  fs::remove(marker);

  Store("SMTPServer", "mail.example.com");
  Store("NotifySenderEmail", "vardel@example.com");
  frmPreferences dialog;
  Show(dialog);
  // Records each StatusPanelPicture emission together with its two arguments.
  QSignalSpy pictures(&dialog, &frmPreferences::StatusPanelPicture);
  // A change to a service setting triggers the service question; both questions are answered Yes
  // below.
  Click(dialog, "chkCacheHandles");
  Type(dialog, "txtSyslogPort", "1515");  // the relay is not installed here
  answer = QMessageBox::Yes;
  ASSERT_TRUE(PressOK(dialog));
  EXPECT_EQ(boxes, (QStringList{kServiceQuestion, "The Vardel Service has been restarted successfully.", kRelayQuestion,
                                "The Vardel Syslog Bridge Service could not be restarted.  Check the local Application "
                                "Event Log and System Event Log for further details."}));
  ASSERT_EQ(pictures.size(), 2);
  EXPECT_EQ(pictures[0], (QList<QVariant>{2, 0}));
  // The relay's entry differs from the next test's successful restart only in its second value: 1
  // here, where the restart failed.
  EXPECT_EQ(pictures[1], (QList<QVariant>{3, 1}));
  // The service was stopped and started again: it wrote its marker anew and runs.
  EXPECT_TRUE(RunUntil([&] { return fs::exists(marker); }));
  EXPECT_EQ(ScmServiceState(), 1);

  EXPECT_EQ(ScmStopService(), 1);
  // Once stopped, the service is deleted and both handles are closed.
  EXPECT_TRUE(RunUntil([] { return ScmServiceState() == 0; }));
  EXPECT_TRUE(platform::DeleteService(service));
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
}

// Both services take as long to stop as the monitoring service does: the restart waits
// for the stopped state before it asks for the start, which a stopping service refuses.
TEST_F(frmPreferencesTest, ARestartWaitsForServicesThatTakeSecondsToStop) {
  using admin_testing::InstallTestService;
  const fs::path serviceMarker = site_.root() / "service-started";
  const fs::path relayMarker = site_.root() / "relay-started";
  // Each test service delays its stop by kRealStopMs.
  ASSERT_TRUE(InstallTestService(std::string(kVardelServiceName), serviceMarker, admin_testing::kRealStopMs));
  ASSERT_TRUE(InstallTestService(std::string(kRelayServiceName), relayMarker, admin_testing::kRealStopMs));
  // Whatever fails below, no service outlives the test.
  struct StopBoth {
    // Runs on every exit from the test, including a failed ASSERT, so neither service keeps
    // running.
    ~StopBoth() {
      admin_testing::StopService(std::string(kVardelServiceName));
      admin_testing::StopService(std::string(kRelayServiceName));
    }
  } stopBoth;
  ASSERT_EQ(ScmStartService(), 1);
  ASSERT_EQ(ScmStartBridge(), 1);
  ASSERT_TRUE(RunUntil([&] { return fs::exists(serviceMarker) && fs::exists(relayMarker); }));
  // Both markers are removed so that only new starts recreate them.
  fs::remove(serviceMarker);
  fs::remove(relayMarker);

  Store("SMTPServer", "mail.example.com");
  Store("NotifySenderEmail", "vardel@example.com");
  frmPreferences dialog;
  Show(dialog);
  QSignalSpy pictures(&dialog, &frmPreferences::StatusPanelPicture);
  Click(dialog, "chkTurboScan");
  Type(dialog, "txtSyslogPort", "1516");
  answer = QMessageBox::Yes;
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(PressOK(dialog));
  // The two restarts run one after the other, each waiting out one stop delay, so OK takes at
  // least twice kRealStopMs.
  EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(2 * admin_testing::kRealStopMs))
      << "each restart waited for its service to stop";
  EXPECT_EQ(boxes, (QStringList{kServiceQuestion, "The Vardel Service has been restarted successfully.", kRelayQuestion,
                                "The Vardel Syslog Bridge Service has been restarted successfully."}));
  ASSERT_EQ(pictures.size(), 2);
  EXPECT_EQ(pictures[0], (QList<QVariant>{2, 0}));
  EXPECT_EQ(pictures[1], (QList<QVariant>{3, 0}));
  // Both were started anew and run.
  EXPECT_TRUE(RunUntil([&] { return fs::exists(serviceMarker) && fs::exists(relayMarker); }));
  EXPECT_EQ(ScmServiceState(), 1);
  EXPECT_EQ(ScmBridgeState(), 1);
}

TEST_F(frmPreferencesTest, DeclinedRestartLeavesTheServiceAlone) {
  const fs::path marker = site_.root() / "service-started";
  platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CREATE_SERVICE);
  // The service is registered but never started.
  platform::SC_HANDLE service = platform::CreateService(
      manager, std::string(kVardelServiceName), "Vardel Service", platform::SERVICE_ALL_ACCESS,
      platform::SERVICE_WIN32_OWN_PROCESS, platform::SERVICE_DEMAND_START, platform::SERVICE_ERROR_NORMAL,
      "\"" + admin_testing::kBin + "/vardel-test-service\" \"" + marker.string() + "\" \"Vardel Service\"");
  ASSERT_NE(service, 0u);
  Store("SMTPServer", "mail.example.com");
  Store("NotifySenderEmail", "vardel@example.com");
  frmPreferences dialog;
  Find<QSlider>(dialog, "sliCPU")->setValue(-4);
  answer = QMessageBox::No;
  ASSERT_TRUE(PressOK(dialog));
  EXPECT_EQ(boxes, QStringList{kServiceQuestion});
  EXPECT_EQ(ScmServiceState(), 0) << "a stopped service stays stopped when the offer is declined";
  EXPECT_FALSE(fs::exists(marker));
  // The settings are saved even though the restart was declined: -4 on the slider is stored as 4.
  EXPECT_EQ(Stored("CPURestFactor"), "4");
  EXPECT_TRUE(platform::DeleteService(service));
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
}

TEST_F(frmPreferencesTest, CancelSavesNothing) {
  const std::string before = Stored("SyslogPort");
  frmPreferences dialog;
  Show(dialog);
  Type(dialog, "txtSyslogPort", "4514");
  Click(dialog, "chkTurboScan");
  Click(dialog, "cmdCancel");
  // The dialog closes rejected without any box, and the stored port is unchanged.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_EQ(Stored("SyslogPort"), before);
}

TEST_F(frmPreferencesTest, AnUnreadableSettingIsNamedAndItsBoxKeepsItsDefault) {
  // One value is removed and another made non-numeric before the dialog loads.
  ASSERT_EQ(RegistryAccess.DeleteKeyValue(kSettingsKey, "PriorRecordLimit"), 1);
  platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "ModemDisconnect", "soon");
  frmPreferences dialog;
  // The warning is shown during construction and names both settings in load order.
  EXPECT_EQ(boxes, QStringList{"These settings are missing or are not numbers, so their boxes show default values; "
                               "OK writes what the boxes show: PriorRecordLimit, ModemDisconnect."});
  // The defaults shown are the lower ends of the ranges the entry checks enforce: 100 and 20.
  EXPECT_EQ(Text(dialog, "txtPriorRecordLimit"), "100");
  EXPECT_EQ(Text(dialog, "txtModemDisconnect"), "20");
}

TEST_F(frmPreferencesTest, ScreenshotsOfEveryPage) {
  AddModem(0, "Standard 56000 bps Modem", true);
  Store("UseOperationHours", 1);
  // Values are set so the hours grid, flood fields and ping fields are shown in use.
  Store("OperationHours1", 0x00FFFF00);
  Store("UseFloodControl", 1);
  Store("PingTest", 1);
  frmPreferences dialog;
  Show(dialog);
  auto* tabs = Find<QTabWidget>(dialog, "tabMain");
  for (int page = 0; page < tabs->count(); ++page) {
    tabs->setCurrentIndex(page);
    // Lets the newly selected tab lay out and paint before it is grabbed.
    QApplication::processEvents();
    SaveShot(dialog, QStringLiteral("frmPreferences-%1.png").arg(page));
  }
}

}  // namespace
}  // namespace vardel
