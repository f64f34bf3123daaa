/*
 * Drives CVardelLogXCtrl directly, in process, against logs written into a per-test TempSite with
 * TZ fixed to UTC. Records are written through Rec and Write, and each read goes through Next,
 * which fills a Values with the eight out values of ViewNextLogRecord. The usual order is to set
 * properties, call OpenLog, walk with Next until it returns false, then call CloseLog. Positions
 * and seek flags set between reads change where the next read starts. The tests cover defaults,
 * both walking directions, ordinal seeks, field decoding, backup files, wrapped and damaged logs,
 * external handles, the remote platform check and the time text.
 */
#include "readers/classic/VardelLogX.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"

using namespace platform;
using vardel::CVardelLogXCtrl;
namespace fs = std::filesystem;

namespace {

// type starts as "unchanged" and eventId as -1, so a test can tell a value the control left alone
// from one it wrote.
struct Values {
  std::string dateTime, source, type = "unchanged", category, account, computer, description;
  std::int32_t eventId = -1;
};

// Returns what ViewNextLogRecord returns, true while it produced a record, with the out values
// written into v.
bool Next(CVardelLogXCtrl& c, Values& v) {
  return c.ViewNextLogRecord(v.dateTime, v.source, v.type, v.category, v.eventId, v.account, v.computer,
                             v.description);
}

// Every record has source "App" and is stamped 1700000000, which renders as Tue Nov 14 22:13:20
// 2023 in UTC.
EventRecord Rec(std::vector<std::string> strings, DWORD eventId = 1, WORD type = EVENTLOG_INFORMATION_TYPE) {
  EventRecord r;
  r.source = "App";
  r.strings = std::move(strings);
  r.eventId = eventId;
  r.eventType = type;
  r.timeGenerated = r.timeWritten = 1700000000;
  return r;
}

// The fatal assertion returns only from this helper; the calling test carries on, but the failure
// is recorded.
void Write(const EventRecord& r, std::string_view computer = "", std::string_view log = "Application") {
  ASSERT_EQ(WriteEventRecord(computer, log, r), 0u);
}

class VardelLogXTest : public ::testing::Test {
 protected:
  // tzset makes the new TZ take effect for the local-time conversions that follow.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  testing_support::TempSite site;
};

}  // namespace

TEST_F(VardelLogXTest, NewControlHasItsDefaults) {
  CVardelLogXCtrl c;
  EXPECT_EQ(c.GetLogType(), 1);
  EXPECT_EQ(c.GetCurrentRecordNumber(), 1);
  EXPECT_EQ(c.GetOrdinalRecordNumber(), 1);
  EXPECT_EQ(c.GetLastError(), 0);
  EXPECT_TRUE(c.GetRecordAccountInfo());
  EXPECT_TRUE(c.GetLookupDescription());
  EXPECT_TRUE(c.GetRemoveCRLF());
  for (bool b : {c.GetReadingBackup(), c.GetSeekMostRecent(), c.GetSeekDisabled(), c.GetEnableOrdinalSeek(),
                 c.GetUseExternalHandle(), c.GetSameRemotePlatform()})
    EXPECT_FALSE(b);
  EXPECT_EQ(c.GetServerName(), "");
  EXPECT_EQ(c.GetEVTFileName(), "");
  EXPECT_EQ(c.GetCustomLogName(), "");
  EXPECT_EQ(c.GetTotalLogEntries(), 0);
  EXPECT_FALSE(c.IsModified());
  // The handle setters leave the modified flag clear; a server name, even an empty one, sets it,
  // recomputes SameRemotePlatform and turns text lookups on.
  c.SetLogHandle(5);
  c.SetRegHandle(6);
  EXPECT_FALSE(c.IsModified());
  c.SetServerName("");
  EXPECT_TRUE(c.IsModified());
  EXPECT_TRUE(c.GetSameRemotePlatform());
  EXPECT_TRUE(vardel::ReaderTextState().lookupsEnabled);
  c.SetLogHandle(0);
  c.SetRegHandle(0);
}

