// The program's start: one instance per computer, the one-time database update, the main
// window filled and shown, and a picture of it for the build folder.
#include "admin/modStartup.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <QPointer>

#include "admin/core/ConfigUpdate.h"
#include "admin/core/ServiceControl.h"
#include "admin/core/SyslogDevices.h"
#include "admin/tests/AdminTestSupport.h"
#include "config/Settings.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "tests/support/ServiceState.h"

namespace vardel {
namespace {

using namespace admin_testing;
using platform::ado::Value;

// Reads the whole file as raw bytes, so line endings are kept exactly. A file that cannot be
// opened gives an empty string.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test begins on a computer whose first run is marked done, with both device files pointed
// into the site's root. Those are the files the tests compare before and after a start.
class StartupTest : public AdminFixture {
 protected:
  StartupTest() {
    using namespace platform;
    // A configured computer: the first-run chain is done.
    EXPECT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "Created", "1"), 0);
    // DataFile is syslog.dat and DataFileEx is syslogex.dat. Both lie under the site root so each
    // test gets fresh copies.
    EXPECT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFile", (site_.root() / "syslog.dat").string()), 0);
    EXPECT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFileEx", (site_.root() / "syslogex.dat").string()),
              0);
  }
  // Clears the main window a start may have registered, whichever way the test ended.
  ~StartupTest() override { SetMainWindow(nullptr); }

  // Executes sql with the given values bound in order, and fails with the statement as the
  // message. The ASSERT leaves only this helper, so the calling test goes on after a failed
  // statement.
  void Run(const std::string& sql, std::initializer_list<Value> values = {}) {
    ASSERT_EQ(ConfigConnection->Execute(sql, std::span(values.begin(), values.size())), platform::S_OK) << sql;
  }

  // Zero for both durations of StartOptions, shared by the tests that start the program.
  static constexpr StartOptions kQuick{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
};

// The update file holds one good statement and one that names no table. The expectation is that
// the good one is rolled back as well, the message quotes the failing line, and the file stays in
// place.
TEST_F(StartupTest, TheStartFillsTheWindowWritesTheDeviceFilesAndShowsAFailedUpdate) {
  Run("INSERT INTO SyslogDevices (DeviceName, DeviceIP) VALUES (?, ?)", {Value("core switch"), Value("10.1.1.2")});
  Run("INSERT INTO RegisteredServers VALUES ('FILESRV3', 'CORP', 'FILESRV', 3, 0, 0, 0, 0)");
  Run("DELETE FROM OSTypes WHERE [Index] = 3");
  const std::filesystem::path update = programFolder_ / std::string(kConfigUpdateFile);
  std::ofstream(update) << "INSERT INTO OSTypes ([Index], OSName) VALUES (3, 'Windows Vista and later')\n"
                           "INSERT INTO NoSuchTable VALUES (1)\n";
  // Drops the fixture's open database handles so that Main opens the database itself and reads the
  // update file on the way, as a real start would.
  SharedRecordset.reset();
  ConfigConnection.reset();

  std::unique_ptr<frmVDMain> window = Main(kQuick);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("The configuration database could not be updated from configupdate01.dat.  "
                                  "Nothing of the update was applied"));
  EXPECT_TRUE(boxes[0].contains("INSERT INTO NoSuchTable VALUES (1)"));
  EXPECT_TRUE(std::filesystem::exists(update)) << "kept for the next start";

  EXPECT_EQ(window->lvwSyslogs()->topLevelItemCount(), 1);
  // One device row in the database gives a syslog.dat of 8 bytes.
  EXPECT_EQ(std::filesystem::file_size(site_.root() / "syslog.dat"), 8u);
  EXPECT_EQ(window->tabMain()->currentIndex(), 0);
  EXPECT_EQ(window->Panel(2)->Text(), "Vardel Service");
  EXPECT_EQ(window->Panel(2)->Picture(), 1);
  EXPECT_EQ(window->Panel(3)->Picture(), 1);
  // No domain is chosen after this start, so the count is 0.
  EXPECT_EQ(window->Panel(1)->Text(), "0 log(s) watched by Vardel") << "no domain chosen holds logs";
  EXPECT_TRUE(window->tmrUpgradeCheck().isActive());
  window->close();
}

