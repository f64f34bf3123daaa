// The relay's service shell: command line, install and remove, the debug run, the
// service main and control handler, status reports and the failure reporter.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/SenderCheck.h"
#include "platform/core/LastError.h"
#include "platform/core/SystemMessages.h"
#include "platform/core/Text.h"
#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "relay/VardelRelay.h"

using namespace platform;

namespace vardel {

namespace {
// The event source's key: install writes the message file and counts under it, and remove leaves
// it in place.
constexpr const char* kEventSourceKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\VZVardelRelay";
constexpr const char* kMessageFileName = "VardelRelay.dll";

// The status is reported from the receiving thread and from the control handler's.
std::mutex statusMutex;
// Zero until BridgeServiceMain registers the control handler; every SetServiceStatus call passes
// it.
SERVICE_STATUS_HANDLE statusHandle = 0;
// The last status reported, kept whole so that the control handler can send it again for any
// control other than stop.
SERVICE_STATUS status;
// Never reset, so each pending report carries a higher check point than the one before.
DWORD checkPoint = 1;

// The running program's file, read from the /proc/self/exe link; the error_code turns a failure
// into an empty path instead of an exception.
std::filesystem::path ProgramPath() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

// Creates the key, or opens the existing one, and closes it at once: only its existence matters,
// so that WriteRegistry's open then succeeds.
bool CreateRegistryKey(std::string_view subKey) {
  HKEY key = 0;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, subKey, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool WriteRegistry(std::string_view subKey, std::string_view name, DWORD type, std::span<const std::uint8_t> data) {
  HKEY key = 0;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, subKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return false;
  bool ok = RegSetValueEx(key, name, type, data) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

bool WriteRegistryDword(std::string_view subKey, std::string_view name, DWORD value) {
  return WriteRegistry(subKey, name, REG_DWORD, std::span(reinterpret_cast<const std::uint8_t*>(&value), 4));
}

bool WriteRegistryString(std::string_view subKey, std::string_view name, const std::string& text) {
  return WriteRegistry(subKey, name, REG_SZ,
                       std::span(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1));
}

// Creates an auto-starting own-process service for this program, then registers its event source;
// those registry values are written whether or not CreateService succeeded, so a repeated install
// still rewrites them.
void InstallBridgeService() {
  std::filesystem::path program = ProgramPath();
  if (program.empty()) {
    std::printf("Unable to install %s - %s\n", kRelayDisplayName, LastErrorText().c_str());
    return;
  }
  if (SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS)) {
    SC_HANDLE service = CreateService(manager, kRelayServiceName, kRelayDisplayName, SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                      program.string());
    if (service) {
      std::printf("%s installed.\n", kRelayDisplayName);
      CloseServiceHandle(service);
    } else {
      std::printf("CreateService failed - %s\n", LastErrorText().c_str());
    }
    CloseServiceHandle(manager);
  } else {
    std::printf("OpenSCManager failed - %s\n", LastErrorText().c_str());
  }
  // The relay's records take their texts from its message file beside the program (an
  // ELF program carries no message table of its own).
  std::string messageFile = (program.parent_path() / kMessageFileName).string();
  CreateRegistryKey(kEventSourceKey);
  WriteRegistryString(kEventSourceKey, "EventMessageFile", messageFile);
  WriteRegistryString(kEventSourceKey, "CategoryMessageFile", messageFile);
  WriteRegistryDword(kEventSourceKey, "TypesSupported", 7);
  // 201 is the highest category a datagram can get: syslog's top priority 191 plus the parser's
  // 10.
  WriteRegistryDword(kEventSourceKey, "CategoryCount", 201);
}

// Stops the service, then deletes it; when the stop request fails, as for a service that is not
// running, deletion follows at once.
void RemoveBridgeService() {
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    std::printf("OpenSCManager failed - %s\n", LastErrorText().c_str());
    return;
  }
  SC_HANDLE service = OpenService(manager, kRelayServiceName, SERVICE_ALL_ACCESS);
  if (!service) {
    std::printf("OpenService failed - %s\n", LastErrorText().c_str());
    CloseServiceHandle(manager);
    return;
  }
  SERVICE_STATUS current;
  if (ControlService(service, SERVICE_CONTROL_STOP, &current)) {
    std::printf("Stopping %s.", kRelayDisplayName);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Polls once a second while the state stays STOP_PENDING; a failed query ends the wait with
    // the last state read.
    while (QueryServiceStatus(service, &current) && current.dwCurrentState == SERVICE_STOP_PENDING) {
      std::printf(".");
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (current.dwCurrentState == SERVICE_STOPPED)
      std::printf("\n%s stopped.\n", kRelayDisplayName);
    else
      std::printf("\n%s failed to stop.\n", kRelayDisplayName);
  }
  if (DeleteService(service))
    std::printf("%s removed.\n", kRelayDisplayName);
  else
    std::printf("DeleteService failed - %s\n", LastErrorText().c_str());
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// Ctrl-C and Ctrl-Break arrive as SIGINT and SIGQUIT; they are taken on a thread of
// their own so that printing and setting the stop event happen outside a signal handler.
void DebugBridge(const std::vector<std::string>& args) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGQUIT);
  // Set before any thread starts, so the signal thread and every thread RunBridge creates inherit
  // the block, and the signals wait for sigwait instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    for (;;) {
      int received = 0;
      if (sigwait(&signals, &received) != 0) return;
      std::printf("Stopping %s.\n", kRelayDisplayName);
      std::fflush(stdout);
      // RunBridge's main loop checks this flag once per pass; the thread keeps waiting, so a later
      // Ctrl-C prints again.
      SetStopEvent();
    }
  }).detach();
  std::printf("Debugging %s.\n", kRelayDisplayName);
  std::fflush(stdout);
  RunBridge(args);
}

