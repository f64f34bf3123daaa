// Syslog devices: the dialog's checks, the bound statements on the shipped database, the
// two device files byte for byte, and a real relay reloading after the command.
#include "admin/core/SyslogDevices.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "admin/core/ServiceControl.h"
#include "config/ConfigDatabaseFile.h"
#include "config/Settings.h"
#include "platform/eventlog/EventLog.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "tests/support/ApplicationLog.h"
#include "tests/support/Datagrams.h"
#include "tests/support/FreePort.h"
#include "tests/support/ServiceState.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using platform::ado::Connection;
using platform::ado::S_OK;


// The whole file is read as raw bytes; a missing file gives an empty string because the stream
// fails.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The condition is polled every 20 ms until the deadline, then checked once more, so a condition
// that becomes true right at the deadline still counts.
template <class Condition>
bool WaitUntil(Condition condition, int milliseconds = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// --- Rows and files --------------------------------------------------------------------

class SyslogDeviceRowsTest : public ::testing::Test {
 protected:
  // Each test gets a fresh database on its own temporary site. The connection uses a client-side
  // cursor.
  void SetUp() override {
    const fs::path database = site_.root() / "config.mdb";
    ASSERT_TRUE(CreateConfigDatabase(database));
    ASSERT_EQ(db_.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + database.string() + ";"), S_OK);
    db_.cursorLocation = platform::ado::adUseClient;
  }

  // The names are returned in the order ReadSyslogDevices gives them, and the read must report
  // success.
  std::vector<std::string> Names(bool descending) {
    bool ok = false;
    std::vector<std::string> names;
    for (const SyslogDevice& device : ReadSyslogDevices(db_, descending, &ok)) names.push_back(device.name);
    EXPECT_TRUE(ok);
    return names;
  }

  testing_support::TempSite site_;
  Connection db_;
};

// Quotes and text that reads like SQL are stored and matched as plain names. "core" sorts before
// "O'Brien's", so the name ordering ignores case.
TEST_F(SyslogDeviceRowsTest, NamesWithQuotesAreAddedEditedAndDeletedAsData) {
  ASSERT_TRUE(AddSyslogDevice(db_, "O'Brien's switch", "10.0.0.2"));
  ASSERT_TRUE(AddSyslogDevice(db_, "core \"router\"", "010.0.0.1"));
  ASSERT_TRUE(AddSyslogDevice(db_, "x'); DELETE FROM SyslogDevices; --", "10.0.0.3"));
  EXPECT_EQ(Names(false), (std::vector<std::string>{"core \"router\"", "O'Brien's switch",
                                                    "x'); DELETE FROM SyslogDevices; --"}));
  EXPECT_EQ(Names(true), (std::vector<std::string>{"x'); DELETE FROM SyslogDevices; --", "O'Brien's switch",
                                                   "core \"router\""}));
  // The leading zero shows that the address is stored as typed, not normalised.
  EXPECT_EQ(ReadSyslogDevices(db_, false)[0].address, "010.0.0.1") << "stored as typed";

  // The row is found by its old name, then renamed and given a new address. It stays second
  // because its new name still sorts between the other two.
  ASSERT_TRUE(UpdateSyslogDevice(db_, "O'Brien's switch", "O'Brien's core switch", "10.0.0.9"));
  auto devices = ReadSyslogDevices(db_, false);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[1].name, "O'Brien's core switch");
  EXPECT_EQ(devices[1].address, "10.0.0.9");

  ASSERT_TRUE(DeleteSyslogDevice(db_, "O'Brien's core switch"));
  ASSERT_TRUE(DeleteSyslogDevice(db_, "x'); DELETE FROM SyslogDevices; --"));
  EXPECT_EQ(Names(false), (std::vector<std::string>{"core \"router\""}));
}

// Each refused call must leave both existing rows unchanged, as the reads below confirm.
TEST_F(SyslogDeviceRowsTest, DuplicateNamesAreRefusedAndLoseNothing) {
  ASSERT_TRUE(AddSyslogDevice(db_, "edge", "10.0.0.1"));
  ASSERT_TRUE(AddSyslogDevice(db_, "core", "10.0.0.2"));
  EXPECT_FALSE(AddSyslogDevice(db_, "edge", "10.0.0.5"));
  EXPECT_FALSE(AddSyslogDevice(db_, "EDGE", "10.0.0.5")) << "names ignore case as the key does";
  // Renaming a row onto another row's name is refused.
  EXPECT_FALSE(UpdateSyslogDevice(db_, "core", "edge", "10.0.0.2"));
  EXPECT_FALSE(UpdateSyslogDevice(db_, "gone", "gone", "10.0.0.7")) << "an edit of a vanished row is not saved";
  auto devices = ReadSyslogDevices(db_, false);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, "core");
  EXPECT_EQ(devices[0].address, "10.0.0.2");
  EXPECT_EQ(devices[1].name, "edge");
  EXPECT_EQ(devices[1].address, "10.0.0.1");
}