/// Answers each modal dialog of the start as it opens, in order, and records its name.
class DialogScript : public QObject {
 public:
  using Act = std::function<void(QWidget*)>;
  // Polls every 20 ms for the active modal widget, because the start's dialogs block in their own
  // event loops. The timer keeps firing while a dialog stays open, so last_ keeps a dialog from
  // being handled twice. last_ is a QPointer, which turns null once its dialog is destroyed. A
  // later dialog built at the same address therefore still counts as new.
  explicit DialogScript(std::map<QString, Act> acts) : acts_(std::move(acts)) {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog || dialog == last_) return;
      last_ = dialog;
      // Every modal dialog is recorded, including those with no act, so the test sees the full
      // order.
      seen << dialog->objectName();
      auto act = acts_.find(dialog->objectName());
      if (act != acts_.end()) act->second(dialog);
    });
    timer_.start();
  }
  QStringList seen;

 private:
  std::map<QString, Act> acts_;
  QTimer timer_;
  QPointer<QWidget> last_;
};

// Clicks the push button with the given object name inside dialog.
void Press(QWidget* dialog, const char* button) { dialog->findChild<QPushButton*>(button)->click(); }

// Emptying Created and LastUpgradeCheck makes this start a first run. The script answers the five
// dialogs of the chain in turn. The test then checks their order, the event source registration,
// the reminder's start, and the help page left open after the service account is cancelled.
TEST_F(StartupTest, AFirstRunRegistersTheEventSourceAndRunsTheChainInOrder) {
  using namespace platform;
  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "Created", ""), 0);
  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "LastUpgradeCheck", ""), 0);
  SharedRecordset.reset();
  ConfigConnection.reset();
  QString preferencesPage;
  DialogScript script({
      {"frmBegin", [](QWidget* d) { Press(d, "cmdStart"); }},
      {"frmDomainChooser", [](QWidget* d) { Press(d, "cmdOK"); }},
      {"frmPreferences",
       [&](QWidget* d) {
         // With no name given, findChild takes the first tab widget found under the dialog.
         auto* tabs = d->findChild<QTabWidget*>();
         preferencesPage = tabs->tabText(tabs->currentIndex());
         Press(d, "cmdCancel");
       }},
      // Giving up on the account at a first run offers the help on setting it by hand.
      {"frmServiceAccount", [](QWidget* d) { Press(d, "cmdCancel"); }},
      {"frmComputerEnum", [](QWidget* d) { Press(d, "cmdCancel"); }},
  });
  std::unique_ptr<frmVDMain> window = Main(kQuick);
  ASSERT_TRUE(window);
  EXPECT_EQ(script.seen, (QStringList{"frmBegin", "frmDomainChooser", "frmPreferences", "frmServiceAccount",
                                      "frmComputerEnum"}));
  EXPECT_EQ(preferencesPage, "Communication Info");
  const std::string source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vardel Service";
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, source, "EventMessageFile"), (programFolder_ / "vardelkeeper.exe").string());
  EXPECT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, source, "TypesSupported"), 7u);
  EXPECT_FALSE(Settings(RegistryAccess).Text("LastUpgradeCheck").empty()) << "the reminder counts from the first run";
  // Created must not read "1", so the next start runs the chain again.
  EXPECT_NE(Settings(RegistryAccess).Text("Created"), "1") << "no account was given, so the chain comes back";
  auto* help = window->findChild<QWidget*>("frmHelpViewer");
  ASSERT_NE(help, nullptr) << "the page on setting the account by hand stays open";
  EXPECT_TRUE(help->findChild<QTextBrowser*>("txtPage")->source().toLocalFile().endsWith("/280.html"));
  window->close();
}

// A database that cannot be opened or read gives no list of devices, and an empty list
// must not reach the relay: the device files stay as they were.
struct UnreadableDatabase {
  // Used as the test name's suffix and in gtest's printout.
  const char* name;
  // Spoils the database at the given path before the start.
  std::function<void(const std::filesystem::path& database)> spoil;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const UnreadableDatabase& c, std::ostream* os) { *os << c.name; }

class UnreadableDatabaseTest : public StartupTest, public testing::WithParamInterface<UnreadableDatabase> {};

TEST_P(UnreadableDatabaseTest, TheStartLeavesTheDeviceFilesAsTheyWere) {
  // Writes both device files for two devices and keeps their bytes. After the spoiled start, each
  // file must match byte for byte.
  ASSERT_TRUE(WriteSyslogDeviceFiles(RegistryAccess, {{"core switch", "10.1.1.2"}, {"edge", "10.1.1.3"}}));
  const std::string addresses = ReadText(site_.root() / "syslog.dat"), names = ReadText(site_.root() / "syslogex.dat");
  // ConfigMDBPath from the settings is the database file handed to spoil.
  GetParam().spoil(Settings(RegistryAccess).Text("ConfigMDBPath"));
  SharedRecordset.reset();
  ConfigConnection.reset();

  std::unique_ptr<frmVDMain> window = Main(kQuick);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->lvwSyslogs()->topLevelItemCount(), 0);
  EXPECT_EQ(ReadText(site_.root() / "syslog.dat"), addresses);
  EXPECT_EQ(ReadText(site_.root() / "syslogex.dat"), names);
  window->close();
}

