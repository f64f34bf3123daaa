// A modem on the far side of a pseudo-terminal: answers AT commands as a Hayes modem
// does, so that line calls can be tested without hardware.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapi_test {

class FakeModem {
 public:
  FakeModem();
  ~FakeModem();
  FakeModem(const FakeModem&) = delete;
  FakeModem& operator=(const FakeModem&) = delete;

  bool ok() const { return master_ >= 0; }
  /// The device a line opens (the terminal's slave side).
  const std::string& devicePath() const { return path_; }
  /// What the modem answers to the next dials, in turn; the last stays. Empty: it stays
  /// silent, as a call that rings on without an answer.
  void SetDialReplies(std::vector<std::string> replies);
  /// Pulls the modem out: the device stays but every write to it fails from now on.
  void Unplug();
  /// Sends a result line to the computer at once ("NO CARRIER" when the far end hangs up).
  void Say(const std::string& line);
  /// The commands received so far ("ATDT555", "ATH0", "+++", "" for a bare CR).
  std::vector<std::string> Commands();
  /// Waits until at least count commands arrived.
  bool WaitForCommands(std::size_t count, std::chrono::milliseconds timeout);

 private:
  void Run();
  void Answer(const std::string& command);

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::thread thread_;
  bool stop_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> commands_;
  std::vector<std::string> dialReplies_;
  std::size_t dials_ = 0;
};

}  // namespace tapi_test
