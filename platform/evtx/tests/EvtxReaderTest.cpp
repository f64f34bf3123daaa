#include "platform/evtx/EvtxReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/evtx/EvtxFile.h"
#include "platform/evtx/LogDump.h"
#include "tests/support/CaseName.h"
#include "tests/support/SampleLogs.h"

using namespace platform::evtx;

namespace {

std::filesystem::path Sample(const std::string& name) {
  return std::filesystem::path(VARDEL_TESTDATA_DIR) / "evtx" / name;
}

#define REQUIRE_SAMPLE(path)                                                    \
  if (!std::filesystem::exists(path)) GTEST_SKIP() << testing_support::MissingSampleLogs(path)

// A copy of a sample log that a test may cut short, removed afterwards.
class ScratchCopy {
 public:
  explicit ScratchCopy(const std::filesystem::path& sample)
      : path_(std::filesystem::temp_directory_path() /
              ("vardel-evtx-" + std::to_string(::getpid()) + "-" + std::to_string(++count_) + ".evtx")) {
    std::filesystem::copy_file(sample, path_, std::filesystem::copy_options::overwrite_existing);
  }
  ~ScratchCopy() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  static inline int count_ = 0;
  std::filesystem::path path_;
};

struct Counts {
  std::uint64_t good = 0;
  std::uint64_t bad = 0;
  std::uint64_t problems = 0;
};

Counts ReadAll(std::span<const std::uint8_t> bytes, bool withXml = true) {
  Counts c;
  EvtxReader reader(bytes);
  if (!reader.Valid()) return c;
  RecordRef r;
  std::string xml, error;
  EventValues v;
  while (reader.Next(r)) {
    xml.clear();
    const bool ok = withXml ? reader.RenderXml(r, xml, &error) : reader.ReadValues(r, v, &error);
    ++(ok ? c.good : c.bad);
  }
  c.problems = reader.Problems().size();
  return c;
}

struct SampleCase {
  const char* file;
  std::uint64_t good;
  std::uint64_t bad;       // records that fail to render
  std::uint64_t problems;  // damage found between records
};

// Clean logs read whole; damaged ones give the records that survive, and the damage is
// reported: stale headers, zero-filled and garbage chunks, a cut-off file, a record of
// size 0 (the records after it are found again), records lacking their closing size.
const SampleCase kSamples[] = {
    {"fox-it-dissect.eventlog/TestLogX.evtx", 5, 0, 0},
    {"log2timeline-plaso/System.evtx", 5009, 0, 0},
    {"log2timeline-plaso/System2.evtx", 283, 0, 2},
    {"omerbenamram-evtx/2-vss_7-System.evtx", 1160, 0, 0},
    {"omerbenamram-evtx/Application_no_crc32.evtx", 17, 0, 0},
    {"omerbenamram-evtx/E_Windows_system32_winevt_logs_Microsoft-Windows-Shell-Core%4Operational.evtx", 1146, 0, 0},
    {"omerbenamram-evtx/MSExchange_Management_wec.evtx", 1, 0, 0},
    {"omerbenamram-evtx/Microsoft-Windows-HelloForBusiness%4Operational.evtx", 6, 0, 2},
    {"omerbenamram-evtx/Microsoft-Windows-LanguagePackSetup%4Operational.evtx", 17, 0, 2},
    {"omerbenamram-evtx/new-user-security.evtx", 4, 0, 0},
    {"omerbenamram-evtx/sample-with-zero-data-size-event.evtx", 449, 0, 2},
    {"omerbenamram-evtx/security.evtx", 2261, 0, 0},
    {"omerbenamram-evtx/sysmon.evtx", 358, 0, 8},
    {"omerbenamram-evtx/system.evtx", 1881, 0, 0},
    {"williballenthin-python-evtx/dns_log_malformed.evtx", 5, 0, 0},
    {"williballenthin-python-evtx/issue_38.evtx", 1, 0, 0},
    {"sbousseaden-EVTX-ATTACK-SAMPLES/MSSQL_multiple_failed_logon_EventID_18456.evtx", 10, 0, 0},
    {"sbousseaden-EVTX-ATTACK-SAMPLES/kerberos_pwd_spray_4771.evtx", 12, 0, 0},
    {"fuzz/amplifying-substitutions.evtx", 8, 86, 7},
};

class SampleTest : public testing::TestWithParam<SampleCase> {};

TEST_P(SampleTest, ReadsEveryRecordThatSurvives) {
  const auto path = Sample(GetParam().file);
  REQUIRE_SAMPLE(path);
  EvtxFile file;
  ASSERT_EQ(file.Open(path), platform::ERROR_SUCCESS);
  const Counts xml = ReadAll(file.Bytes(), true);
  EXPECT_EQ(xml.good, GetParam().good);
  EXPECT_EQ(xml.bad, GetParam().bad);
  EXPECT_EQ(xml.problems, GetParam().problems);
  const Counts values = ReadAll(file.Bytes(), false);
  EXPECT_EQ(values.good, GetParam().good);
}

// Reading a chunk at a time finds the same records, damage and XML as reading the file
// whole; and the writer's own rendering matches the element-by-element walk any other
// sink gets.
TEST_P(SampleTest, ReadingAChunkAtATimeAgreesWithReadingTheWholeFile) {
  const auto path = Sample(GetParam().file);
  REQUIRE_SAMPLE(path);
  EvtxFile file;
  ASSERT_EQ(file.Open(path), platform::ERROR_SUCCESS);
  EvtxStream stream;
  ASSERT_EQ(stream.Open(path), platform::ERROR_SUCCESS);
  EvtxReader whole(file.Bytes());
  EvtxReader pieces(stream);
  ASSERT_TRUE(pieces.Valid());
  RecordRef a, b;
  std::string xmlA, xmlB, error;
  TextBuffer walked;
  std::uint64_t records = 0;
  while (whole.Next(a)) {
    ASSERT_TRUE(pieces.Next(b));
    ASSERT_EQ(a.recordId, b.recordId);
    ASSERT_EQ(a.fileOffset, b.fileOffset);
    xmlA.clear();
    xmlB.clear();
    walked.clear();
    const bool ok = whole.RenderXml(a, xmlA, &error);
    ASSERT_EQ(pieces.RenderXml(b, xmlB, &error), ok);
    EXPECT_EQ(xmlA, xmlB) << "record " << a.recordId;
    XmlWriter writer(walked);
    ASSERT_EQ(whole.Walk(a, writer, &error), ok);
    if (ok) {
      EXPECT_EQ(walked.View(), xmlA) << "record " << a.recordId;
    }
    ++records;
  }
  EXPECT_FALSE(pieces.Next(b));
  EXPECT_EQ(records, GetParam().good + GetParam().bad);
  ASSERT_EQ(whole.Problems().size(), pieces.Problems().size());
  for (std::size_t i = 0; i < whole.Problems().size(); ++i) {
    EXPECT_EQ(whole.Problems()[i].fileOffset, pieces.Problems()[i].fileOffset);
    EXPECT_EQ(whole.Problems()[i].message, pieces.Problems()[i].message);
  }
  // A record of an earlier chunk is read again when asked for.
  EvtxReader again(stream);
  RecordRef firstRecord;
  ASSERT_TRUE(again.Next(firstRecord));
  while (again.Next(b)) {
  }
  xmlB.clear();
  std::string xmlFirst;
  whole.Rewind();
  ASSERT_TRUE(whole.Next(a));
  EXPECT_EQ(again.RenderXml(firstRecord, xmlB, &error), whole.RenderXml(a, xmlFirst, &error));
  EXPECT_EQ(xmlB, xmlFirst);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleTest, testing::ValuesIn(kSamples),
                         [](const auto& info) { return testing_support::CaseName(info.param.file); });

// A reader walking a copy of a sample log a chunk at a time, which another program (the
// test) cuts short while it is read.
class ShrinkingLogTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SAMPLE(kPath);
    copy_.emplace(kPath);
    ASSERT_EQ(stream_.Open(copy_->Path()), platform::ERROR_SUCCESS);
    reader_.emplace(stream_);
    ASSERT_TRUE(reader_->Valid());
  }
  void CutTo(std::uint64_t size) { std::filesystem::resize_file(copy_->Path(), size); }

  const std::filesystem::path kPath = Sample("omerbenamram-evtx/security.evtx");
  std::optional<ScratchCopy> copy_;
  EvtxStream stream_;
  std::optional<EvtxReader> reader_;
};

