// The engine driven in this process: settings, the change stamp, jobs of a classic log
// from JobMessage to queue messages and job-done statement, and the orderly end.
#include "scanner/ScanEngine.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "common/ChannelNames.h"
#include "common/JobMessages.h"
#include "platform/core/Site.h"
#include "platform/service/Service.h"
#include "scanner/ScannerMessages.h"
#include "tests/support/ScanSite.h"
#include "tests/support/Wakeups.h"

namespace vardel {
namespace {

using scan_test::ServiceEnds;

// Drives a ScanEngine in the test process through its job mailslot and reads, through ServiceEnds,
// what it sends to the notification queue and the job-done slot. Each job is six |-separated
// fields beginning with IDName, Domain and the target computer, followed by a log number, a start
// record and a last field. SetUp links alarms, an alarm group, a deny entry and two notifications
// to SRV11 in CORP, and writes four System records on SRV1 that most jobs scan. RunPass takes the
// jobs waiting, and the tests check the queue messages, the UPDATE statements for
// RegisteredServers, statistics and the engine's own reports on refusals, lost queues, the change
// stamp, idle sleep and ProcessStop. kRaw is the start of the description given to records whose
// message source is absent.
constexpr const char* kRaw = "Event message source not available: raw insertion strings follow: ";

class ScanEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.RegisterClassicReader();
    site.Sql("INSERT INTO Alarms (AlarmID, Name, TypeMask, EventID) VALUES (905, 'Errors 7', 4, 7)");
    // 'disk' still matches the source Disk, so this alarm catches records 1, 2 and 4.
    site.Sql("INSERT INTO Alarms (AlarmID, Name, Source, ThresholdCount) VALUES (906, 'Disk', 'disk', 2)");
    site.Sql("INSERT INTO Alarms (AlarmID, Name, EventDescription, NotificationName) "
             "VALUES (907, 'Slow', 'slow', 'Pager')");
    // The source is padded with spaces, and the deny entry below keeps this alarm from the log
    // anyway.
    site.Sql("INSERT INTO Alarms (AlarmID, Name, Source) VALUES (908, 'Tcpip', ' TCPIP ')");
    site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', 905)");
    site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', 906)");
    site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', 907)");
    site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', 908)");
    // The group holds 906 and is linked to the log, so 906 reaches the log both directly and
    // through the group.
    site.Sql("INSERT INTO AlarmGroups (\"Index\", Name) VALUES (902, 'Disks')");
    site.Sql("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (906, 902)");
    site.Sql("INSERT INTO AlarmGroupsForLogs (IDName, Domain, AlarmGroupID) VALUES ('SRV11', 'CORP', 902)");
    // Denying 908 leaves the Tcpip record with no alarm, which is why record 3 queues nothing.
    site.Sql("INSERT INTO DenyAlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', 908)");
    for (const char* name : {"Mail", "Pager", "Syslog"})
      site.Sql(std::string("INSERT INTO Notifications (Name) VALUES ('") + name + "')");
    site.Sql("INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('SRV11', 'CORP', 'Syslog')");
    site.Sql("INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('SRV11', 'CORP', 'Mail')");

    site.Record("SRV1", "System", "Disk", 1, 7, {"Disk full"});
    site.Record("SRV1", "System", "Disk", 2, 9, {"Disk slow"});
    site.Record("SRV1", "System", "Tcpip", 1, 7, {"ignored one"});
    // The insertion string holds | and CRLF, and the expected message below shows both pass
    // through unescaped.
    site.Record("SRV1", "System", "Disk", 4, 11, {"a|b\r\n"});
  }

  // A failed ASSERT here ends only this helper, not the test that called it.
  void Send(std::string_view job) {
    cvbMailslot client(cvbMailslot::Build::Service);
    ASSERT_TRUE(client.InitializeMailslot(ScanQueueName(1), false));
    ASSERT_TRUE(client.SendMessage(job));
  }

  scan_test::ScanSite site;
  ServiceEnds ends;
};

