#include "messaging/Senders.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "messaging/HostAddress.h"
#include "platform/core/Handle.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/mailslot/Mailslot.h"

namespace vardel {

namespace {

using Clock = std::chrono::steady_clock;

// The command buffer of the dialogue; a command line that does not fit is refused
// rather than cut, so an address can never be sent in part.
constexpr std::size_t kCommandBuffer = 4096;
// A reply longer than this is not an SMTP reply any more.
constexpr std::size_t kReplyLimit = 65536;
// The longest line a server must take, without its CR LF.
constexpr std::size_t kMailLineMax = 998;

// The bytes of the UTF-8 character that starts with lead; 1 for a byte that starts none.
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  return 1;
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until the deadline; false on time-out or a poll failure.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, RemainingMs(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool ConnectBounded(int fd, const sockaddr_in& address, int timeoutMs) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return false;
  if (!WaitFor(fd, POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs))) return false;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  return error == 0;
}

bool SendAll(int fd, std::string_view bytes, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!bytes.empty()) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one whole reply (every line of a multi-line reply) and gives its status code;
// nullopt when the reply is malformed, the peer closes or the time runs out. Bytes
// after the reply stay in pending for the next step.
std::optional<int> ReadReply(int fd, std::string& pending, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t lineStart = 0;
  std::optional<int> code;
  for (;;) {
    std::size_t lf;
    while ((lf = pending.find('\n', lineStart)) != std::string::npos) {
      std::string_view line(pending.data() + lineStart, lf - lineStart);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() < 3 || line[0] < '1' || line[0] > '5' || line[1] < '0' || line[1] > '9' ||
          line[2] < '0' || line[2] > '9') {
        return std::nullopt;
      }
      int lineCode = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      if (code && *code != lineCode) return std::nullopt;
      code = lineCode;
      lineStart = lf + 1;
      bool more = line.size() > 3 && line[3] == '-';
      if (!more) {
        pending.erase(0, lineStart);
        return code;
      }
    }
    if (pending.size() > kReplyLimit) return std::nullopt;
    if (!WaitFor(fd, POLLIN, deadline)) return std::nullopt;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return std::nullopt;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::nullopt;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

bool AddressFits(std::string_view address, std::string_view command) {
  if (command.size() + address.size() + 3 > kCommandBuffer - 1) return false;
  return address.find_first_of(std::string_view("\r\n<>\0", 5)) == std::string_view::npos;
}

class Dialogue {
 public:
  Dialogue(int fd, const SendTimeouts& timeouts) : fd_(fd), timeouts_(timeouts) {}

  // Sends one command (or the data) and reads the reply; true when its class is the
  // expected one (2 or 3).
  bool Step(std::string_view text, int expectedClass, int replyTimeoutMs) {
    if (!text.empty() && !SendAll(fd_, text, timeouts_.stepMs)) return false;
    auto code = ReadReply(fd_, pending_, replyTimeoutMs);
    if (!code || *code / 100 != expectedClass) {
      refused_ = code.has_value();
      return false;
    }
    return true;
  }

  // After a refusal the server is still listening: say goodbye without waiting.
  void QuitQuietly() { SendAll(fd_, "QUIT\r\n", timeouts_.stepMs); }
  bool refused() const { return refused_; }

 private:
  int fd_;
  const SendTimeouts& timeouts_;
  std::string pending_;
  bool refused_ = false;
};

}  // namespace

std::int32_t SendSmtp(std::string_view server, bool serverIsAddress, std::string_view to,
                      std::string_view from, std::string_view data, std::int32_t port,
                      const SendTimeouts& timeouts) {
  if (!AddressFits(from, "MAIL FROM:<") || !AddressFits(to, "RCPT TO:<")) return kSendRefused;
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return kSendNoConnection;
  auto address = ResolveIpv4(server, serverIsAddress);
  if (!address) return kSendNoConnection;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr = *address;
  peer.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
  if (!ConnectBounded(socket.fd(), peer, timeouts.connectMs)) return kSendNoConnection;

  Dialogue dialogue(socket.fd(), timeouts);
  auto fail = [&dialogue]() {
    if (dialogue.refused()) dialogue.QuitQuietly();
    return kSendRefused;
  };
  if (!dialogue.Step({}, 2, timeouts.stepMs)) return fail();

  char hostName[256] = {};
  if (::gethostname(hostName, sizeof hostName - 1) != 0) return fail();
  if (!dialogue.Step("HELO " + std::string(hostName) + "\r\n", 2, timeouts.stepMs)) return fail();
  if (!dialogue.Step("MAIL FROM:<" + std::string(from) + ">\r\n", 2, timeouts.stepMs)) return fail();
  if (!dialogue.Step("RCPT TO:<" + std::string(to) + ">\r\n", 2, timeouts.stepMs)) return fail();
  if (!dialogue.Step("DATA\r\n", 3, timeouts.stepMs)) return fail();
  if (!dialogue.Step(PrepareMailData(data), 2, timeouts.dataEndMs)) return fail();
  dialogue.QuitQuietly();
  return kSendDone;
}

std::int32_t SendSyslog(std::string_view host, std::int32_t port, bool hostIsAddress,
                        std::string_view message) {
  Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return kSendNoConnection;
  auto address = ResolveIpv4(host, hostIsAddress);
  if (!address) return kSendNoConnection;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr = *address;
  peer.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    return kSendNoConnection;
  }
  if (!WaitFor(socket.fd(), POLLOUT, Clock::now() + std::chrono::milliseconds(SendTimeouts{}.stepMs))) {
    return kSendRefused;
  }
  ssize_t n = ::send(socket.fd(), message.data(), message.size(), MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(message.size()) ? kSendDone : kSendRefused;
}

std::int32_t SendPopup(std::string_view to, std::string_view message) {
  if (to.empty() || !PopupTextsFit(to, message)) return 0;
  // The recipient becomes part of a mailslot path: it must name a computer, nothing more.
  for (unsigned char c : to) {
    if (c < 0x20 || c == '\\' || c == '/' || c == '*' || c == '?') return 0;
  }
  platform::HANDLE slot = platform::OpenMailslot("\\\\" + std::string(to) + "\\mailslot\\messngr");
  if (slot == platform::INVALID_HANDLE_VALUE) return 0;
  std::string datagram = platform::LocalComputerName();
  datagram += '\0';
  datagram += to;
  datagram += '\0';
  datagram += message;
  datagram += '\0';
  bool written = platform::WriteFile(slot, datagram.data(), static_cast<platform::DWORD>(datagram.size()), nullptr);
  platform::CloseHandle(slot);
  return written ? 1 : 0;
}

std::string PrepareMailData(std::string_view data) {
  // The header block runs up to the first empty line; a message that starts with the
  // empty line has none.
  std::size_t headerEnd = 0;
  if (!data.starts_with("\r\n")) {
    std::size_t blank = data.find("\r\n\r\n");
    headerEnd = blank == std::string_view::npos ? 0 : blank + 2;
  }
  std::string text;
  text.reserve(data.size() + data.size() / 32 + 8);
  for (std::size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    bool pairedCr = c == '\r' && i + 1 < data.size() && data[i + 1] == '\n';
    if (pairedCr) {
      text += "\r\n";
      ++i;
    } else if (c == '\r' || c == '\n') {
      text += i < headerEnd ? " " : "\r\n";
    } else {
      text += c;
    }
  }
  if (text == ".\r\n") {
    text.clear();
  } else if (text.ends_with("\r\n.\r\n")) {
    text.resize(text.size() - 3);
  }
  if (!text.empty() && !text.ends_with("\r\n")) text += "\r\n";

  // Servers refuse lines of more than 998 characters ("500 Line too long"), and an
  // event's data often is one such line: longer lines are broken, never inside a UTF-8
  // character. A header line goes on as a folded continuation, a body line as a new line.
  std::size_t textHeaderEnd = 0;
  if (!text.starts_with("\r\n")) {
    std::size_t blank = text.find("\r\n\r\n");
    textHeaderEnd = blank == std::string::npos ? 0 : blank + 2;
  }
  std::string wire;
  wire.reserve(text.size() + text.size() / kMailLineMax * 3 + 8);
  std::size_t lineLength = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "\r\n") == 0) {
      wire += "\r\n";
      lineLength = 0;
      i += 2;
      continue;
    }
    const std::size_t end = text.find("\r\n", i);
    const std::size_t lineEnd = end == std::string::npos ? text.size() : end;
    const std::size_t sequence = std::min(Utf8SequenceLength(static_cast<unsigned char>(text[i])), lineEnd - i);
    const bool stuff = lineLength == 0 && text[i] == '.';
    if (lineLength + sequence + (stuff ? 1 : 0) > kMailLineMax) {
      wire += i < textHeaderEnd ? "\r\n " : "\r\n";
      lineLength = i < textHeaderEnd ? 1 : 0;
      continue;
    }
    if (stuff) {
      wire += '.';
      ++lineLength;
    }
    wire.append(text, i, sequence);
    lineLength += sequence;
    i += sequence;
  }
  wire += ".\r\n";
  return wire;
}

std::string FoldHeaderValue(std::string_view value) {
  std::string folded;
  folded.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      folded += ' ';
    } else {
      folded += c;
    }
  }
  return folded;
}

}  // namespace vardel