// spoil runs before the handles are reset on the following lines. That order is what lets the
// third case drop the table through the still-open ConfigConnection.
const UnreadableDatabase kUnreadableDatabases[] = {
    {"TheDatabaseFileIsMissing", [](const std::filesystem::path& database) {
       std::filesystem::remove(database);
     }},
    {"TheFileIsNoDatabase", [](const std::filesystem::path& database) {
       // Overwrites the database with 8192 'x' bytes: a file that exists but holds no database.
       std::ofstream(database, std::ios::trunc) << std::string(8192, 'x');
     }},
    {"TheDeviceTableIsGone", [](const std::filesystem::path&) {
       ASSERT_EQ(ConfigConnection->Execute("DROP TABLE SyslogDevices"), platform::S_OK);
     }},
};

// gtest requires the name generator to return a plain identifier, which each case's CamelCase name
// is.
INSTANTIATE_TEST_SUITE_P(Databases, UnreadableDatabaseTest, testing::ValuesIn(kUnreadableDatabases),
                         [](const testing::TestParamInfo<UnreadableDatabase>& info) { return info.param.name; });

// A site just made by vardel-install goes through the first-run chain, which starts the
// relay: the relay finds the device files the installation made and keeps running.
class FreshSiteTest : public AdminFixture {
 protected:
  // Stops the relay the first-run chain started, so it does not outlive the test.
  ~FreshSiteTest() override {
    StopService(std::string(kRelayServiceName));
    SetMainWindow(nullptr);
  }
};

TEST_F(FreshSiteTest, TheFirstRunLeavesTheRelayRunning) {
  using namespace platform;
  // Takes a free UDP port (SOCK_DGRAM) for the relay to bind, so that it cannot clash with a port
  // already in use.
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, kSettingsKey, "SyslogPort", testing_support::FreePort(SOCK_DGRAM)), 0);
  // The installation must leave Created other than "1", or Main would skip the first-run chain.
  ASSERT_EQ(RunAndWait({kBin + "/VardelRelay", "-install"}), 0);
  ASSERT_NE(Settings(RegistryAccess).Text("Created"), "1");
  SharedRecordset.reset();
  ConfigConnection.reset();
  DialogScript script({
      {"frmBegin", [](QWidget* d) { Press(d, "cmdStart"); }},
      {"frmDomainChooser", [](QWidget* d) { Press(d, "cmdOK"); }},
      {"frmPreferences", [](QWidget* d) { Press(d, "cmdCancel"); }},
      {"frmServiceAccount", [](QWidget* d) { Press(d, "cmdCancel"); }},
      {"frmComputerEnum", [](QWidget* d) { Press(d, "cmdCancel"); }},
  });
  // Written out in full because this fixture does not derive from StartupTest and has no kQuick.
  std::unique_ptr<frmVDMain> window = Main(StartOptions{std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  ASSERT_TRUE(window);
  EXPECT_TRUE(script.seen.contains("frmComputerEnum")) << "the chain ran to its end";
  // The relay reports running only once it has loaded its device table and bound its
  // socket; one that could not load the table stops instead.
  EXPECT_TRUE(RunUntil([] { return testing_support::ServiceReportsRunning(kRelayServiceName); })) << "the relay runs";
  // A reload makes the relay read the device files again. It must still be running afterwards.
  EXPECT_TRUE(NotifyVardelRelay(kRelayReloadCommand));
  EXPECT_TRUE(testing_support::ServiceReportsRunning(kRelayServiceName)) << "the relay still runs after the reload";
  window->close();
}

// The only statement succeeds, so no message is shown, the file is deleted and the row is back.
TEST_F(StartupTest, AGoodUpdateIsAppliedAndItsFileDeleted) {
  Run("DELETE FROM OSTypes WHERE [Index] = 3");
  const std::filesystem::path update = programFolder_ / std::string(kConfigUpdateFile);
  std::ofstream(update) << "INSERT INTO OSTypes ([Index], OSName) VALUES (3, 'Windows Vista and later')\n";
  SharedRecordset.reset();
  ConfigConnection.reset();

  std::unique_ptr<frmVDMain> window = Main(kQuick);
  ASSERT_TRUE(window);
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_FALSE(std::filesystem::exists(update));
  platform::ado::Recordset rows;
  ASSERT_EQ(rows.Open("SELECT * FROM OSTypes WHERE [Index] = 3", *ConfigConnection, platform::ado::adOpenForwardOnly,
                      platform::ado::adLockReadOnly),
            platform::S_OK);
  EXPECT_EQ(rows.RecordCount(), 1);
}

// Runs the real program twice as separate processes. The first has finished its start once
// syslog.dat exists, which is when the second is launched. The second must end with code 0 within
// 20 s. A zero-length wait on the first must still time out, showing it was left running.
TEST_F(StartupTest, ASecondStartWhileOneRunsEndsWithoutAWindow) {
  platform::ProcessOptions options;
  platform::ProcessHandle first = platform::CreateProcess({kBin + "/VardelAdmin", "-platform", "offscreen"}, options);
  ASSERT_TRUE(first);
  // The running program writes the device files at the end of its start.
  ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(site_.root() / "syslog.dat"); }));

  platform::ProcessHandle second = platform::CreateProcess({kBin + "/VardelAdmin", "-platform", "offscreen"});
  ASSERT_TRUE(second);
  EXPECT_EQ(platform::WaitForProcess(second, 20000), platform::WAIT_OBJECT_0);
  // Starts at 1 so that a failed GetExitCodeProcess cannot pass as exit code 0.
  platform::DWORD code = 1;
  platform::GetExitCodeProcess(second, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(platform::WaitForProcess(first, 0), platform::WAIT_TIMEOUT) << "the first one still runs";
  platform::TerminateProcess(first, 1);
  platform::WaitForProcess(first, 20000);
}

