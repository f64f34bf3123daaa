// ICMP echo over datagram or raw sockets.
#include "platform/icmp/Icmp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/profile/Profile.h"

namespace platform {

namespace {
// Guards rawSockets; IcmpSendEcho holds it only for the lookup, never across socket I/O.
std::mutex kindMutex;
std::map<int, bool> rawSockets;  // which handles are raw (their replies carry the IP header)
// Shared by all handles and threads, so concurrent sends get distinct sequence numbers; it wraps
// from 65535 to 0.
std::atomic<std::uint16_t> sequence{1};

// Sums 16-bit words, first byte low, adds an odd trailing byte, folds carries and complements. For
// example, a sum of 0x1FFFE folds to 0xFFFF and yields 0. The checksum field must be zero while
// summing.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] | (data[i + 1] << 8));
  if (size % 2) sum += data[size - 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// Maps a sendto errno to an IP status; any other errno becomes a general failure.
DWORD StatusOfErrno(int err) {
  switch (err) {
    case ENETUNREACH:
      return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH:
      return IP_DEST_HOST_UNREACHABLE;
    case ENOBUFS:
    case ENOMEM:
      return IP_NO_RESOURCES;
    default:
      return IP_GENERAL_FAILURE;
  }
}

// Unknown unreachable codes count as host unreachable.
DWORD StatusOfIcmp(std::uint8_t type, std::uint8_t code) {
  if (type == ICMP_DEST_UNREACH) {
    switch (code) {
      case ICMP_NET_UNREACH:
        return IP_DEST_NET_UNREACHABLE;
      case ICMP_HOST_UNREACH:
        return IP_DEST_HOST_UNREACHABLE;
      case ICMP_PROT_UNREACH:
        return IP_DEST_PROT_UNREACHABLE;
      case ICMP_PORT_UNREACH:
        return IP_DEST_PORT_UNREACHABLE;
      default:
        return IP_DEST_HOST_UNREACHABLE;
    }
  }
  if (type == ICMP_TIME_EXCEEDED) return IP_TTL_EXPIRED_TRANSIT;
  return IP_GENERAL_FAILURE;
}
}  // namespace

// Tries an unprivileged datagram ICMP socket, then a raw one, and records which kind it got so
// replies can be parsed; on failure the errno of the raw attempt is reported.
IcmpHandle IcmpCreateFile() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  bool raw = false;
  if (fd < 0) {
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  if (fd < 0) {
    SetLastError(Win32FromErrno(errno));
    return INVALID_ICMP_HANDLE;
  }
  std::lock_guard lock(kindMutex);
  rawSockets[fd] = raw;
  return fd;
}

// Only descriptors recorded by IcmpCreateFile are closed; a second close fails with
// ERROR_INVALID_HANDLE.
bool IcmpCloseHandle(IcmpHandle handle) {
  {
    std::lock_guard lock(kindMutex);
    if (rawSockets.erase(handle) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
  }
  close(handle);
  return true;
}

// Returns 1 for a matching echo reply and 0 otherwise; reply, when given, receives the status, and
// on success also the round-trip time and DataSize. An unknown handle returns 0 without touching
// reply.
DWORD IcmpSendEcho(IcmpHandle handle, std::uint32_t address, std::span<const std::uint8_t> data, DWORD timeoutMs,
                   ICMP_ECHO_REPLY* reply) {
  ICMP_ECHO_REPLY result;
  result.Address = address;
  auto finish = [&](DWORD status) -> DWORD {
    result.Status = status;
    if (reply) *reply = result;
    if (status != IP_SUCCESS) SetLastError(status);
    return status == IP_SUCCESS ? 1 : 0;
  };
  bool raw = false;
  {
    std::lock_guard lock(kindMutex);
    auto it = rawSockets.find(handle);
    if (it == rawSockets.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    raw = it->second;
  }

  // A datagram ICMP socket chooses its own identifier; a raw one uses ours.
  const std::uint16_t id = static_cast<std::uint16_t>(getpid() ^ handle);
  const std::uint16_t seq = sequence++;
  // The zero-filled vector leaves the code and checksum bytes 0; the identifier and sequence are
  // stored high byte first.
  std::vector<std::uint8_t> packet(8 + data.size());
  packet[0] = ICMP_ECHO;
  packet[4] = static_cast<std::uint8_t>(id >> 8);
  packet[5] = static_cast<std::uint8_t>(id & 0xFF);
  packet[6] = static_cast<std::uint8_t>(seq >> 8);
  packet[7] = static_cast<std::uint8_t>(seq & 0xFF);
  if (!data.empty()) std::memcpy(packet.data() + 8, data.data(), data.size());
  std::uint16_t sum = Checksum(packet.data(), packet.size());
  std::memcpy(packet.data() + 2, &sum, 2);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  auto start = std::chrono::steady_clock::now();
  if (sendto(handle, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    return finish(StatusOfErrno(errno));

  // The timeout and round-trip time both count from before sendto; a timeout of 0 reports a
  // timeout at once.
  auto deadline = start + std::chrono::milliseconds(timeoutMs);
  std::uint8_t buffer[2048];
  for (;;) {
    // Recomputed on each pass, so unrelated packets never lengthen the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return finish(IP_REQ_TIMED_OUT);
    pollfd p{handle, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready <= 0) return finish(IP_REQ_TIMED_OUT);
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(handle, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // Failed or empty receives are skipped until the deadline.
    if (n <= 0) continue;
    std::size_t offset = 0;
    if (raw) {
      if (n < 20) continue;
      // A raw reply starts with the IPv4 header, whose length is its low nibble times 4: 0x45
      // gives 20.
      offset = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
    }
    if (static_cast<std::size_t>(n) < offset + 8) continue;
    const std::uint8_t* icmp = buffer + offset;
    std::uint16_t replySeq = static_cast<std::uint16_t>((icmp[6] << 8) | icmp[7]);
    std::uint16_t replyId = static_cast<std::uint16_t>((icmp[4] << 8) | icmp[5]);
    // The identifier is compared only on raw sockets, since a datagram socket's identifier is
    // chosen by the kernel.
    if (icmp[0] == ICMP_ECHOREPLY && replySeq == seq && (!raw || replyId == id) && from.sin_addr.s_addr == address) {
      result.RoundTripTime = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - start)
                                                    .count());
      // Counts payload bytes only: 60 bytes received after a 20-byte IP header give 32.
      result.DataSize = static_cast<std::uint16_t>(static_cast<std::size_t>(n) - offset - 8);
      return finish(IP_SUCCESS);
    }
    // An error report quotes our request (IP header plus the first 8 bytes of it).
    if (raw && (icmp[0] == ICMP_DEST_UNREACH || icmp[0] == ICMP_TIME_EXCEEDED) &&
        static_cast<std::size_t>(n) >= offset + 8 + 20 + 8) {
      const std::uint8_t* quoted = icmp + 8;
      // Skips the quoted IP header to reach the quoted echo header; the check below keeps it
      // inside the bytes received.
      const std::uint8_t* inner = quoted + static_cast<std::size_t>(quoted[0] & 0x0F) * 4;
      if (inner + 8 <= buffer + n && inner[0] == ICMP_ECHO &&
          static_cast<std::uint16_t>((inner[6] << 8) | inner[7]) == seq)
        return finish(StatusOfIcmp(icmp[0], icmp[1]));
    }
  }
}

std::uint32_t InetAddr(std::string_view dotted) {
  in_addr addr{};
  std::string text(Trim(dotted));
  if (inet_aton(text.c_str(), &addr) == 0) return INADDR_NONE_VALUE;
  return addr.s_addr;
}

// The site's stored Address for the normalized name wins if it parses. Otherwise the first IPv4
// result of a DNS lookup on the name, with leading backslashes stripped, is used, and 0 if none is
// found.
std::uint32_t ResolveComputerAddress(std::string_view name) {
  std::string computer = NormalizeComputerName(name);
  if (auto address = ReadHostValue(computer, "Address")) {
    std::uint32_t value = InetAddr(*address);
    if (value != INADDR_NONE_VALUE) return value;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  std::string host(name);
  while (!host.empty() && host.front() == '\\') host.erase(0, 1);
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
  std::uint32_t value = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return value;
}

}  // namespace platform
