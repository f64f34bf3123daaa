// The demo site under faults: malformed messages and a damaged log are passed over, mail
// survives a receiver that is down, and alarms held when the service stops are not lost.
// Engines killed in the middle of a scan: ExactlyOnceTest.cpp.
#include <signal.h>

#include <iterator>
#include <set>

#include "common/ChannelNames.h"
#include "console/core/BackupFile.h"
#include "platform/eventlog/EventLog.h"
#include "tests/e2e/DemoSite.h"

using namespace e2e;

namespace {

// The warnings and errors in the local computer's Application log, one JSON line each.
std::vector<std::string> Problems(const std::string& dump) {
  std::vector<std::string> lines;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);)
    if (line.find("\"type\":1,") != std::string::npos || line.find("\"type\":2,") != std::string::npos)
      lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

class BadInputTest : public DemoSiteTest {
 protected:
  // A third computer whose watched Application log is garbage by the time the service starts.
  void PrepareSite() override {
    const std::string tool = kBin + "/vardel-site";
    const std::string root = site_.root().string();
    ASSERT_EQ(RunAndWait({tool, "--site", root, "computer", "add", "BADSRV", "--version", "5.2", "--domain", "DEMO",
                          "--address", "127.0.0.4"}),
              0);
    Write({"BADSRV", "Application", "MsiInstaller", "11707", "", "", "", ""}, "4", {"installed"});
    Sql(R"(INSERT INTO RegisteredServers (IDName, Domain, ComputerName, LogType, LastRecordCount, OldestRecord)
             VALUES ('BADSRV1', 'DEMO', 'BADSRV', 1, 1, 1);
           INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID)
             SELECT 'BADSRV1', 'DEMO', AlarmID FROM Alarms WHERE AlarmCategory = 'Application Failures_3';
           INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('BADSRV1', 'DEMO', 'Demo Admins');)");
    auto file = EventLogFilePath("BADSRV", "Application");
    ASSERT_TRUE(file && fs::exists(*file));
    std::string garbage(4096, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 251);
    std::ofstream(*file, std::ios::binary | std::ios::trunc) << garbage;

    // A fourth, read through the Vista calls, whose Application log is a damaged .evtx.
    ASSERT_EQ(RunAndWait({tool, "--site", root, "computer", "add", "BADVISTA", "--version", "10.0", "--domain",
                          "DEMO", "--address", "127.0.0.5"}),
              0);
    Sql(R"(INSERT INTO RegisteredServers (IDName, Domain, ComputerName, LogType, LastRecordCount, OldestRecord)
             VALUES ('BADVISTA1', 'DEMO', 'BADVISTA', 1, 1, 1);
           INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID)
             SELECT 'BADVISTA1', 'DEMO', AlarmID FROM Alarms WHERE AlarmCategory = 'Application Failures_3';
           INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName)
             VALUES ('BADVISTA1', 'DEMO', 'Demo Admins');)");
    fs::path logs = site_.root() / "hosts" / "BADVISTA" / "logs";
    fs::create_directories(logs);
    std::string damaged = std::string("ElfFile\0", 8) + garbage.substr(8);
    std::ofstream(logs / "Application.evtx", std::ios::binary | std::ios::trunc) << damaged;
  }
};