// With LookupDescription at its default of true and no message source for "App", each description
// carries the raw-strings prefix.
TEST_F(VardelLogXTest, ThreeRecordsForwardThenFalseAndPositionsReset) {
  for (int i = 1; i <= 3; ++i) Write(Rec({"r" + std::to_string(i)}));
  CVardelLogXCtrl c;
  ASSERT_TRUE(c.OpenLog());
  EXPECT_EQ(c.GetTotalLogEntries(), 3);
  EXPECT_EQ(c.GetLogEntryTotal(), 3);
  EXPECT_EQ(c.GetOldestOrdinal(), 1);
  Values v;
  std::vector<std::string> seen;
  while (Next(c, v)) seen.push_back(v.description);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Event message source not available: raw insertion strings follow: r1; ",
                      "Event message source not available: raw insertion strings follow: r2; ",
                      "Event message source not available: raw insertion strings follow: r3; "}));
  // Once the walk has run out, both record numbers are back at 1.
  EXPECT_EQ(c.GetCurrentRecordNumber(), 1);
  EXPECT_EQ(c.GetOrdinalRecordNumber(), 1);
  EXPECT_TRUE(c.CloseLog());
  // CloseLog resets the entry count to 0.
  EXPECT_EQ(c.GetTotalLogEntries(), 0);
  // After CloseLog nothing is decoded from the released buffer.
  EXPECT_FALSE(Next(c, v));
}

// SeekMostRecent is set before OpenLog; putting CurrentRecordNumber 1 then reads back 0, and the
// walk runs r3, r2, r1.
TEST_F(VardelLogXTest, BackwardsFromTheNewestRecord) {
  for (int i = 1; i <= 3; ++i) Write(Rec({"r" + std::to_string(i)}));
  CVardelLogXCtrl c;
  c.SetLookupDescription(false);
  c.SetSeekMostRecent(true);
  ASSERT_TRUE(c.OpenLog());
  c.SetCurrentRecordNumber(1);
  EXPECT_EQ(c.GetCurrentRecordNumber(), 0);
  Values v;
  std::vector<std::string> seen;
  while (Next(c, v)) seen.push_back(v.description);
  EXPECT_EQ(seen, (std::vector<std::string>{"r3; ", "r2; ", "r1; "}));
  c.CloseLog();
}

// With 100 records, putting 1 while seeking most recent reads back as 0, and the same position
// reads back as 100, the newest, once the flag is cleared; without the flag, a put of 42 reads
// back unchanged.
TEST_F(VardelLogXTest, CurrentRecordNumberCountsFromTheNewestWhenSeekingMostRecent) {
  for (int i = 1; i <= 100; ++i) Write(Rec({"x"}));
  CVardelLogXCtrl c;
  ASSERT_TRUE(c.OpenLog());
  c.SetSeekMostRecent(true);
  c.SetCurrentRecordNumber(1);
  EXPECT_EQ(c.GetCurrentRecordNumber(), 0);
  c.SetSeekMostRecent(false);
  EXPECT_EQ(c.GetCurrentRecordNumber(), 100);
  c.SetCurrentRecordNumber(42);
  EXPECT_EQ(c.GetCurrentRecordNumber(), 42);
  c.CloseLog();
}

// After one plain read of r1, enabling the ordinal seek and putting 4 makes the next read return
// r4 and advances the ordinal to 5.
TEST_F(VardelLogXTest, OrdinalSeekReadsAfreshAtTheRecordNumber) {
  for (int i = 1; i <= 5; ++i) Write(Rec({"r" + std::to_string(i)}));
  CVardelLogXCtrl c;
  c.SetLookupDescription(false);
  ASSERT_TRUE(c.OpenLog());
  Values v;
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.description, "r1; ");
  c.SetEnableOrdinalSeek(true);
  c.SetOrdinalRecordNumber(4);
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.description, "r4; ");
  EXPECT_EQ(c.GetOrdinalRecordNumber(), 5);
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.description, "r5; ");
  // Setting the flag again, though already set, reads afresh at the ordinal.
  c.SetOrdinalRecordNumber(2);
  c.SetEnableOrdinalSeek(true);
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.description, "r2; ");
  c.CloseLog();
}