// What is gone is reported as damage, never read as data.
TEST_F(ShrinkingLogTest, WhatIsGoneIsReportedNotRead) {
  EvtxReader& reader = *reader_;
  CutTo(kFileHeaderBlockSize + kChunkSize + kChunkSize / 2);
  RecordRef r;
  std::string xml, error;
  std::set<std::uint32_t> chunks;
  while (reader.Next(r)) {
    chunks.insert(r.chunkIndex);
    xml.clear();
    reader.RenderXml(r, xml, &error);
  }
  EXPECT_EQ(chunks, (std::set<std::uint32_t>{0, 1}));
  bool cutOff = false;
  for (const auto& p : reader.Problems()) cutOff = cutOff || p.message.find("cut off") != std::string::npos;
  EXPECT_TRUE(cutOff);
}

// Going back to a record of an earlier chunk and then on with the walk while the log is
// cut short: the walk goes on in the chunk it read and never hands out the earlier
// chunk's records again as records of the current one.
TEST_F(ShrinkingLogTest, GoingBackDoesNotDisturbTheWalk) {
  EvtxReader& reader = *reader_;
  RecordRef first, r;
  ASSERT_TRUE(reader.Next(first));
  std::set<std::uint64_t> firstChunk{first.recordId};
  while (reader.Next(r) && r.chunkIndex == 0) firstChunk.insert(r.recordId);
  ASSERT_EQ(r.chunkIndex, 1u);
  std::set<std::uint64_t> secondChunk{r.recordId};
  std::string xml, error;
  ASSERT_TRUE(reader.RenderXml(first, xml, &error)) << error;
  CutTo(kFileHeaderBlockSize + kChunkSize);
  while (reader.Next(r)) {
    EXPECT_EQ(r.chunkIndex, 1u);
    EXPECT_FALSE(firstChunk.contains(r.recordId)) << r.recordId;
    secondChunk.insert(r.recordId);
    xml.clear();
    EXPECT_TRUE(reader.RenderXml(r, xml, &error)) << error;
  }
  // The second chunk was read whole before the cut; the slots after it are gone.
  EvtxFile original;
  ASSERT_EQ(original.Open(kPath), platform::ERROR_SUCCESS);
  EvtxReader whole(original.Bytes());
  std::set<std::uint64_t> expected;
  while (whole.Next(r))
    if (r.chunkIndex == 1) expected.insert(r.recordId);
  EXPECT_EQ(secondChunk, expected);
  bool gone = false;
  for (const auto& p : reader.Problems()) gone = gone || p.message == "chunk 2 is no longer in the file";
  EXPECT_TRUE(gone);
}

