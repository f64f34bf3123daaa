// Starting, stopping and asking after the monitoring service and the syslog relay of the
// local computer, and making the monitoring service start with the computer.
#pragma once

#include <cstdint>
#include <string_view>

namespace vardel {

inline constexpr std::string_view kVardelServiceName = "Vardel Service";
inline constexpr std::string_view kRelayServiceName = "VZVardelRelay";

/// 1 when the service exists and is not stopped (also when its status cannot be read),
/// 0 when it is stopped, -1 when it cannot be opened (not installed, no access).
std::int16_t ScmServiceState();
std::int16_t ScmBridgeState();
/// 1 when the start was accepted, -1 when opening the service or the start failed.
std::int16_t ScmStartService();
std::int16_t ScmStartBridge();
/// 1 when the stop control was accepted, -1 otherwise.
std::int32_t ScmStopService();
std::int32_t ScmStopBridge();
/// Makes the monitoring service start automatically; false when that failed.
bool SetServiceAutoStart();

}  // namespace vardel
