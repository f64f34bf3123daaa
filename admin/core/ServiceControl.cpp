// Service control through the platform's Service Control Manager calls: every procedure
// opens its own handles and closes them before it returns.
#include "admin/core/ServiceControl.h"

#include <thread>

#include "platform/service/Service.h"

namespace vardel {

namespace {

// The manager and one service opened for a single call; both handles close with it.
class OpenedService {
 public:
  // A manager that cannot be opened leaves the service handle 0, so the object tests false and the
  // destructor closes nothing.
  OpenedService(std::string_view name, platform::DWORD access)
      : manager_(platform::OpenSCManager("", platform::SC_MANAGER_CONNECT)),
        service_(manager_ ? platform::OpenService(manager_, name, access) : 0) {}
  // The service handle is closed before the manager it was opened through; a handle that stayed 0
  // is skipped.
  ~OpenedService() {
    if (service_) platform::CloseServiceHandle(service_);
    if (manager_) platform::CloseServiceHandle(manager_);
  }
  OpenedService(const OpenedService&) = delete;
  OpenedService& operator=(const OpenedService&) = delete;

  platform::SC_HANDLE get() const { return service_; }
  explicit operator bool() const { return service_ != 0; }

 private:
  // Declared before service_, so it is initialised first, which the constructor's test of manager_
  // depends on.
  platform::SC_HANDLE manager_;
  platform::SC_HANDLE service_;
};

// GENERIC_READ is enough to query the status; a service that cannot be opened gives -1 before any
// status is read.
std::int16_t State(std::string_view name) {
  OpenedService service(name, platform::GENERIC_READ);
  if (!service) return -1;
  platform::SERVICE_STATUS status;
  // A status that cannot be read counts as not stopped.
  if (!platform::QueryServiceStatus(service.get(), &status)) return 1;
  return status.dwCurrentState == platform::SERVICE_STOPPED ? 0 : 1;
}

std::int16_t Start(std::string_view name) {
  OpenedService service(name, platform::GENERIC_EXECUTE);
  return service && platform::StartService(service.get()) ? 1 : -1;
}

std::int32_t Stop(std::string_view name) {
  OpenedService service(name, platform::GENERIC_EXECUTE);
  platform::SERVICE_STATUS status;
  return service && platform::ControlService(service.get(), platform::SERVICE_CONTROL_STOP, &status) ? 1 : -1;
}

// With the 30 s default, a service still starting refuses the stop, so the stop is asked again
// every 50 ms until it is accepted or the deadline passes; the second loop then polls every 50 ms
// for the stopped state. A service that cannot be opened makes State give -1, which ends both
// loops at once.
bool StopAndWait(std::string_view name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (State(name) == 1 && std::chrono::steady_clock::now() < deadline) {
    if (Stop(name) == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  while (State(name) == 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The state is read once more after the loops, so a service that stopped during the last sleep,
  // or cannot be opened, counts as stopped.
  return State(name) != 1;
}

}  // namespace

std::int16_t ScmServiceState() { return State(kVardelServiceName); }
std::int16_t ScmBridgeState() { return State(kRelayServiceName); }
std::int16_t ScmStartService() { return Start(kVardelServiceName); }
std::int16_t ScmStartBridge() { return Start(kRelayServiceName); }
std::int32_t ScmStopService() { return Stop(kVardelServiceName); }

std::int32_t ScmStopBridge() { return Stop(kRelayServiceName); }

bool ScmStopServiceAndWait(std::chrono::milliseconds timeout) { return StopAndWait(kVardelServiceName, timeout); }
bool ScmStopBridgeAndWait(std::chrono::milliseconds timeout) { return StopAndWait(kRelayServiceName, timeout); }

// No start is asked when the wait ends with the service still running.
std::int16_t ScmRestartService(std::chrono::milliseconds timeout) {
  return StopAndWait(kVardelServiceName, timeout) ? ScmStartService() : -1;
}

std::int16_t ScmRestartBridge(std::chrono::milliseconds timeout) {
  return StopAndWait(kRelayServiceName, timeout) ? ScmStartBridge() : -1;
}

// Only the start type changes; the other arguments, SERVICE_NO_CHANGE or null, leave those
// settings as registered.
bool SetServiceAutoStart() {
  OpenedService service(kVardelServiceName, platform::SERVICE_CHANGE_CONFIG);
  return service && platform::ChangeServiceConfig(service.get(), platform::SERVICE_NO_CHANGE,
                                                  platform::SERVICE_AUTO_START, platform::SERVICE_NO_CHANGE,
                                                  nullptr, nullptr, nullptr, nullptr);
}

}  // namespace vardel
