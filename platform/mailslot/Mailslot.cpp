// Mailslots as Unix datagram sockets, with UDP for the domain-wide and remote forms.
#include "platform/mailslot/Mailslot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/profile/Profile.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// The broadcast address and port in effect when site.ini sets none.
constexpr std::string_view kDefaultBroadcast = "127.255.255.255";
constexpr std::uint16_t kDefaultPort = 7138;
// Applied as SO_SNDTIMEO on local client sockets; a sendto blocked this long fails with EAGAIN,
// which Write reports as ERROR_SEM_TIMEOUT.
constexpr int kSendTimeoutSeconds = 5;
// The largest payload of one UDP datagram over IPv4.
constexpr std::size_t kMaxDatagram = 65507;
// Beyond this many unread messages a server leaves further ones in its socket, where
// writers then wait (and time out) as they would for a full mailslot.
constexpr std::size_t kMaxQueued = 100000;

// Owns one descriptor, -1 for none. Move assignment swaps, so the target's old descriptor is
// closed when the moved-from object is destroyed.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
};

// Slot names become file names in the run folder: no separators or NUL, at most 80 characters, and
// no leading dot, so a slot can never be named ".info", "." or "..".
bool ValidSlotName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.size() > 80) return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

struct ParsedPath {
  std::string computer;  // ".", "*" or a computer name
  std::string slot;      // the mailslot's name as given
};

// "\\<computer>\mailslot\<name>"
std::optional<ParsedPath> ParsePath(std::string_view path) {
  // Needs at least the two backslashes and one more character.
  if (path.size() < 3 || path[0] != '\\' || path[1] != '\\') return std::nullopt;
  path.remove_prefix(2);
  auto slash = path.find('\\');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  ParsedPath parsed{std::string(path.substr(0, slash)), {}};
  path.remove_prefix(slash + 1);
  // Nine characters are "mailslot\" with its backslash. For example, "\\.\MailSlot\Foo" gives
  // computer "." and slot "Foo".
  if (!StartsWithNoCase(path, "mailslot\\")) return std::nullopt;
  path.remove_prefix(9);
  if (!ValidSlotName(path)) return std::nullopt;
  parsed.slot = std::string(path);
  return parsed;
}

// Callers pass the lowercased name, which makes names case-insensitive on disk.
fs::path SocketPath(std::string_view lowerName) { return RunPath("mailslot") / std::string(lowerName); }

// What a server tells its clients: its size limit and whether it is network-reachable.
fs::path InfoPath(std::string_view lowerName) {
  // The .info folder is made on first use, readable only by owner and group.
  fs::path folder = RunPath("mailslot") / ".info";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0770);
  }
  return folder / std::string(lowerName);
}

struct ServerInfo {
  DWORD maxMessageSize = 0;
  bool network = false;
};

// The file is written under a per-process temporary name and then renamed over the target, so a
// reader sees either the old file or the complete new one.
void WriteInfo(std::string_view lowerName, const ServerInfo& info) {
  fs::path target = InfoPath(lowerName);
  fs::path temp = target;
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "[Mailslot]\nMaxMessageSize=" << info.maxMessageSize << "\nNetwork=" << (info.network ? 1 : 0) << "\n";
  }
  ::chmod(temp.c_str(), 0660);
  std::error_code ec;
  fs::rename(temp, target, ec);
}

// A missing file or key leaves maxMessageSize 0, which means no limit, and network false.
ServerInfo ReadInfo(std::string_view lowerName) {
  ServerInfo info;
  fs::path file = InfoPath(lowerName);
  if (auto value = ReadProfileValue(file, "Mailslot", "MaxMessageSize"))
    info.maxMessageSize = static_cast<DWORD>(std::strtoul(value->c_str(), nullptr, 10));
  if (auto value = ReadProfileValue(file, "Mailslot", "Network")) info.network = *value == "1";
  return info;
}

// Fails when the path and its terminating NUL do not fit in sun_path; the length passed on
// includes that NUL.
bool FillUnixAddress(const fs::path& path, sockaddr_un* address, socklen_t* length) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
  return true;
}

