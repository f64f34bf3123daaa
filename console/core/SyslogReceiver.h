// The console's UDP socket for syslog datagrams. A thread of its own drains the socket
// as fast as datagrams come, so a burst is not lost in the kernel's buffer while the
// window thread handles them one by one.
#pragma once

#include <QObject>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace vardel {

class SyslogReceiver : public QObject {
  Q_OBJECT
 public:
  /// How much the queue between the draining thread and the window thread holds. When
  /// a datagram does not fit, the oldest ones give way and are counted as dropped, so
  /// that a flood from any host cannot grow the console's memory without end.
  struct Limits {
    std::size_t datagrams = 100000;
    std::size_t bytes = 64 * 1024 * 1024;
  };

  explicit SyslogReceiver(QObject* parent = nullptr) : SyslogReceiver(Limits{}, parent) {}
  explicit SyslogReceiver(Limits limits, QObject* parent = nullptr);
  ~SyslogReceiver() override;

  /// Closes the socket and binds a new one to port on every IPv4 address (port 0 lets
  /// the system choose). False with errno's text in error when it fails.
  bool Bind(std::uint16_t port, std::string& error);
  void Close();
  bool IsBound() const { return socket_ >= 0; }
  /// The port the socket is bound to, 0 when unbound.
  std::uint16_t LocalPort() const;
  /// The oldest datagram received and not yet taken; false when none waits.
  bool TakeDatagram(std::string& text);
  /// Datagrams waiting to be taken.
  std::size_t Waiting() const;
  /// The datagrams dropped from the full queue since the last call, for the report.
  std::uint64_t TakeDroppedCount();

 signals:
  /// Datagrams are waiting (sent on the receiver's own thread of creation).
  void DatagramsArrived();

 private:
  void Drain();

  int socket_ = -1;
  int wakeup_ = -1;  // eventfd that ends the draining thread
  std::thread thread_;
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  const Limits limits_;
  std::size_t queuedBytes_ = 0;
  std::uint64_t dropped_ = 0;
  std::atomic<bool> signalled_{false};
};

}  // namespace vardel
