/*
 * Simulates a modem on the far side of a pseudo-terminal. The constructor opens a raw pty pair and
 * starts a thread in Run. Run polls the master side and splits incoming bytes into CR-ended
 * commands and bare "+++" escapes, passing each one to Answer. Answer records the command under
 * lock_, picks a reply, wakes WaitForCommands and writes the reply through Say. The destructor and
 * Unplug set stop_ under lock_ and join the thread before closing master_, so Run never polls a
 * closed descriptor.
 */
#include "platform/tapi/tests/FakeModem.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace tapi_test {

FakeModem::FakeModem() {
  char name[256] = {};
  termios raw{};
  ::cfmakeraw(&raw);
  // On failure both descriptors are -1, so ok() is false, no thread starts and the destructor
  // neither joins nor closes anything.
  if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  path_ = name;
  // The thread starts only after master_ and path_ are set, because Run reads master_ at once.
  thread_ = std::thread([this] { Run(); });
}

FakeModem::~FakeModem() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

void FakeModem::Unplug() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  // slave_ stays open, so the device path still exists after the modem is pulled out.
  if (thread_.joinable()) thread_.join();
  // With the terminal's far side closed the kernel hangs the device up.
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void FakeModem::SetDialReplies(std::vector<std::string> replies) {
  std::lock_guard guard(lock_);
  dialReplies_ = std::move(replies);
  dials_ = 0;
}

void FakeModem::Say(const std::string& line) {
  std::string text = "\r\n" + line + "\r\n";
  (void)!::write(master_, text.data(), text.size());
}

std::vector<std::string> FakeModem::Commands() {
  std::lock_guard guard(lock_);
  return commands_;
}

bool FakeModem::WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, timeout, [&] { return commands_.size() >= count; });
}

void FakeModem::Answer(const std::string& command) {
  std::string reply;
  {
    std::lock_guard guard(lock_);
    commands_.push_back(command);
    if (command.rfind("ATD", 0) == 0) {
      // The index is clamped to the last reply, so replies {"A","B"} answer dials 0, 1 and 2 with
      // A, B, B. An empty list leaves reply empty, and nothing is sent.
      if (!dialReplies_.empty()) reply = dialReplies_[std::min(dials_, dialReplies_.size() - 1)];
      ++dials_;
    } else if (command.empty()) {
      reply = "NO CARRIER";
    } else {
      reply = "OK";
    }
  }
  // Waiters are woken and Say writes only after lock_ is released, so a slow write never holds the
  // lock.
  changed_.notify_all();
  if (!reply.empty()) Say(reply);
}

void FakeModem::Run() {
  std::string buffer;
  while (true) {
    {
      std::lock_guard guard(lock_);
      if (stop_) return;
    }
    pollfd p{master_, POLLIN, 0};
    // The 50 ms poll timeout bounds how long a stop request waits before Run sees stop_.
    if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
    char chunk[256];
    ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n <= 0) continue;
    buffer.append(chunk, static_cast<std::size_t>(n));
    while (true) {
      std::size_t escape = buffer.find("+++");
      std::size_t cr = buffer.find('\r');
      // "+++" carries no CR, so it counts as a command when it comes before the next CR. Any text
      // ahead of it in the buffer is dropped.
      if (escape != std::string::npos && (cr == std::string::npos || escape < cr)) {
        buffer.erase(0, escape + 3);
        Answer("+++");
        continue;
      }
      if (cr == std::string::npos) break;
      std::string command = buffer.substr(0, cr);
      buffer.erase(0, cr + 1);
      Answer(command);
    }
  }
}

}  // namespace tapi_test
