/*
 * Drives the service-control calls end to end inside a temporary site, mostly by registering a
 * service whose ImagePath runs the test-service program with a marker path and a service name. The
 * program creates the marker once it is up, and WaitForFile polls for it, so the tests check state
 * only after the service has started. The tests then send controls and read states back through
 * QueryServiceStatus, the registry and the run folder. Each GetLastError check comes straight
 * after the call that failed, so an intervening call could change what it reads.
 */
#include "platform/service/Service.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/LastError.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempSite.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {
// VARDEL_BINARY_DIR is fixed at build time, so the tests expect the test-service program to be
// built under that folder's bin.
const std::string kProgram = std::string(VARDEL_BINARY_DIR) + "/bin/vardel-test-service";

// Polls up to 500 times at 10 ms, about 5 s in all. The final exists() is checked separately so
// that a file appearing during the last sleep still counts.
bool WaitForFile(const fs::path& file) {
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(file);
}
}  // namespace

// Walks one registration from creation to deletion, including a failing call at each stage.
TEST(ServiceTest, InstallStartPauseStopAndRemove) {
  testing_support::TempSite site;
  fs::path marker = site.root() / "marker";
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_CREATE_SERVICE);
  ASSERT_NE(manager, 0u);
  // The program, the marker and the name are each quoted, so the space in "Vardel Test" stays
  // inside one argument.
  SC_HANDLE service = CreateService(manager, "Vardel Test", "Vardel Test Service", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    "\"" + kProgram + "\" \"" + marker.string() + "\" \"Vardel Test\"");
  ASSERT_NE(service, 0u) << GetLastError();
  // Differs only in case from the first name, and must still fail as a duplicate.
  EXPECT_EQ(CreateService(manager, "vardel test", "", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kProgram),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
  // No account was passed, and the registry entry reads LocalSystem.
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Vardel Test", "ObjectName"),
            "LocalSystem");

  SERVICE_STATUS status;
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  // Stopping a service that was never started fails, not a no-op.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_TRUE(StartService(service)) << GetLastError();
  ASSERT_TRUE(WaitForFile(marker));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_FALSE(StartService(service));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  // ControlService returns the status after the handler ran, so PAUSED is seen without polling.
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_PAUSED);
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_CONTINUE, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);

  ASSERT_TRUE(DeleteService(service));
  EXPECT_TRUE(CloseServiceHandle(service));
  EXPECT_EQ(OpenService(manager, "Vardel Test", SERVICE_ALL_ACCESS), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  CloseServiceHandle(manager);
}

// A service restarted the moment it reads as stopped: the ending instance must not take
// the new one's control socket with it, or the new one could never be stopped. The name
// is gone by the time the state says stopped, round after round.
TEST(ServiceTest, ARestartedServiceKeepsItsControlSocket) {
  testing_support::TempSite site;
  fs::path marker = site.root() / "marker";
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_CREATE_SERVICE);
  ASSERT_NE(manager, 0u);
  // It takes 300 ms to stop, reporting the stop from its own thread as the monitoring
  // service does.
  SC_HANDLE service = CreateService(manager, "Vardel Test", "Vardel Test", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    "\"" + kProgram + "\" \"" + marker.string() + "\" \"Vardel Test\" 0 300");
  ASSERT_NE(service, 0u) << GetLastError();
  // The socket file's name is the service name in lower case, under run/services.
  const fs::path socket = site.root() / "run" / "services" / "vardel test.ctl";
  SERVICE_STATUS status;
  ASSERT_TRUE(StartService(service)) << GetLastError();
  // Five stop-and-restart rounds. The marker is removed each round, so the next WaitForFile waits
  // for the new instance.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(WaitForFile(marker));
    fs::remove(marker);
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    // Polls up to 5000 times at 1 ms. A failing QueryServiceStatus also ends the loop, leaving the
    // last status for the assertion below.
    for (int i = 0; i < 5000 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    // Once the state reads stopped, the socket name must already be gone, or the restart below
    // could lose its socket to the ending instance.
    EXPECT_FALSE(fs::exists(socket)) << "the stopped instance still holds the control socket's name";
    // Restarts at once, with no pause after the stopped reading.
    ASSERT_TRUE(StartService(service)) << GetLastError();
  }
  ASSERT_TRUE(WaitForFile(marker));
  // Past the moment the last ending instance could have taken the name.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // This stop only reaches the service if the newest instance still owns its socket.
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  for (int i = 0; i < 500 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// A process of another user in the site's group reaches the control socket, but its
// controls never reach the service: each is refused with ERROR_ACCESS_DENIED and told
// to the service, which goes on running and still obeys its own user.
TEST(ServiceTest, ControlsFromAnotherUserOfTheGroupAreRefused) {
  // RunAsOtherUser switches user, which needs root, so the test skips otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  testing_support::TempSite site;
  fs::path marker = site.root() / "marker";
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_CREATE_SERVICE);
  SC_HANDLE service = CreateService(manager, "Guarded", "Guarded", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    "\"" + kProgram + "\" \"" + marker.string() + "\" Guarded");
  ASSERT_NE(service, 0u) << GetLastError();
  ASSERT_TRUE(StartService(service)) << GetLastError();
  ASSERT_TRUE(WaitForFile(marker));

  // Index i of this array is bit i of the code the other user's run returns.
  const DWORD controls[] = {SERVICE_CONTROL_STOP, SERVICE_CONTROL_PAUSE, SERVICE_CONTROL_INTERROGATE};
  // A bit is set when ControlService succeeded or failed with an error other than
  // ERROR_ACCESS_DENIED. The run returns -1 when it did not finish in time, and 0 when every
  // control was refused.
  const int refused = testing_support::RunAsOtherUser(site.root(), [&] {
    int code = 0;
    for (std::size_t i = 0; i < std::size(controls); ++i) {
      SERVICE_STATUS status;
      if (ControlService(service, controls[i], &status) || GetLastError() != ERROR_ACCESS_DENIED)
        code |= 1 << i;
    }
    return code;
  });
  ASSERT_NE(refused, -1) << "the other user's controls did not return within 30 seconds";
  EXPECT_EQ(refused, 0) << "each bit i set: controls[i] was not refused with ERROR_ACCESS_DENIED";

  SERVICE_STATUS state;
  ASSERT_TRUE(QueryServiceStatus(service, &state));
  // The refused stop and pause changed nothing.
  EXPECT_EQ(state.dwCurrentState, SERVICE_RUNNING);
  std::ifstream refusals(marker.string() + ".refused");
  std::stringstream lines;
  lines << refusals.rdbuf();
  // The program writes one line per refusal: the control number, then a second number that is the
  // same for all three, since one user sent them. The controls 1, 2 and 4 are STOP, PAUSE and
  // INTERROGATE, in the order sent.
  EXPECT_EQ(lines.str(), "1 65534\n2 65534\n4 65534\n");

  // The service's own user is still obeyed after the refusals.
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &state)) << GetLastError();
  EXPECT_EQ(state.dwCurrentState, SERVICE_STOPPED);
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

