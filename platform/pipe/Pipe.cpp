// Named pipes as message-framed Unix stream sockets under run/pipe/.
#include "platform/pipe/Pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/profile/Profile.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
// Messages larger than this are refused on both ends; no pipe of the system comes near.
constexpr std::uint32_t kMaxMessage = 16u << 20;

// Turns "\\computer\pipe\name" into the lower-case name used as the socket's file name, or nullopt
// with *error set. For example, "\\.\PIPE\VardelSyslog" passes every check and yields
// "vardelsyslog".
std::optional<std::string> LowerPipeName(std::string_view path, DWORD* error) {
  *error = ERROR_INVALID_NAME;
  if (path.size() < 3 || path[0] != '\\' || path[1] != '\\') return std::nullopt;
  path.remove_prefix(2);
  auto slash = path.find('\\');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::string_view computer = path.substr(0, slash);
  path.remove_prefix(slash + 1);
  if (!StartsWithNoCase(path, "pipe\\")) return std::nullopt;
  path.remove_prefix(5);
  // A name that is empty, starts with a dot or is longer than 80 characters is refused; without
  // the dot rule a pipe named ".info" would collide with the folder of info files beside the
  // sockets.
  if (path.empty() || path.front() == '.' || path.size() > 80) return std::nullopt;
  // Slashes and NUL are refused so that the name stays a single path component under run/pipe.
  for (char c : path)
    if (c == '/' || c == '\\' || c == '\0') return std::nullopt;
  // Checked only after the syntax, so a malformed name on another computer still reports
  // ERROR_INVALID_NAME.
  if (computer != "." && !IsLocalComputer(computer)) {
    *error = ERROR_BAD_NETPATH;
    return std::nullopt;
  }
  return ToLowerAscii(path);
}

// Servers and clients both derive the path from the lowered name, which is what makes pipe names
// case-insensitive.
fs::path SocketPath(const std::string& lower) { return RunPath("pipe") / lower; }

// Path of the profile file holding the server's DefaultTimeout, which clients in any process read.
// The .info folder is created on first use with mode 0770, and errors are swallowed through ec.
fs::path InfoPath(const std::string& lower) {
  fs::path folder = RunPath("pipe") / ".info";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0770);
  }
  return folder / lower;
}

// Builds the socket address for path, or returns false when the path and its NUL do not fit in
// sun_path. The length covers the family field, the path and the NUL: a 30-character path gives
// offsetof(sun_path) + 31.
bool FillAddress(const fs::path& path, sockaddr_un* address, socklen_t* length) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
  return true;
}

// Waits until fd is readable (or writable); false on timeout. deadline empty: forever.
bool WaitFor(int fd, short events, std::optional<Clock::time_point> deadline) {
  for (;;) {
    int wait = -1;
    if (deadline) {
      // Milliseconds still left; zero or less means the deadline has passed.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      // Each poll waits at most one second before the remainder is recomputed, so the deadline
      // holds even after EINTR.
      wait = static_cast<int>(std::min<long long>(left, 1000));
    }
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, wait);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // let the next call report the error
  }
}

