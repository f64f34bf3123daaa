// Every alarm exactly once, on the demo site under the conditions that once repeated or
// lost alarms: copied logs read from their newest records, an editor holding the
// database, a database that refuses writes, engines killed while alarms flow, and a mail
// server down across the fail queue's last chance. Each record's alarm is counted by
// every method: mail, syslog and the listener console.
#include <signal.h>

#include <thread>

#include "config/Stamps.h"
#include "messaging/FailQueueEntry.h"
#include "platform/ado/Connection.h"
#include "platform/eventlog/EventLog.h"
#include "tests/e2e/DemoSite.h"

using namespace e2e;

namespace {

using namespace std::chrono_literals;

class OnceTest : public DemoSiteTest {
 protected:
  // Writes an application crash whose program name is the mark.
  void Crash(const std::string& mark) { Write(kCrash, "1", {mark, "1.0.0.0", "ntdll.dll"}); }

  // Every mark arrived by every method.
  bool AllArrived(const std::vector<std::string>& marks) {
    const auto mails = Mails();
    const auto broadcasts = Broadcasts();
    for (const auto& mark : marks) {
      if (!Carrying(mails, mark) || !Carrying(syslogs_, mark) || !Carrying(broadcasts, mark)) return false;
    }
    return true;
  }

  // Collects until every mark has arrived by every method or the time is up; true when
  // they all came.
  bool WaitForAll(const std::vector<std::string>& marks, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!AllArrived(marks) && std::chrono::steady_clock::now() < deadline) Collect(100000, 1s);
    return AllArrived(marks);
  }

  // Each mark arrived exactly once by each method, after a while more to see repeats.
  void ExpectEachOnce(const std::vector<std::string>& marks, std::chrono::seconds more = 6s) {
    Collect(100000, more);
    const auto mails = Mails();
    const auto broadcasts = Broadcasts();
    for (const auto& mark : marks) {
      EXPECT_EQ(Carrying(mails, mark), 1u) << "mails carrying " << mark;
      EXPECT_EQ(Carrying(syslogs_, mark), 1u) << "syslog texts carrying " << mark;
      EXPECT_EQ(Carrying(broadcasts, mark), 1u) << "broadcasts carrying " << mark;
    }
  }

  std::string ApplicationLog() const { return SiteTool("log dump VARDELHOST Application"); }
};

// ---- Copied logs, first scan of their newest records ----

// A Windows Server 2012 R2 computer with a copied Security log (a failed logon among
// logons, records 137222 to 137225), and a Windows 10 computer with a copied log whose
// records are numbered 1742 to 2099: both fewer than PriorRecordLimit, with the oldest
// above it. Both are registered as the configuration program registers a log whose
// newest records are to be scanned at once: no bookmark yet.
class CopiedLogTest : public OnceTest {
 protected:
  void PrepareSite() override {
    const std::string tool = kBin + "/vardel-site";
    const std::string root = site_.root().string();
    const fs::path samples = fs::path(VARDEL_TESTDATA_DIR) / "evtx";
    ASSERT_EQ(RunAndWait({tool, "--site", root, "computer", "add", "FILESRV", "--version", "6.3", "--product",
                          "Windows Server 2012 R2", "--domain", "DEMO", "--address", "127.0.0.4"}),
              0);
    ASSERT_EQ(RunAndWait({tool, "--site", root, "computer", "add", "SYSMONPC", "--version", "10.0", "--domain",
                          "DEMO", "--address", "127.0.0.5"}),
              0);
    for (const auto& [computer, sample, log] :
         {std::tuple{"FILESRV", "sbousseaden-EVTX-ATTACK-SAMPLES/CA_4624_4625_LogonType2_LogonProc_chrome.evtx",
                     "Security.evtx"},
          std::tuple{"SYSMONPC", "omerbenamram-evtx/sysmon.evtx", "System.evtx"}}) {
      fs::path logs = site_.root() / "hosts" / computer / "logs";
      fs::create_directories(logs);
      fs::copy_file(samples / sample, logs / log, fs::copy_options::overwrite_existing);
    }
    Sql(R"(INSERT INTO Alarms (Name, Description, AlarmCategory, Source, EventID)
             VALUES ('Registry Object Deleted', 'A registry value was deleted', 'Registry_3', 'Sysmon',
                     12);
           INSERT INTO RegisteredServers (IDName, Domain, ComputerName, LogType, LastRecordCount, OldestRecord)
             VALUES ('FILESRV3', 'DEMO', 'FILESRV', 3, 0, 0), ('SYSMONPC2', 'DEMO', 'SYSMONPC', 2, 0, 0);
           INSERT INTO AlarmGroupsForLogs (IDName, Domain, AlarmGroupID)
             SELECT 'FILESRV3', 'DEMO', "Index" FROM AlarmGroups WHERE Name = 'Security Essentials Vista and Later';
           INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID)
             SELECT 'SYSMONPC2', 'DEMO', AlarmID FROM Alarms WHERE Name = 'Registry Object Deleted';
           INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName)
             VALUES ('FILESRV3', 'DEMO', 'Demo Admins'), ('SYSMONPC2', 'DEMO', 'Demo Admins');)");
  }
};

