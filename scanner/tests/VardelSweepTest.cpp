// The real program: started as the service starts it, fed JobMessages through its
// mailslot, read back through the service's and the notification engine's mailslots.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "common/ChannelNames.h"
#include "scanner/ScannerMessages.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/ScanSite.h"

namespace vardel {
namespace {

using namespace std::chrono_literals;
using scan_test::ServiceEnds;

// Runs the scan engine as its own process and checks what it sends back. Each test seeds a scan
// site through ScanSite with registry values, database rows and log records. It then spawns the
// program with a scan-queue name and writes job texts into that mailslot. Finally it drains the
// job-done statements and queued alarm texts that reached the ServiceEnds mailslots. The fixture's
// helpers are meant to be called in that order: Start, Send, JobDone, then Exit. The channel-log
// test builds its own site, because it needs another target computer, registry versions and
// registered libraries.
const std::string kProgram = std::string(VARDEL_BINARY_DIR) + "/bin/VardelSweep";

class VardelSweepTest : public ::testing::Test {
 protected:
  // Two records of one classic log on SRV1. Alarm 905 matches an entire description, and its text
  // fits only the first record, so a full scan queues exactly one alarm. The first test checks
  // that count.
  void SetUp() override {
    site.RegisterClassicReader();
    site.Sql("INSERT INTO Alarms (AlarmID, Name, Source, EventDescription, MatchEntireDescription) "
             "VALUES (905, 'Full disk', 'disk', 'Event message source not available: raw insertion strings "
             "follow: DISK FULL;', True)");
    // The doubled quote stores a domain that contains one quote character. The expected job-done
    // statements show it doubled again, and the job texts carry it single.
    site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'O''Hara', 905)");
    site.Sql("INSERT INTO Notifications (Name) VALUES ('Mail')");
    site.Sql("INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('SRV11', 'O''Hara', 'Mail')");
    site.Record("SRV1", "Application", "Disk", 1, 0xC0000007, {"Disk full"}, 1219611909);
    site.Record("SRV1", "Application", "Disk", 1, 0xC0000007, {"Disk half full"}, 1219611910);
  }
  void TearDown() override {
    // engine stays above 0 only while Exit has not reaped it. Killing and waiting here keeps a
    // failed test from leaving a running engine, or a zombie, behind for the next test.
    if (engine > 0) {
      kill(engine, SIGKILL);
      waitpid(engine, nullptr, 0);
    }
  }