TEST_F(ScanEngineTest, ClassicJobQueuesOneMessagePerNotificationAndReportsTheBookmark) {
  // The queue name is padded with spaces, and jobs sent to the bare name still arrive.
  ScanEngine engine("  " + ScanQueueName(1) + " ");
  ASSERT_TRUE(engine.StartUp());
  Send("SRV11|CORP|SRV1|2|1|1");
  ASSERT_TRUE(engine.RunPass());

  std::vector<std::string> queued = ServiceEnds::Take(ends.queue);
  const std::string when = "08_24_2008_21_05_09";
  const std::string disk = when + "|Disk|Error|None|7|None|SRV1|" + kRaw + "Disk full; ";
  const std::string slow = when + "|Disk|Warning|None|9|None|SRV1|" + kRaw + "Disk slow; ";
  const std::string info = when + "|Disk|Information|None|11|None|SRV1|" + kRaw + "a|b\r\n; ";
  // Record 1 raises 905 and 906 (linked directly and through a bundle, raised once) to
  // the log's two notifications; record 2 raises 906 and 907, which has a notification of
  // its own; record 3 is ignored; record 4 raises 906.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"R_SRV11|CORP|2|905|Mail|", disk},  {"R_SRV11|CORP|2|905|Syslog|", disk},
      {"T_SRV11|CORP|2|906|Mail|", disk},  {"T_SRV11|CORP|2|906|Syslog|", disk},
      {"T_SRV11|CORP|2|906|Mail|", slow},  {"T_SRV11|CORP|2|906|Syslog|", slow},
      {"R_SRV11|CORP|2|907|Pager|", slow}, {"T_SRV11|CORP|2|906|Mail|", info},
      {"T_SRV11|CORP|2|906|Syslog|", info},
  };
  ASSERT_EQ(queued.size(), expected.size());
  // Between each message's head and the record text sits the 19-character time of queuing,
  // followed by |.
  const std::regex queueTime(R"(\d\d_\d\d_\d{4}_\d\d_\d\d_\d\d)");
  for (std::size_t i = 0; i < queued.size(); ++i) {
    const std::string& text = queued[i];
    const std::string& head = expected[i].first;
    EXPECT_EQ(text.substr(0, head.size()), head) << i;
    EXPECT_TRUE(std::regex_match(text.substr(head.size(), 19), queueTime)) << text;
    EXPECT_EQ(text.substr(head.size() + 19, 1), "|");
    EXPECT_EQ(text.substr(head.size() + 20), expected[i].second) << i;
  }

  // The bookmark after each record whose alarms were queued (the ignored one raised
  // none), then the job's end.
  const std::string where = " WHERE IDName = 'SRV11' AND [Domain] = 'CORP'";
  // LastRecordCount is the number of the record just handled: 1, 2, then 4, skipping the ignored
  // record 3.
  EXPECT_EQ(ServiceEnds::Take(ends.jobDone),
            (std::vector<std::string>{
                "UPDATE RegisteredServers SET LastRecordCount = 1, OldestRecord = 1" + where,
                "UPDATE RegisteredServers SET LastRecordCount = 2, OldestRecord = 1" + where,
                "UPDATE RegisteredServers SET LastRecordCount = 4, OldestRecord = 1" + where,
                "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 4, OldestRecord = 1" + where}));
  // Four records counted, the ignored one included.
  EXPECT_EQ(site.Statistic("SRV11_NumEvents"), "4");
  EXPECT_EQ(site.Statistic("SRV11_ScanTime"), "0");
  EXPECT_TRUE(std::regex_match(site.Statistic("SRV11_LastScan"),
                               std::regex(R"(\d{1,2}_\d{1,2}_\d{4}_\d{1,2}_\d{1,2}_\d{1,2})")));
}

TEST_F(ScanEngineTest, OrdinalAndReleaseForms) {
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  Send("SRV11|CORP|SRV1|2|4|2");
  Send("SRV11|CORP|SRV1|2|10|1");
  ASSERT_TRUE(engine.RunPass());
  std::vector<std::string> done = ServiceEnds::Take(ends.jobDone);
  const std::string where = " WHERE IDName = 'SRV11' AND [Domain] = 'CORP'";
  const std::string release = "UPDATE RegisteredServers SET CurrentStatus = 0" + where;
  // Ordinal from record 2: three records read, the alarms of records 2 and 4 queued. A
  // start beyond the log is released at once and again after its empty reading.
  EXPECT_EQ(done, (std::vector<std::string>{
                      "UPDATE RegisteredServers SET LastRecordCount = 4, OldestRecord = 2" + where,
                      "UPDATE RegisteredServers SET LastRecordCount = 4, OldestRecord = 4" + where,
                      "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 4, OldestRecord = 4" + where,
                      release, release}));
}

