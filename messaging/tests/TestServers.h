// Real peers for the messaging tests: the Python SMTP servers beside this file, run as
// child processes on 127.0.0.1, and small helpers around them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace messaging_test {

/// One of the Python servers, running until destroyed.
class ScriptServer {
 public:
  /// Runs /usr/bin/python3 <script> args... <portfile> and waits (at most 15 s) until
  /// the server has written its port.
  ScriptServer(const std::string& script, std::vector<std::string> args);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int port() const { return port_; }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

/// A message as the sink server received it.
struct ReceivedMail {
  std::string from;
  std::vector<std::string> to;
  std::string data;
};

/// The aiosmtpd sink with its output folder.
class SmtpSink {
 public:
  /// On a free port, or on the port given (a server back where it was).
  explicit SmtpSink(int port = 0);
  ~SmtpSink();
  int port() const { return server_->port(); }
  /// Waits (at most timeoutMs) until count messages have arrived; all messages so far.
  std::vector<ReceivedMail> WaitFor(std::size_t count, int timeoutMs = 15000) const;

 private:
  std::filesystem::path outdir_;
  std::unique_ptr<ScriptServer> server_;
};

/// The misbehaving server in one of its modes (see smtp_fault.py).
ScriptServer FaultServer(const std::string& mode);

/// A UDP socket on 127.0.0.1 and a free port.
class UdpReceiver {
 public:
  UdpReceiver();
  ~UdpReceiver();
  int port() const { return port_; }
  /// The next datagram, or nullopt when none comes within timeoutMs.
  std::optional<std::string> Receive(int timeoutMs = 5000);

 private:
  int fd_ = -1;
  int port_ = 0;
};

/// A loopback TCP port that nothing listens on.
int UnusedPort();
/// A loopback UDP port that nothing listens on.
int UnusedUdpPort();

/// Threads of this process right now.
int ThreadCount();

}  // namespace messaging_test
