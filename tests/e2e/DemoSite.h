// The demo site run end to end: the service with its engines against real receivers on
// loopback (an SMTP server, a syslog socket and the listener console's session). The
// fixture below starts it all; tests write records and read what arrives.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <QCoreApplication>

#include "console/core/ConsoleSession.h"
#include "platform/core/Text.h"
#include "platform/process/Process.h"
#include "platform/service/Service.h"
#include "tests/support/FreePort.h"
#include "tests/support/RunAndWait.h"
#include "tests/support/TempSite.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace platform;

inline const std::string kBin = std::string(VARDEL_BINARY_DIR) + "/bin";
inline const std::string kSource = VARDEL_SOURCE_DIR;

using testing_support::FreePort;
using testing_support::RunAndWait;

struct Record {
  std::string computer, log, source, eventId, type, user, description, alarm;
};

// An application crash on the demo site's NEWSRV: its first text names the program.
inline const Record kCrash{"NEWSRV", "Application", "Application Error", "1000", "Error", "", "", "Application Crash"};

// How many of the texts carry the mark.
inline std::size_t Carrying(const std::vector<std::string>& texts, const std::string& mark) {
  std::size_t count = 0;
  for (const auto& text : texts) count += text.find(mark) != std::string::npos ? 1 : 0;
  return count;
}

