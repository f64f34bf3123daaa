// The network senders of the messaging library: one SMTP dialogue and one syslog
// datagram. The exports run them on the caller's thread, the background
// workers run them again with a job's fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vardel {

/// Results of the SMTP and syslog senders, as the exports return them.
inline constexpr std::int32_t kSendDone = 1;
/// Socket, name or connection failure.
inline constexpr std::int32_t kSendNoConnection = -1;
/// The dialogue was refused or broke off, or the datagram could not be sent.
inline constexpr std::int32_t kSendRefused = -2;

/// Every network step is bounded, so that a peer that accepts and then stays silent
/// cannot hold a caller's thread (or a background job slot) for good.
struct SendTimeouts {
  int connectMs = 20000;
  /// Each reply of the server, read whole, and each send of ours.
  int stepMs = 60000;
  /// The server's reply to the end of the data, which may wait for content checks.
  int dataEndMs = 180000;
};

/// One SMTP dialogue carrying one recipient: HELO, MAIL FROM, RCPT TO, DATA, the data
/// and QUIT. to and from are bare addresses; data is the whole message as the server is
/// to receive it after DATA (see PrepareMailData for what is done to it on the way).
/// Each reply is read whole, multi-line replies included, and its status code decides:
/// the greeting and the replies to HELO, MAIL, RCPT and the data's end need 2xx, the
/// reply to DATA 3xx.
std::int32_t SendSmtp(std::string_view server, bool serverIsAddress, std::string_view to,
                      std::string_view from, std::string_view data, std::int32_t port,
                      const SendTimeouts& timeouts = SendTimeouts{});

/// One UDP datagram holding exactly message (no header is added).
std::int32_t SendSyslog(std::string_view host, std::int32_t port, bool hostIsAddress,
                        std::string_view message);

/// The bytes sent after DATA for data: line ends made CR LF (a lone CR or LF in the
/// header block continues the header line instead of starting a new one), lines that
/// begin with "." dot-stuffed, and exactly one closing "." line. A closing "." line that
/// the caller already wrote is taken as that line and not stuffed.
std::string PrepareMailData(std::string_view data);

/// A text made safe to stand in a mail header value: every CR, LF or CR LF becomes one
/// blank, so that text taken from an event cannot add header lines of its own.
std::string FoldHeaderValue(std::string_view value);

}  // namespace vardel