// True when a live server socket is bound at path.
bool ServerListening(const fs::path& path) {
  sockaddr_un address;
  socklen_t length;
  if (!FillUnixAddress(path, &address, &length)) return false;
  Fd probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (probe.fd < 0) return false;
  return ::connect(probe.fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
}

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

struct Message {
  std::vector<char> bytes;
  MailslotSender sender;
};

// A server end. A drainer thread moves datagrams from the Unix and UDP sockets into queue_ and
// signals arrived_, and readers wait on arrived_. lock_ guards queue_, timeout_ and closing_.
class MailslotServer : public KernelObject {
 public:
  MailslotServer(std::string lowerName, DWORD maxSize, DWORD timeout, Fd local, Fd udp,
                 in_addr broadcast)
      : name_(std::move(lowerName)), maxSize_(maxSize), timeout_(timeout),
        local_(std::move(local)), udp_(std::move(udp)), broadcast_(broadcast) {
    // The bound file's inode and device identify this server's socket for the destructor.
    struct stat bound {};
    // A server end without a socket of its own (another listener of a name served here)
    // must not take the owner's socket for its own when it closes.
    if (local_.fd >= 0 && ::stat(SocketPath(name_).c_str(), &bound) == 0) {
      boundInode_ = bound.st_ino;
      boundDevice_ = bound.st_dev;
    }
    // Written by the destructor to wake the drainer's poll.
    wake_ = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    drainer_ = std::thread([this] { Run(); });
  }

  // stop_ is set before the eventfd write, so the woken drainer sees it and returns. The join
  // comes before any member is destroyed, because the thread uses them.
  ~MailslotServer() override {
    stop_ = true;
    std::uint64_t one = 1;
    (void)!::write(wake_.fd, &one, sizeof one);
    if (drainer_.joinable()) drainer_.join();
    // Another server may have taken the name since; remove only the file bound here.
    std::error_code ec;
    struct stat there {};
    if (local_.fd >= 0 && ::stat(SocketPath(name_).c_str(), &there) == 0 && there.st_ino == boundInode_ &&
        there.st_dev == boundDevice_) {
      fs::remove(SocketPath(name_), ec);
      fs::remove(InfoPath(name_), ec);
    }
  }

  // Waiting readers wake and fail with ERROR_INVALID_HANDLE instead of sleeping out their timeout.
  void OnClose() override {
    {
      std::lock_guard guard(lock_);
      closing_ = true;
    }
    arrived_.notify_all();
  }

  bool Info(DWORD* maxSize, DWORD* nextSize, DWORD* count, DWORD* timeout) {
    std::lock_guard guard(lock_);
    // Draining under the lock makes the count and next size include datagrams the thread has not
    // yet taken.
    Drain();
    if (maxSize) *maxSize = maxSize_;
    if (nextSize) *nextSize = queue_.empty() ? MAILSLOT_NO_MESSAGE : static_cast<DWORD>(queue_.front().bytes.size());
    if (count) *count = static_cast<DWORD>(queue_.size());
    if (timeout) *timeout = timeout_;
    return true;
  }

  void SetTimeout(DWORD timeout) {
    std::lock_guard guard(lock_);
    timeout_ = timeout;
  }

  bool WaitReadable(DWORD timeout) {
    std::unique_lock guard(lock_);
    return AwaitMessage(guard, timeout);
  }

  bool Sender(MailslotSender* sender) {
    std::lock_guard guard(lock_);
    Drain();
    if (queue_.empty()) {
      SetLastError(ERROR_NO_DATA);
      return false;
    }
    if (sender) *sender = queue_.front().sender;
    return true;
  }

  // Uses the current timeout_, so SetMailslotInfo affects later reads.
  bool Read(void* buffer, DWORD size, DWORD* read) override {
    std::unique_lock guard(lock_);
    if (!AwaitMessage(guard, timeout_)) return false;
    Message& next = queue_.front();
    // A message that does not fit stays first in the queue, so a retry with a larger buffer gets
    // it.
    if (next.bytes.size() > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return false;
    }
    if (!next.bytes.empty()) std::memcpy(buffer, next.bytes.data(), next.bytes.size());
    if (read) *read = static_cast<DWORD>(next.bytes.size());
    queue_.pop_front();
    return true;
  }

 private:
  // Waits, with the lock held, until a message waits or timeout milliseconds have
  // passed; false with the reason set when none came.
  bool AwaitMessage(std::unique_lock<std::mutex>& guard, DWORD timeout) {
    Drain();
    // Timeout 0 never waits. The predicate guards against spurious wakeups, and closing_ ends the
    // wait early.
    if (queue_.empty() && timeout != 0) {
      auto ready = [this] { return !queue_.empty() || closing_; };
      if (timeout == MAILSLOT_WAIT_FOREVER) arrived_.wait(guard, ready);
      else arrived_.wait_for(guard, std::chrono::milliseconds(timeout), ready);
    }
    if (!queue_.empty()) return true;
    SetLastError(closing_ ? ERROR_INVALID_HANDLE : ERROR_SEM_TIMEOUT);
    return false;
  }

  // Unix datagram sockets hold only a few messages (net.unix.max_dgram_qlen), after
  // which writers block; a thread of the server end keeps taking them into the
  // handle's own queue so that writers never wait for the reader's next poll.
  void Run() {
    // With the queue full the sockets are polled for no events and poll times out every 50 ms, so
    // the loop looks again once a reader has made room. Otherwise poll blocks until a datagram or
    // the wake arrives. A local_ of -1 is ignored by poll.
    while (!stop_) {
      bool full;
      {
        std::lock_guard guard(lock_);
        full = queue_.size() >= kMaxQueued;
      }
      short events = full ? 0 : POLLIN;
      pollfd fds[3] = {{wake_.fd, POLLIN, 0}, {local_.fd, events, 0}, {udp_.fd, events, 0}};
      ::poll(fds, udp_.fd >= 0 ? 3 : 2, full ? 50 : -1);
      if (stop_) return;
      {
        std::lock_guard guard(lock_);
        Drain();
      }
      arrived_.notify_all();
    }
  }

  // Moves every datagram waiting on the sockets into the handle's own queue, so that
  // the count and the next size are exact.
  void Drain() {
    DrainLocal();
    if (udp_.fd >= 0) DrainNetwork();
  }

  void DrainLocal() {
    while (local_.fd >= 0 && queue_.size() < kMaxQueued) {
      // Peeking with MSG_TRUNC returns the whole datagram's length without taking it, so the
      // buffer is sized exactly. EAGAIN, or any error, ends the drain. An empty datagram gives
      // size 0 and is still queued.
      ssize_t size = ::recv(local_.fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
      if (size < 0) return;
      Message message;
      message.bytes.resize(static_cast<std::size_t>(size));
      iovec io{message.bytes.data(), message.bytes.size()};
      // SCM_CREDENTIALS arrive because SO_PASSCRED is set on the socket when the server is
      // created.
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      msghdr header{};
      header.msg_iov = &io;
      header.msg_iovlen = 1;
      header.msg_control = control;
      header.msg_controllen = sizeof control;
      ssize_t got = ::recvmsg(local_.fd, &header, MSG_DONTWAIT);
      if (got < 0) return;
      message.bytes.resize(static_cast<std::size_t>(got));
      message.sender.local = true;
      for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
          ucred credentials;
          std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
          message.sender.processId = static_cast<std::uint32_t>(credentials.pid);
          message.sender.userId = static_cast<std::uint32_t>(credentials.uid);
        }
      }
      // Local writers are refused before sending; this catches one that ignored the limit.
      if (maxSize_ != 0 && message.bytes.size() > maxSize_) continue;
      queue_.push_back(std::move(message));
    }
  }

  void DrainNetwork() {
    while (queue_.size() < kMaxQueued) {
      ssize_t size = ::recv(udp_.fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
      if (size < 0) return;
      std::vector<char> datagram(static_cast<std::size_t>(size));
      sockaddr_in source{};
      iovec io{datagram.data(), datagram.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
      msghdr header{};
      header.msg_name = &source;
      header.msg_namelen = sizeof source;
      header.msg_iov = &io;
      header.msg_iovlen = 1;
      header.msg_control = control;
      header.msg_controllen = sizeof control;
      ssize_t got = ::recvmsg(udp_.fd, &header, MSG_DONTWAIT);
      if (got < 0) return;
      datagram.resize(static_cast<std::size_t>(got));
      bool toBroadcast = false;
      for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          toBroadcast = info.ipi_addr.s_addr == broadcast_.s_addr ||
                        (ntohl(info.ipi_addr.s_addr) & 0xFFu) == 0xFFu;
        }
      }
      // Datagrams come from the network: anything without the name and its zero byte
      // is dropped here.
      auto zero = std::find(datagram.begin(), datagram.end(), '\0');
      if (zero == datagram.end()) continue;
      std::string slot(datagram.begin(), zero);
      std::vector<char> payload(zero + 1, datagram.end());
      if (!ValidSlotName(slot)) continue;
      // name_ is lowercase, so the comparison ignores case.
      if (ToLowerAscii(slot) != name_) {
        // Several servers share the port; a datagram sent to this computer alone reaches
        // only one of them, which hands it on to the server it names.
        if (!toBroadcast) Forward(ToLowerAscii(slot), payload);
        continue;
      }
      // A remote writer gets no error for an oversized message; it is dropped here.
      if (maxSize_ != 0 && payload.size() > maxSize_) continue;
      Message message;
      message.bytes = std::move(payload);
      message.sender.address = AddressText(source);
      queue_.push_back(std::move(message));
    }
  }

  // Forwards only to servers whose info file marks them as network servers. MSG_DONTWAIT drops the
  // message when the target's socket is full, rather than stalling this drainer.
  static void Forward(const std::string& lowerName, const std::vector<char>& payload) {
    if (!ReadInfo(lowerName).network) return;
    sockaddr_un address;
    socklen_t length;
    if (!FillUnixAddress(SocketPath(lowerName), &address, &length)) return;
    Fd out(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (out.fd < 0) return;
    ::sendto(out.fd, payload.data(), payload.size(), MSG_DONTWAIT,
             reinterpret_cast<sockaddr*>(&address), length);
  }

  std::mutex lock_;
  std::string name_;
  DWORD maxSize_;
  DWORD timeout_;
  Fd local_;
  Fd udp_;
  in_addr broadcast_;
  std::deque<Message> queue_;
  std::condition_variable arrived_;
  Fd wake_;
  // Atomic because the destructor sets it and the drainer reads it without the lock.
  std::atomic<bool> stop_{false};
  // Guarded by lock_ and read by the wait predicate.
  bool closing_ = false;
  std::thread drainer_;
  ino_t boundInode_ = 0;
  dev_t boundDevice_ = 0;
};

// A client end. The local form keeps the lowercase name and the server's size limit; the network
// form keeps the slot name as given and the UDP target.
class MailslotClient : public KernelObject {
 public:
  // Local client.
  MailslotClient(std::string lowerName, Fd socket, DWORD maxSize)
      : lowerName_(std::move(lowerName)), socket_(std::move(socket)), maxSize_(maxSize), network_(false) {}
  // Network client.
  MailslotClient(std::string slot, Fd socket, sockaddr_in target)
      : slot_(std::move(slot)), socket_(std::move(socket)), network_(true), target_(target) {}

  bool Write(const void* buffer, DWORD size, DWORD* written) override {
    std::lock_guard guard(lock_);
    if (network_) return WriteNetwork(buffer, size, written);
    // maxSize_ was read from the server's info file when the client was opened.
    if (maxSize_ != 0 && size > maxSize_) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    sockaddr_un address;
    socklen_t length;
    if (!FillUnixAddress(SocketPath(lowerName_), &address, &length)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    ssize_t sent = ::sendto(socket_.fd, buffer, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), length);
    if (sent < 0) {
      int err = errno;
      // ENOENT and ECONNREFUSED mean no server is bound any more. EAGAIN follows an expired
      // SO_SNDTIMEO while the server's queue stays full.
      if (err == ENOENT || err == ECONNREFUSED) SetLastError(ERROR_FILE_NOT_FOUND);
      else if (err == EAGAIN || err == EWOULDBLOCK) SetLastError(ERROR_SEM_TIMEOUT);
      else if (err == EMSGSIZE || err == ENOBUFS) SetLastError(ERROR_INVALID_PARAMETER);
      else SetLastError(Win32FromErrno(err));
      return false;
    }
    if (written) *written = static_cast<DWORD>(sent);
    return true;
  }

 private:
  bool WriteNetwork(const void* buffer, DWORD size, DWORD* written) {
    // The name, its zero byte and the message must fit one datagram. For slot "abc", 3 + 1 + size
    // must not exceed 65507, so size may be at most 65503.
    if (slot_.size() + 1 + size > kMaxDatagram) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    std::vector<char> datagram(slot_.begin(), slot_.end());
    datagram.push_back('\0');
    const char* bytes = static_cast<const char*>(buffer);
    datagram.insert(datagram.end(), bytes, bytes + size);
    ssize_t sent = ::sendto(socket_.fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&target_), sizeof target_);
    if (sent < 0) {
      SetLastError(errno == EMSGSIZE ? ERROR_INVALID_PARAMETER : Win32FromErrno(errno));
      return false;
    }
    // Reports the message size without the name prefix.
    if (written) *written = size;
    return true;
  }

  std::mutex lock_;
  std::string lowerName_;
  std::string slot_;
  Fd socket_;
  DWORD maxSize_ = 0;
  bool network_;
  sockaddr_in target_{};
};

