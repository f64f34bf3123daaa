#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "config/SyslogDeviceFiles.h"
#include "platform/core/LastError.h"
#include "platform/eventlog/EventLog.h"
#include "platform/msgfile/MessageFile.h"
#include "platform/pipe/Pipe.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "relay/VardelRelay.h"
#include "tests/support/ApplicationLog.h"
#include "tests/support/Datagrams.h"
#include "tests/support/FreePort.h"
#include "tests/support/TempSite.h"

namespace fs = std::filesystem;
using namespace platform;
using namespace vardel;

namespace {
// The program and message file of this build, the same paths install writes under the event-source
// key.
const std::string kProgram = std::string(VARDEL_BINARY_DIR) + "/bin/VardelRelay";
const std::string kMessageFile = std::string(VARDEL_BINARY_DIR) + "/bin/VardelRelay.dll";
// Where SetUp writes the port and the two device-file paths.
constexpr const char* kSettings = "Software\\QuillonSoft\\Vardel";

// Runs the program through a shell with stderr merged into stdout and returns everything printed;
// tests compare it whole, trailing newlines included. A failed popen gives an empty string.
std::string RunRelay(const std::string& arguments) {
  std::string output;
  FILE* pipe = popen((kProgram + " " + arguments + " 2>&1").c_str(), "r");
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  if (pipe) pclose(pipe);
  return output;
}

// Application-log records of the relay's own source, in log order; those of other sources, such as
// the 'Earlier' filler records, are left out.
std::vector<EventRecord> RelayRecords() {
  std::vector<EventRecord> relayed;
  for (auto& record : testing_support::ApplicationRecords())
    if (record.source == kRelayServiceName) relayed.push_back(record);
  return relayed;
}

// Polls every 20 ms until condition holds or the time runs out, then tries once more, so a
// condition met right at the deadline still counts.
template <class Condition>
bool WaitUntil(Condition condition, int milliseconds = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A free UDP port is chosen for each test and stored as the relay's SyslogPort.
    port_ = testing_support::FreePort(SOCK_DGRAM);
    ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, kSettings, "SyslogPort", port_), 0);
    ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettings, "DataFile", (site_.root() / "syslog.dat").string()), 0);
    ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettings, "DataFileEx", (site_.root() / "syslogex.dat").string()), 0);
    ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), "MaxSize", 16u << 20), 0);
    WriteDevices({{"edge-router", "127.0.0.1"}});
  }
  // Runs even when a test never installed the service: OpenService then fails and only the manager
  // handle is closed. A running service is stopped and waited for, up to ten seconds, before it is
  // deleted.
  void TearDown() override {
    SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
    if (SC_HANDLE service = OpenService(manager, kRelayServiceName, SERVICE_ALL_ACCESS)) {
      SERVICE_STATUS status;
      if (ControlService(service, SERVICE_CONTROL_STOP, &status))
        WaitUntil([&] { return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED; });
      DeleteService(service);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
  }
  void WriteDevices(const std::vector<SyslogDevice>& devices) {
    ASSERT_TRUE(WriteSyslogDeviceFiles(devices, site_.root() / "syslog.dat", site_.root() / "syslogex.dat"));
  }
  // Installs and starts the service and waits up to ten seconds for RUNNING; when that does not
  // come, every relay record is added to the failure, so the relay's own stop reason shows in the
  // test output.
  SC_HANDLE StartRelay() {
    EXPECT_EQ(RunRelay("-install"), "Vardel VardelRelay installed.\n");
    SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenService(manager, kRelayServiceName, SERVICE_ALL_ACCESS);
    CloseServiceHandle(manager);
    EXPECT_TRUE(StartService(service)) << GetLastError();
    SERVICE_STATUS status;
    bool running =
        WaitUntil([&] { return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING; });
    EXPECT_TRUE(running);
    if (!running)
      for (const auto& record : RelayRecords())
        ADD_FAILURE() << record.eventId << ": " << (record.strings.empty() ? "" : record.strings[0]) << " / "
                      << (record.strings.size() > 1 ? record.strings[1] : "");
    return service;
  }
  testing_support::TempSite site_;
  std::uint16_t port_ = 0;
};
}  // namespace

