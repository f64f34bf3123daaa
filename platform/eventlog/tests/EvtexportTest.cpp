// Cross-check with an independent reader: Debian's evtexport (libevt-utils) must read the
// real sample logs as we do, and read the files we write as we do.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/accounts/Sid.h"
#include "platform/core/LastError.h"
#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/tests/EvtReaders.h"
#include "platform/registry/Registry.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using evt_testing::HaveEvtexport;
using evt_testing::RunEvtexport;

// Any failure text from our reader fails the test, but the records read are still returned for
// comparison.
std::vector<EventRecord> ReadAll(const fs::path& file) {
  std::string failure;
  auto records = evt_testing::ReadThroughEventLog(file, &failure);
  EXPECT_EQ(failure, "") << file;
  return records;
}

// Both record counts must equal the expected count before the fields of each pair are compared in
// order; a failed ASSERT leaves only this helper, not the calling test.
void ExpectSameAsEvtexport(const fs::path& file, std::size_t expectedCount) {
  auto ours = ReadAll(file);
  auto theirs = RunEvtexport(file);
  ASSERT_EQ(ours.size(), expectedCount) << file;
  ASSERT_EQ(theirs.size(), ours.size()) << file;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const auto& a = ours[i];
    const auto& b = theirs[i];
    SCOPED_TRACE(file.string() + " record " + std::to_string(a.recordNumber));
    EXPECT_EQ(a.recordNumber, b.number);
    EXPECT_EQ(a.timeGenerated, b.created);
    EXPECT_EQ(a.timeWritten, b.written);
    EXPECT_EQ(a.eventType, b.type);
    EXPECT_EQ(a.eventCategory, b.category);
    EXPECT_EQ(a.eventId, b.eventId);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.computer, b.computer);
    std::string sid;
    // A record without a SID compares as an empty string, matching the default left in
    // ExportedRecord when evtexport prints no SID line.
    if (!a.sid.empty()) ConvertSidToStringSid(a.sid, &sid);
    EXPECT_EQ(sid, b.sid);
    EXPECT_EQ(a.strings, b.strings);
  }
}

}  // namespace

TEST(EvtexportTest, RealSampleLogsReadAsEvtexportReadsThem) {
  if (!HaveEvtexport()) GTEST_SKIP() << "evtexport (libevt-utils) not installed";
  testing_support::TempSite site;
  struct Case {
    const char* file;
    std::size_t records;
  } cases[] = {
      {"fox-it-dissect.eventlog/TestLog.evt", 5},
      {"fox-it-dissect.eventlog/TestLog-dirty.evt", 5},
      {"moex01-evt-parser/Application.evt", 67},
      {"moex01-evt-parser/System.evt", 95},
  };
  for (const auto& c : cases) {
    fs::path path = fs::path(VARDEL_TESTDATA_DIR) / "evt" / c.file;
    if (!fs::exists(path)) GTEST_SKIP() << testing_support::MissingSampleLogs(path);
    ExpectSameAsEvtexport(path, c.records);
  }
}

TEST(EvtexportTest, LogsWeWriteWrapClearAndBackUpReadTheSameInBoth) {
  if (!HaveEvtexport()) GTEST_SKIP() << "evtexport (libevt-utils) not installed";
  testing_support::TempSite site;
  // A 64 KiB limit with retention 0 lets later writes wrap over the oldest records, which the
  // 700-record loop relies on.
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), "MaxSize", 0x10000), 0);
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), "Retention", 0), 0);
  std::vector<std::uint8_t> sid;
  ASSERT_TRUE(ConvertStringSidToSid("S-1-5-21-3623811015-3361044348-30300820-1013", &sid));
  // Source, type, category, SID presence and second-string length vary with i (the 'z' run is i*7
  // % 301 long, e.g. i = 50 gives 49), so record sizes and wrap points differ.
  auto write = [&](int i) {
    EventRecord r;
    r.source = i % 2 ? "Vardel Service" : "Other Source";
    r.eventType = i % 3 ? EVENTLOG_WARNING_TYPE : EVENTLOG_ERROR_TYPE;
    r.eventCategory = static_cast<WORD>(i % 5);
    r.eventId = 0xC0000000u | static_cast<DWORD>(i);
    if (i % 4 == 0) r.sid = sid;
    r.strings = {"record " + std::to_string(i), std::string(static_cast<std::size_t>(i * 7 % 301), 'z')};
    r.data = {1, 2, 3};
    r.timeGenerated = 1700000000u + static_cast<DWORD>(i);
    r.timeWritten = r.timeGenerated + 1;
    ASSERT_EQ(WriteEventRecord("", "Application", r), 0u);
  };
  auto path = *EventLogFilePath("", "Application");

  // Twenty records stay well under 64 KiB, so this first comparison sees the log before any wrap.
  for (int i = 1; i <= 20; ++i) write(i);
  ExpectSameAsEvtexport(path, 20);

  // Past the maximum size: records run over the end of the file behind the header.
  for (int i = 21; i <= 700; ++i) {
    write(i);
    // Every 97th write asks the log for its current count, because wrapping has dropped an unknown
    // number of the oldest records.
    if (i % 97 == 0) {
      EventLogHandle log = OpenEventLog("", "Application");
      DWORD count = 0;
      GetNumberOfEventLogRecords(log, &count);
      CloseEventLog(log);
      ExpectSameAsEvtexport(path, count);
    }
  }
  EventLogHandle log = OpenEventLog("", "Application");
  DWORD count = 0;
  GetNumberOfEventLogRecords(log, &count);
  ExpectSameAsEvtexport(path, count);

  // The same open handle serves the backup and the clear, and both copies must hold the count read
  // just before.
  ASSERT_TRUE(BackupEventLog(log, "/" + (site.root() / "backup.evt").relative_path().string()));
  ExpectSameAsEvtexport(site.root() / "backup.evt", count);
  ASSERT_TRUE(ClearEventLog(log, (site.root() / "cleared.evt").string()));
  ExpectSameAsEvtexport(site.root() / "cleared.evt", count);
  CloseEventLog(log);
  // After the clear the live log holds only the three new records.
  for (int i = 1; i <= 3; ++i) write(i);
  ExpectSameAsEvtexport(path, 3);
}
