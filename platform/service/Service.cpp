// Service control over the site: registrations in the computer's registry, state files
// and control sockets in its run folder.
#include "platform/service/Service.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// Each service's registration is one subkey under this key, named by the service name as the
// caller gave it.
constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// StartService puts the service name into the child's environment under this variable.
// StartServiceCtrlDispatcher and StartedByServiceManager read it back to learn which service this
// process is meant to run.
constexpr const char* kServiceEnv = "VARDEL_SERVICE_NAME";

// The record behind one SC_HANDLE. Lookup tells manager handles from service handles only by
// whether service is empty.
struct ScHandle {
  std::string machine;  // normalised computer name
  std::string service;  // empty for a manager handle
};

// Guards scHandles and nextSc. Handles are used from any thread.
std::mutex handleMutex;
std::map<SC_HANDLE, ScHandle> scHandles;
// Handle numbers start at 0x1000 and step by 4, so 0 stays free as the failure result of every
// handle-returning call.
SC_HANDLE nextSc = 0x1000;

SC_HANDLE AddHandle(ScHandle h) {
  std::lock_guard lock(handleMutex);
  SC_HANDLE id = nextSc;
  nextSc += 4;
  scHandles[id] = std::move(h);
  return id;
}

// wantService false accepts only manager handles and true only service handles. A handle of the
// other kind fails just like an unknown one. The record is copied out, so the caller goes on
// without the lock even if another thread closes the handle meanwhile.
bool Lookup(SC_HANDLE id, ScHandle* out, bool wantService) {
  std::lock_guard lock(handleMutex);
  auto it = scHandles.find(id);
  if (it == scHandles.end() || it->second.service.empty() == wantService) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  *out = it->second;
  return true;
}

std::string ServiceKey(std::string_view name) { return std::string(kServicesKey) + "\\" + std::string(name); }

