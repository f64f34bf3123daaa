/*
 * Tests the event-log API against a temporary site that each test sets up first. They write
 * records through ReportEvent or WriteEventRecord and read them back through ReadEventLog in
 * sequential and seek modes. The tests cover wrapping, retention, clear and backup, foreign files,
 * and appends from forked processes. DoRead splits each returned buffer into records by their
 * leading lengths and decodes them with ParseAnsiRecord. ScanEvt then checks the file left on
 * disk: wrap and full flags, damaged records, and that record numbers run without gaps.
 */
#include "platform/eventlog/EventLog.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/core/LastError.h"
#include "platform/registry/Registry.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The outcome of one ReadEventLog call: its result, the last error on failure, the byte counts and
// the records decoded from the buffer.
struct Read {
  BOOL ok;
  DWORD error;
  DWORD bytesRead;
  DWORD needed;
  std::vector<EventRecord> records;
};

// The buffer is exactly size bytes, so the size argument alone decides whether
// ERROR_INSUFFICIENT_BUFFER comes back. The last error is cleared first so that error reflects
// only this call.
Read DoRead(EventLogHandle h, DWORD flags, DWORD offset, DWORD size) {
  std::vector<std::uint8_t> buffer(size);
  Read r{};
  SetLastError(0);
  r.ok = ReadEventLog(h, flags, offset, buffer.data(), size, &r.bytesRead, &r.needed);
  r.error = r.ok ? 0 : GetLastError();
  // The records lie back to back, each starting with its total length as a little-endian DWORD.
  // For example, the bytes 90 01 00 00 give 0x190 = 400, and the next record starts 400 bytes
  // further on.
  for (DWORD at = 0; r.ok && at < r.bytesRead;) {
    DWORD length = static_cast<DWORD>(buffer[at] | buffer[at + 1] << 8 | buffer[at + 2] << 16 | buffer[at + 3] << 24);
    auto rec = ParseAnsiRecord(std::span(buffer).subspan(at, length));
    EXPECT_TRUE(rec);
    // A record that does not decode is marked as a test failure by the EXPECT above. The walk
    // stops there, because its length can no longer be trusted to find the next record.
    if (!rec) break;
    r.records.push_back(*rec);
    at += length;
  }
  return r;
}

std::vector<DWORD> Numbers(const std::vector<EventRecord>& records) {
  std::vector<DWORD> v;
  for (const auto& r : records) v.push_back(r.recordNumber);
  return v;
}

// Registers the source, reports one event with category 0 and no SID or data, and deregisters. The
// ASSERTs return from this void helper on the first failure, and the calling test carries on with
// that failure recorded.
void Report(std::string_view computer, std::string_view source, std::vector<std::string> strings,
            DWORD eventId = 1, WORD type = EVENTLOG_INFORMATION_TYPE) {
  EventLogHandle h = RegisterEventSource(computer, source);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(ReportEvent(h, type, 0, eventId, {}, strings, {})) << GetLastError();
  ASSERT_TRUE(DeregisterEventSource(h));
}

// Reads the whole file as bytes. A missing file gives an empty vector.
std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the log's MaxSize and Retention values into the computer's registry key for that log.
// Later appends read their limits from there.
void SetLogLimits(std::string_view computer, std::string_view log, DWORD maxSize, DWORD retention) {
  ASSERT_EQ(RegSetDword(computer, HKEY_LOCAL_MACHINE, EventLogKey(log), "MaxSize", maxSize), 0);
  ASSERT_EQ(RegSetDword(computer, HKEY_LOCAL_MACHINE, EventLogKey(log), "Retention", retention), 0);
}

// The four legal combinations of one read mode with one direction. The seek test uses other
// combinations to provoke failures.
constexpr DWORD kSeqFwd = EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ;
constexpr DWORD kSeqBack = EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ;
constexpr DWORD kSeekFwd = EVENTLOG_SEEK_READ | EVENTLOG_FORWARDS_READ;
constexpr DWORD kSeekBack = EVENTLOG_SEEK_READ | EVENTLOG_BACKWARDS_READ;

// A record of the appending tests: source "Src" with text as its one string.
EventRecord SrcRecord(std::string text) {
  EventRecord record;
  record.source = "Src";
  record.strings = {std::move(text)};
  return record;
}

}  // namespace