TEST_F(VardelLogXTest, RecordValuesAreDecoded) {
  // The second record's 3000-byte string needs a second read; its identifier 0xC0FF0007 comes back
  // as 7, and the first record's 0x40000001 comes back as 1.
  EventRecord big = Rec({std::string(3000, 'b')}, 0xC0FF0007u, EVENTLOG_WARNING_TYPE);
  Write(Rec({"first", "second"}, 0x40000001u, 3));
  Write(big);
  CVardelLogXCtrl c;
  c.SetLookupDescription(false);
  ASSERT_TRUE(c.OpenLog());
  Values v;
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.type, "unchanged");  // event type 3 has no text
  EXPECT_EQ(v.dateTime, "Tue Nov 14 22:13:20 2023");
  EXPECT_EQ(v.source, "App");
  // A record written with an empty computer name reads back with VARDELHOST as its computer.
  EXPECT_EQ(v.computer, "VARDELHOST");
  EXPECT_EQ(v.eventId, 1);
  EXPECT_EQ(v.category, "None");
  EXPECT_EQ(v.account, "None");
  EXPECT_EQ(v.description, "first; second; ");
  // Larger than the first buffer: returned whole after a second read.
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.type, "Warning");
  EXPECT_EQ(v.eventId, 7);  // severity and facility bits dropped
  EXPECT_EQ(v.description, std::string(3000, 'b') + "; ");
  EXPECT_FALSE(Next(c, v));
  c.CloseLog();
}

// Records are written and read in table order, so the i-th read matches the i-th row; types 0 and
// 4 both read as Information, and type 32 leaves type unchanged.
TEST_F(VardelLogXTest, EventTypesAsText) {
  const std::pair<WORD, const char*> types[] = {{0, "Information"}, {1, "Error"}, {2, "Warning"}, {4, "Information"},
                                                {8, "Success Audit"}, {16, "Failure Audit"}, {32, "unchanged"}};
  for (auto [type, text] : types) Write(Rec({"x"}, 1, type));
  CVardelLogXCtrl c;
  ASSERT_TRUE(c.OpenLog());
  for (auto [type, text] : types) {
    Values v;
    ASSERT_TRUE(Next(c, v));
    EXPECT_EQ(v.type, text) << type;
  }
  c.CloseLog();
}

TEST_F(VardelLogXTest, BackupFilesCleanDirtyAndUnreadable) {
  // A file that cannot be opened: LastError -1 and no log.
  CVardelLogXCtrl missing;
  missing.SetReadingBackup(true);
  missing.SetEVTFileName((site.root() / "missing.evt").string());
  EXPECT_FALSE(missing.OpenLog());
  EXPECT_EQ(missing.GetLastError(), -1);
  // A header too short to hold the oldest record number is no log either.
  const fs::path stub = site.root() / "stub.evt";
  // A four-byte file: OpenLog still fails, but LastError stays 0, unlike the -1 for the missing
  // file.
  std::ofstream(stub) << "LfLe";
  CVardelLogXCtrl shortFile;
  shortFile.SetReadingBackup(true);
  shortFile.SetEVTFileName(stub.string());
  EXPECT_FALSE(shortFile.OpenLog());
  EXPECT_EQ(shortFile.GetLastError(), 0);

  const fs::path dirty = fs::path(VARDEL_TESTDATA_DIR) / "evt/fox-it-dissect.eventlog/TestLog-dirty.evt";
  // Without the sample file the rest of the test is skipped; the checks on the missing and short
  // files above have already run and still count.
  if (!fs::exists(dirty)) GTEST_SKIP() << testing_support::MissingSampleLogs(dirty);
  CVardelLogXCtrl c;
  c.SetReadingBackup(true);
  c.SetEVTFileName(dirty.string());
  c.SetLookupDescription(false);
  ASSERT_TRUE(c.OpenLog());
  // The sample's five records include one whose identifier reads 65534; the walk still returns all
  // five and leaves LastError at 0.
  EXPECT_EQ(c.GetTotalLogEntries(), 5);
  Values v;
  std::vector<std::int32_t> ids;
  while (Next(c, v)) ids.push_back(v.eventId);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 65534, 5}));
  EXPECT_EQ(c.GetLastError(), 0);
  c.CloseLog();
}