TEST(EvtxReaderTest, FirstSystemRecordHasItsValuesAndXml) {
  const auto path = Sample("log2timeline-plaso/System.evtx");
  REQUIRE_SAMPLE(path);
  EvtxFile file;
  ASSERT_EQ(file.Open(path), platform::ERROR_SUCCESS);
  EvtxReader reader(file.Bytes());
  ASSERT_TRUE(reader.Valid());
  EXPECT_FALSE(reader.Header().Dirty());
  RecordRef r;
  ASSERT_TRUE(reader.Next(r));
  EXPECT_EQ(r.recordId, 1u);
  EventValues v;
  std::string error;
  ASSERT_TRUE(reader.ReadValues(r, v, &error)) << error;
  EXPECT_EQ(v.provider, "Service Control Manager");
  EXPECT_EQ(v.providerGuid, "{555908d1-a6d7-4695-8e1e-26931d2012f4}");  // literal in the template
  EXPECT_EQ(v.eventId, 7036u);
  EXPECT_EQ(v.qualifiers, 16384);
  EXPECT_EQ(v.level, 4);
  EXPECT_EQ(v.keywords, 0x8080000000000000ull);
  ASSERT_TRUE(v.timeCreated);
  EXPECT_EQ(FormatFiletime(*v.timeCreated), "2010-11-21T03:55:59.6264271Z");
  EXPECT_EQ(v.channel, "System");
  EXPECT_EQ(v.computer, "37L4247F27-26");
  EXPECT_EQ(v.strings, (std::vector<std::string>{"Windows Event Log", "stopped"}));
  EXPECT_EQ(v.names, (std::vector<std::string>{"param1", "param2"}));
  EXPECT_EQ(v.binary.substr(0, 16), "6500760065006E00");

  std::string xml;
  ASSERT_TRUE(reader.RenderXml(r, xml, &error)) << error;
  EXPECT_EQ(xml.rfind("<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System>"
                      "<Provider Name='Service Control Manager' Guid='{555908d1-a6d7-4695-8e1e-26931d2012f4}' "
                      "EventSourceName='Service Control Manager'/><EventID Qualifiers='16384'>7036</EventID>",
                      0),
            0u)
      << xml;
  EXPECT_NE(xml.find("<TimeCreated SystemTime='2010-11-21T03:55:59.6264271Z'/>"), std::string::npos);
  EXPECT_NE(xml.find("<Data Name='param1'>Windows Event Log</Data>"), std::string::npos);
}