TEST_F(RelayTest, InstallAndRemoveSwitchesRegisterTheServiceAndItsSource) {
  EXPECT_EQ(RunRelay("-INSTALL"), "Vardel VardelRelay installed.\n");
  // The second install fails because the service exists; the checks below show that the
  // event-source values are still in place.
  EXPECT_EQ(RunRelay("/Install"), "CreateService failed - The specified service already exists. (0x431)\n");
  const std::string source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\VZVardelRelay";
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, source, "EventMessageFile"), kMessageFile);
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, source, "CategoryMessageFile"), kMessageFile);
  EXPECT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, source, "TypesSupported"), 7u);
  EXPECT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, source, "CategoryCount"), 201u);
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VZVardelRelay", "DisplayName"),
            "Vardel VardelRelay");
  EXPECT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VZVardelRelay", "Start"),
            SERVICE_AUTO_START);

  // Without '-' or '/' the word is no switch: the switches are printed and the dispatcher is
  // tried, which prints its waiting lines.
  std::string usage = RunRelay("install");
  EXPECT_EQ(usage.rfind("VardelRelay -install          to install the Quillon Software VardelRelay service\n", 0), 0u);
  EXPECT_NE(usage.find("This may take several seconds.  Please wait.\n"), std::string::npos);

  EXPECT_EQ(RunRelay("-remove"), "Vardel VardelRelay removed.\n");
  // A second remove finds no service; the last check shows that the event-source key survives
  // removal.
  EXPECT_EQ(RunRelay("-remove"),
            "OpenService failed - The specified service does not exist as an installed service. (0x424)\n");
  EXPECT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, source, "CategoryCount"), 201u);
}

TEST_F(RelayTest, ListedDevicesBecomeApplicationRecordsAndReloadsTakeEffect) {
  SC_HANDLE service = StartRelay();
  // <13> yields category 23, the same as the datagram without a priority; <191> yields 201; the
  // fourth comes from an unlisted address and must make no record.
  testing_support::SendDatagramFrom("127.0.0.1", port_, "<13>link up on port 7");
  testing_support::SendDatagramFrom("127.0.0.1", port_, "no priority here");
  testing_support::SendDatagramFrom("127.0.0.1", port_, "<191>%%1234 %1 stays as sent");
  testing_support::SendDatagramFrom("127.0.0.2", port_, "<13>from an unlisted address");
  ASSERT_TRUE(WaitUntil([] { return RelayRecords().size() >= 3; }));
  // A short pause lets a wrongly relayed fourth record arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto records = RelayRecords();
  ASSERT_EQ(records.size(), 3u);
  struct Expected { WORD category; std::string text; } expected[] = {
      {23, "link up on port 7"}, {23, "no priority here"}, {201, "%%1234 %1 stays as sent"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].eventId, 205u);
    EXPECT_EQ(records[i].eventType, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(records[i].eventCategory, expected[i].category);
    EXPECT_EQ(records[i].strings, (std::vector<std::string>{"edge-router [127.0.0.1]", expected[i].text}));
  }

  // The texts a reader shows come from the relay's message file.
  HMODULE messages = LoadLibraryEx(kMessageFile, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(messages, nullptr);
  std::string text;
  // Expanding message 205 with the record's own strings must give the datagram text unchanged,
  // '%%1234 %1' included.
  ASSERT_GT(FormatMessage(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                          messages, 205, 0, text, 0, records[2].strings),
            0u);
  EXPECT_EQ(text, "Host edge-router [127.0.0.1] logged: %%1234 %1 stays as sent\r\n");
  // Category 23's text is read alone, without inserts.
  ASSERT_GT(FormatMessage(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                          messages, 23, 0, text),
            0u);
  EXPECT_EQ(text, "User.Notice\r\n");
  FreeLibrary(messages);

  // Reload: the second address becomes a device; other commands get no answer.
  WriteDevices({{"edge-router", "127.0.0.1"}, {"core-switch", "127.0.0.2"}});
  std::uint32_t command = kRelayCommandReload, reply = 0;
  DWORD read = 0;
  ASSERT_TRUE(CallNamedPipe(kRelayPipeName, &command, 4, &reply, 4, &read, 1000)) << GetLastError();
  EXPECT_EQ(reply, kRelayReply);
  // Command 2 is neither reload nor end, so the pipe disconnects without a reply and CallNamedPipe
  // fails.
  command = 2;
  EXPECT_FALSE(CallNamedPipe(kRelayPipeName, &command, 4, &reply, 4, &read, 1000));
  // The reload takes effect between datagrams, shortly after the reply.
  ASSERT_TRUE(WaitUntil([&] {
    // Sent again on each poll: a datagram handled before the reload was served still comes from an
    // unlisted address and is dropped. <11> gives category 21.
    testing_support::SendDatagramFrom("127.0.0.2", port_, "<11>fan failure");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return RelayRecords().size() >= 4;
  }));
  EXPECT_EQ(RelayRecords().back().strings, (std::vector<std::string>{"core-switch [127.0.0.2]", "fan failure"}));
  EXPECT_EQ(RelayRecords().back().eventCategory, 21);

  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(WaitUntil([&] { return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED; }));
  // A stop asked for through the service manager leaves exit code 0, as no failure was recorded.
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  CloseServiceHandle(service);
}

// Network gear sends Latin-1 or Windows-1252 text: its accented letters reach the
// Application log as the characters they are, beside a device that sends UTF-8.
TEST_F(RelayTest, Windows1252AndUtf8DatagramsArriveWithTheirCharacters) {
  SC_HANDLE service = StartRelay();
  // Not valid UTF-8, so every byte is read as Windows-1252, including 0x80, 0x93 and 0x94, which
  // the expected text shows as the euro sign and curly quotes.
  testing_support::SendDatagramFrom("127.0.0.1", port_, "<13>Port 3 Z\xFCrich: caf\xE9 \x80 \x93up\x94");
  // Valid UTF-8 is kept as sent.
  testing_support::SendDatagramFrom("127.0.0.1", port_, "<13>Port 4 Z\xC3\xBCrich: caf\xC3\xA9");
  ASSERT_TRUE(WaitUntil([] { return RelayRecords().size() >= 2; }));
  auto records = RelayRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].strings[1], "Port 3 Z\u00FCrich: caf\u00E9 \u20AC \u201Cup\u201D");
  EXPECT_EQ(records[1].strings[1], "Port 4 Z\u00FCrich: caf\u00E9");
  CloseServiceHandle(service);
}