  // The engine takes its mailslot name as its only argument. Start({}) removes even that, which is
  // how the start-up test provokes a failure. posix_spawn copies argv into the child, so the
  // pointers into arguments need only live for the call.
  void Start(std::vector<std::string> arguments = {vardel::ScanQueueName(1)}) {
    arguments.insert(arguments.begin(), kProgram);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&engine, kProgram.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  }
  void Send(std::string_view job) {
    cvbMailslot client(cvbMailslot::Build::Service);
    auto until = std::chrono::steady_clock::now() + 10s;
    // The mailslot exists only once the spawned engine has created it. Opening is retried every 50
    // ms for up to 10 s before the test gives up.
    while (!client.InitializeMailslot(ScanQueueName(1), false)) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the engine's mailslot did not appear";
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(client.SendMessage(job));
  }
  // Take drains whatever has arrived, and JobEnds turns those messages into statements. Polling
  // stops at count statements or after 10 s. Callers check the size, because a timeout returns
  // fewer.
  std::vector<std::string> JobDone(std::size_t count) {
    std::vector<std::string> statements;
    auto until = std::chrono::steady_clock::now() + 10s;
    while (statements.size() < count && std::chrono::steady_clock::now() < until) {
      for (std::string& s : ServiceEnds::JobEnds(ServiceEnds::Take(ends.jobDone))) statements.push_back(std::move(s));
      std::this_thread::sleep_for(20ms);
    }
    return statements;
  }
  /// The engine's exit code once it has ended within the time; -1 while it runs.
  int Exit(std::chrono::milliseconds within) {
    auto until = std::chrono::steady_clock::now() + within;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. Once it has reaped the child,
    // engine is reset to 0 so TearDown does not signal a pid that may be reused. An end by signal
    // also yields -1.
    while (waitpid(engine, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(10ms);
    }
    engine = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  scan_test::ScanSite site;
  ServiceEnds ends;
  pid_t engine = 0;
};

TEST_F(VardelSweepTest, ScansAClassicLogAndEndsOnProcessStop) {
  Start();
  // Job texts carry six fields in the order Keeper's BuildJobMessage uses: IDName, Domain,
  // computer, log type, and the two start fields.
  Send("SRV11|O'Hara|SRV1|1|1|1");
  std::vector<std::string> done = JobDone(1);
  ASSERT_EQ(done.size(), 1u);
  // After a whole-log scan, the statement stores the log's record count (2) and oldest record (1)
  // as the row's new bookmark and frees the row.
  EXPECT_EQ(done[0],
            "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 2, OldestRecord = 1 "
            "WHERE IDName = 'SRV11' AND [Domain] = 'O''Hara'");
  std::vector<std::string> queued = ServiceEnds::Take(ends.queue);
  ASSERT_EQ(queued.size(), 1u);
  // Characters 26 to 29 are compared only with themselves and 30 to 44 not at all. Only the fixed
  // prefix and the tail from character 45 on are checked.
  EXPECT_EQ(queued[0].substr(0, 30), "R_SRV11|O'Hara|1|905|Mail|" + queued[0].substr(26, 4));
  EXPECT_EQ(queued[0].substr(45),
            "|08_24_2008_21_05_09|Disk|Error|None|7|None|SRV1|Event message source not available: raw "
            "insertion strings follow: Disk full; ");
  // Both records were read, so the statistic counts 2 even though only one of them raised an
  // alarm.
  EXPECT_EQ(site.Statistic("SRV11_NumEvents"), "2");

  // A text that is no job is reported and skipped; the next jobs run: by record number
  // from record 2 (one record, no match), and one past the end, released twice.
  Send("SRV11|O'Hara|SRV1|1");
  Send("SRV11|O'Hara|SRV1|1|2|2");
  Send("SRV11|O'Hara|SRV1|1|3|1");
  done = JobDone(3);
  const std::string where = " WHERE IDName = 'SRV11' AND [Domain] = 'O''Hara'";
  // Only the record-2 job's statement carries a record count and an oldest record. The last two
  // statements set CurrentStatus alone, which leaves the stored bookmark as it was.
  EXPECT_EQ(done, (std::vector<std::string>{
                      "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 2, OldestRecord = 2" + where,
                      "UPDATE RegisteredServers SET CurrentStatus = 0" + where,
                      "UPDATE RegisteredServers SET CurrentStatus = 0" + where}));
  // Record 2 does not match alarm 905, and the job past the end reads nothing, so no further alarm
  // is queued.
  EXPECT_TRUE(ServiceEnds::Take(ends.queue).empty());
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, std::string(scanner_messages::kUnreadableJob) + "SRV11|O'Hara|SRV1|1");

  // CPURestFactor 4: the engine looks at ProcessStop every millisecond or so.
  site.Number("ProcessStop", 1);
  // The engine sees ProcessStop=1 on its own and ends with code 0 within two seconds, without
  // being killed.
  EXPECT_EQ(Exit(2000ms), 0);
}

TEST_F(VardelSweepTest, StartUpFailuresAreReportedAndEndTheEngine) {
  // Each start-up failure is reported once and ends the engine with exit code 1. The reports keep
  // the order of the two runs.
  site.Number("CPURestFactor", 0);
  Start();
  EXPECT_EQ(Exit(10000ms), 1);
  site.Number("CPURestFactor", 4);
  Start({});
  EXPECT_EQ(Exit(10000ms), 1);
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].second, scanner_messages::k106);
  EXPECT_EQ(reports[1].second, scanner_messages::k108);
}

TEST_F(VardelSweepTest, UnreadableChangeStampIsFatal) {
  // A change stamp the engine cannot read. A job is sent anyway; the engine must then exit with 1,
  // report k109 once, and send no job-done statement.
  site.Text("LastDBUpdate", "2008-8-24");
  Start();
  Send("SRV11|O'Hara|SRV1|1|1|1");
  EXPECT_EQ(Exit(10000ms), 1);
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, scanner_messages::k109);
  EXPECT_TRUE(ServiceEnds::Take(ends.jobDone).empty());
}