// Three records are read back in one large forward read. A second forward read on the same handle
// hits EOF, because the handle keeps its sequential position. A second handle, opened under a
// UNC-style name and a lowercase log name, reads the same log backwards.
TEST(EventLogTest, WrittenRecordsReadSequentiallyBothWays) {
  testing_support::TempSite site;
  // The event ids have bit 30 set, so the check on record 3 shows that ids above 16 bits survive
  // whole.
  for (int i = 1; i <= 3; ++i) Report("", "Vardel Service", {"message " + std::to_string(i)}, 0x40000000u | i);

  EventLogHandle log = OpenEventLog("", "Application");
  ASSERT_NE(log, 0u);
  DWORD count = 0, oldest = 0;
  ASSERT_TRUE(GetNumberOfEventLogRecords(log, &count));
  ASSERT_TRUE(GetOldestEventLogRecord(log, &oldest));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(oldest, 1u);

  Read r = DoRead(log, kSeqFwd, 0, 64 * 1024);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Numbers(r.records), (std::vector<DWORD>{1, 2, 3}));
  EXPECT_EQ(r.records[2].strings, std::vector<std::string>{"message 3"});
  EXPECT_EQ(r.records[2].eventId, 0x40000003u);
  EXPECT_EQ(r.records[0].source, "Vardel Service");
  EXPECT_EQ(r.records[0].computer, "VARDELHOST");
  r = DoRead(log, kSeqFwd, 0, 64 * 1024);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, ERROR_HANDLE_EOF);
  ASSERT_TRUE(CloseEventLog(log));

  log = OpenEventLog("\\\\VARDELHOST", "application");
  ASSERT_NE(log, 0u);
  std::vector<DWORD> seen;
  for (;;) {
    // With a 200-byte buffer each call returns only what fits, so the loop keeps calling until
    // ERROR_HANDLE_EOF. It collects the numbers newest first.
    r = DoRead(log, kSeqBack, 0, 200);
    if (!r.ok) break;
    for (auto n : Numbers(r.records)) seen.push_back(n);
  }
  EXPECT_EQ(r.error, ERROR_HANDLE_EOF);
  EXPECT_EQ(seen, (std::vector<DWORD>{3, 2, 1}));
  CloseEventLog(log);
}

// Four records make the valid seek offsets 1 to 4. Seeking forwards from 2 reads 2, 3, 4 and
// seeking backwards from 3 reads 3, 2, 1.
TEST(EventLogTest, SeekReadsAndTheirFailures) {
  testing_support::TempSite site;
  for (int i = 1; i <= 4; ++i) Report("", "Src", {"text " + std::to_string(i)});
  EventLogHandle log = OpenEventLog("", "Application");
  ASSERT_NE(log, 0u);

  Read r = DoRead(log, kSeekFwd, 2, 64 * 1024);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Numbers(r.records), (std::vector<DWORD>{2, 3, 4}));
  r = DoRead(log, kSeekBack, 3, 64 * 1024);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Numbers(r.records), (std::vector<DWORD>{3, 2, 1}));

  // A buffer too small for the first record: its size is told.
  r = DoRead(log, kSeekFwd, 2, 16);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, ERROR_INSUFFICIENT_BUFFER);
  const DWORD needed = r.needed;
  // The size needed is reported for the first record only, so a retry with exactly that size
  // returns that one record and no more.
  EXPECT_GT(needed, 16u);
  // Exactly that size returns that one record whole.
  r = DoRead(log, kSeekFwd, 2, needed);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytesRead, needed);
  EXPECT_EQ(Numbers(r.records), (std::vector<DWORD>{2}));

  struct Bad {
    DWORD flags;
    DWORD offset;
    DWORD error;
  } bad[] = {
      {kSeekFwd, 0, ERROR_INVALID_PARAMETER},
      {kSeekFwd, 5, ERROR_INVALID_PARAMETER},
      {kSeekBack, 99, ERROR_INVALID_PARAMETER},
      {EVENTLOG_SEEK_READ, 1, ERROR_INVALID_PARAMETER},
      {EVENTLOG_SEEK_READ | EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 1, ERROR_INVALID_PARAMETER},
      {kSeekFwd | EVENTLOG_BACKWARDS_READ, 1, ERROR_INVALID_PARAMETER},
  };
  // The cases fail for these reasons: offset 0, or an offset past the newest record (5 or 99); a
  // seek without a direction; seek mixed with sequential; both directions at once. Each gives
  // ERROR_INVALID_PARAMETER.
  for (const auto& b : bad) {
    r = DoRead(log, b.flags, b.offset, 4096);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, b.error) << b.flags << " " << b.offset;
  }
  CloseEventLog(log);
  // A handle that has already been closed is refused with ERROR_INVALID_HANDLE.
  r = DoRead(log, kSeekFwd, 1, 4096);
  EXPECT_EQ(r.error, ERROR_INVALID_HANDLE);
}

// The 3000-character string alone needs more than a 2048-byte buffer. The first read fails with a
// needed size above 3000, and a second read with that size returns the string uncut.
TEST(EventLogTest, RecordLargerThanTheReadersFirstBufferIsReturnedWhole) {
  testing_support::TempSite site;
  Report("", "Src", {std::string(3000, 'x')});
  EventLogHandle log = OpenEventLog("", "Application");
  Read r = DoRead(log, kSeekFwd, 1, 2048);
  EXPECT_EQ(r.error, ERROR_INSUFFICIENT_BUFFER);
  EXPECT_GT(r.needed, 3000u);
  r = DoRead(log, kSeekFwd, 1, r.needed);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].strings[0].size(), 3000u);
  CloseEventLog(log);
}