TEST_F(CopiedLogTest, EachMatchingRecordOfACopiedLogArrivesOnce) {
  // The failed logon (its status code), and the eight registry deletions (records 1873 to
  // 1946), each by what only it says.
  const std::vector<std::string> marks = {"0xc000006d",   "PROCMON23\\Start", "PROCMON23\\ImagePath",
                                          "08:13:15.613", "08:13:15.628",     "08:13:15.863",
                                          "08:13:15.878", "08:13:16.082",     "08:13:16.097"};
  ASSERT_TRUE(WaitForAll(marks, 30s)) << Mails().size() << " mails, " << syslogs_.size() << " syslog texts";
  // Some passes more: nothing comes again.
  ExpectEachOnce(marks);
  EXPECT_EQ(Mails().size(), marks.size());
  EXPECT_EQ(syslogs_.size(), marks.size());
  EXPECT_EQ(Query("SELECT LastRecordCount FROM RegisteredServers WHERE IDName = 'SYSMONPC2'"), "2099");
  EXPECT_EQ(Query("SELECT LastRecordCount FROM RegisteredServers WHERE IDName = 'FILESRV3'"), "137225");
}

// ---- The database held or refusing writes ----

TEST_F(OnceTest, AlarmsFlowingWhileAnEditorHoldsTheDatabaseArriveOnceAndPromptly) {
  std::this_thread::sleep_for(5s);
  Crash("before.exe");
  ASSERT_TRUE(WaitForAll({"before.exe"}, 30s));

  // A burst that keeps a scanning engine busy for seconds, crashes among it.
  std::vector<std::string> marks = {"before.exe"};
  for (int i = 0; i < 600; ++i) {
    platform::EventRecord record;
    record.source = i % 200 == 100 ? "Application Error" : "Bench";
    record.eventId = i % 200 == 100 ? 1000 : 1;
    record.eventType = i % 200 == 100 ? platform::EVENTLOG_ERROR_TYPE : platform::EVENTLOG_INFORMATION_TYPE;
    if (i % 200 == 100) marks.push_back("burst" + std::to_string(i) + ".exe");
    record.strings = {i % 200 == 100 ? marks.back() : "record " + std::to_string(i), "1.0.0.0", "ntdll.dll"};
    ASSERT_EQ(platform::WriteEventRecord("NEWSRV", "Application", record), 0u) << i;
  }
  // While its job is out, a second program takes a write transaction and holds it for
  // five seconds, as a bulk import does: the job's result comes back in the meantime.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  bool out = false;
  while (!(out = Query("SELECT CurrentStatus FROM RegisteredServers WHERE IDName = 'NEWSRV1'") == "1") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(out) << "the burst's job was never seen out";
  platform::ado::Connection editor;
  ASSERT_EQ(editor.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + DatabasePath() + ";"), 0);
  ASSERT_EQ(editor.BeginTrans(), 0);
  ASSERT_EQ(editor.Execute("UPDATE Alarms SET Description = Description"), 0);
  const auto locked = std::chrono::steady_clock::now();
  std::vector<std::string> during;
  for (int i = 0; i < 4; ++i) {
    during.push_back("locked" + std::to_string(i) + ".exe");
    Crash(during.back());
    std::this_thread::sleep_until(locked + std::chrono::milliseconds(1200 * (i + 1)));
  }
  std::this_thread::sleep_until(locked + 5s);
  ASSERT_EQ(editor.CommitTrans(), 0);
  const auto released = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForAll(during, 30s));
  // Two passes of the demo (six watched logs, a tenth of a second after each, and 0.4 s
  // between passes), and the delivery.
  EXPECT_LT(std::chrono::steady_clock::now() - released, 2 * 1s + 3s);
  Crash("after.exe");
  ASSERT_TRUE(WaitForAll({"after.exe"}, 30s));
  marks.insert(marks.end(), during.begin(), during.end());
  marks.push_back("after.exe");
  ExpectEachOnce(marks);
  EXPECT_EQ(ApplicationLog().find("could not be stored"), std::string::npos);
}

