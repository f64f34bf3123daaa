/*
 * Checks the tool's "syslog" verbs, which keep named devices with addresses in the site's database
 * and in two data files under the program folder, and tell a running relay over a named pipe to
 * reload them. Each test first runs vardel-install against the site. A helper thread stands in for
 * the relay by serving one command on the pipe; without the pipe, the tool says the relay is not
 * running and still succeeds. The tests cover refused input, listing and deleting, and check that
 * a failed database read leaves the data files as they were.
 */
#include <gtest/gtest.h>

#include <thread>

#include "config/DeviceTable.h"
#include "platform/ado/Connection.h"
#include "platform/core/Handle.h"
#include "platform/core/LastError.h"
#include "platform/pipe/Pipe.h"
#include "platform/registry/Registry.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempSite.h"

using namespace vardel::site::testing;
using namespace platform;
namespace fs = std::filesystem;

namespace {
// Stands in for the relay's control pipe: answers one reload command.
std::uint32_t ServeOneCommand(HANDLE pipe) {
  // The reply is a fixed four-byte value; command keeps its start value if nothing is read.
  std::uint32_t command = 0xFFFFFFFF, reply = 1000;
  DWORD count = 0;
  // ConnectNamedPipe fails with ERROR_PIPE_CONNECTED when the client opened the pipe before this
  // call, which still means a client is there.
  if (ConnectNamedPipe(pipe) || GetLastError() == ERROR_PIPE_CONNECTED) {
    (void)ReadFile(pipe, &command, 4, &count);
    (void)WriteFile(pipe, &reply, 4, &count);
    // Disconnecting lets the tool's side see the pipe end after its one exchange.
    DisconnectNamedPipe(pipe);
  }
  return command;
}
}  // namespace

TEST(SyslogCommandsTest, DevicesGoToTheTableTheFilesAndTheRelay) {
  testing_support::TempSite site("HOMEPC");
  std::string root = site.root().string();
  ASSERT_EQ(RunTool("vardel-install", {"--site", root}).status, 0);
  auto Site = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--site", root, "syslog"});
    return RunTool("vardel-site", args);
  };

  ToolResult first = Site({"add", "core switch", "10.0.0.5"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "the relay is not running; it reads the devices when it starts\n");

  // One instance with four-byte buffers, enough for the single four-byte command and reply.
  HANDLE pipe = CreateNamedPipe("\\\\.\\pipe\\vardelsyslog", PIPE_ACCESS_DUPLEX,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4, 4, 1000);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::uint32_t command = 0;
  // The pipe already exists before the thread starts, so the tool finds it when it runs.
  std::thread relay([&] { command = ServeOneCommand(pipe); });
  // The name has quotes in it, and the leading zero of the address is kept as typed, as the
  // listing below shows.
  ToolResult quoted = Site({"add", "o'brien's router", "010.0.0.1"});
  // The thread must finish with the handle before it is closed.
  relay.join();
  CloseHandle(pipe);
  ASSERT_EQ(quoted.status, 0) << quoted.err;
  EXPECT_EQ(quoted.out, "the relay reloaded its devices\n");
  // The tool sent the value 1 over the pipe.
  EXPECT_EQ(command, 1u);

  // Refusals cover a duplicate name differing only in case, loopback written with leading zeros,
  // an octet above 255, an empty name, too few or too many octets, and a 100-byte name.
  struct Refused { std::string name, address, message; } refused[] = {
      {"CORE SWITCH", "10.0.0.9", "duplicate device name"},
      {"loop", "127.000.0.01", "cannot register the loopback address"},
      {"bad", "10.0.0.256", "invalid IP address"},
      {"", "10.0.0.7", "must enter a device name"},
      {"bad", "10.0.0", "invalid IP address"},
      {"bad", "10.0.0.1.2", "invalid IP address"},
      // The relay refuses names over 99 bytes with every other device, so they are refused
      // here as the dialog refuses them.
      {std::string(100, 'n'), "10.0.0.8", "at most 99 bytes"},
  };
  for (const auto& r : refused) {
    ToolResult result = Site({"add", r.name, r.address});
    EXPECT_EQ(result.status, 1) << r.name;
    EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
  }

  // The list is tab-separated and in the order the devices were added.
  EXPECT_EQ(Site({"list"}).out, "core switch\t10.0.0.5\no'brien's router\t010.0.0.1\n") << "nothing refused was added";
  // The longest name the relay takes is taken.
  ASSERT_EQ(Site({"add", std::string(99, 'n'), "10.0.0.8"}).status, 0);
  // The 99-byte device is deleted again so that the data files below hold only the two devices.
  ASSERT_EQ(Site({"delete", std::string(99, 'n')}).status, 0);
  vardel::DeviceTable table;
  fs::path program = site.root() / "program";
  // LoadDeviceTable reads both data files the tool writes; the names come back as typed.
  ASSERT_TRUE(vardel::LoadDeviceTable(program / "SyslogDevices.dat", program / "SyslogDeviceNames.dat", &table));
  EXPECT_EQ(table.names, (std::vector<std::string>{"core switch", "o'brien's router"}));

  ASSERT_EQ(Site({"delete", "o'brien's router"}).status, 0);
  // Deleting a device that is not there fails with status 1.
  EXPECT_EQ(Site({"delete", "nothing"}).status, 1);
  EXPECT_EQ(Site({"list"}).out, "core switch\t10.0.0.5\n");
}

// A device table that cannot be read must not be published as an empty one: the relay
// would drop every device's datagrams.
TEST(SyslogCommandsTest, AFailedQueryLeavesTheDeviceFilesAsTheyWere) {
  testing_support::TempSite site("HOMEPC");
  std::string root = site.root().string();
  ASSERT_EQ(RunTool("vardel-install", {"--site", root}).status, 0);
  auto Site = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--site", root, "syslog"});
    return RunTool("vardel-site", args);
  };
  ASSERT_EQ(Site({"add", "core switch", "10.0.0.5"}).status, 0);
  platform::ado::Connection db;
  // The database path is the one vardel-install recorded in the registry.
  std::string database = RegGetText("", HKEY_LOCAL_MACHINE, "Software\\QuillonSoft\\Vardel", "ConfigMDBPath");
  ASSERT_GE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + database + ";"), 0);
  // Dropping the table makes every later read of the devices fail.
  ASSERT_GE(db.Execute("DROP TABLE SyslogDevices"), 0);
  db.Close();

  for (const char* command : {"reload", "list"}) {
    ToolResult result = Site({command});
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_NE(result.err.find("could not be read"), std::string::npos) << result.err;
  }
  vardel::DeviceTable table;
  fs::path program = site.root() / "program";
  ASSERT_TRUE(vardel::LoadDeviceTable(program / "SyslogDevices.dat", program / "SyslogDeviceNames.dat", &table));
  // The data files still hold the one device added before the table was dropped.
  EXPECT_EQ(table.names, std::vector<std::string>{"core switch"});
}