TEST(EvtxReaderTest, HexadecimalValuesAndSids) {
  const auto path = Sample("williballenthin-python-evtx/issue_38.evtx");
  REQUIRE_SAMPLE(path);
  EvtxFile file;
  ASSERT_EQ(file.Open(path), platform::ERROR_SUCCESS);
  EvtxReader reader(file.Bytes());
  RecordRef r;
  ASSERT_TRUE(reader.Next(r));
  EventValues v;
  ASSERT_TRUE(reader.ReadValues(r, v, nullptr));
  ASSERT_GE(v.strings.size(), 4u);
  EXPECT_EQ(v.strings[0], "S-1-5-21-3484546417-2474207753-3142552619-1001");
  EXPECT_EQ(v.strings[3], "0x19d3af");
  EXPECT_EQ(v.names[3], "SubjectLogonId");
}

TEST(EvtxReaderTest, ClassicRecordsWrittenToAVistaLogMapTypeToLevel) {
  const auto path = Sample("fox-it-dissect.eventlog/TestLogX.evtx");
  REQUIRE_SAMPLE(path);
  EvtxFile file;
  ASSERT_EQ(file.Open(path), platform::ERROR_SUCCESS);
  EvtxReader reader(file.Bytes());
  const std::uint8_t levels[] = {4, 2, 3, 0, 0};
  const std::uint16_t tasks[] = {1, 1, 1, 99, 1};
  RecordRef r;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(reader.Next(r));
    EventValues v;
    ASSERT_TRUE(reader.ReadValues(r, v, nullptr));
    EXPECT_EQ(v.level, levels[i]) << i;
    EXPECT_EQ(v.task, tasks[i]) << i;
    ASSERT_TRUE(v.keywords);
    EXPECT_EQ(*v.keywords & 0x80000000000000ull, 0x80000000000000ull);  // classic
    EXPECT_EQ(v.provider, "TestAppX");
    EXPECT_EQ(v.computer, "DESKTOP-PJOQLJS");
  }
  EXPECT_FALSE(reader.Next(r));
}

