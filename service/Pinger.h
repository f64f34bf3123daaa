// ICMP echo to a watched computer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vardel {

class Pinger {
 public:
  /// Sends one echo to sAddress (dotted text when IsIPAddress, else a computer name
  /// looked up through the site and the resolver) and waits up to TimeoutSecs
  /// milliseconds. 0 when the computer answered, else the status of the reply record
  /// (11010 for a time-out, ...); -1 when the name does not resolve, the address is 0 or
  /// malformed, or no ICMP handle can be had.
  std::int32_t ping(bool IsIPAddress, std::string_view sAddress, std::int32_t TimeoutSecs);

  /// Whether echoes can be sent from this process at all (an ICMP handle opens). The
  /// service turns its ping test off for the run when this is false.
  bool SocketsInitialize();

  /// The text of an echo status ("Request Timed Out", ...; "Unknown Response" for any
  /// number not listed).
  static std::string EvaluatePingResponse(std::int32_t PingResponse);
};

/// The text every echo carries.
inline constexpr std::string_view kEchoData = "Vardel ICMP Echo Test";

}  // namespace vardel
