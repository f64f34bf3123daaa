// The whole system on the demo site: the service, two scanning engines and the
// notification engine against real receivers on loopback, checked field by field
// against the records written.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <QCoreApplication>

#include "console/core/ConsoleSession.h"
#include "platform/core/Text.h"
#include "platform/process/Process.h"
#include "platform/service/Service.h"
#include "tests/support/TempSite.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

const std::string kBin = std::string(VARDEL_BINARY_DIR) + "/bin";
const std::string kSource = VARDEL_SOURCE_DIR;

// Ports below the kernel's ephemeral range, spread by process id.
std::uint16_t FreePort(int type) {
  static int next = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto port = static_cast<std::uint16_t>(32000 - (getpid() * 13 + next++ * 7907) % 9000);
    int s = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (free) return port;
  }
  return 0;
}

int RunProgram(std::vector<std::string> argv) {
  ProcessHandle process = CreateProcess(argv);
  if (!process) return -1;
  WaitForProcess(process, 120000);
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

struct Record {
  std::string computer, log, source, eventId, type, user, description, alarm;
};

// "Label: value" lines of a mail or broadcast text.
std::map<std::string, std::string> FieldLines(const std::string& text) {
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

std::string AlarmOfSubject(const std::string& subject) {
  auto open = subject.find('(');
  auto close = subject.rfind(')');
  return open == std::string::npos || close == std::string::npos ? "" : subject.substr(open + 1, close - open - 1);
}

// The listener console's session needs an application object for its socket notifier.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "e2e_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    smtpPort_ = FreePort(SOCK_STREAM);
    syslogPort_ = FreePort(SOCK_DGRAM);
    broadcastPort_ = FreePort(SOCK_DGRAM);
    // The site's own broadcast port keeps other test runs' broadcasts apart from ours.
    std::ofstream(site_.root() / "site.ini") << "[Network]\nBroadcastPort=" << broadcastPort_ << "\n";
    ASSERT_EQ(RunProgram({kSource + "/scripts/make-demo-site", site_.root().string(), kBin, std::to_string(smtpPort_),
                   std::to_string(syslogPort_)}),
              0);

    ProcessOptions smtp;
    smtp.detached = true;
    smtp.logFile = (site_.root() / "smtp.log").string();
    smtpServer_ = CreateProcess({"/usr/bin/python3", "-u", "-m", "aiosmtpd", "-n", "-l",
                                 "127.0.0.1:" + std::to_string(smtpPort_)},
                                smtp);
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

  void TearDown() override {
    SERVICE_STATUS status;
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
    ASSERT_EQ(RunProgram(argv), 0);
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

}  // namespace

TEST_F(EndToEndTest, WrittenRecordsArriveByEveryMethodFieldByField) {
  // Give the service time to start its engines before the records are written.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const std::string domainUser = "OLDSRV\\mallory";
  Record logon{"OLDSRV", "Security", "Security", "529", "Failure Audit", domainUser, "", "Failed Logon"};
  Write(logon, "16", {"--sid", "S-1-5-21-1004336348-1177238915-682003330-1106", "mallory", "DEMO", "10", "User32"});
  Record ignored{"OLDSRV", "Security", "Security", "529", "Failure Audit", "OLDSRV\\svc_backup", "", ""};
  Write(ignored, "16", {"--sid", "S-1-5-21-1004336348-1177238915-682003330-1105", "svc_backup", "DEMO", "10", "User32"});
  Record shutdown{"OLDSRV", "System", "EventLog", "6008", "Error", "", "", "Unexpected Shutdown"};
  Write(shutdown, "1", {"3:12:40 AM", "12/12/2026"});
  Record disk{"OLDSRV", "System", "Disk", "51", "Warning", "", "", "Repeated Disk Timeouts"};
  for (int i = 0; i < 3; ++i) Write(disk, "2", {"\\Device\\Harddisk0\\DR0"});
  Record crash{"NEWSRV", "Application", "Application Error", "1000", "Error", "", "", "Application Crash"};
  Write(crash, "1", {"demo.exe", "1.0.0.0", "ntdll.dll"});

  const std::vector<Record> expected{logon, shutdown, disk, crash};
  Collect(expected.size(), std::chrono::seconds(90));

  auto byAlarm = [](const std::vector<std::map<std::string, std::string>>& texts) {
    std::map<std::string, std::map<std::string, std::string>> alarms;
    for (const auto& fields : texts) alarms[AlarmOfSubject(fields.count("Subject") ? fields.at("Subject") : "")] = fields;
    return alarms;
  };
  std::vector<std::map<std::string, std::string>> broadcastFields, mailFields;
  for (const auto& text : Broadcasts()) broadcastFields.push_back(FieldLines(text));
  for (const auto& text : Mails()) mailFields.push_back(FieldLines(text));

  for (const auto& [method, texts] : {std::pair{"broadcast", broadcastFields}, std::pair{"e-mail", mailFields}}) {
    auto alarms = byAlarm(texts);
    std::string arrived;
    for (const auto& [name, fields] : alarms) arrived += "[" + name + "] ";
    ASSERT_EQ(texts.size(), expected.size()) << method << ": " << arrived;
    for (const Record& r : expected) {
      ASSERT_TRUE(alarms.contains(r.alarm)) << method << " lacks " << r.alarm;
      const auto& f = alarms[r.alarm];
      EXPECT_EQ(f.at("Log Type"), r.log) << method << " " << r.alarm;
      EXPECT_EQ(f.at("Source"), r.source) << method << " " << r.alarm;
      EXPECT_EQ(f.at("Type Of Event"), r.type) << method << " " << r.alarm;
      EXPECT_EQ(f.at("EventID"), r.eventId) << method << " " << r.alarm;
      EXPECT_EQ(f.at("Computer"), r.computer) << method << " " << r.alarm;
      if (!r.user.empty()) {
        EXPECT_EQ(f.at("Account"), r.user) << method << " " << r.alarm;
      }
    }
  }
  EXPECT_NE(Mails().front().find("admins@demo.example"), std::string::npos);

  ASSERT_EQ(syslogs_.size(), expected.size());
  for (const Record& r : expected) {
    bool found = false;
    for (const auto& text : syslogs_) {
      if (text.find("Alarm (" + r.alarm + ") tripped.") == std::string::npos) continue;
      found = true;
      EXPECT_EQ(text.rfind("<13>", 0), 0u) << text;
      auto details = text.substr(text.find("Event details follow: ") + 22);
      std::vector<std::string> fields;
      std::stringstream split(details);
      for (std::string field; fields.size() < 8 && std::getline(split, field, ',');) fields.push_back(field);
      ASSERT_GE(fields.size(), 8u) << text;
      EXPECT_EQ(fields[0], r.log + " Log") << text;
      EXPECT_EQ(fields[2], r.source) << text;
      EXPECT_EQ(fields[3], r.type) << text;
      EXPECT_EQ(fields[5], r.eventId) << text;
      EXPECT_EQ(fields[7], r.computer) << text;
    }
    EXPECT_TRUE(found) << "no syslog text for " << r.alarm;
  }
}