TEST_F(ScanEngineTest, CachedHandlesServeTheReaderAcrossJobs) {
  // CacheHandles set to 1 keeps the log handle after the job.
  site.Number("CacheHandles", 1);
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  Send("SRV11|CORP|SRV1|2|1|1");
  ASSERT_TRUE(engine.RunPass());
  EXPECT_EQ(engine.HandleCache().Opens(), 1);
  // JobEnds leaves one statement per job here.
  std::vector<std::string> done = ServiceEnds::JobEnds(ServiceEnds::Take(ends.jobDone));
  EXPECT_EQ(ServiceEnds::Take(ends.queue).size(), 9u);
  ASSERT_EQ(done.size(), 1u);
  site.Record("SRV1", "System", "Disk", 1, 7, {"Disk full"});
  // The second job starts at the new record 5 and is served by the kept handle, so Opens stays 1
  // and record 5 queues four messages: 905 and 906 to Mail and Syslog.
  Send("SRV11|CORP|SRV1|2|5|1");
  ASSERT_TRUE(engine.RunPass());
  EXPECT_EQ(engine.HandleCache().Opens(), 1);
  EXPECT_EQ(engine.HandleCache().Count(), 1u);
  EXPECT_EQ(ServiceEnds::Take(ends.queue).size(), 4u);
  done = ServiceEnds::JobEnds(ServiceEnds::Take(ends.jobDone));
  ASSERT_EQ(done.size(), 1u);
  EXPECT_NE(done[0].find("LastRecordCount = 5, OldestRecord = 1 "), std::string::npos) << done[0];
}

// A log whose file cannot be opened is released and said once, with the reason.
TEST_F(ScanEngineTest, ALogThatCannotBeOpenedIsReportedWithItsError) {
  site.Number("CacheHandles", 1);
  auto file = platform::EventLogFilePath("SRV1", "Security");
  ASSERT_TRUE(file);
  // A directory where the Security log file should be makes the open fail.
  std::filesystem::create_directories(*file);
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  Send("SRV13|CORP|SRV1|3|1|1");
  Send("SRV13|CORP|SRV1|3|1|1");
  ASSERT_TRUE(engine.RunPass());
  EXPECT_EQ(ServiceEnds::JobEnds(ServiceEnds::Take(ends.jobDone)),
            std::vector<std::string>(2, "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = 'SRV13' AND "
                                        "[Domain] = 'CORP'"));
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, platform::EVENTLOG_WARNING_TYPE);
  EXPECT_TRUE(std::regex_match(reports[0].second,
                               std::regex("The Security log on \\\\\\\\SRV1 could not be opened and was NOT scanned "
                                          "\\(ERROR_[A-Z_]+\\)\\.  Vardel will try again at the log's next scan job\\.")))
      << reports[0].second;
}

// A notification engine that has gone takes no alarm: the job ends before the record
// whose alarm it could not queue (said once), and that record is read again by the next
// job once the queue is back.
TEST_F(ScanEngineTest, AnAlarmThatCannotBeQueuedEndsTheJobBeforeItsRecord) {
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  const std::string where = " WHERE IDName = 'SRV11' AND [Domain] = 'CORP'";
  // Record 1 goes, then the queue.
  Send("SRV11|CORP|SRV1|2|1|1");
  ASSERT_TRUE(engine.RunPass());
  // The first job's nine messages: four from record 1, three from record 2, two from record 4.
  ASSERT_EQ(ServiceEnds::Take(ends.queue).size(), 4u + 2u + 1u + 2u);
  (void)ServiceEnds::Take(ends.jobDone);
  site.Record("SRV1", "System", "Disk", 1, 7, {"Disk full again"});  // record 5
  site.Record("SRV1", "System", "Disk", 1, 7, {"Disk full at last"});  // record 6
  // Closes the notification queue's receiving end so that queuing fails.
  ends.queue.Terminate();
  Send("SRV11|CORP|SRV1|2|5|1");
  Send("SRV11|CORP|SRV1|2|5|1");
  ASSERT_TRUE(engine.RunPass());
  EXPECT_EQ(ServiceEnds::Take(ends.jobDone),
            (std::vector<std::string>{"UPDATE RegisteredServers SET CurrentStatus = 0" + where,
                                      "UPDATE RegisteredServers SET CurrentStatus = 0" + where}));
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, platform::EVENTLOG_WARNING_TYPE);
  const std::string queued = std::string(scanner_messages::k107) + "R_SRV11|CORP|2|905|";
  // The report starts with k107 and the message that could not be queued, the first one for record
  // 5.
  EXPECT_EQ(reports[0].second.substr(0, queued.size()), queued);

  // The queue is back: records 5 and 6, each once.
  ASSERT_TRUE(ends.queue.InitializeMailslot(kNotificationQueueName, true, true));
  Send("SRV11|CORP|SRV1|2|5|1");
  ASSERT_TRUE(engine.RunPass());
  std::vector<std::string> messages = ServiceEnds::Take(ends.queue);
  // Records 5 and 6 each raise 905 and 906 to Mail and Syslog: 2 × 2 × 2 = 8 messages, with none
  // repeated.
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_NE(messages[0].find("Disk full again"), std::string::npos);
  EXPECT_NE(messages[7].find("Disk full at last"), std::string::npos);
  EXPECT_EQ(ServiceEnds::JobEnds(ServiceEnds::Take(ends.jobDone)),
            std::vector<std::string>{"UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 6, "
                                     "OldestRecord = 1" + where});
  EXPECT_EQ(scan_test::ScanSite::Reports().size(), 1u);
}

