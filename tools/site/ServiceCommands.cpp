// vardel-site service: start, stop and query the services of the local computer.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/SystemMessages.h"
#include "platform/core/Text.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "tools/site/Commands.h"
#include "tools/site/SiteComputers.h"

using namespace platform;

namespace vardel::site {

namespace {

// Names for dwCurrentState of SERVICE_STATUS; any other value prints as unknown.
const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "starting";
    case SERVICE_STOP_PENDING: return "stopping";
    case SERVICE_RUNNING: return "running";
    case SERVICE_CONTINUE_PENDING: return "continuing";
    case SERVICE_PAUSE_PENDING: return "pausing";
    case SERVICE_PAUSED: return "paused";
    default: return "unknown";
  }
}

// Reports the thread's last error as its system message text, or as its number when that text is
// empty; always returns 1 through Fail.
int FailWithLastError(Invocation& call, const std::string& what) {
  const std::string text(platform::Trim(SystemMessageText(GetLastError())));
  return Fail(call, what + ": " + (text.empty() ? "error " + std::to_string(GetLastError()) : text));
}

// The site's computers on which the service is installed.
std::vector<std::string> ComputersWithService(const std::string& name) {
  std::vector<std::string> found;
  for (const ComputerInfo& computer : ListComputers()) {
    // A service counts as installed on a computer when that computer's registry has a non-empty
    // ImagePath under its Services key; every site computer is queried.
    if (!RegGetText(computer.name, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\" + name, "ImagePath")
             .empty()) {
      found.push_back(computer.name);
    }
  }
  return found;
}

// Opens the named service of the local computer; 0 after reporting the failure. Without
// VARDEL_COMPUTERNAME the local computer is this host's name; when the service is not
// there but on exactly one computer of the site, that one is the site's local computer.
SC_HANDLE OpenNamed(Invocation& call, SC_HANDLE* manager) {
  // Only an unset or empty VARDEL_COMPUTERNAME lets the lookup fall back to the site's computers;
  // a set one is used as it stands.
  const char* named = std::getenv("VARDEL_COMPUTERNAME");
  bool guessed = !named || !*named;
  *manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  // The comma expression reports the failure and yields 0, the null handle the callers test for.
  if (!*manager) return FailWithLastError(call, "cannot reach the service control manager"), 0;
  SC_HANDLE service = OpenService(*manager, call.args[0], SERVICE_ALL_ACCESS);
  // The fallback runs only for a service that does not exist, not for other open failures such as
  // denied access.
  if (!service && guessed && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
    std::vector<std::string> computers = ComputersWithService(call.args[0]);
    if (computers.size() == 1) {
      CloseServiceHandle(*manager);
      // Setting VARDEL_COMPUTERNAME in this process makes the one computer with the service the
      // local one, so the manager is reopened and the service looked up there.
      setenv("VARDEL_COMPUTERNAME", computers[0].c_str(), 1);
      *manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
      if (!*manager) return FailWithLastError(call, "cannot reach the service control manager"), 0;
      service = OpenService(*manager, call.args[0], SERVICE_ALL_ACCESS);
    } else {
      // With no candidate or several, nothing is guessed; the message lists the candidates, if
      // any, joined with commas.
      std::string where;
      for (const std::string& computer : computers) where += (where.empty() ? "" : ", ") + computer;
      CloseServiceHandle(*manager);
      return Fail(call, call.args[0] + " is not installed on " + LocalComputerName() +
                            " (this host's name: VARDEL_COMPUTERNAME is not set)" +
                            (where.empty() ? std::string(", nor on any computer of the site")
                                           : "; set VARDEL_COMPUTERNAME to one of the site's computers that have it: " +
                                                 where)),
             0;
    }
  }
  // Any remaining failure, including one after the retry, is reported and the manager closed, so
  // after a null return the caller closes nothing; after success it closes both handles.
  if (!service) {
    FailWithLastError(call, call.args[0]);
    CloseServiceHandle(*manager);
  }
  return service;
}

int WaitFor(Invocation& call, SC_HANDLE service, DWORD state) {
  SERVICE_STATUS status;
  // Polls every 100 ms for at most 60 seconds. The status is queried before the other tests, so
  // after the loop it holds the latest state whenever queried is true.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool queried = false;
  while ((queried = QueryServiceStatus(service, &status)) && status.dwCurrentState != state &&
         std::chrono::steady_clock::now() < deadline) {
    // A service that was started and has stopped again will not run: it failed its start.
    if (state == SERVICE_RUNNING && status.dwCurrentState == SERVICE_STOPPED) {
      return Fail(call, call.args[0] + " stopped during its start (see the Application log of " +
                            LocalComputerName() + ")");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A failed query ends the loop and is reported with its last error.
  if (!queried) return FailWithLastError(call, call.args[0]);
  call.out << call.args[0] << ": " << StateName(status.dwCurrentState) << "\n";
  // Prints the last state seen; exits 1 when the deadline passed in another state, e.g. still
  // starting.
  return status.dwCurrentState == state ? 0 : 1;
}

int Start(Invocation& call) {
  SC_HANDLE manager = 0;
  SC_HANDLE service = OpenNamed(call, &manager);
  if (!service) return 1;
  // A false StartService is reported at once; otherwise WaitFor decides the result. Both handles
  // are closed on every path once OpenNamed succeeded.
  int result = StartService(service) ? WaitFor(call, service, SERVICE_RUNNING)
                                     : FailWithLastError(call, "cannot start " + call.args[0]);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

int Stop(Invocation& call) {
  SC_HANDLE manager = 0;
  SC_HANDLE service = OpenNamed(call, &manager);
  if (!service) return 1;
  SERVICE_STATUS status;
  // The status ControlService fills is not read; WaitFor queries afresh until the service has
  // stopped.
  int result = ControlService(service, SERVICE_CONTROL_STOP, &status) ? WaitFor(call, service, SERVICE_STOPPED)
                                                                      : FailWithLastError(call, "cannot stop " + call.args[0]);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

int Status(Invocation& call) {
  SC_HANDLE manager = 0;
  SC_HANDLE service = OpenNamed(call, &manager);
  if (!service) return 1;
  SERVICE_STATUS status;
  // Stays 1 when the query fails; nothing is printed then.
  int result = 1;
  if (QueryServiceStatus(service, &status)) {
    call.out << call.args[0] << ": " << StateName(status.dwCurrentState) << "\n";
    result = 0;
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

// Each verb takes exactly one argument, the service name.
constexpr Command kCommands[] = {
    {"start", "NAME", "starts the service and waits until it runs", "", 1, 1, Start},
    {"stop", "NAME", "stops the service and waits until it has stopped", "", 1, 1, Stop},
    {"status", "NAME", "prints the service's state", "", 1, 1, Status},
};

constexpr Topic kTopic{"service", "services of the local computer", kCommands};

}  // namespace

const Topic& ServiceTopic() { return kTopic; }

}  // namespace vardel::site
