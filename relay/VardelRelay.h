// The syslog relay: receiver, control pipe and service shell share this state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/DeviceTable.h"
#include "platform/core/Handle.h"
#include "platform/core/WinError.h"
#include "relay/DatagramQueue.h"

namespace vardel {

inline constexpr const char* kRelayServiceName = "VZVardelRelay";
inline constexpr const char* kRelayDisplayName = "Vardel VardelRelay";
inline constexpr const char* kRelayPipeName = "\\\\.\\pipe\\vardelsyslog";
inline constexpr std::uint32_t kRelayReply = 1000;
inline constexpr std::uint32_t kRelayCommandEnd = 0;
inline constexpr std::uint32_t kRelayCommandReload = 1;
/// How long the control pipe waits for a connected client's command.
inline constexpr platform::DWORD kRelayPipeReadMilliseconds = 1000;
/// The socket's receive buffer asked for, and the most the queue behind it holds.
inline constexpr int kRelayReceiveBufferBytes = 8 << 20;
inline constexpr std::size_t kRelayQueueBytes = 64u << 20;
/// Lost datagrams are reported at most this often.
inline constexpr std::chrono::seconds kRelayLossReportInterval{10};

// Message codes of the relay's message table.
inline constexpr platform::DWORD kRelayErrorMessage = 204;
inline constexpr platform::DWORD kRelayInformationMessage = 0x400000CA;
inline constexpr platform::DWORD kRelayWarningMessage = 0x800000CB;

struct RelayState {
  bool debug = false;
  std::atomic<bool> stopEvent{false};
  std::atomic<bool> reloadEvent{false};
  /// Set when the relay stopped because of a failure; it becomes the exit code.
  std::atomic<platform::DWORD> failure{0};
  DeviceTable devices;  // touched by the receiving thread only
};

RelayState& Relay();

/// Runs the receiver until the stop event is set or a failure stops it; returns after
/// the stopped status has been reported.
void RunBridge(const std::vector<std::string>& args);

/// Creates the control pipe "\\.\pipe\vardelsyslog"; INVALID_HANDLE_VALUE when it cannot.
platform::HANDLE CreateControlPipe();

/// Serves the control pipe until command 0 arrives, then closes it; returns at once
/// when there is no pipe.
void PipeControlThread(platform::HANDLE pipe);

/// Runs load when a reload was asked for; false when that load failed.
bool ServeReload(const std::function<bool()>& load);

/// Reads the socket into queue until done is set; counts what the socket had to drop.
void DrainSocket(int sock, DatagramQueue& queue, const std::atomic<bool>& done);

/// True when uid may command the relay: its own user, root, or a member of an
/// administrators' group (sudo, wheel, adm).
bool MayControlRelay(std::uint32_t uid);

/// Writes one record for an accepted datagram (nothing in the debug run); false when the
/// record could not be written.
bool HandleSyslogDatagram(std::string_view datagram, std::string_view deviceName, std::uint32_t address);

// The service shell.

/// Reports the service status as the relay counts its check points; 1 in the debug run.
bool ReportBridgeStatus(platform::DWORD state, platform::DWORD exitCode, platform::DWORD waitHint);
void SetStopEvent();
/// Writes one failure record with the caller's message and "%s error: %d".
void ReportBridgeError(std::string_view message, platform::DWORD messageCode);
/// "<system text> (0x<code>)" for the thread's last error, or empty.
std::string LastErrorText();

/// The command line: "-install", "/remove", "-debug" in any case, else the dispatcher.
int BridgeMain(const std::vector<std::string>& args);

}  // namespace vardel