// The end of a job that the service cannot take now is sent again until it is taken:
// without it, the service would wait for the job for good.
TEST_F(ScanEngineTest, AJobsEndIsSentAgainUntilTheServiceTakesIt) {
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  // Closes the job-done slot, and the thread opens it again after 2.5 s, so RunPass must retry
  // until then.
  ends.jobDone.Terminate();
  std::thread back([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(ends.jobDone.InitializeMailslot(kJobDoneSlotName, true));
  });
  Send("SRV11|CORP|SRV1|2|4|1");
  ASSERT_TRUE(engine.RunPass());
  back.join();
  EXPECT_EQ(ServiceEnds::JobEnds(ServiceEnds::Take(ends.jobDone)),
            std::vector<std::string>{"UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 4, "
                                     "OldestRecord = 1 WHERE IDName = 'SRV11' AND [Domain] = 'CORP'"});
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, platform::EVENTLOG_WARNING_TYPE);
  // The warning carries the statement that could not be sent.
  EXPECT_EQ(reports[0].second, std::string(scanner_messages::kJobDoneNotSent) +
                                   "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 4, "
                                   "OldestRecord = 1 WHERE IDName = 'SRV11' AND [Domain] = 'CORP'");
}

// IDName and Domain at their full widths, quotes doubled: the statement is far longer
// than one message of the service's slot, and still arrives whole.
TEST_F(ScanEngineTest, AStatementForNamesAtFullWidthReachesTheService) {
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  // 127 + 1 + 127 = 255 characters, and the domain is 254 + 1 = 255; SqlQuote doubles each quote.
  std::string idName = std::string(127, 'N') + "'" + std::string(127, 'n');
  std::string domain = std::string(254, 'D') + "'";
  Send(idName + "|" + domain + "|SRV1|2|3|1");
  ASSERT_TRUE(engine.RunPass());
  std::vector<std::string> done = ServiceEnds::JobEnds(ServiceEnds::Take(ends.jobDone));
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 4, OldestRecord = 1 "
                     "WHERE IDName = " + SqlQuote(idName) + " AND [Domain] = " + SqlQuote(domain));
  // Longer than one slot message, so the statement arrives in parts that are joined again.
  EXPECT_GT(done[0].size(), mailslot_part::kMaxSingleText);
  EXPECT_TRUE(scan_test::ScanSite::Reports().empty());
}