// inet_pton accepts only a full dotted quad, unlike InetAddr's shorter forms.
std::optional<in_addr> ParseIPv4(std::string_view text) {
  std::string copy(Trim(text));
  in_addr address{};
  if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
  return address;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

HANDLE OpenLocal(std::string_view slot) {
  std::string lower = ToLowerAscii(slot);
  fs::path path = SocketPath(lower);
  sockaddr_un address;
  socklen_t length;
  if (!FillUnixAddress(path, &address, &length)) return Fail(ERROR_FILENAME_EXCED_RANGE);
  // A client can open only while a server is listening; otherwise the open fails with
  // ERROR_FILE_NOT_FOUND.
  if (!ServerListening(path)) return Fail(ERROR_FILE_NOT_FOUND);
  Fd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.fd < 0) return Fail(Win32FromErrno(errno));
  timeval limit{kSendTimeoutSeconds, 0};
  ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int big = 1 << 20;
  ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  DWORD maxSize = ReadInfo(lower).maxMessageSize;
  return AddHandle(std::make_shared<MailslotClient>(lower, std::move(socket), maxSize));
}

HANDLE OpenNetwork(std::string_view slot, in_addr target, std::uint16_t port) {
  Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.fd < 0) return Fail(Win32FromErrno(errno));
  int on = 1;
  ::setsockopt(socket.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = target;
  address.sin_port = htons(port);
  return AddHandle(std::make_shared<MailslotClient>(std::string(slot), std::move(socket), address));
}

}  // namespace

