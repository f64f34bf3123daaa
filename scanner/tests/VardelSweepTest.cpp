// The real program: started as the service starts it, fed JobMessages through its
// mailslot, read back through the service's and the notification engine's mailslots.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "scanner/ScannerMessages.h"
#include "scanner/tests/ScanSite.h"

namespace vardel {
namespace {

using namespace std::chrono_literals;
using scan_test::ServiceEnds;

const std::string kProgram = std::string(VARDEL_BINARY_DIR) + "/bin/VardelSweep";

class VardelSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.RegisterClassicReader();
    site.Sql("INSERT INTO Alarms (AlarmID, Name, Source, EventDescription, MatchEntireDescription) "
             "VALUES (905, 'Full disk', 'disk', 'Event message source not available: raw insertion strings "
             "follow: DISK FULL;', True)");
    site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'O''Hara', 905)");
    site.Sql("INSERT INTO Notifications (Name) VALUES ('Mail')");
    site.Sql("INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('SRV11', 'O''Hara', 'Mail')");
    site.Record("SRV1", "Application", "Disk", 1, 0xC0000007, {"Disk full"}, 1219611909);
    site.Record("SRV1", "Application", "Disk", 1, 0xC0000007, {"Disk half full"}, 1219611910);
  }
  void TearDown() override {
    if (engine > 0) {
      kill(engine, SIGKILL);
      waitpid(engine, nullptr, 0);
    }
  }

  void Start(std::vector<std::string> arguments = {"VDScanQueue1"}) {
    arguments.insert(arguments.begin(), kProgram);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&engine, kProgram.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  }
  void Send(std::string_view job) {
    cvbMailslot client(cvbMailslot::Build::Service);
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!client.InitializeMailslot("VDScanQueue1", false)) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the engine's mailslot did not appear";
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(client.SendMessage(job));
  }
  std::vector<std::string> JobDone(std::size_t count) {
    std::vector<std::string> statements;
    auto until = std::chrono::steady_clock::now() + 10s;
    while (statements.size() < count && std::chrono::steady_clock::now() < until) {
      for (std::string& s : ServiceEnds::Take(ends.jobDone)) statements.push_back(std::move(s));
      std::this_thread::sleep_for(20ms);
    }
    return statements;
  }
  /// The engine's exit code once it has ended within the time; -1 while it runs.
  int Exit(std::chrono::milliseconds within) {
    auto until = std::chrono::steady_clock::now() + within;
    int status = 0;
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
  Send("SRV11|O'Hara|SRV1|1|1|1");
  std::vector<std::string> done = JobDone(1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0],
            "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 2, OldestRecord = 1 "
            "WHERE IDName = 'SRV11' AND [Domain] = 'O''Hara'");
  std::vector<std::string> queued = ServiceEnds::Take(ends.queue);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].substr(0, 30), "R_SRV11|O'Hara|1|905|Mail|" + queued[0].substr(26, 4));
  EXPECT_EQ(queued[0].substr(45),
            "|08_24_2008_21_05_09|Disk|Error|None|7|None|SRV1|Event message source not available: raw "
            "insertion strings follow: Disk full; ");
  EXPECT_EQ(site.Statistic("SRV11_NumEvents"), "2");

  // A text that is no job is reported and skipped; the next job runs.
  Send("SRV11|O'Hara|SRV1|1");
  Send("SRV11|O'Hara|SRV1|1|3|1");
  done = JobDone(2);
  EXPECT_EQ(done.size(), 2u);  // the job past the end is released twice
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, std::string(scanner_messages::kUnreadableJob) + "SRV11|O'Hara|SRV1|1");

  // CPURestFactor 4: the engine looks at ProcessStop every millisecond or so.
  site.Number("ProcessStop", 1);
  EXPECT_EQ(Exit(2000ms), 0);
}

TEST_F(VardelSweepTest, StartUpFailuresAreReportedAndEndTheEngine) {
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
  site.Text("LastDBUpdate", "2008-8-24");
  Start();
  Send("SRV11|O'Hara|SRV1|1|1|1");
  EXPECT_EQ(Exit(10000ms), 1);
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, scanner_messages::k109);
  EXPECT_TRUE(ServiceEnds::Take(ends.jobDone).empty());
}

}  // namespace
}  // namespace vardel