TEST(EvtxReaderTest, DumpLinesAndInfo) {
  const auto path = Sample("fox-it-dissect.eventlog/TestLogX.evtx");
  REQUIRE_SAMPLE(path);
  EvtxFile file;
  ASSERT_EQ(file.Open(path), platform::ERROR_SUCCESS);
  EvtxReader reader(file.Bytes());
  std::ostringstream out;
  const DumpCounts counts = DumpLog(reader, true, out);
  EXPECT_EQ(counts.good, 5u);
  EXPECT_EQ(counts.bad, 0u);
  std::istringstream lines(out.str());
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first.rfind("{\"record\":1,\"time_generated\":\"2021-07-22T15:44:21.4167183Z\","
                        "\"time_written\":\"2021-07-22T15:44:21.4167183Z\",\"event_id\":1,\"qualifiers\":0,"
                        "\"level\":4,\"task\":1,\"provider\":\"TestAppX\",\"channel\":\"TestLogX\","
                        "\"computer\":\"DESKTOP-PJOQLJS\",\"sid\":null,"
                        "\"strings\":[\"Test log message, information\"],\"xml\":\"<Event xmlns=",
                        0),
            0u)
      << first;
  const LogFacts facts = reader.Facts();
  EXPECT_EQ(facts.recordCount, 5u);
  EXPECT_EQ(facts.oldestRecordId, 1u);
  EXPECT_EQ(LogInfoJson(facts),
            "{\"records\":5,\"oldest\":1,\"dirty\":" + std::string(facts.header.Dirty() ? "true" : "false") +
                ",\"wrapped\":false,\"full\":" + (facts.header.Full() ? "true" : "false") +
                ",\"damaged\":0,\"newest\":5,\"chunks\":1,\"format\":\"evtx\"}");
}

TEST(EvtxReaderTest, DamagedDumpGoesOnAfterTheErrorLine) {
  const auto path = Sample("omerbenamram-evtx/sample-with-zero-data-size-event.evtx");
  REQUIRE_SAMPLE(path);
  EvtxFile file;
  ASSERT_EQ(file.Open(path), platform::ERROR_SUCCESS);
  EvtxReader reader(file.Bytes());
  std::ostringstream out;
  const DumpCounts counts = DumpLog(reader, false, out);
  EXPECT_EQ(counts.good, 449u);
  EXPECT_EQ(counts.bad, 2u);
  EXPECT_NE(out.str().find("{\"record\":3,\"error\":\"record at chunk offset 0x820 has a bad size (0)\"}"),
            std::string::npos);
  EXPECT_NE(out.str().find("{\"record\":4,"), std::string::npos);
}

// Chunk checksums: a changed header byte is reported once, and the chunk's records,
// whose framing is sound, are still read; a file that keeps no checksums reports nothing.
TEST(EvtxReaderTest, ChunkHeaderChecksumIsReportedUnlessTheFileWaivesIt) {
  const auto path = Sample("omerbenamram-evtx/new-user-security.evtx");
  REQUIRE_SAMPLE(path);
  EvtxFile file;
  ASSERT_EQ(file.Open(path), platform::ERROR_SUCCESS);
  std::vector<std::uint8_t> bytes(file.Bytes().begin(), file.Bytes().end());
  bytes[kFileHeaderBlockSize + 8] ^= 0x40;  // first record number
  EvtxReader reader(bytes);
  RecordRef r;
  std::uint64_t records = 0;
  while (reader.Next(r)) ++records;
  EXPECT_EQ(records, 4u);
  ASSERT_EQ(reader.Problems().size(), 1u);
  EXPECT_EQ(reader.Problems()[0].message, "chunk 0 header checksum mismatch");
  EXPECT_EQ(reader.Problems()[0].fileOffset, kFileHeaderBlockSize);

  bytes[120] |= kFileFlagNoCrc32;
  const Counts c = ReadAll(bytes);
  EXPECT_EQ(c.good, 4u);
  EXPECT_EQ(c.problems, 0u);
}