// With the connection closed, the read reports failure through ok and returns nothing, and the
// writes return false.
TEST_F(SyslogDeviceRowsTest, AFailedQueryIsReported) {
  db_.Close();
  bool ok = true;
  EXPECT_TRUE(ReadSyslogDevices(db_, false, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_FALSE(AddSyslogDevice(db_, "edge", "10.0.0.1"));
  EXPECT_FALSE(DeleteSyslogDevice(db_, "edge"));
}

// SetUp points both registry file values at paths on the temporary site; WriteSyslogDeviceFiles
// finds its files through registry_.
class DeviceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFile", dataFile_.string()), 0);
    ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFileEx", dataFileEx_.string()), 0);
  }
  testing_support::TempSite site_;
  Reghack registry_;
  fs::path dataFile_ = site_.root() / "SyslogDevices.dat";
  fs::path dataFileEx_ = site_.root() / "SyslogDeviceNames.dat";
};

// Both files are compared byte for byte. With an empty list each file is left holding only four
// zero bytes.
TEST_F(DeviceFilesTest, TwoDevicesAndNoneAreWrittenByteForByte) {
  ASSERT_TRUE(WriteSyslogDeviceFiles(registry_, {{"r1", "192.168.1.20"}, {"switch7", "010.0.0.1"}}));
  EXPECT_EQ(ReadBytes(dataFile_), std::string("\x02\x00\x00\x00\xC0\xA8\x01\x14\x0A\x00\x00\x01", 12));
  EXPECT_EQ(ReadBytes(dataFileEx_),
            std::string("\x02\x00\x00\x00\x02\x00\x00\x00r1\x07\x00\x00\x00switch7", 21));

  ASSERT_TRUE(WriteSyslogDeviceFiles(registry_, {}));
  EXPECT_EQ(ReadBytes(dataFile_), std::string(4, '\0'));
  EXPECT_EQ(ReadBytes(dataFileEx_), std::string(4, '\0'));
}

// Neither file changes after either refusal: one for a 100-character name, one for an empty
// name-file path. So both checks come before any byte is written.
TEST_F(DeviceFilesTest, RefusalsLeaveTheFilesAsTheyWere) {
  ASSERT_TRUE(WriteSyslogDeviceFiles(registry_, {{"r1", "192.168.1.20"}}));
  const std::string addresses = ReadBytes(dataFile_), names = ReadBytes(dataFileEx_);

  EXPECT_FALSE(WriteSyslogDeviceFiles(registry_, {{"r2", "10.0.0.1"}, {std::string(100, 'n'), "10.0.0.2"}}));
  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFileEx", ""), 0);
  EXPECT_FALSE(WriteSyslogDeviceFiles(registry_, {{"r2", "10.0.0.1"}}));
  EXPECT_EQ(ReadBytes(dataFile_), addresses);
  EXPECT_EQ(ReadBytes(dataFileEx_), names);
}

// --- The relay -------------------------------------------------------------------------

const std::string kRelayProgram = std::string(VARDEL_BINARY_DIR) + "/bin/VardelRelay";

// The first strings of the relay's records in the Application log, in order.
std::vector<std::string> RelayedHosts() {
  // The first two strings of each record are joined with " / ", and a missing second string leaves
  // the right side empty.
  std::vector<std::string> hosts;
  for (const EventRecord& record : testing_support::ApplicationRecords(kRelayServiceName))
    if (!record.strings.empty())
      hosts.push_back(record.strings[0] + " / " + (record.strings.size() > 1 ? record.strings[1] : ""));
  return hosts;
}

bool Logged(const std::string& entry) {
  for (const std::string& host : RelayedHosts())
    if (host == entry) return true;
  return false;
}

