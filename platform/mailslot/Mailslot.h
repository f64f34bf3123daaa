// Mailslots with the Win32 calls' shape: a server end reads whole messages, client ends
// write them, locally or as datagrams to other computers of the domain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Handle.h"

namespace platform {

// A server end "\\.\mailslot\X" is the Unix datagram socket run/mailslot/<x> (names
// without regard to case, mode 0660). Clients open:
//   "\\.\mailslot\X"     the local server (also "\\<local computer>\mailslot\X");
//   "\\*\mailslot\X"     every computer of the domain: one UDP datagram to the site's
//                        broadcast address and port (site.ini [Network]
//                        BroadcastAddress, BroadcastPort; 127.255.255.255:7138 when unset);
//   "\\NAME\mailslot\X"  one UDP datagram to the Address in NAME's host.ini, same port.
// A datagram carries the mailslot name, a zero byte and the message. Only servers
// created with MailslotReach::Network listen on the UDP port (each such server gets its
// own copy of a broadcast); the others cannot be reached from the network at all. Several
// network servers of one name may run on one computer, as listeners on one network do:
// each receives every broadcast, and the first one made also takes the local writes.
// Read with ReadFile, write with WriteFile, close with CloseHandle (platform/core/Handle.h).

inline constexpr DWORD MAILSLOT_NO_MESSAGE = 0xFFFFFFFFu;
inline constexpr DWORD MAILSLOT_WAIT_FOREVER = 0xFFFFFFFFu;

enum class MailslotReach { Local, Network };

/// As CreateMailslot: name is "\\.\mailslot\X"; maxMessageSize 0 sets no limit;
/// readTimeout in milliseconds (0 returns at once, MAILSLOT_WAIT_FOREVER waits).
/// INVALID_HANDLE_VALUE with LastError on failure: ERROR_ALREADY_EXISTS when another
/// server has the name (unless both are network servers), ERROR_INVALID_NAME for a
/// malformed name.
HANDLE CreateMailslot(std::string_view name, DWORD maxMessageSize, DWORD readTimeout,
                      MailslotReach reach = MailslotReach::Local);

/// As GetMailslotInfo (any pointer may be null): nextSize is MAILSLOT_NO_MESSAGE when
/// nothing waits.
bool GetMailslotInfo(HANDLE mailslot, DWORD* maxMessageSize, DWORD* nextSize,
                     DWORD* messageCount, DWORD* readTimeout);

/// As SetMailslotInfo.
bool SetMailslotInfo(HANDLE mailslot, DWORD readTimeout);

/// Waits until a message waits in the server end, or timeout milliseconds have passed
/// (MAILSLOT_WAIT_FOREVER: no limit), without taking it: an idle reader sleeps here
/// instead of looking again and again. True when a message waits; false with
/// ERROR_SEM_TIMEOUT when none came, ERROR_INVALID_HANDLE for a handle that is not, or no
/// longer, an open server end.
bool WaitForMailslot(HANDLE mailslot, DWORD timeout);

/// The client open that CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ |
/// FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL) performs for a mailslot path.
/// INVALID_HANDLE_VALUE with LastError: ERROR_FILE_NOT_FOUND when no local server has
/// the name, ERROR_BAD_NETPATH for an unknown computer or one without an Address,
/// ERROR_INVALID_NAME for a path that names no mailslot.
HANDLE OpenMailslot(std::string_view path);

// WriteFile on a client end writes one whole message or fails: ERROR_FILE_NOT_FOUND
// when the local server has gone, ERROR_INVALID_PARAMETER for a message larger than the
// server's maximum (or than one datagram), ERROR_SEM_TIMEOUT when the server has let
// its queue fill for 5 seconds. ReadFile on a server end reads the next whole message:
// ERROR_INSUFFICIENT_BUFFER (the message stays) when it does not fit, ERROR_SEM_TIMEOUT
// when none arrives within the read timeout.

/// A user id no account has ((uid_t)-1): the writer's user is not known.
inline constexpr std::uint32_t kUnknownUserId = 0xFFFFFFFFu;

/// Who wrote the message that ReadFile would return next.
struct MailslotSender {
  bool local = false;                       // a process of this computer, through the socket
  std::uint32_t processId = 0;              // local: the writer's pid (0 when unknown)
  std::uint32_t userId = kUnknownUserId;    // local: the writer's uid; never root by default
  std::string address;                      // network: the datagram's source, "a.b.c.d:port"
};

/// The sender of the next waiting message; false with ERROR_NO_DATA when none waits.
bool GetMailslotSender(HANDLE mailslot, MailslotSender* sender);

/// The broadcast address and UDP port in effect (site settings or their defaults).
struct MailslotNetwork {
  std::string broadcastAddress;
  std::uint16_t port = 0;
};
MailslotNetwork GetMailslotNetwork();

}  // namespace platform