// Five logs on four computers. The IDName joins computer and type, so OLDSRV appears twice as
// OLDSRV2 and OLDSRV3. Each log gets an alarm group, a notification and statistics values.
TEST_F(StartupTest, APictureOfTheMainWindowOverADemoSite) {
  Run("INSERT INTO SyslogDevices (DeviceName, DeviceIP) VALUES ('core switch', '10.1.1.2')");
  for (const auto& [computer, type] : std::vector<std::pair<std::string, int>>{
           {"OLDSRV", 2}, {"OLDSRV", 3}, {"NEWSRV", 1}, {"FILESRV", 3}, {"DC01", 5}}) {
    const std::string idName = computer + std::to_string(type);
    Run("INSERT INTO RegisteredServers VALUES (?, 'CORP', ?, ?, 0, 0, 0, 0)",
        {Value(idName), Value(computer), Value(type)});
    Run("INSERT INTO AlarmGroupsForLogs (IDName, [Domain], AlarmGroupID) VALUES (?, 'CORP', 1)", {Value(idName)});
    Run("INSERT INTO NotificationsForLogs (IDName, [Domain], NotificationName) VALUES (?, 'CORP', 'Mail')",
        {Value(idName)});
    // The fifth underscore field is 10 + type, for example 13 for type 3, so each log shows a
    // different last check.
    ASSERT_EQ(platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, kStatisticsKey, idName + "_LastCheck",
                                   "12_12_2026_14_" + std::to_string(10 + type) + "_7"),
              0);
    // The scan time is the log type itself, 1 to 5, so every row differs.
    ASSERT_EQ(platform::RegSetDword("", platform::HKEY_LOCAL_MACHINE, kStatisticsKey, idName + "_ScanTime",
                                    static_cast<std::uint32_t>(type)),
              0);
  }
  ASSERT_EQ(platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "DefaultDomain", "CORP"), 0);
  SharedRecordset.reset();
  ConfigConnection.reset();
  std::unique_ptr<frmVDMain> window = Main(kQuick);
  ASSERT_TRUE(window);
  // Adds CORP to the domain box if the start did not list it, then selects it. Calling the click
  // handler fills the computer list, since setCurrentText alone does not call it.
  if (window->lstDomain()->findText("CORP") < 0) window->lstDomain()->addItem("CORP");
  window->lstDomain()->setCurrentText("CORP");
  window->lstDomain_Click();
  // Selects the second row so that the picture shows a selection.
  window->lvwComputers()->topLevelItem(1)->setSelected(true);
  QApplication::processEvents();
  ASSERT_EQ(window->lvwComputers()->topLevelItemCount(), 5);
  const QString folder = QString::fromLatin1(VARDEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(folder);
  // grab renders the widget itself and does not read the screen, so the picture is the same under
  // the offscreen platform.
  EXPECT_TRUE(window->grab().save(folder + "/frmVDMain.png"));
  window->close();
}

}  // namespace
}  // namespace vardel