TEST_F(VardelLogXTest, WrappedLogIsReadByRecordNumberFromItsOldest) {
  // MaxSize 0x10000 is 65536 bytes, while 300 records carrying more than 300 bytes of strings each
  // come to over 90000 bytes, so the System log wraps and its oldest records are overwritten.
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("System"), "MaxSize", 0x10000), 0);
  for (int i = 1; i <= 300; ++i) {
    EventRecord r = Rec({"n" + std::to_string(i), std::string(300, 'p')});
    Write(r, "", "System");
  }
  CVardelLogXCtrl c;
  c.SetLogType(2);
  c.SetLookupDescription(false);
  ASSERT_TRUE(c.OpenLog());
  const std::int32_t total = c.GetTotalLogEntries();
  const std::int32_t oldest = c.GetOldestOrdinal();
  // Wrapping shows as an oldest ordinal above 1, and oldest plus total minus 1 lands on the last
  // record written, 300.
  ASSERT_GT(oldest, 1);
  EXPECT_EQ(oldest + total - 1, 300);
  Values v;
  std::int32_t count = 0;
  while (Next(c, v)) {
    // The walk starts at the oldest surviving record, so the count-th read is "n" followed by
    // oldest plus count.
    EXPECT_EQ(v.description.substr(0, v.description.find(';')), "n" + std::to_string(oldest + count));
    ++count;
  }
  EXPECT_EQ(count, total);
  c.CloseLog();
}