// Each string has at least 300 characters, so each record is well over 300 bytes, and 400 of them
// far exceed the 0x10000 MaxSize. The log must wrap, and the file must stay at exactly MaxSize.
TEST(EventLogTest, FullLogWrapsOverItsOldestRecords) {
  testing_support::TempSite site;
  SetLogLimits("", "Application", 0x10000, 0);
  const std::string text(300, 'w');
  for (int i = 1; i <= 400; ++i) Report("", "Src", {text + std::to_string(i)});

  auto path = *EventLogFilePath("", "Application");
  EXPECT_EQ(fs::file_size(path), 0x10000u);
  EventLogHandle log = OpenEventLog("", "Application");
  DWORD count = 0, oldest = 0;
  GetNumberOfEventLogRecords(log, &count);
  GetOldestEventLogRecord(log, &oldest);
  EXPECT_LT(count, 400u);
  EXPECT_GT(count, 50u);
  // The records kept must end with the last one written, 400, whatever the count.
  EXPECT_EQ(oldest + count - 1, 400u);
  std::vector<DWORD> seen;
  for (;;) {
    Read r = DoRead(log, kSeqFwd, 0, 1000);
    if (!r.ok) break;
    for (const auto& rec : r.records) {
      seen.push_back(rec.recordNumber);
      EXPECT_EQ(rec.strings[0], text + std::to_string(rec.recordNumber));
    }
  }
  ASSERT_EQ(seen.size(), count);
  // Reading forwards in 1000-byte pieces must visit every kept record once, in unbroken number
  // order from the oldest.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], oldest + i);
  CloseEventLog(log);
  auto layout = ScanEvt(ReadFile(path));
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->wrapped);
  // On disk, the scan must see the wrap and report no damaged record at the point where the
  // overwriting stopped.
  EXPECT_TRUE(layout->issues.empty());
}

// A log's record range may be kept while its file stands as it was: not when just
// written, since a change within the same tick of the file system's clock leaves its
// times as they were; once settled, until any write (one that leaves a full, wrapping
// log at its size included) or a file put in its place.
TEST(EventLogTest, ARecordRangeHoldsWhileTheLogsFileStandsUnchanged) {
  // 300 records of about 300 characters fill and wrap the 0x10000 log. The later append of record
  // 301 therefore leaves the file size unchanged, yet must still break the range.
  testing_support::TempSite site;
  SetLogLimits("", "Application", 0x10000, 0);
  const std::string text(300, 'w');
  for (int i = 1; i <= 300; ++i) Report("", "Src", {text + std::to_string(i)});
  const fs::path path = *EventLogFilePath("", "Application");
  EventLogHandle log = OpenEventLog("", "Application");
  ASSERT_NE(log, 0u);
  EventLogRecordRange range;
  ASSERT_TRUE(GetEventLogRecordRange(log, &range));
  DWORD count = 0, oldest = 0;
  ASSERT_TRUE(GetNumberOfEventLogRecords(log, &count));
  ASSERT_TRUE(GetOldestEventLogRecord(log, &oldest));
  EXPECT_EQ(range.numberOfRecords, count);
  EXPECT_EQ(range.oldestRecord, oldest);
  EXPECT_EQ(range.oldestRecord + range.numberOfRecords - 1, 300u);
  EXPECT_EQ(range.logName, "Application");
  EXPECT_FALSE(range.settled);
  // The range taken straight after the writes is not settled, so it is not trusted to hold.
  EXPECT_FALSE(EventLogRecordRangeHolds(range));

  // After the wait, a new range of the unchanged file comes back settled and holds until the write
  // below.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  ASSERT_TRUE(GetEventLogRecordRange(log, &range));
  EXPECT_TRUE(range.settled);
  EXPECT_TRUE(EventLogRecordRangeHolds(range));
  const auto size = fs::file_size(path);
  Report("", "Src", {text + "301"});
  EXPECT_EQ(fs::file_size(path), size);
  EXPECT_FALSE(EventLogRecordRangeHolds(range));
  ASSERT_TRUE(GetEventLogRecordRange(log, &range));
  EXPECT_EQ(range.oldestRecord + range.numberOfRecords - 1, 301u);

  // A file restored in place of the log, whatever its times.
  range.settled = true;
  ASSERT_TRUE(EventLogRecordRangeHolds(range));
  fs::copy_file(path, path.string() + ".copy");
  fs::rename(path.string() + ".copy", path);
  EXPECT_FALSE(EventLogRecordRangeHolds(range));
  fs::remove(path);
  EXPECT_FALSE(EventLogRecordRangeHolds(range));
  CloseEventLog(log);

  // A log the computer does not keep is read from its Application log, and says so.
  EventLogHandle other = OpenEventLog("", "DNS Server");
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(GetEventLogRecordRange(other, &range));
  EXPECT_EQ(range.logName, "Application");
  CloseEventLog(other);
}