TEST_F(OnceTest, AlarmsWhileTheDatabaseRefusesJobResultsArriveOnce) {
  std::this_thread::sleep_for(5s);
  Crash("first.exe");
  ASSERT_TRUE(WaitForAll({"first.exe"}, 30s));
  // Every update of the watched logs' rows fails, as on a full disk.
  Sql("CREATE TRIGGER DiskFull BEFORE UPDATE ON RegisteredServers "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  std::vector<std::string> refused;
  for (int i = 0; i < 4; ++i) {
    refused.push_back("refused" + std::to_string(i) + ".exe");
    Crash(refused.back());
    Collect(100000, 2s);
  }
  // Scanning goes on from the results kept in memory, and repeats nothing.
  ASSERT_TRUE(WaitForAll(refused, 40s));
  std::vector<std::string> all = refused;
  all.push_back("first.exe");
  ExpectEachOnce(all);
  Sql("DROP TRIGGER DiskFull;");
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ApplicationLog().find("have been stored") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    Collect(100000, 1s);
  ASSERT_NE(ApplicationLog().find("have been stored"), std::string::npos);
  Crash("last.exe");
  ASSERT_TRUE(WaitForAll({"last.exe"}, 30s));
  all.push_back("last.exe");
  ExpectEachOnce(all, 3s);
  // Said once.
  const std::string log = ApplicationLog();
  EXPECT_NE(log.find("could not be stored"), std::string::npos);
  EXPECT_EQ(log.find("could not be stored"), log.rfind("could not be stored"));
}

// ---- Engines killed while alarms flow ----

TEST_F(OnceTest, EnginesKilledWhileAlarmsFlowAreStartedAgainAndEveryAlarmArrivesOnce) {
  std::this_thread::sleep_for(5s);
  // The notification engine, killed between alarms; more come while it is gone.
  std::vector<std::string> marks;
  for (int i = 0; i < 3; ++i) {
    marks.push_back("flow" + std::to_string(i) + ".exe");
    Crash(marks.back());
  }
  ASSERT_TRUE(WaitForAll(marks, 30s));
  const auto couriers = SiteProcesses("VardelCourier");
  ASSERT_EQ(couriers.size(), 1u);
  ASSERT_EQ(kill(couriers[0], SIGKILL), 0);
  for (int i = 3; i < 8; ++i) {
    marks.push_back("flow" + std::to_string(i) + ".exe");
    Crash(marks.back());
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(WaitForAll(marks, 40s)) << Mails().size() << " mails";
  ExpectEachOnce(marks, 3s);
  std::string log = ApplicationLog();
  EXPECT_NE(log.find("VardelCourier) process " + std::to_string(couriers[0]) + ", has ended (exit code 137)"),
            std::string::npos)
      << log;
  const std::string restarted = "The Vardel Service started its notification engine";
  EXPECT_NE(log.find(restarted), std::string::npos);
  EXPECT_EQ(log.find(restarted), log.rfind(restarted));

  // Every scanning engine, killed in the middle of a scan: the notification engine has
  // what they queued, and the engines started again go on after it.
  constexpr int kRecords = 900, kEvery = 75;
  std::vector<std::string> shutdowns;
  for (int i = 0; i < kRecords; ++i) {
    platform::EventRecord record;
    if (i % kEvery == kEvery / 2) {
      char mark[32];
      std::snprintf(mark, sizeof mark, "1:%02d:%02d AM", i / kEvery, i % 60);
      shutdowns.push_back(mark);
      record.eventId = 6008;
      record.eventType = platform::EVENTLOG_ERROR_TYPE;
      record.source = "EventLog";
      record.strings = {mark, "12/12/2026"};
    } else {
      record.eventId = 1;
      record.eventType = platform::EVENTLOG_INFORMATION_TYPE;
      record.source = "Bench";
      record.strings = {"record " + std::to_string(i)};
    }
    ASSERT_EQ(platform::WriteEventRecord("OLDSRV", "System", record), 0u) << i;
  }
  ASSERT_TRUE(WaitForAll({shutdowns[0]}, 30s));
  const auto sweeps = SiteProcesses("VardelSweep");
  ASSERT_EQ(sweeps.size(), 2u);
  // Killed where an engine spends its time: resting between records, or waiting for a
  // job. The queuing of a record's alarms and the report of its progress follow each
  // other without a rest.
  for (pid_t pid : sweeps) {
    bool resting = false;
    for (int attempt = 0; attempt < 2000 && !resting; ++attempt) {
      ASSERT_EQ(kill(pid, SIGSTOP), 0);
      std::this_thread::sleep_for(2ms);
      std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
      std::string number;
      syscall >> number;
      resting = number == "230" || number == "35" || number == "202";  // clock_nanosleep, nanosleep, futex
      if (!resting) {
        kill(pid, SIGCONT);
        std::this_thread::sleep_for(1ms);
      }
    }
    ASSERT_TRUE(resting) << pid;
  }
  ASSERT_EQ(Query("SELECT CurrentStatus FROM RegisteredServers WHERE IDName = 'OLDSRV2'"), "1");
  ASSERT_LT(Carrying(syslogs_, "Unexpected Shutdown"), shutdowns.size() / 2)
      << "the scan was over before the engines were killed";
  for (pid_t pid : sweeps) kill(pid, SIGKILL);
  ASSERT_TRUE(WaitForAll(shutdowns, 60s)) << syslogs_.size() << " syslog texts";
  ExpectEachOnce(shutdowns, 3s);
  log = ApplicationLog();
  for (int engine : {1, 2}) {
    const std::string again = "The Vardel Service started its log scanning engine " + std::to_string(engine);
    EXPECT_NE(log.find(again), std::string::npos) << engine;
    EXPECT_EQ(log.find(again), log.rfind(again)) << engine;
  }
}

// ---- The mail server down across the last chance ----

class LastChanceTest : public OnceTest {
 protected:
  using FailQueueEntry = vardel::FailQueueEntry;

  fs::path FailQueue() const { return site_.root() / "program" / "FailQueue"; }
  std::vector<std::pair<fs::path, FailQueueEntry>> Queued() const {
    std::vector<std::pair<fs::path, FailQueueEntry>> entries;
    for (const auto& path : vardel::ListFailQueueFiles(FailQueue())) {
      FailQueueEntry entry;
      if (vardel::ReadFailQueueFile(path, &entry)) entries.emplace_back(path, entry);
    }
    return entries;
  }
  // The queued mail once its tag is no longer "NONE" (its second chance has failed).
  std::optional<std::pair<fs::path, FailQueueEntry>> Stamped(std::chrono::seconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto queued = Queued();
      if (queued.size() == 1 && queued[0].second.queueTag != "NONE") return queued[0];
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
};

TEST_F(LastChanceTest, AMailUndeliveredAtItsLastChanceArrivesOnceTheServerIsBack) {
  ASSERT_TRUE(SmtpListening(20s));
  StopSmtp();
  ASSERT_FALSE(SmtpListening(1s));
  Crash("outage.exe");
  auto stamped = Stamped(60s);
  ASSERT_TRUE(stamped) << "the mail's second chance did not leave it queued";

  // Twenty minutes pass: the engine's clock is not ours to set, so the entry is made as
  // old as that instead. Its next retry is the last chance.
  const std::string aged = vardel::FormatStamp(vardel::LocalNow() - std::chrono::minutes{25});
  FailQueueEntry entry = stamped->second;
  entry.queueTag = aged;
  const fs::path temporary = FailQueue() / ".aging.tmp";
  std::ofstream(temporary, std::ios::binary) << vardel::FormatFailQueueEntry(entry);
  fs::rename(temporary, stamped->first);

  // The last chance fails too; the mail stays queued under its stamp.
  std::optional<std::pair<fs::path, FailQueueEntry>> kept;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!kept && std::chrono::steady_clock::now() < deadline) {
    for (auto& queued : Queued()) {
      if (queued.first != stamped->first && queued.second.queueTag == aged) kept = queued;
    }
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(kept) << "the mail left the queue at its last chance";
  EXPECT_NE(kept->second.data.find("outage.exe"), std::string::npos);

  StartSmtp();
  ASSERT_TRUE(SmtpListening(20s));
  ASSERT_TRUE(WaitForAll({"outage.exe"}, 60s)) << Mails().size() << " mails";
  ExpectEachOnce({"outage.exe"});
  EXPECT_EQ(Mails().size(), 1u);
  EXPECT_TRUE(Queued().empty());
}

}  // namespace