TEST(ServiceTest, AKilledServiceReadsAsStopped) {
  testing_support::TempSite site;
  fs::path marker = site.root() / "marker";
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_CREATE_SERVICE);
  // This ImagePath is unquoted, so it is split at spaces.
  SC_HANDLE service = CreateService(manager, "Victim", "", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    kProgram + " " + marker.string() + " Victim");
  ASSERT_TRUE(StartService(service));
  ASSERT_TRUE(WaitForFile(marker));
  // The service's status file in the run folder, named by the lower-case service name, begins with
  // the process id.
  std::ifstream state(site.root() / "run" / "services" / "victim.status");
  long long pid = 0;
  state >> pid;
  ASSERT_GT(pid, 0);
  // Killing the process skips any SetServiceStatus call, so the stopped state below can only come
  // from the process having ended.
  ASSERT_TRUE(TerminateProcess(ProcessHandle{static_cast<pid_t>(pid), false}, 0));
  ASSERT_EQ(WaitForProcess(ProcessHandle{static_cast<pid_t>(pid), false}, 5000), WAIT_OBJECT_0);
  SERVICE_STATUS status;
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  DeleteService(service);
}

TEST(ServiceTest, StartFailuresCarryTheirNumbers) {
  testing_support::TempSite site;
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  // A program path that does not exist fails before anything runs.
  SC_HANDLE missing = CreateService(manager, "Missing", "", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/nonexistent/VardelKeeper");
  EXPECT_FALSE(StartService(missing));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A program that never reaches the dispatcher (it is not a service) times out early
  // because it ends.
  SC_HANDLE notService = CreateService(manager, "NotService", "", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/bin/true");
  // /bin/true exits without ever reaching the dispatcher, so StartService gives up when the
  // process ends, not after the full wait.
  EXPECT_FALSE(StartService(notService));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);

  // Only the start type changes; each SERVICE_NO_CHANGE and nullptr leaves its field as it is.
  ASSERT_TRUE(ChangeServiceConfig(notService, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr,
                                  nullptr, nullptr, nullptr));
  EXPECT_FALSE(StartService(notService));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);
  // The disabled start type is stored in the registry entry's Start value.
  EXPECT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\NotService", "Start"),
            SERVICE_DISABLED);

  // No site folder exists for GHOST, so it cannot be reached.
  EXPECT_EQ(OpenSCManager("\\\\GHOST", SC_MANAGER_CONNECT), 0u);
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
}

TEST(ServiceTest, DispatcherOutsideTheManagerFails) {
  // The program is run directly, not through StartService, so its dispatcher call fails at once.
  ProcessHandle p = CreateProcess({kProgram});
  ASSERT_TRUE(p);
  ASSERT_EQ(WaitForProcess(p, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(p, &code);
  // Only the low 8 bits of an exit status reach the parent on POSIX, so the test compares against
  // the error number masked to 0xFF.
  EXPECT_EQ(code, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT & 0xFF);
}

TEST(ServiceTest, AnotherComputersServiceStateIsReadFromItsFolder) {
  testing_support::TempSite site;
  // The second computer gets its own registry, where Wecsvc is registered but has no process here.
  site.AddComputer("SRV2019");
  ASSERT_EQ(RegSetText("SRV2019", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Wecsvc", "ImagePath",
                       "svchost.exe"), 0);
  SC_HANDLE manager = OpenSCManager("\\\\SRV2019", SC_MANAGER_CONNECT);
  ASSERT_NE(manager, 0u);
  // Opening as "wecsvc" finds "Wecsvc", so the name lookup ignores case.
  SC_HANDLE service = OpenService(manager, "wecsvc", SERVICE_QUERY_STATUS);
  ASSERT_NE(service, 0u);
  SERVICE_STATUS status;
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  // No state has been written for it yet, and it reads as stopped.
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  // The state written here is what the following query reports.
  ASSERT_TRUE(WriteRemoteServiceState("SRV2019", "Wecsvc", SERVICE_RUNNING));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
}