// Each process keeps where its last append left a log; a record another process wrote
// meanwhile must be seen, never overwritten, also once the log wraps.
TEST(EventLogTest, AppendsOfTwoProcessesToAWrappingLogInterleaveWithoutLoss) {
  testing_support::TempSite site;
  SetLogLimits("", "Application", 0x10000, 0);
  // String lengths cycle through 100, 140, ..., 340 characters with the record number. Record
  // sizes vary, so wrap points fall at irregular places, and each text can be checked against its
  // number.
  auto text = [](DWORD number) { return std::string(100 + number % 7 * 40, 'a') + std::to_string(number); };
  DWORD next = 1;
  auto writeFromHere = [&](int count) {
    for (int i = 0; i < count; ++i, ++next) Report("", "Src", {text(next)});
  };
  writeFromHere(150);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child writes 151 to 210 through its own handles, then ends with _exit. This skips the
  // destructors and exit handlers it shares with the parent, such as the temporary site.
  if (child == 0) {
    for (DWORD n = next; n < next + 60; ++n) {
      EventLogHandle h = RegisterEventSource("", "Other");
      std::string s = text(n);
      if (!ReportEvent(h, EVENTLOG_INFORMATION_TYPE, 0, 1, {}, std::span(&s, 1), {})) _exit(1);
      DeregisterEventSource(h);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent's copy of next did not move while the child wrote. It is advanced past the child's
  // 60 numbers so that the parent's texts match their record numbers.
  next += 60;
  writeFromHere(100);

  EventLogHandle log = OpenEventLog("", "Application");
  DWORD count = 0, oldest = 0;
  GetNumberOfEventLogRecords(log, &count);
  GetOldestEventLogRecord(log, &oldest);
  // 150 + 60 + 100 = 310 records were written, so the newest kept must be 310.
  EXPECT_EQ(oldest + count - 1, 310u);
  std::vector<DWORD> seen;
  for (Read r = DoRead(log, kSeqFwd, 0, 4000); r.ok; r = DoRead(log, kSeqFwd, 0, 4000))
    for (const auto& rec : r.records) {
      seen.push_back(rec.recordNumber);
      EXPECT_EQ(rec.strings[0], text(rec.recordNumber));
    }
  CloseEventLog(log);
  ASSERT_EQ(seen.size(), count);
  // Contiguous numbers with matching texts show that neither process overwrote a record the other
  // had appended since its last write.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], oldest + i);
  auto layout = ScanEvt(ReadFile(*EventLogFilePath("", "Application")));
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->wrapped);
  EXPECT_TRUE(layout->issues.empty());
}

TEST(EventLogTest, RetentionThatForbidsOverwritingFillsTheLog) {
  testing_support::TempSite site;
  // kRetentionNever forbids overwriting. The EventMessageFile value registers Svc under the System
  // log, so its reports go to System.
  SetLogLimits("", "System", 0x10000, kRetentionNever);
  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, EventLogKey("System") + "\\Svc", "EventMessageFile", "x.dll"), 0);
  const std::string text(500, 'f');
  int written = 0;
  DWORD error = 0;
  EventLogHandle source = RegisterEventSource("", "Svc");
  // Each record carries 500 characters, so the 0x10000 log fills long before 1000 writes. The loop
  // stops at the first refusal and keeps its error.
  for (int i = 0; i < 1000; ++i) {
    std::string s = text;
    if (!ReportEvent(source, EVENTLOG_ERROR_TYPE, 0, 7, {}, std::span(&s, 1), {})) {
      error = GetLastError();
      break;
    }
    ++written;
  }
  DeregisterEventSource(source);
  EXPECT_EQ(error, ERROR_LOG_FILE_FULL);
  EventLogHandle log = OpenEventLog("", "System");
  DWORD count = 0, oldest = 0;
  GetNumberOfEventLogRecords(log, &count);
  GetOldestEventLogRecord(log, &oldest);
  EXPECT_EQ(count, static_cast<DWORD>(written));
  // Nothing was overwritten: every record written is still there, starting at 1, and the scan sees
  // the full flag.
  EXPECT_EQ(oldest, 1u);
  CloseEventLog(log);
  auto layout = ScanEvt(ReadFile(*EventLogFilePath("", "System")));
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->full);
}

// With a retention of 3600 seconds, only records more than an hour old may be overwritten.
TEST(EventLogTest, RetentionByAgeOverwritesOnlyOldEnoughRecords) {
  testing_support::TempSite site;
  SetLogLimits("", "Application", 0x10000, 3600);
  const DWORD now = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch()).count());
  EventRecord old;
  old.source = "Src";
  old.strings = {std::string(400, 'o')};
  // The 50 old records are stamped two hours back, past the retention, so they may be overwritten.
  old.timeGenerated = old.timeWritten = now - 7200;
  for (int i = 0; i < 50; ++i) ASSERT_EQ(WriteEventRecord("", "Application", old), 0u);
  EventRecord fresh = old;
  // The fresh records have zero times. The ERROR_LOG_FILE_FULL expected below requires that they
  // count as younger than the retention, so once the old ones are gone nothing more can be
  // overwritten.
  fresh.timeGenerated = fresh.timeWritten = 0;
  DWORD error = 0;
  int written = 0;
  for (int i = 0; i < 400 && error == 0; ++i) {
    error = WriteEventRecord("", "Application", fresh);
    if (error == 0) ++written;
  }
  EXPECT_EQ(error, ERROR_LOG_FILE_FULL);
  EXPECT_GT(written, 50);  // the old records made room
  EventLogHandle log = OpenEventLog("", "Application");
  DWORD oldest = 0;
  GetOldestEventLogRecord(log, &oldest);
  // Oldest 51 means exactly the 50 old records made room and no fresh record was sacrificed.
  EXPECT_EQ(oldest, 51u);  // every old record gone, every fresh one kept
  CloseEventLog(log);
}