// Loops over short sends until every byte is out. MSG_NOSIGNAL turns a closed peer into EPIPE
// instead of SIGPIPE. On false, errno is left from the failing send for the caller to map.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// 0 on success, else the Win32 error; ERROR_SEM_TIMEOUT when the deadline passes.
DWORD ReadAll(int fd, char* bytes, std::size_t size, std::optional<Clock::time_point> deadline) {
  while (size > 0) {
    if (deadline && !WaitFor(fd, POLLIN, deadline)) return ERROR_SEM_TIMEOUT;
    ssize_t n = ::recv(fd, bytes, size, 0);
    if (n == 0) return ERROR_BROKEN_PIPE;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == ECONNRESET ? ERROR_BROKEN_PIPE : Win32FromErrno(errno);
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return ERROR_SUCCESS;
}

// One connected end: frames writes, and keeps what a short read left of a message.
class PipeEnd {
 public:
  // Sends each message as a 4-byte little-endian length followed by its bytes, in a single
  // WriteAll, so "ab" goes out as 02 00 00 00 'a' 'b'. A negative fd means no client is connected
  // yet, and a closed peer is reported as ERROR_NO_DATA.
  bool Write(int fd, const void* buffer, DWORD size, DWORD* written) {
    if (fd < 0) {
      SetLastError(ERROR_PIPE_LISTENING);
      return false;
    }
    std::vector<char> frame(4 + size);
    std::uint32_t length = size;
    for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    if (size) std::memcpy(frame.data() + 4, buffer, size);
    if (!WriteAll(fd, frame.data(), frame.size())) {
      SetLastError(errno == EPIPE || errno == ECONNRESET ? ERROR_NO_DATA : Win32FromErrno(errno));
      return false;
    }
    if (written) *written = size;
    return true;
  }

  // The first call reads a whole frame into rest_, then each call hands out up to size bytes.
  // Traced: a 10-byte message read with size 4 gives 4 bytes and ERROR_MORE_DATA, then 4 more with
  // ERROR_MORE_DATA, then the last 2 with true; the call after that reads a new header. A
  // deadline, when given, bounds both the header read and the body read.
  bool Read(int fd, void* buffer, DWORD size, DWORD* read, std::optional<Clock::time_point> deadline = {}) {
    if (fd < 0) {
      SetLastError(ERROR_PIPE_LISTENING);
      return false;
    }
    if (!hasRest_) {
      unsigned char header[4];
      DWORD error = ReadAll(fd, reinterpret_cast<char*>(header), 4, deadline);
      if (error) {
        SetLastError(error);
        return false;
      }
      // Same byte order as Write; the top byte is widened first so that shifting it by 24 does not
      // overflow a signed int.
      std::uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t(header[3]) << 24);
      // Checked before allocating, so a bad header cannot make the reader reserve a huge buffer.
      if (length > kMaxMessage) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
      }
      rest_.assign(length, '\0');
      error = ReadAll(fd, rest_.data(), length, deadline);
      if (error) {
        SetLastError(error);
        return false;
      }
      hasRest_ = true;
    }
    std::size_t take = std::min<std::size_t>(size, rest_.size());
    if (take) std::memcpy(buffer, rest_.data(), take);
    if (read) *read = static_cast<DWORD>(take);
    // The remainder is kept for the next call; *read already says how many bytes this call gave.
    if (take < rest_.size()) {
      rest_.erase(0, take);
      SetLastError(ERROR_MORE_DATA);
      return false;
    }
    rest_.clear();
    hasRest_ = false;
    return true;
  }

  // Drops any part of a message still held, so that a new connection never receives the previous
  // client's leftovers.
  void Reset() {
    rest_.clear();
    hasRest_ = false;
  }

 private:
  std::string rest_;
  bool hasRest_ = false;
};

// The listening socket of one name, shared by this process's instances.
struct Listener {
  // Key in listeners and the file name of the socket.
  std::string lower;
  // Nonblocking listening socket polled by every instance of the name.
  int fd = -1;
  DWORD maxInstances = 1;
  // Live PipeServer count; it is changed only under listenersLock.
  int instances = 0;
  // Identity of the socket file as bound, compared by the destructor.
  ino_t inode = 0;
  dev_t device = 0;
  // Runs when the last PipeServer lets go of the listener. The files are removed only if the path
  // still names the socket this listener bound, so a server that has since bound the same name
  // keeps its socket.
  ~Listener() {
    struct stat there {};
    std::error_code ec;
    if (::stat(SocketPath(lower).c_str(), &there) == 0 && there.st_ino == inode && there.st_dev == device) {
      fs::remove(SocketPath(lower), ec);
      fs::remove(InfoPath(lower), ec);
    }
    if (fd >= 0) ::close(fd);
  }
};

