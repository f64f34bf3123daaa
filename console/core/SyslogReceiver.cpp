// UDP reception on a draining thread.
#include "console/core/SyslogReceiver.h"

#include <QMetaObject>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <utility>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vardel {

SyslogReceiver::SyslogReceiver(Limits limits, QObject* parent) : QObject(parent), limits_(limits) {}

SyslogReceiver::~SyslogReceiver() { Close(); }

bool SyslogReceiver::Bind(std::uint16_t port, std::string& error) {
  // Ends any earlier draining thread and socket before binding anew.
  Close();
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Room for a burst of tens of thousands of datagrams for the moments the draining
  // thread is not scheduled: beyond the system's limit where the process may (root),
  // else as much as the limit allows.
  int bufferSize = 32 * 1024 * 1024;
  if (::setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize) != 0)
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = std::strerror(errno);
    ::close(sock);
    return false;
  }
  // Created only after the bind succeeds. Both descriptors are stored before the thread starts, so
  // Drain sees both.
  wakeup_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeup_ < 0) {
    error = std::strerror(errno);
    ::close(sock);
    return false;
  }
  socket_ = sock;
  thread_ = std::thread([this] { Drain(); });
  return true;
}

void SyslogReceiver::Close() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    // Any value written makes the eventfd readable, which wakes poll in Drain. The join comes
    // before the descriptors are closed, so the thread never polls a closed one.
    [[maybe_unused]] const ssize_t n = ::write(wakeup_, &one, sizeof one);
    thread_.join();
  }
  if (socket_ >= 0) ::close(socket_);
  if (wakeup_ >= 0) ::close(wakeup_);
  socket_ = wakeup_ = -1;
}

std::uint16_t SyslogReceiver::LocalPort() const {
  if (socket_ < 0) return 0;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // When bound with port 0, this is the port the system chose.
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

bool SyslogReceiver::TakeDatagram(std::string& text) {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    // Cleared under the lock when the queue is found empty, so the next arrival sends
    // DatagramsArrived again. A caller that stops before seeing false gets no further signal for
    // what is left.
    signalled_ = false;
    return false;
  }
  text = std::move(queue_.front());
  queue_.pop_front();
  queuedBytes_ -= text.size();
  return true;
}

std::size_t SyslogReceiver::Waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::uint64_t SyslogReceiver::TakeDroppedCount() {
  std::lock_guard lock(mutex_);
  return std::exchange(dropped_, 0);
}

void SyslogReceiver::Drain() {
  // 65536 bytes holds any IPv4 UDP datagram, so recv never cuts one short.
  std::string buffer(65536, '\0');
  pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeup_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A wakeup ends the thread even with datagrams still unread in the socket.
    if (fds[1].revents) return;
    bool any = false;
    for (;;) {
      const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      // The non-blocking loop empties the socket until recv fails, which includes the case of no
      // more data.
      if (n < 0) break;
      const auto size = static_cast<std::size_t>(n);
      std::lock_guard lock(mutex_);
      // With no room at all, or a datagram larger than the byte cap, the datagram is counted as
      // dropped and the queue is left alone.
      if (limits_.datagrams == 0 || size > limits_.bytes) {
        ++dropped_;
      } else {
        // Otherwise the oldest entries go until both caps hold: with 100000 queued, one is evicted
        // for each new datagram.
        while (!queue_.empty() && (queue_.size() >= limits_.datagrams || queuedBytes_ + size > limits_.bytes)) {
          queuedBytes_ -= queue_.front().size();
          queue_.pop_front();
          ++dropped_;
        }
        queue_.emplace_back(buffer.data(), size);
        queuedBytes_ += size;
      }
      any = true;
    }
    // Only the first batch after the flag was cleared posts a signal. It is queued, so it runs on
    // the thread the receiver belongs to.
    if (any && !signalled_.exchange(true))
      QMetaObject::invokeMethod(this, &SyslogReceiver::DatagramsArrived, Qt::QueuedConnection);
  }
}

}  // namespace vardel