// This fixture reuses the database from SyslogDeviceRowsTest. It gives the relay a free UDP port
// and its own device file paths, and raises the Application log's size to 16u << 20, which is
// 16777216 bytes.
class RelayReloadTest : public SyslogDeviceRowsTest {
 protected:
  void SetUp() override {
    SyslogDeviceRowsTest::SetUp();
    port_ = testing_support::FreePort(SOCK_DGRAM);
    ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, kSettingsKey, "SyslogPort", port_), 0);
    ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFile", (site_.root() / "d.dat").string()), 0);
    ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFileEx", (site_.root() / "n.dat").string()), 0);
    ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), "MaxSize", 16u << 20), 0);
  }
  // The relay is stopped only when it runs and takes the stop, and then the fixture waits for the
  // stopped state.
  void TearDown() override {
    if (ScmBridgeState() == 1 && ScmStopBridge() == 1) WaitUntil([] { return ScmBridgeState() == 0; });
  }
  // code starts at 1, so the exit code check cannot pass unless the process query actually
  // succeeds.
  void InstallRelay() {
    ProcessHandle install = CreateProcess({kRelayProgram, "-install"});
    ASSERT_TRUE(install);
    ASSERT_EQ(WaitForProcess(install, 10000), WAIT_OBJECT_0);
    DWORD code = 1;
    ASSERT_TRUE(GetExitCodeProcess(install, &code));
    ASSERT_EQ(code, 0u);
  }
  std::uint16_t port_ = 0;
  Reghack registry_;
};

TEST_F(RelayReloadTest, AnAddedDeviceIsRelayedAfterTheFilesAndTheReloadCommand) {
  // Before the relay is installed, nothing answers the pipe, so the command fails.
  EXPECT_FALSE(NotifyVardelRelay(kRelayReloadCommand)) << "no relay runs";

  ASSERT_EQ(ValidateDevice("core", SplitAddressFields("127.0.0.2")), DeviceCheck::Ok);
  ASSERT_TRUE(AddSyslogDevice(db_, "core", "127.0.0.2"));
  ASSERT_TRUE(WriteSyslogDeviceFiles(registry_, ReadSyslogDevices(db_, false)));
  InstallRelay();
  ASSERT_EQ(ScmStartBridge(), 1);
  // The relay reports running once its socket is bound; its pipe answers before that, and
  // a datagram sent to an unbound port is lost.
  ASSERT_TRUE(WaitUntil([] { return testing_support::ServiceReportsRunning(kRelayServiceName); }))
      << "the relay runs";
  // The pipe can lag behind the running state, so the reload command is retried until it is
  // answered.
  ASSERT_TRUE(WaitUntil([] { return NotifyVardelRelay(kRelayReloadCommand); })) << "the relay's pipe answers";

  // The datagram from the unknown address is dropped: the relay keeps the order of its
  // datagrams, so once the second one is logged the first one was passed over.
  testing_support::SendDatagramFrom("127.0.0.3", port_, "<13>before the edge router was added");
  testing_support::SendDatagramFrom("127.0.0.2", port_, "<13>core link up");
  ASSERT_TRUE(WaitUntil([] { return Logged("core [127.0.0.2] / core link up"); }));
  EXPECT_EQ(RelayedHosts(), (std::vector<std::string>{"core [127.0.0.2] / core link up"}));

  const std::string name = "O'Brien's edge";
  ASSERT_EQ(ValidateDevice(name, SplitAddressFields("127.0.0.3")), DeviceCheck::Ok);
  ASSERT_TRUE(AddSyslogDevice(db_, name, "127.0.0.3"));
  ASSERT_TRUE(WriteSyslogDeviceFiles(registry_, ReadSyslogDevices(db_, false)));
  EXPECT_TRUE(NotifyVardelRelay(kRelayReloadCommand));
  // The relay reloads between datagrams, shortly after its reply.
  EXPECT_TRUE(WaitUntil([&] {
    // A fresh datagram is sent on each poll, because one sent before the reload finishes is
    // dropped. The 50 ms pause gives the relay time to log it.
    testing_support::SendDatagramFrom("127.0.0.3", port_, "<11>fan failure");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Logged("O'Brien's edge [127.0.0.3] / fan failure");
  }));

  ASSERT_EQ(ScmStopBridge(), 1);
  EXPECT_TRUE(WaitUntil([] { return ScmBridgeState() == 0; }));
  // Once the relay has stopped, the reload command fails again.
  EXPECT_FALSE(NotifyVardelRelay(kRelayReloadCommand)) << "the stopped relay no longer answers";
}

}  // namespace
}  // namespace vardel