std::mutex listenersLock;
// Weak pointers, so the map never keeps a listener alive; an expired entry is replaced the next
// time CreateNamedPipe runs for that name.
std::map<std::string, std::weak_ptr<Listener>> listeners;

// One server instance: it serves at most one client at a time over the shared listener and keeps
// that client's socket, peer ids and framing state.
class PipeServer : public KernelObject {
 public:
  explicit PipeServer(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}
  ~PipeServer() override {
    Disconnect();
    std::lock_guard guard(listenersLock);
    // Done in the body while listener_ still holds the Listener; the member, and with it possibly
    // the Listener, is released only after this.
    --listener_->instances;
  }

  // Blocks until a client connects. Several instances may poll the same listening socket;
  // whichever loses the race gets EAGAIN from the nonblocking accept4 and goes on waiting.
  bool Connect() {
    if (client_ >= 0) {
      SetLastError(ERROR_PIPE_CONNECTED);
      return false;
    }
    for (;;) {
      if (closed_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
      }
      // Wake now and then so that a handle closed by another thread ends the wait.
      pollfd p{listener_->fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      // Only SOCK_CLOEXEC is passed, so the accepted socket blocks, which reads without a deadline
      // rely on.
      int fd = ::accept4(listener_->fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
        SetLastError(Win32FromErrno(errno));
        return false;
      }
      ucred credentials{};
      socklen_t length = sizeof credentials;
      // SO_PEERCRED gives the connecting process's pid and uid; if it fails, the ids keep 0 and
      // kUnknownUser from construction or the last Disconnect.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
        processId_ = static_cast<DWORD>(credentials.pid);
        userId_ = static_cast<DWORD>(credentials.uid);
      }
      client_ = fd;
      end_.Reset();
      return true;
    }
  }

  // Called from another thread when the handle closes; the flag is atomic because Connect reads it
  // in its loop.
  void OnClose() override { closed_ = true; }

  // Always returns true, even when no client is connected.
  bool Disconnect() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    processId_ = 0;
    userId_ = kUnknownUser;
    end_.Reset();
    return true;
  }

  bool Read(void* buffer, DWORD size, DWORD* read) override { return end_.Read(client_, buffer, size, read); }
  bool ReadWithin(void* buffer, DWORD size, DWORD* read, Clock::time_point deadline) {
    return end_.Read(client_, buffer, size, read, deadline);
  }
  bool Write(const void* buffer, DWORD size, DWORD* written) override {
    return end_.Write(client_, buffer, size, written);
  }

  // Either pointer may be null when its id is not wanted; both ids are valid only while a client
  // is connected.
  bool ClientIds(DWORD* processId, DWORD* userId) const {
    if (client_ < 0) {
      SetLastError(ERROR_PIPE_NOT_CONNECTED);
      return false;
    }
    if (processId) *processId = processId_;
    if (userId) *userId = userId_;
    return true;
  }

 private:
  std::shared_ptr<Listener> listener_;
  std::atomic<bool> closed_{false};
  int client_ = -1;
  static constexpr DWORD kUnknownUser = 0xFFFFFFFFu;
  DWORD processId_ = 0;
  DWORD userId_ = kUnknownUser;
  PipeEnd end_;
};

// Client end: it owns its connected socket and closes it on destruction.
class PipeClient : public KernelObject {
 public:
  explicit PipeClient(int fd) : fd_(fd) {}
  ~PipeClient() override { ::close(fd_); }
  bool Read(void* buffer, DWORD size, DWORD* read) override { return end_.Read(fd_, buffer, size, read); }
  bool ReadWithin(void* buffer, DWORD size, DWORD* read, Clock::time_point deadline) {
    return end_.Read(fd_, buffer, size, read, deadline);
  }
  bool Write(const void* buffer, DWORD size, DWORD* written) override {
    return end_.Write(fd_, buffer, size, written);
  }
  // Like ReadWithin, but an empty deadline blocks until the reply comes.
  bool ReadUntil(void* buffer, DWORD size, DWORD* read, std::optional<Clock::time_point> deadline) {
    return end_.Read(fd_, buffer, size, read, deadline);
  }