// A stop reports STOP_PENDING before setting the flag RunBridge polls, and RunBridge reports
// STOPPED when its shutdown ends; any other control sends the stored status again.
void BridgeControlHandler(DWORD control) {
  if (control == SERVICE_CONTROL_STOP) {
    ReportBridgeStatus(SERVICE_STOP_PENDING, 0, 0);
    SetStopEvent();
  } else {
    std::lock_guard lock(statusMutex);
    if (Relay().debug) return;
    status.dwWin32ExitCode = 0;
    status.dwWaitHint = 0;
    (void)SetServiceStatus(statusHandle, status);
  }
}

// Controls from processes that run neither as the relay's user nor as root; used by the
// dispatcher's thread only.
RefusalReports refusedControls;

// Nothing is written while refusedControls.Due gives no value for this user; the value it gives
// goes into RefusedSince's part of the text.
void ReportRefusedControl(DWORD control, std::uint32_t user, std::uint32_t process) {
  const auto unreported = refusedControls.Due(user);
  if (!unreported) return;
  MailslotSender sender{true, process, user, {}};
  std::string text = std::string(control == SERVICE_CONTROL_STOP ? "A stop" : "A control") + " request for " +
                     kRelayDisplayName + " was refused, because it came from a process that runs neither as the " +
                     "service's user nor as root: " + SenderText(&sender) + "." + RefusedSince(*unreported, "requests");
  ReportBridgeError(text, kRelayWarningMessage);
}

// RunBridge runs only when the first START_PENDING report succeeds; STOPPED with the recorded
// failure is reported after it returns, and also when it never ran.
void BridgeServiceMain(DWORD, const std::vector<std::string>& args) {
  SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandler(kRelayServiceName, BridgeControlHandler);
  if (!handle) return;
  {
    std::lock_guard lock(statusMutex);
    statusHandle = handle;
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwServiceSpecificExitCode = 0;
  }
  if (ReportBridgeStatus(SERVICE_START_PENDING, 0, 3000)) RunBridge(args);
  ReportBridgeStatus(SERVICE_STOPPED, Relay().failure, 0);
}
}  // namespace

// A function-local static, built on the first call and shared by the receiver, the pipe thread and
// the shell.
RelayState& Relay() {
  static RelayState state;
  return state;
}

