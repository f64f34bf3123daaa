/*
 * Starts the Python SMTP test servers as child processes and gives tests small loopback helpers
 * around them. ScriptServer forks and execs python3 with the script, its arguments and a port file
 * as the last argument. It then polls that file until the child writes the port it listens on.
 * SmtpSink wraps one ScriptServer and reads the messages the sink writes into its own temporary
 * folder. UdpReceiver owns one bound datagram socket, and the remaining functions are stateless
 * probes of ports and threads.
 */
#include "messaging/tests/TestServers.h"

#include "tests/support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/TempSite.h"

namespace fs = std::filesystem;

namespace messaging_test {

namespace {

// Resolves a script in the source tree given by VARDEL_SOURCE_DIR, so tests find it whatever their
// working directory.
std::string ScriptPath(const std::string& script) {
  return std::string(VARDEL_SOURCE_DIR) + "/messaging/tests/" + script;
}

// Decodes standard base64 by carrying leftover bits in value and emitting a byte each time eight
// or more bits are pending. For example, "TWE=" gives 6+6 bits, which emits 'M' with 4 bits left;
// the next 6 bits emit 'a' and '=' stops the loop. Characters outside the alphabet, such as line
// breaks, are skipped.
std::string Base64Decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    auto index = alphabet.find(c);
    if (index == std::string::npos) continue;
    value = (value << 6) | static_cast<unsigned>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

ScriptServer::ScriptServer(const std::string& script, std::vector<std::string> args)
    : folder_(testing_support::MakeTempFolder("vardel-smtp-")) {
  fs::path portFile = folder_ / "port";
  // The port file always goes last, after the caller's arguments.
  std::vector<std::string> argv{"/usr/bin/python3", ScriptPath(script)};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(portFile.string());
  std::vector<char*> raw;
  // raw points into the strings of argv, so argv must stay alive until execv has run.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // Child side: if execv fails, exit code 127 ends the child without running the parent's cleanup.
  if (pid_ == 0) {
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(portFile);
    // Succeeds only once the file holds a positive integer; a missing or half-written file just
    // retries.
    if (in >> port_ && port_ > 0) return;
    int status = 0;
    // A child that has already exited is reaped here and marked so it is not killed or waited on
    // again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("test server " + script + " ended before it listened (is python3-aiosmtpd installed?)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("test server " + script + " did not start");
}

// SIGKILL and then a blocking waitpid, so the child is reaped and leaves no zombie. The error_code
// overload keeps remove_all from throwing in a destructor.
ScriptServer::~ScriptServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

SmtpSink::SmtpSink(int port) : outdir_(testing_support::MakeTempFolder("vardel-sink-")) {
  std::vector<std::string> args{"--out", outdir_.string()};
  // Port 0 means no --port argument, leaving the choice of port to the script.
  if (port != 0) args.insert(args.end(), {"--port", std::to_string(port)});
  server_ = std::make_unique<ScriptServer>("smtp_sink.py", std::move(args));
}

SmtpSink::~SmtpSink() {
  // The server is stopped before its output folder is removed, because member destruction would
  // only stop it after this body has run.
  server_.reset();
  std::error_code ec;
  fs::remove_all(outdir_, ec);
}

// Rescans the folder every 20 ms until at least count .msg files exist or the deadline passes. It
// then returns every message found, which may be fewer or more than count.
std::vector<ReceivedMail> SmtpSink::WaitFor(std::size_t count, int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<fs::path> files;
  for (;;) {
    files.clear();
    for (const auto& entry : fs::directory_iterator(outdir_)) {
      if (entry.path().extension() == ".msg") files.push_back(entry.path());
    }
    if (files.size() >= count || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Sorted by file name, so the order is the same on every scan.
  std::sort(files.begin(), files.end());
  std::vector<ReceivedMail> mails;
  for (const auto& file : files) {
    std::ifstream in(file);
    ReceivedMail mail;
    std::string recipients, data;
    // Each file holds three lines: the sender, the recipients separated by blanks, and the message
    // data in base64.
    std::getline(in, mail.from);
    std::getline(in, recipients);
    std::getline(in, data);
    std::istringstream split(recipients);
    for (std::string r; split >> r;) mail.to.push_back(r);
    mail.data = Base64Decode(data);
    mails.push_back(std::move(mail));
  }
  return mails;
}

// Returning the non-copyable ScriptServer by value relies on C++17 guaranteed copy elision.
ScriptServer FaultServer(const std::string& mode) {
  return ScriptServer("smtp_fault.py", {mode});
}

UdpReceiver::UdpReceiver() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  // A zero-initialised address has port 0, so bind lets the kernel pick a free port, which
  // getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

UdpReceiver::~UdpReceiver() { ::close(fd_); }

std::optional<std::string> UdpReceiver::Receive(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  // A timeout or a poll error both give nullopt.
  if (::poll(&p, 1, timeoutMs) != 1) return std::nullopt;
  // 70000 bytes is larger than any UDP payload, so a datagram is never truncated.
  std::string buffer(70000, '\0');
  ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (n < 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

int UnusedPort() { return testing_support::FreePort(SOCK_STREAM); }
int UnusedUdpPort() { return testing_support::FreePort(SOCK_DGRAM); }

int ThreadCount() {
  int count = 0;
  // On Linux, /proc/self/task has one entry per thread of this process.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

}  // namespace messaging_test