// The backup name is a path on PC1, and the check below finds it under that computer's folder in
// the site. After the clear, count and oldest start at 9 so the check sees that the calls really
// set them to 0.
TEST(EventLogTest, ClearWithBackupKeepsTheRecordsInTheBackup) {
  testing_support::TempSite site;
  site.AddComputer("PC1");
  for (int i = 1; i <= 3; ++i) Report("PC1", "Src", {"r" + std::to_string(i)});
  EventLogHandle log = OpenEventLog("\\\\PC1", "Application");
  ASSERT_NE(log, 0u);
  ASSERT_TRUE(ClearEventLog(log, "C:\\backups\\app.evt")) << GetLastError();
  EXPECT_TRUE(fs::exists(site.root() / "hosts/PC1/fs/C/backups/app.evt"));
  DWORD count = 9, oldest = 9;
  GetNumberOfEventLogRecords(log, &count);
  GetOldestEventLogRecord(log, &oldest);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(oldest, 0u);
  Read r = DoRead(log, kSeqFwd, 0, 4096);
  EXPECT_EQ(r.error, ERROR_HANDLE_EOF);

  // The same backup name again fails and clears nothing.
  Report("PC1", "Src", {"after clear"});
  // The backup already exists, so the clear fails with ERROR_ALREADY_EXISTS before removing
  // anything. The record written after the first clear stays.
  EXPECT_FALSE(ClearEventLog(log, "C:\\backups\\app.evt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  GetNumberOfEventLogRecords(log, &count);
  EXPECT_EQ(count, 1u);
  r = DoRead(log, kSeekFwd, 1, 4096);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.records[0].strings[0], "after clear");  // numbering starts again at 1
  CloseEventLog(log);

  // The backup is reached through PC1's administrative share and holds the three cleared records.
  // A handle to a backup cannot be cleared.
  EventLogHandle backup = OpenBackupEventLog("PC1", "\\\\PC1\\C$\\backups\\app.evt");
  ASSERT_NE(backup, 0u);
  r = DoRead(backup, kSeqFwd, 0, 64 * 1024);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Numbers(r.records), (std::vector<DWORD>{1, 2, 3}));
  EXPECT_FALSE(ClearEventLog(backup, ""));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseEventLog(backup);
}

TEST(EventLogTest, BackupOfADirtyLogHasACleanHeader) {
  const fs::path sample = fs::path(VARDEL_TESTDATA_DIR) / "evt/moex01-evt-parser/Application.evt";
  // A sample log absent from the test data skips the test instead of failing it.
  if (!fs::exists(sample)) GTEST_SKIP() << testing_support::MissingSampleLogs(sample);
  testing_support::TempSite site;
  EventLogHandle log = OpenBackupEventLog("", sample.string());
  ASSERT_NE(log, 0u);
  DWORD count = 0;
  GetNumberOfEventLogRecords(log, &count);
  EXPECT_EQ(count, 67u);
  const fs::path copy = site.root() / "copy.evt";
  ASSERT_TRUE(BackupEventLog(log, copy.string()));
  CloseEventLog(log);
  auto layout = ScanEvt(ReadFile(copy));
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->dirty);
  EXPECT_EQ(layout->entries.size(), 67u);
  // 67 records were copied, so the clean header of the backup names 68 as the next number.
  EXPECT_EQ(layout->header.currentRecordNumber, 68u);
}

TEST(EventLogTest, WritingToADirtyRealLogContinuesItsNumbering) {
  const fs::path sample = fs::path(VARDEL_TESTDATA_DIR) / "evt/moex01-evt-parser/System.evt";
  if (!fs::exists(sample)) GTEST_SKIP() << testing_support::MissingSampleLogs(sample);
  testing_support::TempSite site;
  auto path = *EventLogFilePath("", "System");
  fs::create_directories(path.parent_path());
  fs::copy_file(sample, path);
  // copy_file keeps the sample's permissions, so the copy is made writable for the append.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  DWORD number = 0;
  EventRecord r;
  r.source = "Src";
  r.strings = {"appended"};
  ASSERT_EQ(WriteEventRecord("", "System", r, &number), 0u);
  // Number 96 continues the copied log's numbering. The scan then finds 96 records, a clean header
  // and no damage.
  EXPECT_EQ(number, 96u);
  auto layout = ScanEvt(ReadFile(path));
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->dirty);
  EXPECT_EQ(layout->entries.size(), 96u);
  EXPECT_TRUE(layout->issues.empty());
}