// A copy of a Security log with one entry of a chunk's string table damaged: the
// records name their strings by their own offsets, so every record reads as in the
// sound log, and the chunk's damage is told once.
TEST(EvtxReaderTest, DamagedStringTableEntryLosesNoRecord) {
  const auto path = Sample("omerbenamram-evtx/security.evtx");
  REQUIRE_SAMPLE(path);
  EvtxFile file;
  ASSERT_EQ(file.Open(path), platform::ERROR_SUCCESS);
  std::vector<std::uint8_t> damaged(file.Bytes().begin(), file.Bytes().end());
  constexpr std::uint32_t kChunk = 5;
  constexpr std::size_t kStringTable = 0x80;  // 64 offsets of the chunk's common strings
  const std::size_t chunkStart = kFileHeaderBlockSize + kChunk * kChunkSize;
  std::size_t entry = chunkStart + kStringTable;
  while (ReadU32(&damaged[entry]) == 0) entry += 4;
  ASSERT_LT(entry, chunkStart + kStringTable + 64 * 4);
  damaged[entry] ^= 0x5a;
  damaged[entry + 1] ^= 0xa5;

  EvtxReader sound(file.Bytes());
  EvtxReader reader(damaged);
  RecordRef a, b;
  std::string xmlA, xmlB, error;
  std::uint64_t records = 0, inChunk = 0;
  while (sound.Next(a)) {
    ASSERT_TRUE(reader.Next(b)) << "record " << a.recordId;
    ASSERT_EQ(a.recordId, b.recordId);
    xmlA.clear();
    xmlB.clear();
    ASSERT_TRUE(sound.RenderXml(a, xmlA, &error)) << error;
    ASSERT_TRUE(reader.RenderXml(b, xmlB, &error)) << "record " << b.recordId << ": " << error;
    EXPECT_EQ(xmlA, xmlB) << "record " << a.recordId;
    ++records;
    if (b.chunkIndex == kChunk) ++inChunk;
  }
  EXPECT_FALSE(reader.Next(b));
  EXPECT_EQ(records, 2261u);
  EXPECT_GT(inChunk, 0u);
  ASSERT_EQ(reader.Problems().size(), 1u);
  EXPECT_EQ(reader.Problems()[0].message, "chunk 5 header checksum mismatch");
  EXPECT_EQ(reader.Problems()[0].fileOffset, chunkStart);
}

TEST(EvtxReaderTest, NotAnEventLog) {
  const std::vector<std::uint8_t> junk(5000, 0x41);
  EvtxReader reader(junk);
  EXPECT_FALSE(reader.Valid());
  EXPECT_FALSE(reader.Error().empty());
  RecordRef r;
  EXPECT_FALSE(reader.Next(r));
  EvtxReader empty(std::span<const std::uint8_t>{});
  EXPECT_FALSE(empty.Valid());
  EvtxFile file;
  EXPECT_EQ(file.Open("/nonexistent/x.evtx"), platform::ERROR_FILE_NOT_FOUND);
}

// Truncations and scattered byte damage: every outcome is a result, never a crash, and
// nothing is read beyond the bytes given (the sanitizer builds check that).
TEST(EvtxReaderTest, SurvivesTruncationAndCorruption) {
  const auto path = Sample("omerbenamram-evtx/security.evtx");
  REQUIRE_SAMPLE(path);
  EvtxFile file;
  ASSERT_EQ(file.Open(path), platform::ERROR_SUCCESS);
  const auto all = file.Bytes().first(kFileHeaderBlockSize + 2 * kChunkSize);
  for (std::size_t cut : {std::size_t{0}, std::size_t{100}, kFileHeaderBlockSize + 300,
                          kFileHeaderBlockSize + 4000, kFileHeaderBlockSize + kChunkSize + 1}) {
    std::vector<std::uint8_t> part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut));
    ReadAll(part);
  }
  std::mt19937 rng(1234);
  std::uint64_t totalGood = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<std::uint8_t> bytes(all.begin(), all.end());
    bytes[120] |= kFileFlagNoCrc32;  // let the damage reach the binary XML
    for (int k = 0; k < 20; ++k) {
      const std::size_t at = kFileHeaderBlockSize + rng() % (bytes.size() - kFileHeaderBlockSize);
      bytes[at] = static_cast<std::uint8_t>(rng());
    }
    totalGood += ReadAll(bytes).good;
  }
  EXPECT_GT(totalGood, 0u);
}