// The local computer's folder comes from RunPath. Another computer's folder is created on demand;
// a failure to create it is ignored here and shows up later when the file or socket is opened.
fs::path StateFolder(const std::string& machine) {
  if (IsLocalComputer(machine)) return RunPath("services");
  fs::path folder = ComputerPath(machine) / "run" / "services";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

fs::path StateFile(const std::string& machine, std::string_view name) {
  // The name is lower-cased, so "Vardel" and "VARDEL" share one state file, matching the
  // registry's case-insensitive key lookup.
  return StateFolder(machine) / (ToLowerAscii(name) + ".status");
}

fs::path ControlSocket(const std::string& machine, std::string_view name) {
  return StateFolder(machine) / (ToLowerAscii(name) + ".ctl");
}

// A registry that cannot be connected counts as no registration. canonical receives the name
// exactly as passed.
bool RegistrationExists(const std::string& machine, std::string_view name, std::string* canonical = nullptr) {
  HKEY root = 0, key = 0;
  if (RegConnectRegistry(machine, HKEY_LOCAL_MACHINE, &root) != ERROR_SUCCESS) return false;
  bool found = RegOpenKeyEx(root, ServiceKey(name), 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (found) RegCloseKey(key);
  RegCloseKey(root);
  if (found && canonical) *canonical = std::string(name);
  return found;
}

// The state file holds the process id and the seven status fields.
bool ReadState(const fs::path& file, pid_t* pid, SERVICE_STATUS* status) {
  // A missing file, a short line or a non-numeric field all give false. The field order must match
  // WriteState's.
  std::ifstream in(file);
  long long p = 0;
  if (!(in >> p >> status->dwServiceType >> status->dwCurrentState >> status->dwControlsAccepted >>
        status->dwWin32ExitCode >> status->dwServiceSpecificExitCode >> status->dwCheckPoint >> status->dwWaitHint))
    return false;
  *pid = static_cast<pid_t>(p);
  return true;
}

// Writes a temporary file and renames it over the old one, so readers see either the whole old
// state or the whole new one. The pid suffix keeps two processes writing the same service from
// sharing a temporary file.
bool WriteState(const fs::path& file, pid_t pid, const SERVICE_STATUS& s) {
  fs::path temp = file;
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    out << pid << ' ' << s.dwServiceType << ' ' << s.dwCurrentState << ' ' << s.dwControlsAccepted << ' '
        << s.dwWin32ExitCode << ' ' << s.dwServiceSpecificExitCode << ' ' << s.dwCheckPoint << ' ' << s.dwWaitHint
        << '\n';
    if (!out.flush()) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) {
    SetLastError(Win32FromErrno(ec.value()));
    return false;
  }
  return true;
}

// A service counts as running while its state file names a live process; a state
// written for another computer of the site (pid 0) stands as written.
SERVICE_STATUS CurrentStatus(const std::string& machine, std::string_view name, pid_t* pidOut = nullptr) {
  // A missing file or a dead process gives a zero-initialised status and pid 0. Only a nonzero pid
  // is checked for liveness.
  SERVICE_STATUS status;
  pid_t pid = 0;
  if (!ReadState(StateFile(machine, name), &pid, &status) || (pid != 0 && !IsProcessAlive(pid))) {
    status = SERVICE_STATUS{};
    pid = 0;
  }
  if (pidOut) *pidOut = pid;
  return status;
}

// SOCK_SEQPACKET keeps record boundaries, so the control and its reply each arrive as one whole
// message. The path is cut to fit sun_path with room for its terminating zero. Returns -1 without
// setting the last error; the caller picks the error.
int ConnectControl(const fs::path& path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Child names are collected and the key closed before recursing, so each key is already empty when
// RegDeleteKey runs. The registry refuses to delete a key that still has subkeys. Enumeration
// stops at the first non-success status, child results are not checked, and only the status of
// deleting path itself is returned.
LONG DeleteTree(HKEY root, const std::string& path) {
  HKEY key = 0;
  LONG status = RegOpenKeyEx(root, path, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> children;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD cch = sizeof name;
    if (RegEnumKeyEx(key, i, name, &cch) != ERROR_SUCCESS) break;
    children.emplace_back(name, cch);
  }
  RegCloseKey(key);
  for (const auto& child : children) DeleteTree(root, path + "\\" + child);
  return RegDeleteKey(root, path);
}

}  // namespace

// The requested access is ignored. The normalised name is stored so that later registry and
// state-file calls all address the same computer.
SC_HANDLE OpenSCManager(std::string_view machine, DWORD) {
  if (!FindComputer(machine)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return 0;
  }
  return AddHandle({NormalizeComputerName(machine), {}});
}

// The six values are written as separate calls, stopping at the first failure. Values already
// written stay, and since existence is judged by the key alone, the partly written service then
// counts as existing. The last parameter is ignored.
SC_HANDLE CreateService(SC_HANDLE manager, std::string_view name, std::string_view displayName, DWORD,
                        DWORD serviceType, DWORD startType, DWORD errorControl, std::string_view binaryPath,
                        std::string_view account, std::string_view) {
  ScHandle m;
  if (!Lookup(manager, &m, false)) return 0;
  // A backslash would make ServiceKey reach a deeper key, and a slash would put the state file
  // into another folder.
  if (name.empty() || name.find('\\') != std::string_view::npos || name.find('/') != std::string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  if (RegistrationExists(m.machine, name)) {
    SetLastError(ERROR_SERVICE_EXISTS);
    return 0;
  }
  std::string key = ServiceKey(name);
  LONG status = RegSetText(m.machine, HKEY_LOCAL_MACHINE, key, "ImagePath", binaryPath, REG_EXPAND_SZ);
  if (status == ERROR_SUCCESS)
    status = RegSetText(m.machine, HKEY_LOCAL_MACHINE, key, "DisplayName", displayName.empty() ? name : displayName);
  if (status == ERROR_SUCCESS)
    status = RegSetText(m.machine, HKEY_LOCAL_MACHINE, key, "ObjectName", account.empty() ? "LocalSystem" : account);
  if (status == ERROR_SUCCESS) status = RegSetDword(m.machine, HKEY_LOCAL_MACHINE, key, "Type", serviceType);
  if (status == ERROR_SUCCESS) status = RegSetDword(m.machine, HKEY_LOCAL_MACHINE, key, "Start", startType);
  if (status == ERROR_SUCCESS) status = RegSetDword(m.machine, HKEY_LOCAL_MACHINE, key, "ErrorControl", errorControl);
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return 0;
  }
  return AddHandle({m.machine, std::string(name)});
}

SC_HANDLE OpenService(SC_HANDLE manager, std::string_view name, DWORD) {
  ScHandle m;
  if (!Lookup(manager, &m, false)) return 0;
  if (!RegistrationExists(m.machine, name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return 0;
  }
  return AddHandle({m.machine, std::string(name)});
}

bool CloseServiceHandle(SC_HANDLE handle) {
  std::lock_guard lock(handleMutex);
  if (scHandles.erase(handle) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

// The registration tree goes at once; a running instance is not stopped, and the handle stays
// open. ERROR_FILE_NOT_FOUND means the key was already gone, which is reported as
// ERROR_SERVICE_MARKED_FOR_DELETE.
bool DeleteService(SC_HANDLE service) {
  ScHandle s;
  if (!Lookup(service, &s, true)) return false;
  HKEY root = 0;
  LONG status = RegConnectRegistry(s.machine, HKEY_LOCAL_MACHINE, &root);
  if (status == ERROR_SUCCESS) {
    status = DeleteTree(root, ServiceKey(s.service));
    RegCloseKey(root);
  }
  if (status == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) status = static_cast<LONG>(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return false;
  }
  return true;
}

bool StartService(SC_HANDLE service, const std::vector<std::string>& args) {
  ScHandle s;
  if (!Lookup(service, &s, true)) return false;
  if (!IsLocalComputer(s.machine)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  std::string key = ServiceKey(s.service);
  // A missing Start value counts as demand start, so only an explicit SERVICE_DISABLED blocks the
  // start.
  if (RegGetDword(s.machine, HKEY_LOCAL_MACHINE, key, "Start", SERVICE_DEMAND_START) == SERVICE_DISABLED) {
    SetLastError(ERROR_SERVICE_DISABLED);
    return false;
  }
  if (CurrentStatus(s.machine, s.service).dwCurrentState != SERVICE_STOPPED) {
    SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
    return false;
  }
  // A missing ImagePath reads as empty text, which splits into no arguments and fails with
  // ERROR_FILE_NOT_FOUND.
  std::vector<std::string> argv = SplitCommandLine(RegGetText(s.machine, HKEY_LOCAL_MACHINE, key, "ImagePath"));
  if (argv.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.detached = true;
  options.logFile = (StateFolder(s.machine) / (ToLowerAscii(s.service) + ".log")).string();
  // The child's log and its environment marker both derive from the service name. The dispatcher
  // in the child finds its table entry through this variable.
  options.environment.push_back(std::string(kServiceEnv) + "=" + s.service);
  ProcessHandle process = CreateProcess(argv, options);
  if (!process) return false;

  // The program has started when its dispatcher has written its first state.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 20 ms for up to 30 s. A state naming an older pid does not count, so a stale file
  // cannot pass for this start. If the child dies first, the wait ends early with the same timeout
  // error.
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t pid = 0;
    SERVICE_STATUS status = CurrentStatus(s.machine, s.service, &pid);
    if (pid == process.pid && status.dwCurrentState != SERVICE_STOPPED) return true;
    if (!IsProcessAlive(process.pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
  return false;
}

bool ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
  ScHandle s;
  if (!Lookup(service, &s, true)) return false;
  SERVICE_STATUS current = CurrentStatus(s.machine, s.service);
  if (current.dwCurrentState == SERVICE_STOPPED) {
    if (status) *status = current;
    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return false;
  }
  // Interrogate is always passed, and so are codes of 128 and up. Stop, pause/continue and
  // shutdown need the matching flag in the last reported dwControlsAccepted.
  bool accepted = control == SERVICE_CONTROL_INTERROGATE ||
                  (control == SERVICE_CONTROL_STOP && (current.dwControlsAccepted & SERVICE_ACCEPT_STOP)) ||
                  ((control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) &&
                   (current.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE)) ||
                  (control == SERVICE_CONTROL_SHUTDOWN && (current.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN)) ||
                  control >= 128;
  if (!accepted) {
    if (status) *status = current;
    SetLastError(ERROR_INVALID_SERVICE_CONTROL);
    return false;
  }
  // No listening socket means no live dispatcher, which is reported as not active rather than as a
  // timeout.
  int fd = ConnectControl(ControlSocket(s.machine, s.service));
  if (fd < 0) {
    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return false;
  }
  // The handler may block (a stop sequence takes seconds); the reply waits for it. A
  // refused control is answered with the error alone.
  bool ok = send(fd, &control, sizeof control, MSG_NOSIGNAL) == sizeof control;
  SERVICE_STATUS reply;
  pollfd p{fd, POLLIN, 0};
  // Waits up to 120000 ms (two minutes) for the reply, and only if the send succeeded. A closed
  // connection gives 0 bytes and a failed poll gives -1; both end as ERROR_SERVICE_REQUEST_TIMEOUT
  // below.
  const ssize_t got = ok && poll(&p, 1, 120000) == 1 ? recv(fd, &reply, sizeof reply, 0) : -1;
  close(fd);
  // The two replies differ only in size. The dispatcher's refusal is one DWORD of 4 bytes, while a
  // status of seven DWORD fields is 28 bytes.
  if (got == static_cast<ssize_t>(sizeof(DWORD))) {
    DWORD refusal = 0;
    std::memcpy(&refusal, &reply, sizeof refusal);
    SetLastError(refusal);
    return false;
  }
  if (got != static_cast<ssize_t>(sizeof reply)) {
    SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
    return false;
  }
  if (status) *status = reply;
  return true;
}

// Reads only the state file; the service process is not contacted.
bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  ScHandle s;
  if (!Lookup(service, &s, true)) return false;
  if (!status) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *status = CurrentStatus(s.machine, s.service);
  return true;
}

bool ChangeServiceConfig(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                         const std::string* binaryPath, const std::string* account, const std::string*,
                         const std::string* displayName) {
  ScHandle s;
  if (!Lookup(service, &s, true)) return false;
  std::string key = ServiceKey(s.service);
  LONG status = ERROR_SUCCESS;
  // SERVICE_NO_CHANGE skips a number and nullptr skips a text. After the first failure the
  // remaining writes are skipped, but earlier ones stay written.
  auto dword = [&](const char* value, DWORD v) {
    if (status == ERROR_SUCCESS && v != SERVICE_NO_CHANGE) status = RegSetDword(s.machine, HKEY_LOCAL_MACHINE, key, value, v);
  };
  auto text = [&](const char* value, const std::string* v, DWORD type) {
    if (status == ERROR_SUCCESS && v) status = RegSetText(s.machine, HKEY_LOCAL_MACHINE, key, value, *v, type);
  };
  dword("Type", serviceType);
  dword("Start", startType);
  dword("ErrorControl", errorControl);
  text("ImagePath", binaryPath, REG_EXPAND_SZ);
  text("ObjectName", account, REG_SZ);
  text("DisplayName", displayName, REG_SZ);
  // The password is checked by nobody here and is never written anywhere.
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return false;
  }
  return true;
}

// Writes pid 0, so CurrentStatus reports this state without checking any process. The service
// accepts stop unless the state is stopped.
bool WriteRemoteServiceState(std::string_view machine, std::string_view name, DWORD state) {
  SERVICE_STATUS status;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_STOPPED ? 0 : SERVICE_ACCEPT_STOP;
  return WriteState(StateFile(NormalizeComputerName(machine), name), 0, status);
}

// --- the service process's side ---

namespace {
// The one service this process runs. The dispatcher sets name and controlPath,
// RegisterServiceCtrlHandler sets handler, and SetServiceStatus sets status and stopped. All of
// them hold mutex.
struct ServiceProcess {
  std::mutex mutex;
  std::string name;
  HandlerFunction handler;
  SERVICE_STATUS status;
  bool stopped = false;
  // The control socket's name while this process still owns it.
  std::string controlPath;
};
ServiceProcess& Self() {
  static ServiceProcess self;
  return self;
}
// The only handle SetServiceStatus accepts, since a process runs one service.
constexpr SERVICE_STATUS_HANDLE kStatusHandle = 0x5EC0;
}  // namespace

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(std::string_view name, HandlerFunction handler) {
  ServiceProcess& self = Self();
  std::lock_guard lock(self.mutex);
  // Succeeds only after StartServiceCtrlDispatcher has set the name, that is, from the service's
  // main function. The name is compared without regard to case.
  if (self.name.empty() || !EqualsNoCase(name, self.name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return 0;
  }
  self.handler = std::move(handler);
  return kStatusHandle;
}

bool SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status) {
  ServiceProcess& self = Self();
  std::lock_guard lock(self.mutex);
  if (handle != kStatusHandle || self.name.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  self.status = status;
  // Setting stopped lets the dispatcher loop end within one 100 ms poll.
  if (status.dwCurrentState == SERVICE_STOPPED) {
    self.stopped = true;
    // The name goes before the state says stopped: once it does, a new instance may
    // start and bind the same name, which this process must then leave alone.
    if (!self.controlPath.empty()) ::unlink(self.controlPath.c_str());
    self.controlPath.clear();
  }
  // A stopped state is written with pid -1; any other state is written with this process's pid,
  // which StartService waits for.
  return WriteState(StateFile(LocalComputerName(), self.name), status.dwCurrentState == SERVICE_STOPPED ? -1 : ::getpid(),
                    status);
}

bool StartedByServiceManager() { return std::getenv(kServiceEnv) != nullptr; }

bool StartServiceCtrlDispatcher(const std::vector<SERVICE_TABLE_ENTRY>& table) {
  const char* started = std::getenv(kServiceEnv);
  const SERVICE_TABLE_ENTRY* entry = nullptr;
  // The entry whose name matches the environment variable, ignoring case, is chosen; with several
  // matches the last one wins.
  for (const auto& candidate : table)
    if (started && EqualsNoCase(candidate.serviceName, started)) entry = &candidate;
  if (!entry) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return false;
  }
  ServiceProcess& self = Self();
  fs::path socketPath = ControlSocket(LocalComputerName(), entry->serviceName);
  int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ::unlink(socketPath.c_str());
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 8) != 0) {
    SetLastError(Win32FromErrno(errno));
    if (listener >= 0) close(listener);
    return false;
  }
  ::chmod(socketPath.c_str(), 0660);
  {
    std::lock_guard lock(self.mutex);
    self.name = entry->serviceName;
    self.controlPath = socketPath.string();
    self.status.dwCurrentState = SERVICE_START_PENDING;
    // This START_PENDING state with this pid is what StartService waits for. It is written only
    // after the socket listens, so controls sent after the start succeeds find a listener.
    WriteState(StateFile(LocalComputerName(), self.name), ::getpid(), self.status);
  }

  std::vector<std::string> argv{entry->serviceName};
  // Captures entry and argv by reference; both outlive the thread because it is joined before this
  // function returns. argv holds only the service name, since extra start arguments arrive on the
  // command line.
  std::thread mainThread([&] { entry->serviceMain(static_cast<DWORD>(argv.size()), argv); });

  for (;;) {
    {
      std::lock_guard lock(self.mutex);
      if (self.stopped) break;
    }
    pollfd p{listener, POLLIN, 0};
    // The 100 ms timeout bounds how long the loop takes to notice stopped.
    if (poll(&p, 1, 100) != 1) continue;
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    DWORD control = 0;
    // The socket is the site group's: only the service's own user and root may control it.
    ucred peer{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    socklen_t peerSize = sizeof peer;
    const bool trusted = getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 &&
                         (peer.uid == 0 || peer.uid == ::geteuid());
    // One control per connection. A short or failed receive gets no reply, which ControlService
    // reports as a timeout.
    const bool received = recv(client, &control, sizeof control, 0) == sizeof control;
    if (received && !trusted) {
      const DWORD refusal = ERROR_ACCESS_DENIED;
      send(client, &refusal, sizeof refusal, MSG_NOSIGNAL);
      if (entry->refusedControl)
        entry->refusedControl(control, static_cast<std::uint32_t>(peer.uid), static_cast<std::uint32_t>(peer.pid));
    } else if (received) {
      HandlerFunction handler;
      {
        std::lock_guard lock(self.mutex);
        handler = self.handler;
      }
      // The handler runs without the lock, because a handler that calls SetServiceStatus would
      // otherwise deadlock on the non-recursive mutex. The reply is read afterwards, so it carries
      // any status the handler reported.
      if (handler) handler(control);
      SERVICE_STATUS reply;
      {
        std::lock_guard lock(self.mutex);
        reply = self.status;
      }
      send(client, &reply, sizeof reply, MSG_NOSIGNAL);
    }
    close(client);
  }
  close(listener);
  {
    std::lock_guard lock(self.mutex);
    if (!self.controlPath.empty()) ::unlink(self.controlPath.c_str());
    self.controlPath.clear();
  }
  // The loop can end as soon as the service reports stopped while its main function is still
  // running; joining here waits for that function to return.
  mainThread.join();
  return true;
}

}  // namespace platform
