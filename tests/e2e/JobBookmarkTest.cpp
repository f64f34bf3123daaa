// The service and a scanning engine on one job: the start the service computes for a
// watched log against real logs, and the bookmark the engine reports back once it has
// read from there to the newest record.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "common/ChannelNames.h"
#include "common/JobDoneStatement.h"
#include "common/JobMessages.h"
#include "platform/core/Site.h"
#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "scanner/ScanEngine.h"
#include "service/ChannelReader.h"
#include "service/ScanJobs.h"
#include "tests/support/ScanSite.h"

using namespace vardel;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How a log stands when its job is made: the log itself (built on a computer of the
// case's own) and the row's bookmark.
struct LogCase {
  std::string name;
  std::string computer;
  bool channel = false;
  std::int32_t L = 0, R = 0, P = 1000;
  // Fills the log; returns the record numbers of the records the last scan had read.
  std::function<void(const std::string& computer)> build;
};

// A record whose text says which one it is: "seq-<i>" and padding.
std::uint32_t WriteNumbered(const std::string& computer, int i, std::size_t padding) {
  platform::EventRecord record;
  record.source = "Numbered";
  record.eventId = 7;
  record.strings = {"seq-" + std::to_string(i), std::string(padding, 'x')};
  platform::DWORD number = 0;
  EXPECT_EQ(platform::WriteEventRecord(computer, "System", record, &number), 0u);
  return number;
}

void CopySample(const std::string& computer, std::string_view sample) {
  fs::path logs = platform::SiteRoot() / "hosts" / computer / "logs";
  fs::create_directories(logs);
  fs::copy_file(fs::path(VARDEL_TESTDATA_DIR) / "evtx" / sample, logs / "System.evtx");
  platform::RegSetText(computer, platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                       "CurrentVersion", "6.1");
}

class JobBookmarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* library : {"VardelLogX.so", "VardelChannels.so", "Quillnet.so"})
      ASSERT_EQ(scan_test::RegSvr("/s " + std::string(VARDEL_BINARY_DIR) + "/lib/" + library), 0);
    platform::RegSetText(scan_test::ScanSite::kLocal, platform::HKEY_LOCAL_MACHINE,
                         "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "6.1");
    site.Sql("INSERT INTO Alarms (AlarmID, Name) VALUES (905, 'Everything')");
    site.Sql("INSERT INTO Notifications (Name) VALUES ('Mail')");
  }

  // Links the System log of the computer to the alarm that every record raises.
  void Watch(const std::string& computer) {
    site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('" + computer + "2', 'CORP', 905)");
    site.Sql("INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('" + computer +
             "2', 'CORP', 'Mail')");
  }

  scan_test::ScanSite site;
  scan_test::ServiceEnds ends;
};

// The log's size as the service reads it: n records, the oldest numbered o.
std::pair<std::int32_t, std::int32_t> LogSize(const std::string& computer, bool channel) {
  if (channel) {
    ChannelReader reader;
    if (!reader.Create()) return {0, 0};
    std::int32_t handle = reader.GetLogFileHandle(computer, "System");
    std::int32_t high = 0, n = 0, o = 0;
    reader.GetLogProperty(handle, 5, &high, &n);
    reader.GetLogProperty(handle, 6, &high, &o);
    reader.CloseChannelConfigHandle(handle);
    return {n, o};
  }
  platform::EventLogHandle log = platform::OpenEventLog("\\\\" + computer, "System");
  platform::DWORD n = 0, o = 0;
  platform::GetNumberOfEventLogRecords(log, &n);
  platform::GetOldestEventLogRecord(log, &o);
  platform::CloseEventLog(log);
  return {static_cast<std::int32_t>(n), static_cast<std::int32_t>(o)};
}

}  // namespace