TEST_F(BadInputTest, MalformedMessagesAndADamagedLogAreReportedAndPassedOver) {
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const std::string before = SiteTool("log dump VARDELHOST Application");
  for (const std::string& slot : {std::string(vardel::kJobDoneSlotName), vardel::ScanQueueName(1),
                                 std::string(vardel::kNotificationQueueName), std::string(vardel::kConsoleMailslot)}) {
    ASSERT_EQ(RunAndWait({kBin + "/vardel-site", "--site", site_.root().string(), "mailslot", "send", slot,
                          "\x01garbage|||not a message of ours \xff\xfe"}),
              0)
        << slot;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Write(kCrash, "1", {"after.exe", "1.0.0.0", "ntdll.dll"});
  Collect(1, std::chrono::seconds(60));

  // The listener console lists whatever text reaches its mailslot; the alarm is among them.
  std::set<std::string> broadcastAlarms;
  for (const auto& text : Broadcasts()) broadcastAlarms.insert(AlarmOfSubject(FieldLines(text)["Subject"]));
  EXPECT_TRUE(broadcastAlarms.contains(kCrash.alarm));
  ASSERT_EQ(Mails().size(), 1u);
  EXPECT_EQ(AlarmOfSubject(FieldLines(Mails().front())["Subject"]), kCrash.alarm);
  ASSERT_EQ(syslogs_.size(), 1u);
  EXPECT_NE(syslogs_.front().find("Alarm (" + kCrash.alarm + ") tripped."), std::string::npos);

  // Each engine says which message it dropped.
  const auto problems = Problems(SiteTool("log dump VARDELHOST Application"));
  EXPECT_GE(problems.size(), Problems(before).size() + 3) << Joined(problems);
  for (const std::string report : {"A message on the job-done channel is not a job-done statement and was dropped: ",
                                   "A message in the notification queue could not be read and was dropped: ",
                                   "A scan job could not be read and was skipped.  Job text: ",
                                   "The Application log on BADSRV could not be opened and was NOT scanned "
                                   "(ERROR_EVENTLOG_FILE_CORRUPT)",
                                   "The Application log on BADVISTA could not be opened and was NOT scanned "
                                   "(ERROR_EVENTLOG_FILE_CORRUPT)"}) {
    bool found = false;
    for (const auto& line : problems) found = found || line.find(report) != std::string::npos;
    EXPECT_TRUE(found) << report << "\n" << Joined(problems);
  }
  // Each says why with the error it met.
  for (const auto& line : problems) {
    EXPECT_EQ(line.find("(ERROR_SUCCESS)"), std::string::npos) << line;
    EXPECT_EQ(line.find("(ERROR_UNKNOWN)"), std::string::npos) << line;
  }
  // The damaged .evtx is passed over as the damaged .evt is; its row is not left waiting
  // for a job.
  EXPECT_EQ(Query("SELECT CurrentStatus FROM RegisteredServers WHERE IDName = 'BADVISTA1'"), "0");
}

class SmtpDownTest : public DemoSiteTest {
 protected:
  // Slow passes, so that the fail queue's first retry comes well after the receiver is back.
  void PrepareSite() override {
    ASSERT_EQ(RunAndWait({kBin + "/vardel-site", "--site", site_.root().string(), "reg", "set", "VARDELHOST",
                          "HKLM\\Software\\QuillonSoft\\Vardel", "CPURestFactor", "8000", "--type", "REG_DWORD"}),
              0);
  }

  std::vector<fs::path> Queued() const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(site_.root() / "program" / "FailQueue", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".qe") files.push_back(it->path());
    return files;
  }
};