// Two records of the log are damaged (their framing broken, as by a cut write): every way
// of reading returns each intact record once, the ones behind the damage included.
TEST_F(VardelLogXTest, RecordsAroundDamageAreReadOnceInEveryReadingWay) {
  for (int i = 1; i <= 10; ++i) Write(Rec({"r" + std::to_string(i)}));
  // The log's backing file is read whole, its records are located with ScanEvt, and the file is
  // rewritten after the damage.
  const fs::path path = *EventLogFilePath("", "Application");
  std::vector<std::uint8_t> image;
  {
    std::ifstream in(path, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto layout = ScanEvt(image);
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->entries.size(), 10u);
  // Zeroes the byte at offset 4 of entries 3 and 4, which are r4 and r5 by zero-based index, so
  // neither appears in any expected list below.
  for (int damaged : {3, 4}) image[layout->entries[static_cast<std::size_t>(damaged)].offset + 4] = 0;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

  // Each way sets a direction and a start; starting at damaged record 4 skips on to r6, the next
  // intact record.
  struct Way {
    const char* name;
    bool mostRecentFirst;
    std::int32_t ordinal;  // 0: from CurrentRecordNumber 1
    std::vector<std::string> expected;
  } ways[] = {
      {"forwards from the oldest", false, 0, {"r1", "r2", "r3", "r6", "r7", "r8", "r9", "r10"}},
      {"forwards from record 2", false, 2, {"r2", "r3", "r6", "r7", "r8", "r9", "r10"}},
      {"forwards from a damaged record", false, 4, {"r6", "r7", "r8", "r9", "r10"}},
      {"backwards from the newest", true, 0, {"r10", "r9", "r8", "r7", "r6", "r3", "r2", "r1"}},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    CVardelLogXCtrl c;
    c.SetLookupDescription(false);
    c.SetSeekMostRecent(way.mostRecentFirst);
    ASSERT_TRUE(c.OpenLog());
    // Damage does not shrink the count, which stays at 10.
    EXPECT_EQ(c.GetTotalLogEntries(), 10) << "the count runs from the oldest record to the newest";
    // A nonzero ordinal is reached by an ordinal seek; zero starts from CurrentRecordNumber 1 in
    // the chosen direction.
    if (way.ordinal != 0) {
      c.SetEnableOrdinalSeek(true);
      c.SetOrdinalRecordNumber(way.ordinal);
    } else {
      c.SetCurrentRecordNumber(1);
    }
    Values v;
    std::vector<std::string> seen;
    while (Next(c, v) && seen.size() < 20) seen.push_back(v.description.substr(0, v.description.find(';')));
    EXPECT_EQ(seen, way.expected);
    c.CloseLog();
  }
}

TEST_F(VardelLogXTest, CustomLogThroughAnExternalHandle) {
  // The record goes to the "DNS Server" log of the site's computer DC1, and the host opens the
  // handle to that log.
  site.AddComputer("DC1");
  Write(Rec({"zone"}), "DC1", "DNS Server");
  EventLogHandle handle = OpenEventLog("\\\\DC1", "DNS Server");
  ASSERT_NE(handle, 0u);
  CVardelLogXCtrl c;
  // Log type 7 with a custom name is read through the host's handle; the computer field reads back
  // as DC1.
  c.SetLogType(7);
  c.SetCustomLogName("DNS Server");
  c.SetUseExternalHandle(true);
  c.SetLogHandle(static_cast<std::int32_t>(handle));
  c.SetLookupDescription(false);
  ASSERT_TRUE(c.OpenLog());
  Values v;
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.computer, "DC1");
  EXPECT_TRUE(c.CloseLog());
  // The host's handle stays open.
  DWORD count = 0;
  // CloseLog returned true, but the host's handle still answers a count query afterwards.
  EXPECT_TRUE(GetNumberOfEventLogRecords(handle, &count));
  CloseEventLog(handle);

  CVardelLogXCtrl own;
  own.SetLogType(7);
  own.SetCustomLogName("DNS Server");
  EXPECT_FALSE(own.OpenLog());  // a custom log is read only through the host's handle
}

// Equal 5.1 or 5.2 versions with equal products give true, and 6.0 against 6.1 gives true. Equal
// 5.0 versions give false, as does equal 5.2 with different products. Each pair of differing
// versions that involves a 5.x version gives false.
TEST_F(VardelLogXTest, SamePlatformByVersionAndProduct) {
  site.AddComputer("PC1");
  struct Case {
    const char* local;
    const char* remote;
    const char* localProduct;
    const char* remoteProduct;
    bool same;
  } cases[] = {
      {"5.1", "5.1", "Windows XP", "Windows XP", true},
      {"5.0", "5.0", "Windows 2000", "Windows 2000", false},
      {"5.2", "5.2", "Windows Server 2003", "Windows Server 2003", true},
      {"5.2", "5.2", "Windows Server 2003", "Windows XP Professional x64 Edition", false},
      {"6.0", "6.1", "Windows Vista", "Windows 7", true},
      {"5.2", "6.0", "Windows Server 2003", "Windows Vista", false},
      {"5.1", "5.2", "Windows XP", "Windows Server 2003", false},
  };
  const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  for (const auto& k : cases) {
    // Each case writes CurrentVersion and ProductName locally and on PC1 before a fresh control
    // compares them.
    ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, key, "CurrentVersion", k.local), 0);
    ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, key, "ProductName", k.localProduct), 0);
    ASSERT_EQ(RegSetText("PC1", HKEY_LOCAL_MACHINE, key, "CurrentVersion", k.remote), 0);
    ASSERT_EQ(RegSetText("PC1", HKEY_LOCAL_MACHINE, key, "ProductName", k.remoteProduct), 0);
    CVardelLogXCtrl c;
    EXPECT_EQ(c.ComputeSameRemotePlatform("\\\\PC1"), k.same) << k.local << " " << k.remote << " " << k.remoteProduct;
    // Comparing with a computer the site knows leaves text lookups enabled.
    EXPECT_TRUE(vardel::ReaderTextState().lookupsEnabled);
  }
  CVardelLogXCtrl c;
  // NOWHERE was never added to the site, so the comparison gives false and turns text lookups off.
  c.SetServerName("\\\\NOWHERE");
  EXPECT_FALSE(c.GetSameRemotePlatform());
  EXPECT_FALSE(vardel::ReaderTextState().lookupsEnabled);
}

