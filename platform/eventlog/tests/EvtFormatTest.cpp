/*
 * Checks the classic event-log binary format code. Records are built and parsed back in both the
 * on-disk and the ANSI caller layouts, and corrupted fields inside a record or file header must be
 * refused. Format detection is checked against leading bytes, and ScanEvt is run over sample log
 * images, skipping when those files are absent. The byte positions the tests overwrite (26 string
 * count, 36 string offset, 40/44 SID length and offset, 48/52 data length and offset) follow the
 * standard record layout, and Put32 writes the little-endian words used to corrupt them.
 */
#include "platform/eventlog/EvtFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/accounts/Sid.h"
#include "tests/support/SampleLogs.h"

using namespace platform;

namespace {

// The success result of the conversion is not checked, so callers must pass well-formed SID text.
std::vector<std::uint8_t> SidOf(std::string_view text) {
  std::vector<std::uint8_t> sid;
  ConvertStringSidToSid(text, &sid);
  return sid;
}
std::string SidText(std::span<const std::uint8_t> sid) {
  std::string text;
  ConvertSidToStringSid(sid, &text);
  return text;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path EvtData(const char* name) {
  return std::filesystem::path(VARDEL_TESTDATA_DIR) / "evt" / name;
}

// Stores v little-endian starting at byte at, e.g. v = 0x11223344 writes 44 33 22 11; at + 4 must
// not exceed b.size().
void Put32(std::vector<std::uint8_t>& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Every field gets a distinct non-default value, including non-ASCII text and an empty last
// string, so a round trip shows that each field, empty strings and UTF-8 survive.
EventRecord Sample() {
  EventRecord r;
  r.recordNumber = 7;
  r.timeGenerated = 1600000000;
  r.timeWritten = 1600000001;
  r.eventId = 0xC0000102;
  r.eventType = EVENTLOG_WARNING_TYPE;
  r.eventCategory = 3;
  r.source = "Vardel Service";
  r.computer = "PC1";
  r.sid = SidOf("S-1-5-21-1-2-3-500");
  r.strings = {"first", "zweite Zeichenkette äö", ""};
  r.data = {1, 2, 3};
  return r;
}

}  // namespace

TEST(EvtFormatTest, RecordRoundTripsInFileAndCallerForms) {
  EventRecord r = Sample();
  for (bool ansi : {false, true}) {
    // Both layouts must pad a record to a multiple of 4 bytes.
    auto bytes = ansi ? BuildAnsiRecord(r) : BuildEvtRecord(r);
    EXPECT_EQ(bytes.size() % 4, 0u);
    std::string error;
    auto back = ansi ? ParseAnsiRecord(bytes, &error) : ParseEvtRecord(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->recordNumber, 7u);
    EXPECT_EQ(back->eventId, 0xC0000102u);
    EXPECT_EQ(back->eventType, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(back->eventCategory, 3);
    EXPECT_EQ(back->source, "Vardel Service");
    EXPECT_EQ(back->computer, "PC1");
    EXPECT_EQ(back->strings, r.strings);
    EXPECT_EQ(back->data, r.data);
    EXPECT_EQ(SidText(back->sid), "S-1-5-21-1-2-3-500");
  }
}

// Each offset or length inside a record is bounded by the record; a bad one makes the
// record undecodable instead of reading or allocating past it.
TEST(EvtFormatTest, OffsetsOutsideTheRecordAreRejected) {
  const auto good = BuildEvtRecord(Sample());
  const DWORD size = static_cast<DWORD>(good.size());
  // Each case overwrites one 32-bit field at the given byte offset: 'sid offset past end' points 2
  // bytes before the end, where the SID cannot fit, and 'length differs' makes the leading length
  // disagree with the real record size.
  struct Case {
    const char* name;
    std::size_t field;
    DWORD value;
  } cases[] = {
      {"string offset past end", 36, size},
      {"string offset huge", 36, 0xFFFFFFF0u},
      {"sid length huge", 40, 0x7FFFFFFFu},
      {"sid offset past end", 44, size - 2},
      {"data length huge", 48, 0xFFFFFFFFu},
      {"data offset huge", 52, 0xFFFFFFF0u},
      {"length differs", 0, size + 4},
      {"signature", 4, 0},
  };
  for (const auto& c : cases) {
    auto bad = good;
    // A fresh copy per case, so only one field is wrong at a time.
    Put32(bad, c.field, c.value);
    std::string error;
    EXPECT_FALSE(ParseEvtRecord(bad, &error)) << c.name;
    // A refusal must always come with a message.
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // A string count larger than the bytes can hold.
  auto bad = good;
  // Bytes 26 and 27 hold the 16-bit string count, so 0xFFFF asks for 65535 strings.
  bad[26] = 0xFF;
  bad[27] = 0xFF;
  EXPECT_FALSE(ParseEvtRecord(bad));
  // Names without their terminating zero.
  bad = good;
  // Overwrites everything after the fixed part except the last 4 bytes, the trailing length copy,
  // so the framing stays valid while the source and computer names lose their zero terminators.
  for (std::size_t i = kEvtRecordFixedSize; i + 4 < bad.size(); ++i) bad[i] = 'A';
  EXPECT_FALSE(ParseEvtRecord(bad));
}

TEST(EvtFormatTest, HeaderAndEndOfFileRecordRoundTrip) {
  EvtHeader h;
  h.startOffset = 0x100;
  h.endOffset = 0x80;
  h.currentRecordNumber = 9;
  h.oldestRecordNumber = 3;
  h.maxSize = 0x10000;
  h.flags = ELF_LOGFILE_HEADER_WRAP;
  h.retention = 604800;
  auto back = EvtHeader::Parse(h.Serialize());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->oldestRecordNumber, 3u);
  EXPECT_EQ(back->flags, ELF_LOGFILE_HEADER_WRAP);
  auto bytes = h.Serialize();
  // In the standard header layout, the oldest record number starts at byte 28, so its low byte is
  // 3.
  EXPECT_EQ(bytes[28], 3);  // oldest record number at byte 28
  // Byte 4 lies in the header signature; changing it must make Parse fail.
  bytes[4] = 'X';
  EXPECT_FALSE(EvtHeader::Parse(bytes));

  EvtEof e;
  e.beginRecord = 0x30;
  e.endRecord = 0x200;
  e.currentRecordNumber = 12;
  e.oldestRecordNumber = 2;
  auto eof = EvtEof::Parse(e.Serialize());
  ASSERT_TRUE(eof);
  EXPECT_EQ(eof->endRecord, 0x200u);
}

TEST(EvtFormatTest, FormatIsToldByMagicBytes) {
  EvtHeader h;
  // A default-constructed header already serializes with the classic signature.
  EXPECT_EQ(DetectLogFormat(h.Serialize()), LogFormat::Evt);
  // The newer format is told by its leading "ElfFile" plus a zero byte, and three bytes are too
  // short to match either format.
  std::vector<std::uint8_t> evtx = {'E', 'l', 'f', 'F', 'i', 'l', 'e', 0, 0, 0};
  EXPECT_EQ(DetectLogFormat(evtx), LogFormat::Evtx);
  EXPECT_EQ(DetectLogFormat(std::vector<std::uint8_t>{1, 2, 3}), LogFormat::Unknown);
}

TEST(EvtFormatTest, RealFilesCleanAndDirtyGiveTheirRecords) {
  struct Case {
    const char* file;
    std::size_t records;
    DWORD oldest;
    bool dirty;
  } cases[] = {
      {"fox-it-dissect.eventlog/TestLog.evt", 5, 1, false},
      {"fox-it-dissect.eventlog/TestLog-dirty.evt", 5, 1, true},
      {"moex01-evt-parser/Application.evt", 67, 1, true},
      {"moex01-evt-parser/System.evt", 95, 1, true},
  };
  for (const auto& c : cases) {
    auto path = EvtData(c.file);
    if (!std::filesystem::exists(path)) GTEST_SKIP() << testing_support::MissingSampleLogs(path);
    auto image = ReadFile(path);
    auto layout = ScanEvt(image);
    ASSERT_TRUE(layout) << c.file;
    EXPECT_EQ(layout->entries.size(), c.records) << c.file;
    EXPECT_EQ(layout->oldestRecordNumber, c.oldest) << c.file;
    EXPECT_EQ(layout->dirty, c.dirty) << c.file;
    // gtest evaluates the streamed message only when the check fails, so front() runs only when
    // issues is not empty.
    EXPECT_TRUE(layout->issues.empty()) << c.file << ": " << layout->issues.front().message;
    // Entries come out in record-number order, consecutive from the oldest.
    for (std::size_t i = 0; i < layout->entries.size(); ++i)
      EXPECT_EQ(layout->entries[i].number, c.oldest + i) << c.file;
  }
}

TEST(EvtFormatTest, TestLogRecordsCarryTheirKnownValues) {
  auto path = EvtData("fox-it-dissect.eventlog/TestLog.evt");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << testing_support::MissingSampleLogs(path);
  auto image = ReadFile(path);
  auto layout = ScanEvt(image);
  ASSERT_TRUE(layout);
  // The fourth expected entry differs from the others in both id and category, so a mix-up between
  // records or fields shows.
  struct Want {
    DWORD id;
    WORD type;
    WORD category;
    const char* text;
  } want[] = {
      {1, EVENTLOG_INFORMATION_TYPE, 1, "Test log entry, information"},
      {2, EVENTLOG_ERROR_TYPE, 1, "Test log entry, error"},
      {3, EVENTLOG_WARNING_TYPE, 1, "Test log entry, warning"},
      {65534, EVENTLOG_AUDIT_FAILURE, 99, "Test log entry, failure audit"},
      {5, EVENTLOG_AUDIT_SUCCESS, 1, "Test log entry, success audit"},
  };
  ASSERT_EQ(layout->entries.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    // Entries hold only an offset and length into the image, so each record is cut out and decoded
    // here.
    auto r = ParseEvtRecord(ReadCircular(image, layout->entries[i].offset, layout->entries[i].length));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->eventId, want[i].id);
    EXPECT_EQ(r->eventType, want[i].type);
    EXPECT_EQ(r->eventCategory, want[i].category);
    EXPECT_EQ(r->source, "TestApp");
    EXPECT_EQ(r->computer, "POPSICKL-79ADD4");
    ASSERT_EQ(r->strings.size(), 1u);
    EXPECT_EQ(r->strings[0], want[i].text);
  }
}

// A record whose framing is broken is reported and skipped; the records after it are
// still found.
TEST(EvtFormatTest, DamagedRecordIsReportedAndTheRestRead) {
  auto path = EvtData("fox-it-dissect.eventlog/TestLog.evt");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << testing_support::MissingSampleLogs(path);
  auto image = ReadFile(path);
  auto clean = ScanEvt(image);
  ASSERT_TRUE(clean);
  // Corrupt the second record's length with a huge value.
  Put32(image, clean->entries[1].offset, 0x7FFFFFF0u);
  auto layout = ScanEvt(image);
  ASSERT_TRUE(layout);
  // Only the damaged record is lost, and record 3 follows as the next entry, so the scan resumes
  // after the bad framing instead of stopping.
  ASSERT_EQ(layout->entries.size(), 4u);
  EXPECT_EQ(layout->entries[1].number, 3u);
  ASSERT_EQ(layout->issues.size(), 1u);
  // A framing fault is reported at the damaged record's offset.
  EXPECT_EQ(layout->issues[0].offset, clean->entries[1].offset);

  // A record with intact framing but a string offset outside it.
  image = ReadFile(path);
  // entries[2] is record 3, and +36 is its string offset; the framing stays valid, so the issue
  // carries the record number.
  Put32(image, clean->entries[2].offset + 36, 0xFFFFFF00u);
  layout = ScanEvt(image);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->entries.size(), 4u);
  ASSERT_EQ(layout->issues.size(), 1u);
  EXPECT_EQ(layout->issues[0].recordNumber, 3u);
}

TEST(EvtFormatTest, TruncatedAndForeignImagesDoNotParse) {
  auto path = EvtData("fox-it-dissect.eventlog/TestLog.evt");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << testing_support::MissingSampleLogs(path);
  auto image = ReadFile(path);
  // Every cut is below 48 bytes, the size of the fixed file header, so no layout can be built.
  for (std::size_t cut : {0u, 10u, 47u}) {
    std::span<const std::uint8_t> part(image.data(), cut);
    EXPECT_FALSE(ScanEvt(part)) << cut;
  }
  // Cut inside the records: what is intact is still read.
  std::span<const std::uint8_t> part(image.data(), 500);
  auto layout = ScanEvt(part);
  ASSERT_TRUE(layout);
  EXPECT_LT(layout->entries.size(), 5u);
  EXPECT_FALSE(layout->issues.empty());
}
