// The console's UDP receive queue against real datagrams on loopback.
#include "console/core/SyslogReceiver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

using namespace vardel;

namespace {

// Sends datagrams one by one to the receiver, each only once the one before has left
// the kernel's buffer (queued or counted as dropped), so that nothing is lost on the way.
class Sender {
 public:
  explicit Sender(SyslogReceiver& receiver) : receiver_(receiver) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to_.sin_port = htons(receiver.LocalPort());
  }
  ~Sender() { ::close(fd_); }

  bool Send(const std::string& text) {
    const std::size_t before = receiver_.Waiting();
    if (::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) !=
        static_cast<ssize_t>(text.size()))
      return false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      // Taken when the queue grew, or when something gave way for it.
      dropped_ += receiver_.TakeDroppedCount();
      if (receiver_.Waiting() > before || dropped_ > seenDropped_) {
        seenDropped_ = dropped_;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::uint64_t dropped() const { return dropped_; }

 private:
  SyslogReceiver& receiver_;
  int fd_ = -1;
  sockaddr_in to_{};
  std::uint64_t dropped_ = 0;
  std::uint64_t seenDropped_ = 0;
};

}  // namespace

TEST(SyslogReceiverTest, AFullQueueLetsTheOldestGoAndCountsThem) {
  const struct {
    const char* name;
    SyslogReceiver::Limits limits;
    std::size_t size;  // of each datagram
    std::size_t sent, kept;
  } cases[] = {
      {"by number", {10, 1 << 20}, 20, 25, 10},
      {"by bytes", {1000, 5000}, 1000, 12, 5},
  };
  for (const auto& c : cases) {
    SyslogReceiver receiver(c.limits);
    std::string error;
    ASSERT_TRUE(receiver.Bind(0, error)) << error;
    Sender sender(receiver);
    for (std::size_t i = 0; i < c.sent; ++i) {
      std::string text = std::to_string(i) + ":";
      text.resize(c.size, 'x');
      ASSERT_TRUE(sender.Send(text)) << c.name << " " << i;
    }
    EXPECT_EQ(receiver.Waiting(), c.kept) << c.name;
    EXPECT_EQ(sender.dropped(), c.sent - c.kept) << c.name;
    std::string first;
    ASSERT_TRUE(receiver.TakeDatagram(first));
    EXPECT_EQ(first.substr(0, first.find(':')), std::to_string(c.sent - c.kept)) << c.name << ": the newest are kept";
  }
}
