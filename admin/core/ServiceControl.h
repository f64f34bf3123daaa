// Starting, stopping and asking after the monitoring service and the syslog relay of the
// local computer, as every window of the configuration program does it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace vardel {

inline constexpr std::string_view kVardelServiceName = "Vardel Service";
inline constexpr std::string_view kRelayServiceName = "VZVardelRelay";

/// 1 when the service exists and is not stopped (running, pending, paused, or its status
/// cannot be read), 0 when it is stopped, -1 when it cannot be opened (not installed).
std::int16_t ScmServiceState();
std::int16_t ScmBridgeState();

/// 1 when the start was accepted, -1 when the service cannot be opened or refuses (it
/// runs already, it is disabled, its program is missing). The start returns once the
/// program has reached its dispatcher; nothing waits for it to report running.
std::int16_t ScmStartService();
std::int16_t ScmStartBridge();

/// 1 when the stop control was accepted, -1 when the service cannot be opened or is not
/// running. Nothing waits for the service to reach the stopped state.
std::int32_t ScmStopService();
std::int32_t ScmStopBridge();

/// Stops the monitoring service and waits, at most timeout, until it no longer runs. A
/// service still starting refuses the stop control, so the stop is asked again until it
/// is taken. True when the service is stopped (or was not running) at the end. The
/// monitoring service takes about 9 s to stop while its engines end.
bool ScmStopServiceAndWait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
/// The same for the syslog relay.
bool ScmStopBridgeAndWait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

/// A restart after changed settings: a service that is not stopped is stopped and waited
/// for, since a start asked while it still stops is refused; then it is started. The
/// result of the start request: 1 when it was accepted, -1 otherwise (the service did not
/// stop within timeout, cannot be opened or refused the start).
std::int16_t ScmRestartService(std::chrono::milliseconds timeout = std::chrono::seconds(30));
std::int16_t ScmRestartBridge(std::chrono::milliseconds timeout = std::chrono::seconds(30));

/// Makes the monitoring service start with the computer (start type 2), leaving the rest
/// of its registration as it is. False when it cannot be opened or changed.
bool SetServiceAutoStart();

}  // namespace vardel