// A job names the position a log's bookmark moves to: jobs from a writer of another user
// are dropped, and the log is not scanned; a flood of them is reported once.
TEST_F(ScanEngineTest, JobsFromAnotherUserAreDroppedAndReportedOnce) {
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  std::filesystem::path slots = platform::SiteRoot() / "run" / "mailslot";
  // Opens every directory from the mailslot directory up to the site so that another user can
  // reach the job slot.
  for (std::filesystem::path p = slots; p != site.root().parent_path(); p = p.parent_path()) chmod(p.c_str(), 0777);
  for (const auto& entry : std::filesystem::directory_iterator(slots)) chmod(entry.path().c_str(), 0666);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes 2, 3 and 4 tell which step failed in the child, as user and group 65534.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    cvbMailslot client(cvbMailslot::Build::Service);
    if (!client.InitializeMailslot(ScanQueueName(1), false)) _exit(3);
    for (int i = 0; i < 30; ++i)
      if (!client.SendMessage("SRV11|CORP|SRV1|2|1|1")) _exit(4);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Several passes, so all thirty jobs are taken and dropped.
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(engine.RunPass());
  EXPECT_TRUE(ServiceEnds::Take(ends.jobDone).empty());
  EXPECT_TRUE(ServiceEnds::Take(ends.queue).empty());
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, platform::EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(reports[0].second.substr(0, scanner_messages::kForeignJob.size()), scanner_messages::kForeignJob);
  EXPECT_NE(reports[0].second.find("user 65534, process "), std::string::npos);
  // The report names the writer's user and process but not the text it sent.
  EXPECT_EQ(reports[0].second.find("SRV11"), std::string::npos);  // the writer's text is its own
  // The service's own jobs are still taken.
  Send("SRV11|CORP|SRV1|2|1|1");
  ASSERT_TRUE(engine.RunPass());
  EXPECT_EQ(ServiceEnds::JobEnds(ServiceEnds::Take(ends.jobDone)).size(), 1u);
}

TEST_F(ScanEngineTest, UnreadableJobIsReportedAndTheNextOneRuns) {
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  // A log field that is not a number, and the unknown number 9, are each reported with the job
  // text, and the valid third job still runs.
  Send("SRV11|CORP|SRV1|x|1|1");
  Send("SRV11|CORP|SRV1|9|1|1");
  Send("SRV11|CORP|SRV1|2|1|1");
  ASSERT_TRUE(engine.RunPass());
  EXPECT_EQ(ServiceEnds::JobEnds(ServiceEnds::Take(ends.jobDone)).size(), 1u);
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].first, platform::EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(reports[0].second, std::string(scanner_messages::kUnreadableJob) + "SRV11|CORP|SRV1|x|1|1");
  EXPECT_EQ(reports[1].second, std::string(scanner_messages::kUnreadableJob) + "SRV11|CORP|SRV1|9|1|1");
}

TEST_F(ScanEngineTest, ChangeStampReloadsBetweenJobs) {
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  // StartUp does not load the alarm settings.
  EXPECT_FALSE(engine.Cache().Loaded());
  Send("SRV11|CORP|SRV1|2|4|1");
  ASSERT_TRUE(engine.RunPass());
  EXPECT_EQ(ServiceEnds::Take(ends.queue).size(), 2u);  // 906 to Mail and Syslog
  // The first job loads them and records the stamp as the load time.
  EXPECT_EQ(engine.LastConfigLoad(), MakeLocalTime(2008, 8, 24, 21, 5, 9));

  // A change without a new stamp is not seen; the next stamp reloads before the job.
  site.Sql("DELETE FROM NotificationsForLogs WHERE NotificationName = 'Mail'");
  Send("SRV11|CORP|SRV1|2|4|1");
  ASSERT_TRUE(engine.RunPass());
  EXPECT_EQ(ServiceEnds::Take(ends.queue).size(), 2u);
  site.Text("LastDBUpdate", "2008-8-24-21-5-10");
  // A new stamp alone causes no load while no job waits.
  EXPECT_TRUE(engine.RunPass());  // no job waits: no load
  EXPECT_EQ(engine.LastConfigLoad(), MakeLocalTime(2008, 8, 24, 21, 5, 9));
  Send("SRV11|CORP|SRV1|2|4|1");
  ASSERT_TRUE(engine.RunPass());
  // The reload drops the Mail link, leaving one message.
  EXPECT_EQ(ServiceEnds::Take(ends.queue).size(), 1u);
  EXPECT_EQ(engine.LastConfigLoad(), MakeLocalTime(2008, 8, 24, 21, 5, 10));
  site.Text("LastDBUpdate", "2008-8-24-21-5-1");
  // An older stamp does not count as a change.
  EXPECT_FALSE(engine.ConfigChanged());
}

