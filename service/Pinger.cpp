// ICMP echo through the platform's ICMP calls.
#include "service/Pinger.h"

#include <span>

#include "platform/icmp/Icmp.h"

namespace vardel {

std::int32_t Pinger::ping(bool IsIPAddress, std::string_view sAddress, std::int32_t TimeoutSecs) {
  // The address is either parsed from dotted text or resolved from a computer name, as IsIPAddress
  // chooses.
  std::uint32_t address = IsIPAddress ? platform::InetAddr(sAddress) : platform::ResolveComputerAddress(sAddress);
  // Both 0 and the no-address value are rejected with -1, a number no reply status uses.
  if (address == 0 || address == platform::INADDR_NONE_VALUE) return -1;
  // Each call opens and closes its own handle, so no state is kept from one ping to the next.
  platform::IcmpHandle handle = platform::IcmpCreateFile();
  if (handle == platform::INVALID_ICMP_HANDLE) return -1;
  platform::ICMP_ECHO_REPLY reply;
  auto data = std::span(reinterpret_cast<const std::uint8_t*>(kEchoData.data()), kEchoData.size());
  // A negative timeout becomes 0 rather than being converted to a huge unsigned wait.
  platform::DWORD timeout = TimeoutSecs > 0 ? static_cast<platform::DWORD>(TimeoutSecs) : 0;
  platform::IcmpSendEcho(handle, address, data, timeout, &reply);
  platform::IcmpCloseHandle(handle);
  // The result is taken from the reply record's status, not from the send call's return value.
  return static_cast<std::int32_t>(reply.Status);
}

// This only opens a handle and closes it again, to prove that echoes can be sent.
bool Pinger::SocketsInitialize() {
  platform::IcmpHandle handle = platform::IcmpCreateFile();
  if (handle == platform::INVALID_ICMP_HANDLE) return false;
  platform::IcmpCloseHandle(handle);
  return true;
}

std::string Pinger::EvaluatePingResponse(std::int32_t PingResponse) {
  // A status of 0 maps to "Success!", and any code outside the listed set falls to the default.
  switch (PingResponse) {
    case 0: return "Success!";
    case 11001: return "Buffer Too Small";
    case 11002: return "Destination Net Unreachable";
    case 11003: return "Destination Host Unreachable";
    case 11004: return "Destination Protocol Unreachable";
    case 11005: return "Destination Port Unreachable";
    case 11006: return "No Resources";
    case 11007: return "Bad Option";
    case 11008: return "Hardware Error";
    case 11009: return "Packet Too Big";
    case 11010: return "Request Timed Out";
    case 11011: return "Bad Request";
    case 11012: return "Bad Route";
    case 11013: return "TimeToLive Expired Transit";
    case 11014: return "TimeToLive Expired Reassembly";
    case 11015: return "Parameter Problem";
    case 11016: return "Source Quench";
    case 11017: return "Option Too Big";
    case 11018: return "Bad Destination";
    case 11032: return "Negotiating IPSEC";
    case 11050: return "General Failure";
    default: return "Unknown Response";
  }
}

}  // namespace vardel
