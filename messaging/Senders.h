// The three senders of the messaging library: one SMTP dialogue, one syslog datagram and
// one network pop-up. The exports run them on the caller's thread, the background
// workers run them again with a job's fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Text.h"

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

/// The longest recipient and message of a network pop-up, in UTF-16 code units without
/// the terminating zero (the messaging buffers hold 256 and 4096 with it).
inline constexpr std::size_t kPopupRecipientMax = 255;
inline constexpr std::size_t kPopupMessageMax = 4095;

/// True when both texts fit the pop-up limits. Inline, so that a caller of the library
/// can keep a text the library would refuse from its queue.
inline bool PopupTextsFit(std::string_view to, std::string_view message) {
  return platform::Utf8ToUtf16(to).size() <= kPopupRecipientMax &&
         platform::Utf8ToUtf16(message).size() <= kPopupMessageMax;
}

/// A network pop-up: one datagram to the "messngr" mailslot of the computer named to,
/// holding the sending computer's name, the recipient and the message, each followed
/// by a zero byte. 1 when the mailslot took it; 0 otherwise, also for a text that does
/// not fit and for a recipient that is no plain name (a path or a wildcard).
std::int32_t SendPopup(std::string_view to, std::string_view message);

/// The bytes sent after DATA for data: line ends made CR LF (a lone CR or LF in the
/// header block continues the header line instead of starting a new one), lines that
/// begin with "." dot-stuffed, and exactly one closing "." line. A closing "." line that
/// the caller already wrote is taken as that line and not stuffed. No line on the wire
/// exceeds 998 bytes before its CR LF: a longer body line is broken into several lines,
/// a longer header line folded (CR LF and a blank), never inside a UTF-8 character.
std::string PrepareMailData(std::string_view data);

/// A text made safe to stand in a mail header value: every CR, LF or CR LF becomes one
/// blank, so that text taken from an event cannot add header lines of its own.
std::string FoldHeaderValue(std::string_view value);

}  // namespace vardel