 private:
  int fd_;
  PipeEnd end_;
};

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// One connection attempt: the socket, or -1 with error set.
int TryConnect(const std::string& lower, DWORD* error) {
  sockaddr_un address;
  socklen_t length;
  if (!FillAddress(SocketPath(lower), &address, &length)) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Win32FromErrno(errno);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
  // ENOENT means there is no socket file; a refused connect or EAGAIN means the file exists but
  // nobody listens or the backlog is full, which is reported as ERROR_PIPE_BUSY.
  int err = errno;
  ::close(fd);
  *error = err == ENOENT ? ERROR_FILE_NOT_FOUND
           : (err == ECONNREFUSED || err == EAGAIN) ? ERROR_PIPE_BUSY
                                                     : Win32FromErrno(err);
  return -1;
}

DWORD DefaultTimeoutOf(const std::string& lower) {
  // Reads the info file CreateNamedPipe wrote; a missing file or key gives 50.
  if (auto value = ReadProfileValue(InfoPath(lower), "Pipe", "DefaultTimeout"))
    return static_cast<DWORD>(std::strtoul(value->c_str(), nullptr, 10));
  return 50;  // Windows' own default for a server that named none
}

}  // namespace

HANDLE CreateNamedPipe(std::string_view name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                       DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeout) {
  DWORD error = 0;
  auto lower = LowerPipeName(name, &error);
  if (!lower) return Fail(error);
  // Rejects an openMode without either access bit, and a count of 0 or above 255.
  if ((openMode & PIPE_ACCESS_DUPLEX) == 0 || maxInstances == 0 || maxInstances > PIPE_UNLIMITED_INSTANCES)
    return Fail(ERROR_INVALID_PARAMETER);

  // Held for the whole creation, so two threads cannot both bind the same name.
  std::lock_guard guard(listenersLock);
  std::shared_ptr<Listener> listener;
  if (auto it = listeners.find(*lower); it != listeners.end()) listener = it->second.lock();
  if (listener) {
    if (static_cast<DWORD>(listener->instances) >= listener->maxInstances) return Fail(ERROR_PIPE_BUSY);
  } else {
    // First instance in this process: a successful connect means another process serves the name,
    // while a refused connect means a stale file, removed below.
    fs::path path = SocketPath(*lower);
    DWORD probeError = 0;
    int probe = TryConnect(*lower, &probeError);
    if (probe >= 0) {
      // Another process serves this name; its instances cannot be joined from here.
      ::close(probe);
      return Fail(ERROR_PIPE_BUSY);
    }
    sockaddr_un address;
    socklen_t length;
    if (!FillAddress(path, &address, &length)) return Fail(ERROR_FILENAME_EXCED_RANGE);
    listener = std::make_shared<Listener>();
    listener->lower = *lower;
    listener->maxInstances = maxInstances;
    // Nonblocking so that accept4 in Connect returns EAGAIN rather than hanging when another
    // instance took the connection.
    listener->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener->fd < 0) return Fail(Win32FromErrno(errno));
    std::error_code ec;
    fs::remove(path, ec);  // left behind by a server that died
    // With a backlog of maxInstances, that many clients can queue before further connects are
    // refused.
    if (::bind(listener->fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener->fd, static_cast<int>(maxInstances)) != 0)
      return Fail(errno == EADDRINUSE ? ERROR_PIPE_BUSY : Win32FromErrno(errno));
    ::chmod(path.c_str(), 0660);
    struct stat bound {};
    if (::stat(path.c_str(), &bound) == 0) {
      listener->inode = bound.st_ino;
      listener->device = bound.st_dev;
    }
    {
      fs::path info = InfoPath(*lower);
      std::ofstream out(info, std::ios::trunc);
      // 0 is stored as 50, so clients asking for the default wait never get a zero wait.
      out << "[Pipe]\nDefaultTimeout=" << (defaultTimeout ? defaultTimeout : 50) << "\n";
    }
    ::chmod(InfoPath(*lower).c_str(), 0660);
    listeners[*lower] = listener;
  }
  // Counts this instance for the maxInstances check; PipeServer's destructor undoes it.
  ++listener->instances;
  return AddHandle(std::make_shared<PipeServer>(listener));
}