// An engine without jobs sleeps until one arrives: at the smallest CPURestFactor (a
// pass rest of 1 ms) its thread wakes a few times a second rather than every
// millisecond, takes a job as soon as it is sent, and still ends on ProcessStop.
TEST_F(ScanEngineTest, AnIdleEngineSleepsUntilAJobArrives) {
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  // The smallest CPURestFactor gives a LoopRest of 1.
  ASSERT_EQ(engine.Settings().LoopRest, 1);
  std::atomic<pid_t> thread{0};
  std::thread loop([&] {
    thread = static_cast<pid_t>(::gettid());
    engine.RunJobLoop();
  });
  while (thread == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Wakeups are read from the thread's own counters, and a negative count means they could not be
  // read.
  const long before = testing_support::ThreadWakeups(thread);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long idle = testing_support::ThreadWakeups(thread) - before;
  ASSERT_GE(before, 0);
  // Four waits a second; polling every millisecond would make about 3,000.
  EXPECT_LE(idle, 40);

  Send("SRV11|CORP|SRV1|2|1|1");
  // The engine reports its progress after each record whose alarms it queued, then
  // ends the job with the statement that frees the log.
  std::vector<std::string> done;
  const auto ended = [&] { return !done.empty() && done.back().find("CurrentStatus = 0") != std::string::npos; };
  // Waits up to 500 × 20 ms = 10 s for the statement that ends the job.
  for (int i = 0; i < 500 && !ended(); ++i) {
    if (ends.jobDone.WaitForMessages(std::chrono::milliseconds(20))) {
      for (auto& statement : ServiceEnds::Take(ends.jobDone)) done.push_back(std::move(statement));
    }
  }
  // ProcessStop set to 1 makes RunJobLoop return, so join does not hang.
  site.Number("ProcessStop", 1);
  loop.join();
  ASSERT_TRUE(ended()) << testing::PrintToString(done);
  EXPECT_NE(done.back().find("LastRecordCount = 4"), std::string::npos) << done.back();
  EXPECT_TRUE(engine.Ended());
}

TEST_F(ScanEngineTest, ProcessStopEndsInOrderAndEvery40RecordsDuringAScan) {
  for (int i = 0; i < 76; ++i) site.Record("SRV1", "System", "Other", 4, 1, {"filler"});  // 80 records
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  Send("SRV11|CORP|SRV1|2|1|1");
  int before = engine.StopChecks();
  ASSERT_TRUE(engine.RunPass());
  // The stop flag is read every 40 records, at 40 and 80, and once more by the pass.
  EXPECT_EQ(engine.StopChecks() - before, 3);  // at records 40 and 80, and the pass's own
  // ProcessStop 2 does not end the engine; 1 does, and a pass after the end still fails.
  site.Number("ProcessStop", 2);
  EXPECT_TRUE(engine.RunPass());
  site.Number("ProcessStop", 1);
  EXPECT_FALSE(engine.RunPass());
  EXPECT_TRUE(engine.Ended());
  EXPECT_FALSE(engine.RunPass());
  // The job mailslot is gone with the engine.
  cvbMailslot client(cvbMailslot::Build::Service);
  // No client can open the job mailslot after the end.
  EXPECT_FALSE(client.InitializeMailslot(ScanQueueName(1), false));
}

TEST_F(ScanEngineTest, VistaTargetsOfAnOlderHostAreReleasedWithOneWarning) {
  site.AddComputer("SRV6");
  site.Record("SRV6", "System", "Disk", 1, 7, {"Disk full"});
  platform::RegSetText("SRV6", platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                       "CurrentVersion", "6.0");
  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  Send("SRV61|CORP|SRV6|2|1|1");
  Send("SRV62|CORP|\\\\SRV6|1|1|1");
  ASSERT_TRUE(engine.RunPass());
  const std::string release = "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = ";
  EXPECT_EQ(ServiceEnds::Take(ends.jobDone),
            (std::vector<std::string>{release + "'SRV61' AND [Domain] = 'CORP'",
                                      release + "'SRV62' AND [Domain] = 'CORP'"}));
  EXPECT_TRUE(ServiceEnds::Take(ends.queue).empty());
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, platform::EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(reports[0].second,
            "The System log on \\\\SRV6 was NOT scanned, because it is running Microsoft Vista or later.  To "
            "monitor this log, please install Vardel on a Windows Vista or later operating system.");
  // NumEvents is 0 and LastScan is set, but ScanTime is never written.
  EXPECT_EQ(site.Statistic("SRV61_NumEvents"), "0");
  EXPECT_NE(site.Statistic("SRV61_LastScan"), "");
  EXPECT_EQ(site.Statistic("SRV61_ScanTime"), "");
}

TEST_F(ScanEngineTest, EventCollectorOnTheTargetStopsTheScan) {
  site.AddComputer("SRV6");
  site.Record("SRV6", "System", "Disk", 1, 7, {"Disk full"});
  platform::RegSetText("SRV6", platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                       "CurrentVersion", "6.0");
  ScanEngine engine(ScanQueueName(1));
  // No service entry, an unknown host, or an ImagePath without a running state all give false.
  EXPECT_FALSE(engine.EventCollectorRunning("SRV6"));
  EXPECT_FALSE(engine.EventCollectorRunning("NOSUCHHOST"));
  platform::RegSetText("SRV6", platform::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\wecsvc",
                       "ImagePath", "C:\\WINDOWS\\system32\\svchost.exe");
  EXPECT_FALSE(engine.EventCollectorRunning("SRV6"));
  ASSERT_TRUE(platform::WriteRemoteServiceState("SRV6", "wecsvc", platform::SERVICE_RUNNING));
  // Running, and matched without case.
  EXPECT_TRUE(engine.EventCollectorRunning("srv6"));
  EXPECT_EQ(engine.TargetMajorVersion("SRV6"), 6);
  // SRV1 has no version set, which gives 0.
  EXPECT_EQ(engine.TargetMajorVersion("SRV1"), 0);

  ASSERT_TRUE(engine.StartUp());
  Send("SRV61|CORP|SRV6|2|1|1");
  Send("SRV61|CORP|SRV6|2|1|1");
  ASSERT_TRUE(engine.RunPass());
  // Both jobs are released, with a single error report and no NumEvents written.
  EXPECT_EQ(ServiceEnds::Take(ends.jobDone).size(), 2u);
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, platform::EVENTLOG_ERROR_TYPE);
  EXPECT_NE(reports[0].second.find("because the Windows Event Collector service is running"), std::string::npos);
  EXPECT_EQ(site.Statistic("SRV61_NumEvents"), "");
}

