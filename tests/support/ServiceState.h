// Whether a service of the local service manager reports itself running: the state a
// service reaches only once its start is done (a relay that has bound its socket), not
// merely started.
#pragma once

#include <string_view>

#include "platform/service/Service.h"

namespace testing_support {

inline bool ServiceReportsRunning(std::string_view name) {
  using namespace platform;
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenService(manager, name, SERVICE_QUERY_STATUS) : 0;
  SERVICE_STATUS status{};
  const bool running = service && QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return running;
}

}  // namespace testing_support