// A client that had the control pipe's reply may send at once: by then the relay's
// socket is bound, so the port is taken.
TEST_F(RelayTest, ThePipeAnswersOnlyOnceTheSocketIsBound) {
  EXPECT_EQ(RunRelay("-install"), "Vardel VardelRelay installed.\n");
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenService(manager, kRelayServiceName, SERVICE_ALL_ACCESS);
  CloseServiceHandle(manager);
  ASSERT_TRUE(StartService(service)) << GetLastError();
  std::uint32_t command = kRelayCommandReload, reply = 0;
  DWORD read = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool answered = false;
  // The pipe is tried every millisecond from the start request on, so the first answer comes as
  // early as the relay allows.
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    answered = CallNamedPipe(kRelayPipeName, &command, 4, &reply, 4, &read, 1000);
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(answered);
  int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port_);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // Binding the same port must fail: the relay's socket already holds it when the pipe first
  // answers.
  EXPECT_NE(bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << "the relay's port was still free";
  close(probe);
  SERVICE_STATUS status;
  EXPECT_TRUE(WaitUntil([&] { return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING; }));
  CloseServiceHandle(service);
}

TEST_F(RelayTest, AFloodOfDatagramsLosesNoRecord) {
  SC_HANDLE service = StartRelay();
  // 1000 datagrams in 50 bursts of 20 with 20 ms pauses; each record must carry its datagram's
  // number, which also checks their order.
  constexpr int kBursts = 50, kPerBurst = 20;
  for (int burst = 0; burst < kBursts; ++burst) {
    for (int i = 0; i < kPerBurst; ++i)
      testing_support::SendDatagramFrom("127.0.0.1", port_, "<14>flood " + std::to_string(burst * kPerBurst + i));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(WaitUntil([] { return RelayRecords().size() >= kBursts * kPerBurst; }, 30000));
  auto records = RelayRecords();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kBursts * kPerBurst));
  for (int i = 0; i < kBursts * kPerBurst; ++i) EXPECT_EQ(records[static_cast<std::size_t>(i)].strings[1], "flood " + std::to_string(i));
  CloseServiceHandle(service);
}

// A burst sent at once, with no pause for the relay, into a log that already holds
// records: every datagram becomes a record, in the order sent.
TEST_F(RelayTest, ABurstSentAtOnceIsWrittenWhole) {
  // 1000 filler records of another source come first, so the relay writes into a log that is not
  // empty.
  for (int i = 0; i < 1000; ++i) {
    EventRecord record;
    record.source = "Earlier";
    record.eventId = 1;
    record.eventType = EVENTLOG_INFORMATION_TYPE;
    record.strings = {std::string(200, 'e')};
    ASSERT_EQ(WriteEventRecord("", "Application", record), 0u);
  }
  SC_HANDLE service = StartRelay();
  constexpr int kBurst = 3000;
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // 3000 datagrams of about 160 bytes go out from one socket with no pause, so the relay's receive
  // buffer and queue must hold the burst until its records are written.
  for (int i = 0; i < kBurst; ++i) {
    std::string text = "<14>burst " + std::to_string(i) + " " + std::string(150, 'b');
    ASSERT_EQ(sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(text.size()));
  }
  close(s);
  EXPECT_TRUE(WaitUntil([] { return RelayRecords().size() >= kBurst; }, 60000));
  auto records = RelayRecords();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kBurst));
  // ASSERT stops at the first record out of place instead of reporting thousands.
  for (int i = 0; i < kBurst; ++i)
    ASSERT_EQ(records[static_cast<std::size_t>(i)].strings[1], "burst " + std::to_string(i) + " " + std::string(150, 'b'));
  CloseServiceHandle(service);
}