TEST(EventLogTest, ComputersLogsAndSourcesAreFoundWhereTheyLive) {
  testing_support::TempSite site;
  site.AddComputer("DC1");
  // A custom log with its own key; its source writes there.
  ASSERT_EQ(RegSetText("DC1", HKEY_LOCAL_MACHINE, EventLogKey("DNS Server") + "\\DNS", "EventMessageFile", "dns.exe"), 0);
  Report("DC1", "DNS", {"zone loaded"});
  EXPECT_TRUE(fs::exists(site.root() / "hosts/DC1/logs/DNS Server.evt"));
  EventLogHandle log = OpenEventLog("DC1", "DNS Server");
  Read r = DoRead(log, kSeqFwd, 0, 4096);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.records[0].source, "DNS");
  EXPECT_EQ(r.records[0].computer, "DC1");
  CloseEventLog(log);

  // A log the computer does not know opens its Application log.
  Report("DC1", "Unregistered", {"into application"});
  log = OpenEventLog("DC1", "No Such Log");
  ASSERT_NE(log, 0u);
  r = DoRead(log, kSeqFwd, 0, 4096);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.records[0].source, "Unregistered");
  CloseEventLog(log);

  SetLastError(0);
  // An unknown computer is refused with ERROR_BAD_NETPATH both when opening a log and when
  // registering a source.
  EXPECT_EQ(OpenEventLog("\\\\NOWHERE", "Application"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
  EXPECT_EQ(RegisterEventSource("NOWHERE", "x"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
}

TEST(EventLogTest, ForeignFilesAreRefusedAndLeftAsTheyAre) {
  testing_support::TempSite site;
  const fs::path text = site.root() / "notes.evt";
  // Text long enough to pass a size check fails header parsing and is reported as
  // ERROR_EVENTLOG_FILE_CORRUPT, not as a missing file.
  std::ofstream(text) << "not an event log at all, just text that is long enough to look like one";
  EXPECT_EQ(OpenBackupEventLog("", text.string()), 0u);
  EXPECT_EQ(GetLastError(), ERROR_EVENTLOG_FILE_CORRUPT);
  EXPECT_EQ(OpenBackupEventLog("", (site.root() / "missing.evt").string()), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // The same text, put in place as the Application log, is refused for writing, and its bytes must
  // be left exactly as they were.
  auto path = *EventLogFilePath("", "Application");
  fs::create_directories(path.parent_path());
  fs::copy_file(text, path);
  auto before = ReadFile(path);
  EventRecord r;
  r.source = "Src";
  EXPECT_EQ(WriteEventRecord("", "Application", r), ERROR_EVENTLOG_FILE_CORRUPT);
  EXPECT_EQ(ReadFile(path), before);
}

// A handle opened before any record exists reports 0 records and EOF. It must then see the two
// records written afterwards, without being reopened.
TEST(EventLogTest, AnOpenHandleSeesLaterRecords) {
  testing_support::TempSite site;
  EventLogHandle log = OpenEventLog("", "Application");
  ASSERT_NE(log, 0u);
  DWORD count = 7;
  GetNumberOfEventLogRecords(log, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DoRead(log, kSeqFwd, 0, 4096).error, ERROR_HANDLE_EOF);
  Report("", "Src", {"one"});
  Report("", "Src", {"two"});
  GetNumberOfEventLogRecords(log, &count);
  EXPECT_EQ(count, 2u);
  Read r = DoRead(log, kSeqFwd, 0, 4096);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.records.size(), 2u);
  CloseEventLog(log);
}

// Writers in several processes append under the file lock: every record arrives whole
// and numbered once.
TEST(EventLogTest, ConcurrentWritersInSeveralProcesses) {
  testing_support::TempSite site;
  // 240 records of 100 characters fit inside 0x40000 bytes, so nothing is overwritten and every
  // record written must be found.
  SetLogLimits("", "Application", 0x40000, 0);
  constexpr int kProcesses = 4, kEach = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        EventRecord r;
        r.source = "P" + std::to_string(p);
        r.strings = {std::string(100, static_cast<char>('a' + p))};
        // Each child counts its failed writes and reports them through its exit status, since an
        // assertion inside a forked child would not reach the parent.
        if (WriteEventRecord("", "Application", r) != 0) ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto layout = ScanEvt(ReadFile(*EventLogFilePath("", "Application")));
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->issues.empty());
  ASSERT_EQ(layout->entries.size(), static_cast<std::size_t>(kProcesses * kEach));
  // Numbers 1 to 240 with no gap or repeat show that each append saw all earlier ones under the
  // lock.
  for (std::size_t i = 0; i < layout->entries.size(); ++i) EXPECT_EQ(layout->entries[i].number, i + 1);
}

// A reader in one process while another process writes and wraps the log: every read
// returns whole records in order, never a half-written one.
TEST(EventLogTest, ReaderNeverSeesATornRecordWhileAnotherProcessWrites) {
  testing_support::TempSite site;
  SetLogLimits("", "Application", 0x10000, 0);
  Report("", "Src", {"first"});
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int failures = 0;
    for (int i = 0; i < 600; ++i) {
      EventRecord r;
      r.source = "Writer";
      // Record i carries i as its first string and 50 + i % 200 characters as its second. A record
      // cut in half would break the length check done by the reader.
      r.strings = {std::to_string(i), std::string(static_cast<std::size_t>(50 + i % 200), 'w')};
      if (WriteEventRecord("", "Application", r) != 0) ++failures;
    }
    _exit(failures == 0 ? 0 : 1);
  }
  int passes = 0;
  int status = 0;
  // waitpid with WNOHANG returns 0 while the writer runs. passes == 0 forces at least one full
  // read even if the writer has already finished.
  while (waitpid(writer, &status, WNOHANG) == 0 || passes == 0) {
    EventLogHandle log = OpenEventLog("", "Application");
    ASSERT_NE(log, 0u);
    DWORD previous = 0;
    for (;;) {
      Read r = DoRead(log, kSeqFwd, 0, 8192);
      if (!r.ok) {
        EXPECT_EQ(r.error, ERROR_HANDLE_EOF);
        break;
      }
      for (const auto& rec : r.records) {
        // Within one pass, numbers must rise strictly. Each pass starts a fresh handle, so
        // previous restarts at 0.
        if (previous != 0) {
          EXPECT_GT(rec.recordNumber, previous);
        }
        previous = rec.recordNumber;
        if (rec.source == "Writer") {
          ASSERT_EQ(rec.strings.size(), 2u);
          EXPECT_EQ(rec.strings[1].size(), 50u + std::stoul(rec.strings[0]) % 200);
        }
      }
    }
    CloseEventLog(log);
    ++passes;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto layout = ScanEvt(ReadFile(*EventLogFilePath("", "Application")));
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->issues.empty());
  // The record written before the fork plus the writer's 600 make the newest number 601.
  EXPECT_EQ(layout->entries.back().number, 601u);
}

TEST(EventLogTest, ALogFileReplacedUnderItsNameIsReadAfresh) {
  testing_support::TempSite site;
  Report("", "Src", {"old"});
  EventLogHandle log = OpenEventLog("", "Application");
  DWORD count = 0;
  GetNumberOfEventLogRecords(log, &count);
  EXPECT_EQ(count, 1u);
  auto path = *EventLogFilePath("", "Application");
  // The file is removed while the handle is open. The next reports create a new file numbered from
  // 1, and the old handle must read that file, so seek offset 2 finds "new 2".
  fs::remove(path);
  Report("", "Src", {"new 1"});
  Report("", "Src", {"new 2"});
  GetNumberOfEventLogRecords(log, &count);
  EXPECT_EQ(count, 2u);
  Read r = DoRead(log, kSeekFwd, 2, 4096);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.records[0].strings[0], "new 2");
  CloseEventLog(log);
}

