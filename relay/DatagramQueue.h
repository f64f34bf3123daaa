// The datagrams the relay's socket thread took and its writer has not yet written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vardel {

struct QueuedDatagram {
  std::uint32_t address = 0;  // the sender's, network byte order
  std::string bytes;
};

/// A bounded first-in first-out queue between the thread that drains the socket and the
/// one that writes the records. What does not fit is counted as lost, never dropped
/// without a trace.
class DatagramQueue {
 public:
  explicit DatagramQueue(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  /// Queues the datagram; false (and one more lost) when the queue holds too much.
  bool Push(QueuedDatagram datagram);
  /// Counts datagrams lost before they reached the queue (the socket's own overflows).
  void AddLost(std::uint64_t count);
  /// The oldest datagram, waiting up to milliseconds for one.
  std::optional<QueuedDatagram> Pop(int milliseconds);
  /// The datagrams lost since the last call.
  std::uint64_t TakeLost();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<QueuedDatagram> datagrams_;
  std::size_t bytes_ = 0;
  const std::size_t maxBytes_;
  std::uint64_t lost_ = 0;
};

}  // namespace vardel