// Logs in the states whose jobs once started below the oldest record or at a record
// already read: the job starts within the log and after the last record read, the engine
// reads from there to the newest, and the bookmark it reports is the last record it read,
// so that the next pass has no job.
TEST_F(JobBookmarkTest, JobsStartWithinTheLogAndReportTheLastRecordRead) {
  // A 64 KiB classic log holds about 60 records of 900 bytes.
  auto small = [](const std::string& computer) {
    platform::RegSetDword(computer, platform::HKEY_LOCAL_MACHINE, platform::EventLogKey("System"), "MaxSize", 0x10000);
    platform::RegSetDword(computer, platform::HKEY_LOCAL_MACHINE, platform::EventLogKey("System"), "Retention", 0);
  };
  // Filled to just below wrapping: the number of records that fit.
  auto fill = [](const std::string& computer) {
    int i = 0;
    while (true) {
      WriteNumbered(computer, i++, 900);
      if (LogSize(computer, false).second > 1) return;
    }
  };
  std::vector<LogCase> cases = {
      {"a cleared classic log", "CLEARED", false, 8, 1, 1000,
       [](const std::string& c) {
         for (int i = 0; i < 8; ++i) WriteNumbered(c, i, 10);
         platform::EventLogHandle log = platform::OpenEventLog("\\\\" + c, "System");
         ASSERT_TRUE(platform::ClearEventLog(log, ""));
         platform::CloseEventLog(log);
         for (int i = 0; i < 3; ++i) WriteNumbered(c, 100 + i, 10);
       }},
      {"a classic log wrapped since its last scan, oldest record below P", "WRAPPED", false, 0, 1, 1000,
       [&](const std::string& c) {
         small(c);
         fill(c);
       }},
      {"a classic log wrapped since its last scan, oldest record above P", "WRAPPEDP", false, 0, 1, 5,
       [&](const std::string& c) {
         small(c);
         fill(c);
       }},
      {"a classic log renumbered lower, fewer records than P", "RENUMBERED", false, 0, 90000, 1000,
       [&](const std::string& c) {
         small(c);
         fill(c);
       }},
      {"a copied channel log with high numbers and fewer records than P, first scan", "COPIED", true, 0, 0, 100,
       [](const std::string& c) { CopySample(c, "omerbenamram-evtx/Application_no_crc32.evtx"); }},
      {"a channel log renumbered lower", "RECOPIED", true, 5000, 1, 1000,
       [](const std::string& c) { CopySample(c, "omerbenamram-evtx/Application_no_crc32.evtx"); }},
      {"a channel log whose bookmark is below its oldest record", "PURGED", true, 100, 1, 1000,
       [](const std::string& c) { CopySample(c, "omerbenamram-evtx/Application_no_crc32.evtx"); }},
  };
  for (LogCase& c : cases) {
    site.AddComputer(c.computer);
    c.build(c.computer);
    Watch(c.computer);
  }
  // The wrapped logs: the last scan read the log to its newest record while it still
  // began at record 1 (so L is a record number); then it wrapped. With the oldest above
  // P, few new records: a start P back from the newest lies before the record last read.
  for (LogCase& c : cases) {
    if (c.computer != "WRAPPED" && c.computer != "WRAPPEDP" && c.computer != "RENUMBERED") continue;
    auto [n, o] = LogSize(c.computer, false);
    c.L = o + n - 2;  // the newest record before the one that began the wrap
    if (c.computer == "WRAPPEDP") {
      // Two large records push out the oldest third of the log.
      c.L = o + n - 1;
      WriteNumbered(c.computer, 1000, 12000);
      WriteNumbered(c.computer, 1001, 12000);
    }
    if (c.computer == "RENUMBERED") c.L = n;
  }

  ScanEngine engine(ScanQueueName(1));
  ASSERT_TRUE(engine.StartUp());
  cvbMailslot client(cvbMailslot::Build::Service);
  ASSERT_TRUE(client.InitializeMailslot(ScanQueueName(1), false));
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto [n, o] = LogSize(c.computer, c.channel);
    ASSERT_GT(n, 0);
    const std::int64_t w = std::int64_t{o} + n - 1;
    std::optional<JobStart> start = c.channel  ? ChannelStart(n, o, c.L, c.P)
                                    : o <= 1   ? RecordCountStart(n, c.L, c.P)
                                               : OrdinalStart(n, o, c.R, c.L, c.P);
    ASSERT_TRUE(start);
    const bool ordinal = !c.channel && o > 1;
    const std::int64_t first = c.channel ? start->Field5 : ordinal ? start->Field6 : start->Field5;
    EXPECT_GE(first, ordinal || c.channel ? o : 1) << "a start below the oldest record";
    // A wrapped log's records up to L were read by the last scan.
    if (c.R <= 1 && ordinal) {
      EXPECT_GT(first, c.L) << "a start at a record already read";
    }

    ASSERT_TRUE(client.SendMessage(BuildJobMessage({c.computer + "2", "CORP", c.computer, 2, start->Field5, start->Field6})));
    ASSERT_TRUE(engine.RunPass());
    std::vector<std::string> queued = scan_test::ServiceEnds::Take(ends.queue);
    std::vector<std::string> statements = scan_test::ServiceEnds::Take(ends.jobDone);
    ASSERT_FALSE(statements.empty());
    auto done = ParseJobDoneStatement(statements.back());
    ASSERT_TRUE(done && done->Frees && done->LastRecordCount) << statements.back();
    // Every record from the start to the newest was read, once.
    const std::int64_t expected = w - (c.channel || ordinal ? first : first + o - 1) + 1;
    EXPECT_EQ(static_cast<std::int64_t>(queued.size()), expected);
    if (!c.channel) {
      // The records say which they are: the first read is the one the job starts at.
      std::set<std::string> seen;
      for (const std::string& text : queued) {
        auto at = text.find("seq-");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text.substr(at, text.find(';', at) - at)).second) << "read twice: " << text;
      }
    }
    // The bookmark is the last record read; the log's next job has nothing to read.
    std::optional<JobStart> next;
    if (c.channel) {
      EXPECT_EQ(*done->LastRecordCount, w);
      next = ChannelStart(n, o, static_cast<std::int32_t>(*done->LastRecordCount), c.P);
    } else if (ordinal) {
      EXPECT_EQ(*done->LastRecordCount, n);
      EXPECT_EQ(*done->OldestRecord, w);
      next = OrdinalStart(n, o, static_cast<std::int32_t>(*done->OldestRecord),
                          static_cast<std::int32_t>(*done->LastRecordCount), c.P);
    } else {
      EXPECT_EQ(*done->LastRecordCount, n);
      next = RecordCountStart(n, static_cast<std::int32_t>(*done->LastRecordCount), c.P);
    }
    EXPECT_FALSE(next) << next->Field5 << " " << next->Field6;
  }
  platform::RegSetDword("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "ProcessStop", 1);
  engine.CheckProcessStop();
}