// An appender keeps the log's MaxSize and Retention between appends; a change made in the
// registry by this process or another one still rules the very next append.
TEST(EventLogTest, LogSettingsChangedBetweenAppendsRuleTheNextAppend) {
  testing_support::TempSite site;
  SetLogLimits("", "Application", 0x10000, 0);
  const EventRecord record = SrcRecord(std::string(300, 's'));
  // 300 records of 300 characters wrap the 0x10000 log before the steps begin.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(WriteEventRecord("", "Application", record), 0u);
  const auto path = *EventLogFilePath("", "Application");
  auto header = [&] { return EvtHeader::Parse(ReadFile(path)).value_or(EvtHeader{}); };
  ASSERT_TRUE(header().flags & ELF_LOGFILE_HEADER_WRAP);
  // Runs change in a forked child and reports whether it returned true. Each setting is thus
  // changed from a process other than the appending one.
  auto inChild = [](std::function<bool()> change) {
    pid_t pid = fork();
    if (pid == 0) _exit(change() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  auto set = [](const char* name, DWORD value) {
    return RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), name, value) == 0;
  };
  struct Step {
    const char* what;
    std::function<bool()> change;
    DWORD appendResult;
    DWORD maxSize, retention;  // the header's after the append
  };
  // The expected MaxSize and Retention show that a refused append leaves the header's values as
  // they were while it sets LOGFULL_WRITTEN. For example, the first step leaves Retention 0
  // although the registry already says never.
  const std::vector<Step> steps = {
      {"Retention never, set by another process", [&] { return inChild([&] { return set("Retention", kRetentionNever); }); },
       ERROR_LOG_FILE_FULL, 0x10000, 0},
      {"Retention 0 again, set here", [&] { return set("Retention", 0); }, 0, 0x10000, 0},
      {"a larger MaxSize, set by another process", [&] { return inChild([&] { return set("MaxSize", 0x20000); }); }, 0,
       0x20000, 0},
      {"Retention of a day, set here", [&] { return set("Retention", 86400); }, ERROR_LOG_FILE_FULL, 0x20000, 0},
      {"the values deleted by another process", [&] {
         return inChild([&] {
           HKEY key = 0;
           return RegOpenKeyEx(HKEY_LOCAL_MACHINE, EventLogKey("Application"), 0, KEY_ALL_ACCESS, &key) == 0 &&
                  RegDeleteValue(key, "MaxSize") == 0 && RegDeleteValue(key, "Retention") == 0;
         });
       }, 0, kDefaultLogMaxSize, kDefaultLogRetention},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(step.change()) << step.what;
    EXPECT_EQ(WriteEventRecord("", "Application", record), step.appendResult) << step.what;
    EXPECT_EQ(header().maxSize, step.maxSize) << step.what;
    EXPECT_EQ(header().retention, step.retention) << step.what;
    EXPECT_EQ(static_cast<bool>(header().flags & ELF_LOGFILE_LOGFULL_WRITTEN), step.appendResult != 0) << step.what;
  }
  auto layout = ScanEvt(ReadFile(path));
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->issues.empty());
  // Three of the five step appends succeed, so the newest is 300 + 3 = 303.
  EXPECT_EQ(layout->entries.back().number, 303u);
}