TEST_F(SmtpDownTest, MailWaitsInTheFailQueueUntilTheServerIsBack) {
  ASSERT_TRUE(SmtpListening(std::chrono::seconds(20)));
  StopSmtp();
  ASSERT_FALSE(SmtpListening(std::chrono::seconds(1)));
  Write(kCrash, "1", {"down.exe", "1.0.0.0", "ntdll.dll"});

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (Queued().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto queued = Queued();
  ASSERT_EQ(queued.size(), 1u) << "the mail was not put into the fail queue";
  std::ifstream entry(queued.front(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("admins@demo.example"), std::string::npos) << text;
  EXPECT_NE(text.find("down.exe"), std::string::npos) << text;

  StartSmtp();
  ASSERT_TRUE(SmtpListening(std::chrono::seconds(20)));
  EXPECT_TRUE(Mails().empty());
  Collect(1, std::chrono::seconds(75));
  ASSERT_EQ(Mails().size(), 1u);
  EXPECT_EQ(AlarmOfSubject(FieldLines(Mails().front())["Subject"]), kCrash.alarm);
  EXPECT_NE(Mails().front().find("down.exe"), std::string::npos);
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Queued().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Queued().empty());
}

TEST_F(SmtpDownTest, AQueuedMailSurvivesTheNotificationEngineKilledAndTheServiceRestarted) {
  ASSERT_TRUE(SmtpListening(std::chrono::seconds(20)));
  StopSmtp();
  Write(kCrash, "1", {"restart.exe", "1.0.0.0", "ntdll.dll"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (Queued().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Queued().size(), 1u) << "the mail was not put into the fail queue";

  // The notification engine dies; the queued mail is all that is left of the alarm.
  for (pid_t courier : SiteProcesses("VardelCourier")) kill(courier, SIGKILL);
  StartSmtp();
  ASSERT_TRUE(SmtpListening(std::chrono::seconds(20)));
  ASSERT_TRUE(StopTheService());
  // The fail queue is retried every fifteen passes: at the slow pace that is well over a
  // minute, and under load longer than the wait below. The restarted service runs at
  // the demo's quick pace.
  ASSERT_EQ(RunAndWait({kBin + "/vardel-site", "--site", site_.root().string(), "reg", "set", "VARDELHOST",
                        "HKLM\\Software\\QuillonSoft\\Vardel", "CPURestFactor", "400", "--type", "REG_DWORD"}),
            0);
  ASSERT_TRUE(StartService(service_));
  // The restarted engine resends the queued mail (the log may also be read again, so the
  // alarm can arrive twice: duplicates are allowed, losses are not).
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!Queued().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Queued().empty());
  // The entry goes when its resend starts; the mail reaches the server a moment later.
  Collect(1, std::chrono::seconds(30));
  ASSERT_GE(Mails().size(), 1u);
  for (const auto& mail : Mails()) EXPECT_NE(mail.find("restart.exe"), std::string::npos);
}

}  // namespace

namespace {

class OrderlyStopTest : public DemoSiteTest {
 protected:
  // Slow passes, so that the notification engine still holds alarms when the stop comes.
  void PrepareSite() override {
    ASSERT_EQ(RunAndWait({kBin + "/vardel-site", "--site", site_.root().string(), "reg", "set", "VARDELHOST",
                          "HKLM\\Software\\QuillonSoft\\Vardel", "CPURestFactor", "8000", "--type", "REG_DWORD"}),
              0);
  }
};

// Alarms the engines have raised and the notification engine still holds when the
// service is stopped in order are sent, then or after the next start: none is lost.
TEST_F(OrderlyStopTest, AlarmsHeldWhenTheServiceStopsAreNotLost) {
  std::this_thread::sleep_for(std::chrono::seconds(5));
  constexpr int kAlarms = 12;
  for (int i = 0; i < kAlarms; ++i) Write(kCrash, "1", {"held" + std::to_string(i) + ".exe", "1.0.0.0", "ntdll.dll"});
  // Stopped as soon as the first alarm shows that the rest are on their way.
  Collect(1, std::chrono::seconds(60));
  ASSERT_GE(Mails().size(), 1u);
  ASSERT_LT(Mails().size(), static_cast<std::size_t>(kAlarms)) << "everything was sent before the stop";
  ASSERT_TRUE(StopTheService());
  ASSERT_TRUE(StartService(service_));
  auto Missing = [&] {
    std::string missing;
    const auto mails = Mails();
    for (int i = 0; i < kAlarms; ++i) {
      const std::string mark = "held" + std::to_string(i) + ".exe";
      bool found = false;
      for (const auto& mail : mails) found = found || mail.find(mark) != std::string::npos;
      if (!found) missing += mark + " ";
    }
    return missing;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!Missing().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Missing(), "") << Mails().size() << " mails";
}

// The listener console keeps the syslog messages it received in Backup.dat while it
// runs, so a console killed outright (SIGKILL: no close sequence) loses none of them.
TEST(KilledConsoleTest, TheBackupHoldsTheMessagesReceivedBeforeAKill) {
  testing_support::TempSite site;
  std::ofstream(site.root() / "site.ini") << "[Network]\nBroadcastPort=" << FreePort(SOCK_DGRAM) << "\n";
  const fs::path home = site.root() / "console";
  fs::create_directories(home);
  const std::uint16_t port = FreePort(SOCK_DGRAM);
  std::ofstream(home / "vardelconsole.ini") << "[General]\r\nSyslogUDPPort=" << port << "\r\n";
  ProcessOptions options;
  options.environment = {"VARDEL_CONSOLE_HOME=" + home.string()};
  options.endWithStarter = true;
  ProcessHandle console = CreateProcess({kBin + "/VardelConsole", "-platform", "offscreen"}, options);
  ASSERT_TRUE(console);
  auto waitFor = [](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };
  // The console makes its Backup.dat once it has read it, after binding its port.
  ASSERT_TRUE(waitFor([&] { return fs::exists(home / "Backup.dat"); }));

  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<std::string> sent;
  for (int n = 1; n <= 5; ++n) {
    sent.push_back("Description " + std::to_string(n) + " before the kill");
    const std::string text = "<13>Vardel Notification Engine - Alarm (Disk) tripped.  Event details follow: "
                             "Application Log,3/5/2008 14:03:1" + std::to_string(n) + ",Disk,Error,None,100" +
                             std::to_string(n) + ",user1,SRV" + std::to_string(n) + "," + sent.back();
    sendto(sock, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(sock);
  auto saved = [&] {
    std::ifstream in(home / "Backup.dat", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t found = 0;
    for (const std::string& text : vardel::DecodeBackupRecords(bytes).texts)
      for (const std::string& mark : sent) found += text.find(mark) != std::string::npos;
    return found;
  };
  const bool allSaved = waitFor([&] { return saved() == sent.size(); });
  ASSERT_EQ(kill(console.pid, SIGKILL), 0);
  WaitForProcess(console, 20000);
  EXPECT_TRUE(allSaved);
  EXPECT_EQ(saved(), sent.size()) << "messages in Backup.dat after the kill";
}

}  // namespace
