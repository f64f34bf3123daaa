// The service procedures over the platform's service manager: each opens the manager and
// the service, makes its one call and closes both again.
#include "admin/core/ServiceControl.h"

#include "platform/service/Service.h"

namespace vardel {
namespace {

using namespace platform;

/// A service opened for one call; both handles close when it goes.
class OpenedService {
 public:
  OpenedService(std::string_view name, DWORD access) {
    manager_ = OpenSCManager("", SC_MANAGER_CONNECT);
    if (manager_) service_ = OpenService(manager_, name, access);
  }
  ~OpenedService() {
    if (service_) CloseServiceHandle(service_);
    if (manager_) CloseServiceHandle(manager_);
  }
  OpenedService(const OpenedService&) = delete;
  OpenedService& operator=(const OpenedService&) = delete;
  SC_HANDLE handle() const { return service_; }

 private:
  SC_HANDLE manager_ = 0;
  SC_HANDLE service_ = 0;
};

std::int16_t State(std::string_view name) {
  OpenedService service(name, GENERIC_READ);
  if (!service.handle()) return -1;
  SERVICE_STATUS status;
  // A status that cannot be read counts as running: the callers then offer a stop
  // rather than a second start.
  if (!QueryServiceStatus(service.handle(), &status)) return 1;
  return status.dwCurrentState == SERVICE_STOPPED ? 0 : 1;
}

std::int16_t Start(std::string_view name) {
  OpenedService service(name, GENERIC_EXECUTE);
  if (!service.handle()) return -1;
  return StartService(service.handle()) ? 1 : -1;
}

std::int32_t Stop(std::string_view name) {
  OpenedService service(name, GENERIC_EXECUTE);
  if (!service.handle()) return -1;
  SERVICE_STATUS status;
  return ControlService(service.handle(), SERVICE_CONTROL_STOP, &status) ? 1 : -1;
}

}  // namespace

std::int16_t ScmServiceState() { return State(kVardelServiceName); }
std::int16_t ScmBridgeState() { return State(kRelayServiceName); }
std::int16_t ScmStartService() { return Start(kVardelServiceName); }
std::int16_t ScmStartBridge() { return Start(kRelayServiceName); }
std::int32_t ScmStopService() { return Stop(kVardelServiceName); }
std::int32_t ScmStopBridge() { return Stop(kRelayServiceName); }

bool SetServiceAutoStart() {
  OpenedService service(kVardelServiceName, platform::SERVICE_CHANGE_CONFIG);
  if (!service.handle()) return false;
  return platform::ChangeServiceConfig(service.handle(), platform::SERVICE_NO_CHANGE, platform::SERVICE_AUTO_START,
                                       platform::SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace vardel