struct RestCase {
  platform::DWORD rest;
  platform::DWORD turbo;
  std::int32_t loopRest;
  std::int32_t recordRest;
};

// The cases show LoopRest as a quarter of the factor rounded down (2500 gives 625, 3 gives 0) and
// RecordRest as factor / 1000 with at least 1 (999 gives 1, 2500 gives 2), TurboScan 1 giving 0
// and 2 changing nothing; TransformASF 5 counts as true.
TEST(ScanEngineSettingsTest, RestsFromCPURestFactor) {
  for (RestCase c : {RestCase{1000, 0, 250, 1}, RestCase{999, 0, 249, 1}, RestCase{2500, 0, 625, 2},
                     RestCase{3, 0, 0, 1}, RestCase{2500, 1, 625, 0}, RestCase{2500, 2, 625, 2}}) {
    scan_test::ScanSite site;
    site.Number("CPURestFactor", c.rest);
    site.Number("TurboScan", c.turbo);
    site.Number("TransformASF", 5);
    site.Number("TransformKO", 0);
    ScanEngine engine(ScanQueueName(1));
    ASSERT_TRUE(engine.LoadScannerSettings());
    EXPECT_EQ(engine.Settings().LoopRest, c.loopRest) << c.rest;
    EXPECT_EQ(engine.Settings().RecordRest, c.recordRest) << c.rest << " " << c.turbo;
    EXPECT_TRUE(engine.Settings().TransformASF);
    EXPECT_FALSE(engine.Settings().TransformKO);
  }
}

TEST(ScanEngineSettingsTest, AbsentNumberFailsTheStartUp) {
  scan_test::ScanSite site;
  ServiceEnds ends;
  platform::HKEY key = 0;
  ASSERT_EQ(platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, kSettingsKey, 0, platform::KEY_ALL_ACCESS, &key), 0);
  // Deleting TransformASF makes StartUp fail, with a single error report, k103.
  platform::RegDeleteValue(key, "TransformASF");
  platform::RegCloseKey(key);
  ScanEngine engine(ScanQueueName(1));
  EXPECT_FALSE(engine.StartUp());
  auto reports = scan_test::ScanSite::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, platform::EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(reports[0].second, scanner_messages::k103);
}

}  // namespace
}  // namespace vardel