bool ConnectNamedPipe(HANDLE pipe) {
  auto server = FindHandleAs<PipeServer>(pipe);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return server->Connect();
}

bool DisconnectNamedPipe(HANDLE pipe) {
  auto server = FindHandleAs<PipeServer>(pipe);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return server->Disconnect();
}

HANDLE OpenNamedPipe(std::string_view name) {
  DWORD error = 0;
  auto lower = LowerPipeName(name, &error);
  if (!lower) return Fail(error);
  int fd = TryConnect(*lower, &error);
  if (fd < 0) return Fail(error);
  return AddHandle(std::make_shared<PipeClient>(fd));
}

bool CallNamedPipe(std::string_view name, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* read, DWORD timeout) {
  if (read) *read = 0;
  DWORD error = 0;
  auto lower = LowerPipeName(name, &error);
  if (!lower) {
    SetLastError(error);
    return false;
  }
  if (timeout == NMPWAIT_USE_DEFAULT_WAIT) timeout = DefaultTimeoutOf(*lower);
  std::optional<Clock::time_point> deadline;
  // The deadline covers the connect retries and the wait for the reply, but not the write.
  if (timeout != NMPWAIT_WAIT_FOREVER) deadline = Clock::now() + std::chrono::milliseconds(timeout);

  int fd = TryConnect(*lower, &error);
  // Only a first attempt that finds no socket file fails at once; later ERROR_FILE_NOT_FOUND is
  // retried, since a restarting server may briefly have no file.
  if (fd < 0 && error == ERROR_FILE_NOT_FOUND) {
    SetLastError(error);
    return false;
  }
  // The server is between two clients, or restarting: try again until the limit.
  while (fd < 0) {
    if (error != ERROR_PIPE_BUSY && error != ERROR_FILE_NOT_FOUND) {
      SetLastError(error);
      return false;
    }
    if (deadline && Clock::now() >= *deadline) {
      SetLastError(ERROR_SEM_TIMEOUT);
      return false;
    }
    // Polls every 5 ms until the server accepts or the deadline passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fd = TryConnect(*lower, &error);
  }
  // The client's socket is closed when this function returns, on every path.
  PipeClient client(fd);
  if (!client.Write(in, inSize, nullptr)) return false;
  // A reply longer than outSize returns its first part with ERROR_MORE_DATA, and the rest is
  // dropped with the client.
  return client.ReadUntil(out, outSize, read, deadline);
}

bool GetNamedPipeClientProcessId(HANDLE pipe, DWORD* processId) {
  auto server = FindHandleAs<PipeServer>(pipe);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return server->ClientIds(processId, nullptr);
}

bool ReadNamedPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* read, DWORD timeout) {
  if (read) *read = 0;
  // A timeout of 0 gives a deadline of now, so only data that is already readable gets through;
  // the handle is tried first as a server instance, then as a client.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
  if (auto server = FindHandleAs<PipeServer>(pipe)) return server->ReadWithin(buffer, size, read, deadline);
  if (auto client = FindHandleAs<PipeClient>(pipe)) return client->ReadWithin(buffer, size, read, deadline);
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

bool GetNamedPipeClientUserId(HANDLE pipe, DWORD* userId) {
  auto server = FindHandleAs<PipeServer>(pipe);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return server->ClientIds(nullptr, userId);
}

}  // namespace platform
