// Service control: registrations in the registry, state in the run folder, controls over
// a socket, with the Service Control Manager's calls and status numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/WinError.h"

namespace platform {

using SC_HANDLE = std::uint32_t;
using SERVICE_STATUS_HANDLE = std::uint32_t;

inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;

inline constexpr DWORD SERVICE_ACCEPT_STOP = 1;
inline constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 2;
inline constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 4;

inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;
inline constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFFu;

inline constexpr DWORD SC_MANAGER_CONNECT = 1;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 2;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 2;
inline constexpr DWORD SERVICE_QUERY_STATUS = 4;
inline constexpr DWORD SERVICE_START = 0x10;
inline constexpr DWORD SERVICE_STOP = 0x20;
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000u;

struct SERVICE_STATUS {
  DWORD dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  DWORD dwCurrentState = SERVICE_STOPPED;
  DWORD dwControlsAccepted = 0;
  DWORD dwWin32ExitCode = 0;
  DWORD dwServiceSpecificExitCode = 0;
  DWORD dwCheckPoint = 0;
  DWORD dwWaitHint = 0;
};

// Calls that return a handle give 0 on failure, Boolean calls false; both set LastError.

/// machine: "", "\\NAME" or "NAME". A computer without a site folder cannot be reached
/// (RPC_S_SERVER_UNAVAILABLE).
SC_HANDLE OpenSCManager(std::string_view machine, DWORD access);
/// Registers the service under SYSTEM\CurrentControlSet\Services\<name> (ImagePath,
/// DisplayName, Start, Type, ErrorControl, ObjectName). An existing name fails with
/// ERROR_SERVICE_EXISTS. The password is never stored.
SC_HANDLE CreateService(SC_HANDLE manager, std::string_view name, std::string_view displayName, DWORD access,
                        DWORD serviceType, DWORD startType, DWORD errorControl, std::string_view binaryPath,
                        std::string_view account = {}, std::string_view password = {});
/// ERROR_SERVICE_DOES_NOT_EXIST for an unknown name.
SC_HANDLE OpenService(SC_HANDLE manager, std::string_view name, DWORD access);
bool CloseServiceHandle(SC_HANDLE handle);
/// Removes the registration (a running service keeps running until it stops).
bool DeleteService(SC_HANDLE service);
/// Starts ImagePath detached with args appended, and returns once the program has
/// connected to the dispatcher: ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED,
/// ERROR_FILE_NOT_FOUND for a missing program, ERROR_SERVICE_REQUEST_TIMEOUT when it
/// never connects (or ends first).
bool StartService(SC_HANDLE service, const std::vector<std::string>& args = {});
/// Sends a control to the running service and returns its status after the handler ran:
/// ERROR_SERVICE_NOT_ACTIVE when it is not running, ERROR_INVALID_SERVICE_CONTROL for a
/// control it does not accept, ERROR_ACCESS_DENIED when the caller runs neither as the
/// service's own user nor as root.
bool ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
/// A service whose process has ended reads as SERVICE_STOPPED.
bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
/// SERVICE_NO_CHANGE / empty optional texts leave a field as it is.
bool ChangeServiceConfig(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                         const std::string* binaryPath, const std::string* account, const std::string* password,
                         const std::string* displayName);

// The service process's side.

using ServiceMainFunction = std::function<void(DWORD argc, const std::vector<std::string>& argv)>;
using HandlerFunction = std::function<void(DWORD control)>;
/// Told of each control the dispatcher refused: the control, and the user and process
/// ids of the process that sent it.
using RefusedControlFunction = std::function<void(DWORD control, std::uint32_t userId, std::uint32_t processId)>;

struct SERVICE_TABLE_ENTRY {
  std::string serviceName;
  ServiceMainFunction serviceMain;
  /// May be empty: the refusal is then told to nobody.
  RefusedControlFunction refusedControl = {};
};

/// Runs the service: ServiceMain on a thread of its own, controls on the calling thread.
/// Controls are taken only from processes that run as the service's own user or as
/// root (the control socket's peer); any other is refused without reaching the handler
/// and told to refusedControl. Returns when the service has reported SERVICE_STOPPED. A
/// program that was not started by StartService fails at once with
/// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
bool StartServiceCtrlDispatcher(const std::vector<SERVICE_TABLE_ENTRY>& table);

/// Whether this process was started by StartService (its start arguments follow the
/// program's name on its command line).
bool StartedByServiceManager();
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(std::string_view name, HandlerFunction handler);
bool SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status);

/// For the site tool and tests: sets the state that QueryServiceStatus reports for a
/// service of a computer that has no process here (another computer of the site).
bool WriteRemoteServiceState(std::string_view machine, std::string_view name, DWORD state);

}  // namespace platform
