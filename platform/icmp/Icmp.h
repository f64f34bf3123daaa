// ICMP echo with the shape of the system's ICMP library calls and its status numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/WinError.h"

namespace platform {

inline constexpr DWORD IP_SUCCESS = 0;
inline constexpr DWORD IP_BUF_TOO_SMALL = 11001;
inline constexpr DWORD IP_DEST_NET_UNREACHABLE = 11002;
inline constexpr DWORD IP_DEST_HOST_UNREACHABLE = 11003;
inline constexpr DWORD IP_DEST_PROT_UNREACHABLE = 11004;
inline constexpr DWORD IP_DEST_PORT_UNREACHABLE = 11005;
inline constexpr DWORD IP_NO_RESOURCES = 11006;
inline constexpr DWORD IP_REQ_TIMED_OUT = 11010;
inline constexpr DWORD IP_TTL_EXPIRED_TRANSIT = 11013;
inline constexpr DWORD IP_GENERAL_FAILURE = 11050;

inline constexpr std::uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

/// One echo reply record, as the reply buffer's first entry holds it.
struct ICMP_ECHO_REPLY {
  std::uint32_t Address = 0;  // network byte order
  DWORD Status = IP_GENERAL_FAILURE;
  DWORD RoundTripTime = 0;
  std::uint16_t DataSize = 0;
};

using IcmpHandle = int;
inline constexpr IcmpHandle INVALID_ICMP_HANDLE = -1;

/// Opens an ICMP socket: an unprivileged datagram socket where the system allows it,
/// else a raw socket (root). INVALID_ICMP_HANDLE with LastError on failure.
IcmpHandle IcmpCreateFile();
bool IcmpCloseHandle(IcmpHandle handle);

/// Sends one echo to address (network byte order) and waits up to timeoutMs for the
/// matching reply. Returns the number of replies (0 or 1); reply->Status holds
/// IP_SUCCESS or the failure (IP_REQ_TIMED_OUT, IP_DEST_*_UNREACHABLE, ...), which is
/// also the thread's LastError when no reply came.
DWORD IcmpSendEcho(IcmpHandle handle, std::uint32_t address, std::span<const std::uint8_t> data,
                   DWORD timeoutMs, ICMP_ECHO_REPLY* reply);

/// inet_addr: dotted text to a network-order address, INADDR_NONE_VALUE when malformed.
std::uint32_t InetAddr(std::string_view dotted);

/// A computer's IPv4 address (network order): the Address of its host.ini, else the
/// system's resolver. 0 when neither knows it.
std::uint32_t ResolveComputerAddress(std::string_view name);

}  // namespace platform