// A fuzzer's sample whose damaged substitution sizes, repeated by references, make each
// damaged record render as hundreds of thousands of characters. Reading it stays within
// a bound of time and memory: every such record is reported as damaged and passed over,
// both as XML and as values (what the scanning engine reads), and the others are read.
TEST(EvtxReaderTest, TheAmplifyingSampleIsReadWithinBounds) {
  const auto path = Sample("fuzz/amplifying-substitutions.evtx");
  REQUIRE_SAMPLE(path);
  EvtxFile file;
  ASSERT_EQ(file.Open(path), platform::ERROR_SUCCESS);
  EvtxReader reader(file.Bytes());
  ASSERT_TRUE(reader.Valid());
  RecordRef r;
  std::string xml, error;
  EventValues values;
  std::size_t largest = 0, rendered = 0, tooLarge = 0, valuesTooLarge = 0, records = 0;
  while (reader.Next(r)) {
    ++records;
    xml.clear();
    error.clear();
    if (reader.RenderXml(r, xml, &error)) {
      largest = std::max(largest, xml.size());
      rendered += xml.size();
    } else if (error == "rendered event is too large") {
      ++tooLarge;
    }
    error.clear();
    if (!reader.ReadValues(r, values, &error) && error == "rendered event is too large") ++valuesTooLarge;
  }
  EXPECT_EQ(records, 94u);
  EXPECT_EQ(tooLarge, 59u);
  EXPECT_EQ(valuesTooLarge, 59u);
  EXPECT_LE(largest, 4096u) << "the records that are read are ordinary ones";
  EXPECT_LE(rendered, 64u << 10);

  // The whole read, XML and values, in a process of its own: its time and memory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Counts xmlCounts = ReadAll(file.Bytes(), true), valueCounts = ReadAll(file.Bytes(), false);
    _exit(xmlCounts.good == 8 && valueCounts.good == 8 ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  EXPECT_LT(seconds, 10.0) << "CPU seconds to read a 69 KB log";
  EXPECT_LT(usage.ru_maxrss, 256L * 1024) << "KiB of memory to read a 69 KB log";
}

TEST(EvtxFormatTest, FiletimeTextRoundTrips) {
  const struct {
    std::uint64_t ticks;
    const char* text;
  } cases[] = {
      {0, "1601-01-01T00:00:00.0000000Z"},
      {129347853596264271ull, "2010-11-21T03:55:59.6264271Z"},
      {116444736000000000ull, "1970-01-01T00:00:00.0000000Z"},
      {132714422614167183ull, "2021-07-22T15:44:21.4167183Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFiletime(c.ticks), c.text);
    EXPECT_EQ(ParseFiletime(c.text), c.ticks);
  }
  EXPECT_EQ(ParseFiletime("2010-11-21T03:55:59.626427100Z"), 129347853596264271ull);
  EXPECT_EQ(ParseFiletime("2010-11-21 03:55:59"), 129347853590000000ull);
  EXPECT_FALSE(ParseFiletime("2010-13-21T03:55:59Z"));
  EXPECT_FALSE(ParseFiletime("yesterday"));
}

TEST(EvtxFormatTest, Crc32MatchesTheStandardCheckValue) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0xCBF43926u);
}

// The wide path (64 bytes a step) and the bytewise one agree at every length and when
// a checksum is continued.
TEST(EvtxFormatTest, Crc32AgreesAtEveryLength) {
  std::vector<std::uint8_t> bytes(1000);
  std::mt19937 rng(7);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  auto bytewise = [](std::span<const std::uint8_t> s, std::uint32_t crc) {
    crc = ~crc;
    for (std::uint8_t b : s) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  };
  for (std::size_t n = 0; n <= bytes.size(); n += (n < 200 ? 1 : 37)) {
    const auto part = std::span<const std::uint8_t>(bytes).first(n);
    ASSERT_EQ(Crc32(part), bytewise(part, 0)) << n;
    ASSERT_EQ(Crc32(part, 0x12345678u), bytewise(part, 0x12345678u)) << n;
  }
}

}  // namespace