TEST_F(RelayTest, AFailureStopsTheRelayWithAnErrorRecordAndExitCode) {
  // Each case breaks one setting, starts the service once and expects exactly one new error
  // record, 204, with the failure's message and its error number.
  struct Case {
    std::function<void()> prepare;
    std::string message;
    std::string error;
  };
  const fs::path addresses = site_.root() / "syslog.dat", names = site_.root() / "syslogex.dat";
  // The cases run in order on one installed service, each starting from what the one before left:
  // the third restores the port that the first two broke.
  const Case cases[] = {
      {[] { ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, kSettings, "SyslogPort", 60001), 0); },
       "The UDP port to receive syslog messages on is invalid.  Please reconfigure it in the Vardel Control "
       "Panel.  The service is terminating.",
       "VZVardelRelay error: 87"},
      {[] {
         HKEY key = 0;
         ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettings, 0, KEY_WRITE, &key), ERROR_SUCCESS);
         ASSERT_EQ(RegDeleteValue(key, "SyslogPort"), ERROR_SUCCESS);
         RegCloseKey(key);
       },
       "The service could not determine the UDP port to receive syslog messages on.  The service is terminating.",
       "VZVardelRelay error: 2"},
      // The message names the device file that could not be read, and why.
      {[&] {
         ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, kSettings, "SyslogPort", port_), 0);
         fs::remove(names);
       },
       "The syslog devices could not be loaded: the syslog device file " + names.string() +
           " cannot be opened: No such file or directory.  The service is terminating.",
       "VZVardelRelay error: 2"},
      {[&] {
         WriteDevices({{"edge-router", "127.0.0.1"}, {"core", "127.0.0.2"}});
         // The names file is rewritten with 12 bytes that count one device while the address file
         // counts two, so the load fails with ERROR_BAD_FORMAT, error 11.
         std::ofstream(names, std::ios::binary | std::ios::trunc).write("\1\0\0\0\4\0\0\0core", 12);
       },
       "The syslog devices could not be loaded: the syslog device file " + names.string() + " counts 1 devices where " +
           addresses.string() + " counts 2.  The service is terminating.",
       "VZVardelRelay error: 11"},
  };
  EXPECT_EQ(RunRelay("-install"), "Vardel VardelRelay installed.\n");
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenService(manager, kRelayServiceName, SERVICE_ALL_ACCESS);
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    c.prepare();
    ASSERT_TRUE(StartService(service));
    SERVICE_STATUS status;
    ASSERT_TRUE(
        WaitUntil([&] { return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED; }));
    auto records = RelayRecords();
    // seen carries the record count forward, so each case must add exactly one.
    ASSERT_EQ(records.size(), seen + 1);
    EXPECT_EQ(records[seen].eventType, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(records[seen].eventId, 204u);
    EXPECT_EQ(records[seen].strings[0], c.message);
    EXPECT_EQ(records[seen].strings[1], c.error);
    seen = records.size();
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

TEST_F(RelayTest, DebugRunWritesNothingAndStopsOnCtrlC) {
  // exec replaces the shell with the relay, so pclose returns the relay's own exit status and
  // pkill finds a command line that begins with kProgram.
  FILE* pipe = popen(("exec " + kProgram + " -debug").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  EXPECT_STREQ(line, "Debugging Vardel VardelRelay.\n");
  // Once the control pipe answers, the datagram is received, and still nothing is written.
  std::uint32_t command = kRelayCommandReload, reply = 0;
  DWORD read = 0;
  // The pipe is created only after the socket is bound, so its first answer means the datagram
  // below will be received.
  ASSERT_TRUE(WaitUntil([&] { return CallNamedPipe(kRelayPipeName, &command, 4, &reply, 4, &read, 1000); }));
  testing_support::SendDatagramFrom("127.0.0.1", port_, "<13>debug run");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Only this build's relay, so that test runs of other checkouts are left alone.
  ASSERT_EQ(std::system(("pkill -INT -f '^" + kProgram + " -debug'").c_str()), 0);
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  EXPECT_STREQ(line, "Stopping Vardel VardelRelay.\n");
  // Exit status 0: the Ctrl-C stop recorded no failure.
  EXPECT_EQ(pclose(pipe), 0);
  // The debug run received the datagram yet wrote no record for it.
  EXPECT_TRUE(RelayRecords().empty());
}

// With no relay running, the client must give up within two seconds.
TEST(RelayPipeTest, ClientGivesUpWhenNoRelayListens) {
  testing_support::TempSite site;
  std::uint32_t command = kRelayCommandReload, reply = 0;
  DWORD read = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CallNamedPipe(kRelayPipeName, &command, 4, &reply, 4, &read, 1000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}