// "Label: value" lines of a mail or broadcast text.
inline std::map<std::string, std::string> FieldLines(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(": ");
    if (colon != std::string::npos && !fields.contains(line.substr(0, colon)))
      fields[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return fields;
}

inline std::string AlarmOfSubject(const std::string& subject) {
  auto open = subject.find('(');
  auto close = subject.rfind(')');
  return open == std::string::npos || close == std::string::npos ? "" : subject.substr(open + 1, close - open - 1);
}

// The listener console's session needs an application object for its socket notifier.
inline QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "e2e_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class DemoSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    smtpPort_ = FreePort(SOCK_STREAM);
    syslogPort_ = FreePort(SOCK_DGRAM);
    broadcastPort_ = FreePort(SOCK_DGRAM);
    // The site's own broadcast port keeps other test runs' broadcasts apart from ours.
    std::ofstream(site_.root() / "site.ini") << "[Network]\nBroadcastPort=" << broadcastPort_ << "\n";
    ASSERT_EQ(RunAndWait({kSource + "/scripts/make-demo-site", site_.root().string(), kBin, std::to_string(smtpPort_),
                   std::to_string(syslogPort_)}),
              0);

    PrepareSite();
    if (HasFatalFailure()) return;
    StartSmtp();
    ASSERT_TRUE(smtpServer_);

    syslog_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(syslogPort_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(syslog_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    consoleFolder_ = site_.root() / "console";
    fs::create_directories(consoleFolder_);
    console_ = std::make_unique<vardel::ConsoleSession>(consoleFolder_);
    ASSERT_TRUE(console_->OpenMailslot());

    manager_ = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
    service_ = OpenService(manager_, "Vardel Service", SERVICE_ALL_ACCESS);
    ASSERT_NE(service_, 0u);
    ASSERT_TRUE(StartService(service_));
  }

  // Changes the made site before its receivers and the service start.
  virtual void PrepareSite() {}

  // The SMTP server appends what it receives to smtp.log, so a restarted one adds to the
  // messages of the one before.
  void StartSmtp() {
    ProcessOptions smtp;
    smtp.detached = true;
    smtp.logFile = (site_.root() / "smtp.log").string();
    smtpServer_ = CreateProcess({"/usr/bin/python3", "-u", "-m", "aiosmtpd", "-n", "-l",
                                 "127.0.0.1:" + std::to_string(smtpPort_)},
                                smtp);
  }

  // Kills the SMTP server and waits until nothing answers on its port.
  void StopSmtp() {
    if (!smtpServer_) return;
    TerminateProcess(smtpServer_, 0);
    for (int i = 0; i < 100 && IsProcessAlive(smtpServer_.pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    smtpServer_ = ProcessHandle{};
  }

  // Waits until the SMTP server takes connections, so that nothing sent later is refused.
  bool SmtpListening(std::chrono::seconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(smtpPort_);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  bool StopTheService() {
    SERVICE_STATUS status{};
    if (!ControlService(service_, SERVICE_CONTROL_STOP, &status)) return false;
    for (int i = 0; i < 300 && QueryServiceStatus(service_, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return status.dwCurrentState == SERVICE_STOPPED;
  }

  // The site tool's standard output.
  std::string SiteTool(const std::string& arguments) const {
    std::string command = "'" + kBin + "/vardel-site' --site '" + site_.root().string() + "' " + arguments;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      pclose(pipe);
    }
    return out;
  }

  // The site's configuration database file, as the service finds it.
  std::string DatabasePath() const {
    std::string database = SiteTool("reg get VARDELHOST 'HKLM\\Software\\QuillonSoft\\Vardel' ConfigMDBPath");
    while (!database.empty() && (database.back() == '\n' || database.back() == '\r')) database.pop_back();
    return database;
  }

  // The first column of a query's rows against the site's configuration database.
  std::string Query(const std::string& sql) const {
    const std::string database = DatabasePath();
    std::string file = (site_.root() / "query.sql").string();
    std::ofstream(file) << sql;
    std::string out;
    if (FILE* pipe = popen(("sqlite3 '" + database + "' < '" + file + "'").c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // Runs SQL against the site's configuration database.
  void Sql(const std::string& sql) const {
    const std::string database = DatabasePath();
    ASSERT_FALSE(database.empty());
    std::string file = (site_.root() / "change.sql").string();
    std::ofstream(file) << sql;
    ASSERT_EQ(RunAndWait({"/bin/sh", "-c", "sqlite3 '" + database + "' < '" + file + "'"}), 0);
  }

  void TearDown() override {
    SERVICE_STATUS status{};
    if (service_ && ControlService(service_, SERVICE_CONTROL_STOP, &status)) {
      for (int i = 0; i < 300 && QueryServiceStatus(service_, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    }
    if (service_) CloseServiceHandle(service_);
    if (manager_) CloseServiceHandle(manager_);
    if (smtpServer_) TerminateProcess(smtpServer_, 0);
    if (syslog_ >= 0) close(syslog_);
    if (console_) console_->CloseChannels();
  }

  void Write(const Record& r, const std::string& type, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{kBin + "/vardel-site", "--site", site_.root().string(), "log", "write",
                                  r.computer, r.log, "--source", r.source, "--type", type, "--event-id", r.eventId};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ASSERT_EQ(RunAndWait(argv), 0);
  }

  // Collects what arrives until want texts came by each method or the time is up.
  void Collect(std::size_t want, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline &&
           (static_cast<std::size_t>(console_->NetBios().Count()) < want || syslogs_.size() < want ||
            Mails().size() < want)) {
      pollfd p{syslog_, POLLIN, 0};
      while (poll(&p, 1, 0) == 1) {
        char buffer[4096];
        ssize_t n = recv(syslog_, buffer, sizeof buffer, 0);
        if (n > 0) syslogs_.emplace_back(buffer, static_cast<std::size_t>(n));
      }
      console_->PollMailslot();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // The messages the SMTP server printed, one text each.
  std::vector<std::string> Mails() const {
    std::ifstream in(site_.root() / "smtp.log");
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> mails;
    std::string text = all.str();
    const std::string begin = "---------- MESSAGE FOLLOWS ----------";
    for (auto at = text.find(begin); at != std::string::npos;) {
      auto next = text.find(begin, at + begin.size());
      mails.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next;
    }
    return mails;
  }

  // The processes of one of the site's programs (started by this site's service).
  std::vector<pid_t> SiteProcesses(const std::string& program) const {
    std::vector<pid_t> pids;
    const std::string exe = fs::weakly_canonical(kBin + "/" + program).string();
    const std::string site = std::string(1, '\0') + "VARDEL_SITE=" + site_.root().string() + std::string(1, '\0');
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      if (fs::read_symlink(entry.path() / "exe", ec).string() != exe || ec) continue;
      std::ifstream environ(entry.path() / "environ", std::ios::binary);
      std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
      if ((std::string(1, '\0') + variables + std::string(1, '\0')).find(site) != std::string::npos)
        pids.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return pids;
  }

  testing_support::TempSite site_{"VARDELHOST"};
  std::uint16_t smtpPort_ = 0, syslogPort_ = 0, broadcastPort_ = 0;
  ProcessHandle smtpServer_;
  int syslog_ = -1;
  fs::path consoleFolder_;
  std::unique_ptr<vardel::ConsoleSession> console_;
  SC_HANDLE manager_ = 0, service_ = 0;
  std::vector<std::string> syslogs_;

  // The broadcasts as the listener console stored them for its list.
  std::vector<std::string> Broadcasts() const {
    std::vector<std::string> texts;
    const auto& store = console_->NetBios();
    for (std::int32_t slot = 0; slot <= store.HighestSlot(); ++slot)
      if (!store.Text(slot).empty()) texts.push_back(store.Text(slot));
    return texts;
  }
};

}  // namespace e2e