// A Vista-format log of a Vista target, scanned from a Vista-generation engine computer.
TEST(VardelSweepVistaTest, ScansAChannelLog) {
  const std::filesystem::path sample =
      std::filesystem::path(VARDEL_TESTDATA_DIR) / "evtx" / "fox-it-dissect.eventlog" / "TestLogX.evtx";
  // Without the sample log there is nothing to scan, so the test is skipped rather than failed.
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << testing_support::MissingSampleLogs(sample);
  scan_test::ScanSite site;
  ServiceEnds ends;
  site.AddComputer("SRV7");
  // Both the scanning host and SRV7 report version 6.1 in the emulated registry. That makes this a
  // Vista-generation engine computer scanning a Vista target.
  for (std::string_view computer : {"SCANHOST", "SRV7"})
    platform::RegSetText(computer, platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         "CurrentVersion", "6.1");
  std::filesystem::create_directories(site.root() / "hosts" / "SRV7" / "logs");
  std::filesystem::copy_file(sample, site.root() / "hosts" / "SRV7" / "logs" / "Application.evtx");
  // Both shared libraries must register with exit code 0 before the engine can read channel logs.
  for (const char* library : {"VardelChannels.so", "Quillnet.so"})
    ASSERT_EQ(scan_test::RegSvr("/s " + std::string(VARDEL_BINARY_DIR) + "/lib/" + library), 0);
  // An alarm with only a name and no source or description. Every record of the sample is queued
  // for it, which gives five alarms for the first job.
  site.Sql("INSERT INTO Alarms (AlarmID, Name) VALUES (905, 'Everything')");
  site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV71', 'CORP', 905)");
  site.Sql("INSERT INTO Notifications (Name) VALUES ('Mail')");
  site.Sql("INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('SRV71', 'CORP', 'Mail')");

  std::string program = kProgram;
  std::string name = vardel::ScanQueueName(1);
  char* argv[] = {program.data(), name.data(), nullptr};
  pid_t engine = 0;
  ASSERT_EQ(posix_spawn(&engine, program.c_str(), nullptr, nullptr, argv, environ), 0);
  cvbMailslot client(cvbMailslot::Build::Service);
  auto until = std::chrono::steady_clock::now() + 10s;
  // Unlike Send, this wait does not fail on its own. If the mailslot never appears, the
  // SendMessage assertions below fail instead.
  while (!client.InitializeMailslot(ScanQueueName(1), false) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(client.SendMessage("SRV71|CORP|SRV7|1|1|1"));
  ASSERT_TRUE(client.SendMessage("SRV71|CORP|SRV7|1|3|1"));
  std::vector<std::string> done;
  until = std::chrono::steady_clock::now() + 10s;
  while (done.size() < 2 && std::chrono::steady_clock::now() < until) {
    for (std::string& text : ServiceEnds::JobEnds(ServiceEnds::Take(ends.jobDone))) done.push_back(text);
    std::this_thread::sleep_for(20ms);
  }
  std::vector<std::string> queued = ServiceEnds::Take(ends.queue);
  // ProcessStop is raised only after the queue has been drained. The blocking waitpid then returns
  // once the engine has ended.
  site.Number("ProcessStop", 1);
  int status = 0;
  waitpid(engine, &status, 0);

  // The whole log from its first record, then from record 3 on (a seek of 2 past the
  // oldest record).
  const std::string where = " WHERE IDName = 'SRV71' AND [Domain] = 'CORP'";
  EXPECT_EQ(done, (std::vector<std::string>{
                      "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 5, OldestRecord = 1" + where,
                      "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 5, OldestRecord = 1" + where}));
  // Five records from the first job plus three from the second, the one that starts at record 3.
  ASSERT_EQ(queued.size(), 8u);
  std::vector<std::string> tails;
  for (const std::string& text : queued) {
    // Characters 24 and 25 are compared only with themselves. Each tail starts after the first '|'
    // found from position 27 on.
    EXPECT_EQ(text.substr(0, 26), "R_SRV71|CORP|1|905|Mail|" + text.substr(24, 2));
    tails.push_back(text.substr(text.find('|', 27) + 1));
  }
  // The sample's five records: event IDs 1, 2, 3, 65534 and 5 of provider TestAppX, their
  // levels as type texts, the task (the classic category) as its number.
  const std::string lead = "|DESKTOP-PJOQLJS|Event metadata not available: XML EventData fragment follows: "
                           "<Event><EventData><Data>Test log message, ";
  const std::string binary = "<Binary>54006500730074002000420069006E0061007200790020004400610074006100</Binary>";
  const std::vector<std::string> records = {
      "07_22_2021_15_44_21|TestAppX|Information|1|1|None" + lead + "information</Data></EventData></Event>",
      "07_22_2021_15_45_44|TestAppX|Error|1|2|None" + lead + "error</Data></EventData></Event>",
      "07_22_2021_15_46_15|TestAppX|Warning|1|3|None" + lead + "warning</Data></EventData></Event>",
      "07_22_2021_15_50_23|TestAppX|Information|99|65534|None" + lead + "failure audit</Data>" + binary +
          "</EventData></Event>",
      "07_22_2021_15_50_23|TestAppX|Information|1|5|None" + lead + "success audit</Data>" + binary +
          "</EventData></Event>",
  };
  // The first job queues all five records in log order. The second job repeats the last three of
  // them.
  EXPECT_EQ(tails, (std::vector<std::string>{records[0], records[1], records[2], records[3], records[4], records[2],
                                             records[3], records[4]}));
}

}  // namespace
}  // namespace vardel