// A log that grew since this process last walked it and then gets a smaller MaxSize
// wraps at the size it has reached: none of its records is cut away.
TEST(EventLogTest, AGrownLogWhoseMaxSizeShrinksKeepsItsRecords) {
  testing_support::TempSite site;
  SetLogLimits("", "Application", 0x30000, 0);
  const EventRecord record = SrcRecord(std::string(500, 'g'));
  // 120 records of 500 characters take well over 0x18000 bytes, so the file has grown past the
  // smaller MaxSize set next.
  for (int i = 0; i < 120; ++i) ASSERT_EQ(WriteEventRecord("", "Application", record), 0u);
  const auto path = *EventLogFilePath("", "Application");
  const auto grown = fs::file_size(path);
  ASSERT_GT(grown, 0x18000u);
  SetLogLimits("", "Application", 0x10000, 0);
  for (int i = 0; i < 120; ++i) ASSERT_EQ(WriteEventRecord("", "Application", record), 0u);
  // After MaxSize drops to 0x10000, the log keeps its grown size and wraps there, so no record is
  // cut away.
  EXPECT_EQ(fs::file_size(path), grown);
  auto layout = ScanEvt(ReadFile(path));
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->wrapped);
  EXPECT_TRUE(layout->issues.empty());
  ASSERT_FALSE(layout->entries.empty());
  EXPECT_EQ(layout->entries.back().number, 240u);
  for (std::size_t i = 1; i < layout->entries.size(); ++i)
    EXPECT_EQ(layout->entries[i].number, layout->entries[i - 1].number + 1);
}

// Appends through two names of one log (each kept apart by this process) and from a
// second process take turns: each sees the others' records and overwrites none.
TEST(EventLogTest, AppendsUnderAnotherSpellingOfTheLogAreSeen) {
  testing_support::TempSite site;
  SetLogLimits("", "Application", 0x10000, 0);
  const EventRecord record = SrcRecord(std::string(200, 'n'));
  for (int i = 0; i < 400; ++i) {
    DWORD number = 0;
    // Every third append uses the uppercase spelling. The numbers returned must still run 1 to
    // 400, so each spelling sees the records appended through the other.
    ASSERT_EQ(WriteEventRecord("", i % 3 == 0 ? "APPLICATION" : "Application", record, &number), 0u);
    ASSERT_EQ(number, static_cast<DWORD>(i + 1));
  }
  auto layout = ScanEvt(ReadFile(*EventLogFilePath("", "Application")));
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->wrapped);
  EXPECT_TRUE(layout->issues.empty());
  EXPECT_EQ(layout->entries.back().number, 400u);
}

// A log file met anew, here in a computer folder put in place of the one the settings
// were read from, has its settings read anew.
TEST(EventLogTest, ALogMetAnewHasItsSettingsReadAnew) {
  testing_support::TempSite site;
  SetLogLimits("", "Application", 0x10000, 0);
  const EventRecord record = SrcRecord("r");
  ASSERT_EQ(WriteEventRecord("", "Application", record), 0u);
  // Moving the hosts folder aside and creating an empty computer folder makes the next write meet
  // a new log file.
  fs::rename(site.root() / "hosts", site.root() / "hosts.old");
  fs::create_directories(site.root() / "hosts" / "VARDELHOST");
  SetLogLimits("", "Application", 0x20000, 7);
  DWORD number = 0;
  ASSERT_EQ(WriteEventRecord("", "Application", record, &number), 0u);
  // Number 1 shows a new file was started, and its header takes the new registry values 0x20000
  // and 7.
  EXPECT_EQ(number, 1u);
  auto header = EvtHeader::Parse(ReadFile(*EventLogFilePath("", "Application")));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->maxSize, 0x20000u);
  EXPECT_EQ(header->retention, 7u);
}

TEST(EventLogTest, ALogKeptAsAVistaFileIsNotWrittenInto) {
  testing_support::TempSite site;
  site.AddComputer("NEWPC");
  ASSERT_EQ(RegSetText("NEWPC", HKEY_LOCAL_MACHINE, EventLogKey("Security") + "\\Security", "EventMessageFile", "x.dll"),
            0);
  // A log copied off a later Windows, under another spelling of its name.
  const fs::path logs = site.root() / "hosts/NEWPC/logs";
  fs::create_directories(logs);
  // The file's name differs in case from the log name and in its extension. VistaLogFile must
  // still find it for Security, and only for that log.
  std::ofstream(logs / "security.EVTX") << "whatever the copy holds";
  const auto before = ReadFile(logs / "security.EVTX");
  EXPECT_EQ(VistaLogFile("NEWPC", "Security"), logs / "security.EVTX");
  EXPECT_FALSE(VistaLogFile("NEWPC", "Application"));

  EventLogHandle h = RegisterEventSource("NEWPC", "Security");
  ASSERT_NE(h, 0u);
  const std::vector<std::string> strings{"mallory"};
  SetLastError(0);
  // Writing to a log kept as a Vista-format file is refused with ERROR_NOT_SUPPORTED. No classic
  // file is created beside it, and its bytes stay unchanged.
  EXPECT_FALSE(ReportEvent(h, EVENTLOG_AUDIT_FAILURE, 0, 529, {}, strings, {}));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  DeregisterEventSource(h);
  EXPECT_FALSE(fs::exists(logs / "Security.evt"));
  EXPECT_EQ(ReadFile(logs / "security.EVTX"), before);

  // The computer's classic logs are written as before.
  Report("NEWPC", "Other", {"into application"});
  EXPECT_TRUE(fs::exists(logs / "Application.evt"));
}
