// The bounded queue of received syslog datagrams.
#include "relay/DatagramQueue.h"

#include <chrono>

namespace vardel {

namespace {
// What one queued datagram holds of memory, so that empty ones count too.
std::size_t Cost(const QueuedDatagram& datagram) { return datagram.bytes.size() + sizeof(QueuedDatagram); }
}  // namespace

bool DatagramQueue::Push(QueuedDatagram datagram) {
  {
    std::lock_guard lock(mutex_);
    if (bytes_ + Cost(datagram) > maxBytes_) {
      ++lost_;
      return false;
    }
    bytes_ += Cost(datagram);
    datagrams_.push_back(std::move(datagram));
  }
  ready_.notify_one();
  return true;
}

void DatagramQueue::AddLost(std::uint64_t count) {
  std::lock_guard lock(mutex_);
  lost_ += count;
}

std::optional<QueuedDatagram> DatagramQueue::Pop(int milliseconds) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return !datagrams_.empty(); }))
    return std::nullopt;
  QueuedDatagram datagram = std::move(datagrams_.front());
  datagrams_.pop_front();
  bytes_ -= Cost(datagram);
  return datagram;
}

std::uint64_t DatagramQueue::TakeLost() {
  std::lock_guard lock(mutex_);
  std::uint64_t lost = lost_;
  lost_ = 0;
  return lost;
}

}  // namespace vardel