// A long walk in either direction is read in batches that grow as each is read to its
// end; every record comes back once and in order, records larger than a batch included,
// and a record written after the last batch is read when the log is opened again.
TEST_F(VardelLogXTest, LongWalksReadEveryRecordOnceAcrossGrowingBatches) {
  constexpr int kRecords = 2000;
  // MaxSize 0x400000, which is 4194304 bytes, is large enough that none of the 2000 records is
  // overwritten.
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), "MaxSize", 0x400000), 0);
  for (int i = 1; i <= kRecords; ++i)
    Write(Rec({"r" + std::to_string(i), std::string(i % 500 == 0 ? 70000 : i % 7, 'x')}));
  auto first = [](const Values& v) { return v.description.substr(0, v.description.find(';')); };
  for (bool backwards : {false, true}) {
    CVardelLogXCtrl c;
    c.SetLookupDescription(false);
    c.SetSeekMostRecent(backwards);
    ASSERT_TRUE(c.OpenLog());
    c.SetCurrentRecordNumber(1);
    Values v;
    int count = 0;
    while (Next(c, v)) {
      // Forwards, the count-th read is r(count+1); backwards, it is r(2000-count), so the first
      // backward read is r2000.
      const int expected = backwards ? kRecords - count : count + 1;
      ASSERT_EQ(first(v), "r" + std::to_string(expected)) << (backwards ? "backwards" : "forwards");
      ++count;
    }
    EXPECT_EQ(count, kRecords) << (backwards ? "backwards" : "forwards");
    c.CloseLog();
  }

  CVardelLogXCtrl c;
  c.SetLookupDescription(false);
  ASSERT_TRUE(c.OpenLog());
  Values v;
  for (int i = 1; i <= kRecords; ++i) ASSERT_TRUE(Next(c, v));
  Write(Rec({"late"}));
  EXPECT_FALSE(Next(c, v));  // the walk ends at the count the log had when it was opened
  c.CloseLog();
  // Reopening picks up the new count; putting 2001 starts the walk at the late record, which is
  // the only one left.
  ASSERT_TRUE(c.OpenLog());
  c.SetCurrentRecordNumber(kRecords + 1);
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(first(v), "late");
  EXPECT_FALSE(Next(c, v));
  c.CloseLog();
}

TEST_F(VardelLogXTest, TimesAsTheCLibraryWritesThem) {
  // The C library's layout pads a single-digit day with a blank ("Jan  1"), and the whole unsigned
  // 32-bit range is rendered, with 4294967295 giving a date in 2106.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "Thu Jan  1 00:00:00 1970"},          {1219611909, "Sun Aug 24 21:05:09 2008"},
      {951782400, "Tue Feb 29 00:00:00 2000"},  {1700000000, "Tue Nov 14 22:13:20 2023"},
      {4294967295u, "Sun Feb  7 06:28:15 2106"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(vardel::CtimeText(seconds), text) << seconds;
}