// A setting is used only when it is valid. An unparseable address, or a port outside 1..65535,
// keeps the default.
MailslotNetwork GetMailslotNetwork() {
  MailslotNetwork network{std::string(kDefaultBroadcast), kDefaultPort};
  fs::path site = SiteRoot() / "site.ini";
  if (auto value = ReadProfileValue(site, "Network", "BroadcastAddress")) {
    if (ParseIPv4(*value)) network.broadcastAddress = std::string(Trim(*value));
  }
  if (auto value = ReadProfileValue(site, "Network", "BroadcastPort")) {
    unsigned long port = std::strtoul(std::string(Trim(*value)).c_str(), nullptr, 10);
    if (port > 0 && port < 65536) network.port = static_cast<std::uint16_t>(port);
  }
  return network;
}

HANDLE CreateMailslot(std::string_view name, DWORD maxMessageSize, DWORD readTimeout, MailslotReach reach) {
  auto parsed = ParsePath(name);
  if (!parsed || parsed->computer != ".") return Fail(ERROR_INVALID_NAME);
  std::string lower = ToLowerAscii(parsed->slot);
  fs::path path = SocketPath(lower);
  sockaddr_un address;
  socklen_t length;
  if (!FillUnixAddress(path, &address, &length)) return Fail(ERROR_FILENAME_EXCED_RANGE);
  // Several listeners of one machine each take the domain's broadcasts, as consoles of
  // one network do: a name that a broadcast-reachable server already serves here gets
  // a further server end on the UDP port alone, and local writers keep the first.
  const bool another = ServerListening(path);
  // A second server of a name is allowed only when both the new one and the existing one are
  // network servers.
  if (another && (reach != MailslotReach::Network || !ReadInfo(lower).network)) return Fail(ERROR_ALREADY_EXISTS);

  Fd local;
  int on = 1;
  std::error_code ec;
  if (!another) {
    local = Fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (local.fd < 0) return Fail(Win32FromErrno(errno));
    ::setsockopt(local.fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    int big = 1 << 20;
    ::setsockopt(local.fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    // ServerListening was false, so a file still at the path belongs to no live server.
    fs::remove(path, ec);  // a stale socket of a server that died
    // The run folder is 0770 already, so the moment before chmod exposes nothing.
    if (::bind(local.fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
      return Fail(errno == EADDRINUSE ? ERROR_ALREADY_EXISTS : Win32FromErrno(errno));
    ::chmod(path.c_str(), 0660);
  }

  Fd udp;
  MailslotNetwork network = GetMailslotNetwork();
  // GetMailslotNetwork keeps only an address that ParseIPv4 accepts, so the optional holds a
  // value.
  in_addr broadcast = *ParseIPv4(network.broadcastAddress);
  if (reach == MailslotReach::Network) {
    udp = Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(network.port);
    // SO_REUSEADDR and SO_REUSEPORT let several servers bind the one port and each get broadcasts.
    // IP_PKTINFO supplies the destination that Drain uses to tell broadcasts apart.
    if (udp.fd < 0 || ::setsockopt(udp.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(udp.fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
        ::setsockopt(udp.fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        ::bind(udp.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
      DWORD error = Win32FromErrno(errno);
      // Removes the socket file bound above. The Fd closes the socket itself on return.
      if (!another) fs::remove(path, ec);
      return Fail(error);
    }
  }
  // A further server leaves the owner's info file as it is.
  if (!another) WriteInfo(lower, ServerInfo{maxMessageSize, reach == MailslotReach::Network});
  return AddHandle(std::make_shared<MailslotServer>(lower, maxMessageSize, readTimeout, std::move(local),
                                                    std::move(udp), broadcast));
}

bool GetMailslotInfo(HANDLE mailslot, DWORD* maxMessageSize, DWORD* nextSize, DWORD* messageCount,
                     DWORD* readTimeout) {
  // Client ends and unknown handles both give null here.
  auto server = FindHandleAs<MailslotServer>(mailslot);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return server->Info(maxMessageSize, nextSize, messageCount, readTimeout);
}

bool SetMailslotInfo(HANDLE mailslot, DWORD readTimeout) {
  auto server = FindHandleAs<MailslotServer>(mailslot);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  server->SetTimeout(readTimeout);
  return true;
}

bool WaitForMailslot(HANDLE mailslot, DWORD timeout) {
  auto server = FindHandleAs<MailslotServer>(mailslot);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return server->WaitReadable(timeout);
}

bool GetMailslotSender(HANDLE mailslot, MailslotSender* sender) {
  auto server = FindHandleAs<MailslotServer>(mailslot);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return server->Sender(sender);
}

HANDLE OpenMailslot(std::string_view path) {
  auto parsed = ParsePath(path);
  if (!parsed) return Fail(ERROR_INVALID_NAME);
  // The local computer is reached through its Unix socket even when named explicitly; "*" always
  // goes to the network.
  if (parsed->computer == "." || (parsed->computer != "*" && IsLocalComputer(parsed->computer)))
    return OpenLocal(parsed->slot);
  MailslotNetwork network = GetMailslotNetwork();
  if (parsed->computer == "*") return OpenNetwork(parsed->slot, *ParseIPv4(network.broadcastAddress), network.port);
  // A remote computer must be known and have an Address that parses as IPv4.
  if (!FindComputer(parsed->computer)) return Fail(ERROR_BAD_NETPATH);
  auto text = ReadHostValue(parsed->computer, "Address");
  if (!text) return Fail(ERROR_BAD_NETPATH);
  auto target = ParseIPv4(*text);
  if (!target) return Fail(ERROR_BAD_NETPATH);
  return OpenNetwork(parsed->slot, *target, network.port);
}

}  // namespace platform