// Stop is accepted in every state but START_PENDING. The check point is 0 in RUNNING and STOPPED,
// else the next counter value: a service start reports 1, 2 and 3 for its three START_PENDING
// steps.
bool ReportBridgeStatus(DWORD state, DWORD exitCode, DWORD waitHint) {
  if (Relay().debug) return true;
  std::lock_guard lock(statusMutex);
  status.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
  status.dwCurrentState = state;
  // A relay that stopped because of a failure says so in its exit code.
  status.dwWin32ExitCode = exitCode;
  status.dwWaitHint = waitHint;
  status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : checkPoint++;
  return SetServiceStatus(statusHandle, status);
}

void SetStopEvent() { Relay().stopEvent = true; }

// Writes through a source registered for this call alone. The last error is read before
// RegisterEventSource can change it and becomes the second string, e.g. 'VZVardelRelay error: 87'.
void ReportBridgeError(std::string_view message, DWORD messageCode) {
  if (Relay().debug) return;
  DWORD error = GetLastError();
  EventLogHandle source = RegisterEventSource("", kRelayServiceName);
  if (!source) return;
  char second[128];
  std::snprintf(second, sizeof second, "%s error: %d", kRelayServiceName, static_cast<int>(error));
  WORD type = 0;
  // Event-log error, information and warning types; any other message code gets no record.
  switch (messageCode) {
    case kRelayErrorMessage:
      type = 1;
      break;
    case kRelayInformationMessage:
      type = 4;
      break;
    case kRelayWarningMessage:
      type = 2;
      break;
  }
  if (type) {
    std::string strings[] = {std::string(message), second};
    (void)ReportEvent(source, type, 0, messageCode, {}, strings, {});
  }
  DeregisterEventSource(source);
}

// Joins the trimmed system text and the code in hex, e.g. 'The specified service already exists.
// (0x431)'; without system text the result is empty, code included.
std::string LastErrorText() {
  DWORD error = GetLastError();
  const std::string text(platform::Trim(SystemMessageText(error)));
  if (text.empty()) return {};
  char code[32];
  std::snprintf(code, sizeof code, " (0x%x)", error);
  return text + code;
}

namespace {
void PrintSwitches() {
  std::printf("%s -install          to install the Quillon Software VardelRelay service\n", "VardelRelay");
  std::printf("%s -remove           to remove the Quillon Software VardelRelay service\n", "VardelRelay");
}
}  // namespace

// Only the first argument counts: a leading '-' or '/' is dropped and the rest matched in any
// case, so '-INSTALL' and '/Install' both install.
int BridgeMain(const std::vector<std::string>& args) {
  if (!args.empty() && !args[0].empty() && (args[0][0] == '-' || args[0][0] == '/')) {
    std::string_view word = std::string_view(args[0]).substr(1);
    if (EqualsNoCase(word, "install")) {
      InstallBridgeService();
      return 0;
    }
    if (EqualsNoCase(word, "remove")) {
      RemoveBridgeService();
      return 0;
    }
    if (EqualsNoCase(word, "debug")) {
      // Set before anything runs, so status reports and error records are no-ops for the whole
      // run; the exit status is 1 only when a failure was recorded.
      Relay().debug = true;
      DebugBridge(args);
      return Relay().failure ? 1 : 0;
    }
  }
  // Help asked for by hand gets the usage alone; any other word gets the switches and the
  // dispatcher, which outside the service manager fails at once and creates nothing.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?") && !StartedByServiceManager()) {
    std::printf("Usage: VardelRelay [-install | -remove | -debug]\n");
    PrintSwitches();
    return 0;
  }
  PrintSwitches();
  std::printf("\nStartServiceCtrlDispatcher being called.\n");
  std::printf("This may take several seconds.  Please wait.\n");
  std::fflush(stdout);
  if (!StartServiceCtrlDispatcher({{kRelayServiceName, BridgeServiceMain, ReportRefusedControl}})) return 1;
  return Relay().failure ? 1 : 0;
}

}  // namespace vardel
