#include "readers/vista/WinEVTReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <cstring>
#include <ctime>

#include "platform/eventlog/EventLog.h"
#include "platform/evtx/EvtxFormat.h"
#include "platform/registry/Registry.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"

using namespace vardel;

namespace {

namespace fs = std::filesystem;

const fs::path kVista = fs::path(VARDEL_TESTDATA_DIR) / "evtx/fox-it-dissect.eventlog/TestLogX.evtx";

const std::vector<std::string> kPaths = {
    "Event/System/TimeCreated/@SystemTime", "Event/System/Provider/@Name", "Event/System/Level",
    "Event/System/Keywords",  "Event/System/Task", "Event/System/EventID", "Event/System/Security/@UserID",
    "Event/System/Computer",  "Event/System/Opcode", "Event/System/EventRecordID",
};

class WinEVTReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kVista)) GTEST_SKIP() << testing_support::MissingSampleLogs(kVista);
    const auto host = site_.AddComputer("DC1");
    fs::create_directories(host / "logs");
    fs::copy_file(kVista, host / "logs" / "TestLogX.evtx");
    reader_.SetServerName("\\\\DC1");
    reader_.SetChannelName("TestLogX");
    reader_.SetQueryString("*");
  }

  testing_support::TempSite site_{"VARDELHOST"};
  CWinEVTReader reader_;
};

// A Vista-format log of one record whose template repeats one long text value inside an
// element of its own until the event comes to 35 MB, far past what any event may come to.
void WriteUnrenderableLog(const fs::path& path) {
  std::vector<std::uint8_t> file(platform::evtx::kFileHeaderBlockSize + platform::evtx::kChunkSize, 0);
  std::size_t pos = 0;
  auto u8 = [&](std::uint8_t v) { file[pos++] = v; };
  auto u16 = [&](std::uint16_t v) { u8(static_cast<std::uint8_t>(v)); u8(static_cast<std::uint8_t>(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { u16(static_cast<std::uint16_t>(v)); u16(static_cast<std::uint16_t>(v >> 16)); };
  auto u64 = [&](std::uint64_t v) { u32(static_cast<std::uint32_t>(v)); u32(static_cast<std::uint32_t>(v >> 32)); };
  auto text = [&](std::string_view s) { for (char c : s) u16(static_cast<std::uint8_t>(c)); };
  const std::size_t chunk = platform::evtx::kFileHeaderBlockSize;
  auto here = [&] { return static_cast<std::uint32_t>(pos - chunk); };  // offsets count from the chunk
  auto name = [&](std::string_view s) {
    u32(here() + 4);  // the name follows in place
    u32(0);
    u16(0);
    u16(static_cast<std::uint16_t>(s.size()));
    text(s);
    u16(0);
  };
  auto open = [&](std::string_view element, bool attributes) {
    u8(attributes ? 0x41 : 0x01);
    u16(0xFFFF);
    u32(0);
    name(element);
    if (attributes) u32(0);
  };
  auto literal = [&](std::string_view s) {
    u8(0x05);
    u8(0x01);
    u16(static_cast<std::uint16_t>(s.size()));
    text(s);
  };
  auto element = [&](std::string_view e, std::string_view content) {
    open(e, false);
    u8(0x02);
    literal(content);
    u8(0x04);
  };

  constexpr std::size_t kValueLength = 8000, kRepeats = 4400;  // 35 MB of XML
  pos = chunk + platform::evtx::kChunkHeaderSize;
  const std::size_t record = pos;
  u32(0x00002a2a);
  u32(0);  // size, below
  u64(1);
  u64(0);
  u8(0x0f); u8(1); u8(1); u8(0);
  u8(0x0c); u8(1); u32(1);
  u32(here() + 4);  // the template is defined in place
  u32(0);
  for (int i = 0; i < 16; ++i) u8(0);
  const std::size_t sizeAt = pos;
  u32(0);
  const std::size_t body = pos;
  u8(0x0f); u8(1); u8(1); u8(0);
  open("Event", false);
  u8(0x02);
  open("System", false);
  u8(0x02);
  open("Provider", true);
  u8(0x06);
  name("Name");
  literal("VardelTest");
  u8(0x03);
  element("EventID", "7");
  element("EventRecordID", "1");
  element("Computer", "DC1");
  u8(0x04);
  open("Padding", false);
  u8(0x02);
  for (std::size_t i = 0; i < kRepeats; ++i) {
    u8(0x0d);
    u16(0);
    u8(0x01);
  }
  u8(0x04);
  u8(0x04);
  u8(0x00);
  const std::size_t bodySize = pos - body;
  file[sizeAt] = static_cast<std::uint8_t>(bodySize);
  file[sizeAt + 1] = static_cast<std::uint8_t>(bodySize >> 8);
  u32(1);
  u16(2 * kValueLength);
  u8(0x01);
  u8(0);
  text(std::string(kValueLength, 'v'));
  u8(0x00);
  const auto recordSize = static_cast<std::uint32_t>(pos + 4 - record);
  u32(recordSize);
  const std::size_t free = pos;
  pos = record + 4;
  u32(recordSize);

  using platform::evtx::Crc32;
  const std::span<std::uint8_t> bytes(file);
  std::memcpy(file.data(), "ElfFile", 8);
  pos = 8;
  u64(0);
  u64(0);
  u64(2);
  u32(128);
  u16(1);
  u16(3);
  u16(static_cast<std::uint16_t>(platform::evtx::kFileHeaderBlockSize));
  u16(1);
  pos = 124;
  u32(Crc32(bytes.first(120)));
  std::memcpy(file.data() + chunk, "ElfChnk", 8);
  pos = chunk + 8;
  for (int i = 0; i < 4; ++i) u64(1);
  u32(128);
  u32(static_cast<std::uint32_t>(record - chunk));
  u32(static_cast<std::uint32_t>(free - chunk));
  u32(Crc32(bytes.subspan(record, free - record)));
  pos = chunk + 124;
  u32(platform::evtx::ChunkHeaderCrc(bytes.subspan(chunk, platform::evtx::kChunkSize)));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                             static_cast<std::streamsize>(file.size()));
}

// What needs no sample log: a site with one computer and no logs.
class WinEVTReaderWithoutSamplesTest : public testing::Test {
 protected:
  void SetUp() override {
    site_.AddComputer("DC1");
    reader_.SetServerName("\\\\DC1");
    reader_.SetChannelName("TestLogX");
    reader_.SetQueryString("*");
  }

  // Writes records into DC1's Application log as a classic source does.
  void Write(int count, const std::vector<std::string>& strings) {
    const platform::EventLogHandle source = platform::RegisterEventSource("\\\\DC1", "VardelTest");
    ASSERT_NE(source, 0u);
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(platform::ReportEvent(source, 4, 0, static_cast<platform::DWORD>(100 + i), {}, strings, {}));
    platform::DeregisterEventSource(source);
  }

  testing_support::TempSite site_{"VARDELHOST"};
  CWinEVTReader reader_;
};

// A batch shorter than the batch size ends the reading without another fetch; a full
// batch at the very end is followed by an empty fetch that ends it.
TEST_F(WinEVTReaderWithoutSamplesTest, ReadingEndsAfterAShortOrAnEmptyFetch) {
  Write(45, {"text"});
  reader_.SetChannelName("Application");
  reader_.SetSeekMostRecent(kVariantFalse);
  reader_.SetElementArraySize(40);
  ASSERT_TRUE(reader_.OpenLog()) << reader_.GetErrorDescription();
  ASSERT_TRUE(reader_.InitRC(kPaths));
  ASSERT_EQ(reader_.TotalLogEntries(), 45);
  for (const int skipped : {0, 5}) {
    ASSERT_TRUE(reader_.Seek(skipped));
    VistaRecord r;
    int read = 0;
    while (reader_.ViewNextLogRecordXML(r)) {
      ++read;
      EXPECT_EQ(r.eventId, 100 + skipped + read - 1);
    }
    EXPECT_EQ(read, 45 - skipped);
    EXPECT_EQ(reader_.GetErrorDescription(), "Error 1005:  No more event records found in the specified source");
    EXPECT_FALSE(reader_.ViewNextLogRecordXML(r)) << "the end stays the end";
  }
}

// An EventData part of 4900 characters or more is not copied into the description; one
// just below is.
TEST_F(WinEVTReaderWithoutSamplesTest, LargeEventDataGivesAnEmptyFragment) {
  Write(1, {std::string(4900, 'x')});
  Write(1, {std::string(4800, 'y')});
  reader_.SetChannelName("Application");
  reader_.SetSeekMostRecent(kVariantFalse);
  for (const bool lookup : {true, false}) {
    reader_.SetLookupDescription(lookup ? kVariantTrue : kVariantFalse);
    ASSERT_TRUE(reader_.OpenLog()) << reader_.GetErrorDescription();
    ASSERT_TRUE(reader_.InitRC(kPaths));
    const std::string prefix = lookup ? "Event metadata not available: XML EventData fragment follows: " : "";
    VistaRecord r;
    ASSERT_TRUE(reader_.ViewNextLogRecordXML(r)) << reader_.GetErrorDescription();
    ASSERT_GE(r.xmlText.size() - r.xmlText.find("<EventData>"), 4900u);
    EXPECT_EQ(r.description, prefix + "<Event><EventData></EventData></Event>");
    ASSERT_TRUE(reader_.ViewNextLogRecordXML(r)) << reader_.GetErrorDescription();
    ASSERT_LT(r.xmlText.size() - r.xmlText.find("<EventData>"), 4900u);
    EXPECT_EQ(r.description, prefix + "<Event>" + r.xmlText.substr(r.xmlText.find("<EventData>")));
    reader_.CloseLog();
  }
}

// Sessions and handles are numbered in the order they are opened, so the session a
// handle was opened through is the number just before it.
TEST_F(WinEVTReaderWithoutSamplesTest, AStaleCachedSessionIsOpenedAnew) {
  Write(3, {"text"});
  const std::int32_t first = reader_.GetLogFileHandle("DC1", "Application");
  ASSERT_NE(first, 0);
  // One session serves both members for the same computer.
  const std::int32_t config = reader_.GetChannelConfigHandle("DC1", "Application");
  EXPECT_EQ(config, first + 1);
  ASSERT_TRUE(platform::EvtClose(static_cast<platform::EVT_HANDLE>(first - 1)));  // the session goes stale
  const std::int32_t second = reader_.GetLogFileHandle("DC1", "Application");
  ASSERT_NE(second, 0);
  std::int32_t hi = -1, lo = -1;
  std::string text;
  ASSERT_TRUE(reader_.GetLogProperty(second, 5, hi, lo, text));
  EXPECT_EQ(lo, 3);
  // The new session took the stale one's place in the cache.
  EXPECT_EQ(reader_.GetLogFileHandle("DC1", "Application"), second + 1);
  for (std::int32_t h : {first, config, second, second + 1}) reader_.CloseChannelConfigHandle(h);
}

// A publisher's metadata handle that went stale is opened again; the texts found through
// the old handle answer for the new one, and what was not found yet is asked of it.
// Handles are numbered in the order they are opened: the first read fetches its one
// record and then opens the publisher's metadata, the last handle it opens.
TEST_F(WinEVTReaderWithoutSamplesTest, AStaleMetadataHandleIsOpenedAgainWithItsTexts) {
  const platform::EventLogHandle source = platform::RegisterEventSource("\\\\DC1", "VardelTest");
  ASSERT_NE(source, 0u);
  ASSERT_TRUE(platform::ReportEvent(source, 4, 1, 1, {}, std::vector<std::string>{"first"}, {}));
  ASSERT_TRUE(platform::ReportEvent(source, 4, 1, 1, {}, std::vector<std::string>{"second"}, {}));
  ASSERT_TRUE(platform::ReportEvent(source, 2, 1, 1, {}, std::vector<std::string>{"third"}, {}));
  platform::DeregisterEventSource(source);
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\VardelTest";
  const std::string dir = READER_TEST_MESSAGES_DIR;
  ASSERT_EQ(platform::RegSetText("DC1", platform::HKEY_LOCAL_MACHINE, key, "CategoryMessageFile",
                                 dir + "/WevtTestCategories.dll"),
            platform::ERROR_SUCCESS);
  reader_.SetChannelName("Application");
  reader_.SetSeekMostRecent(kVariantFalse);
  reader_.SetLookupDescription(kVariantFalse);
  reader_.SetElementArraySize(1);
  ASSERT_TRUE(reader_.OpenLog()) << reader_.GetErrorDescription();
  ASSERT_TRUE(reader_.InitRC(kPaths));
  VistaRecord r;
  ASSERT_TRUE(reader_.ViewNextLogRecordXML(r)) << reader_.GetErrorDescription();
  EXPECT_EQ(r.task, "General");
  EXPECT_EQ(r.levelText, "Information");

  const platform::EVT_HANDLE next = platform::EvtCreateRenderContext({}, platform::EvtRenderContextSystem);
  ASSERT_NE(next, 0u);
  platform::EvtClose(next);
  ASSERT_TRUE(platform::EvtClose(next - 1));  // the metadata handle goes stale
  // The publisher's category file now has no text for category 1: only the cached text
  // can still name it.
  ASSERT_EQ(platform::RegSetText("DC1", platform::HKEY_LOCAL_MACHINE, key, "CategoryMessageFile",
                                 dir + "/WevtTestParameters.dll"),
            platform::ERROR_SUCCESS);
  ASSERT_TRUE(reader_.ViewNextLogRecordXML(r)) << reader_.GetErrorDescription();
  EXPECT_EQ(r.task, "General");
  EXPECT_EQ(r.levelText, "Information");
  EXPECT_EQ(r.keywordText, "Classic");
  ASSERT_TRUE(reader_.ViewNextLogRecordXML(r)) << reader_.GetErrorDescription();
  EXPECT_EQ(r.task, "General");
  EXPECT_EQ(r.levelText, "Warning") << "a level not cached yet is asked of the new handle";
  EXPECT_NE(reader_.GetErrorDescription(), "Warning 1003:  Could not open publisher metadata");
  reader_.CloseLog();
}

// A record that would render past the bound any event may have is damaged, as XML and
// as values alike: it is passed over, and the record the caller holds keeps what it had.
TEST_F(WinEVTReaderWithoutSamplesTest, ARecordPastTheRenderingBoundIsPassedOver) {
  const fs::path logs = site_.root() / "hosts" / "DC1" / "logs";
  fs::create_directories(logs);
  WriteUnrenderableLog(logs / "Crafted.evtx");
  reader_.SetChannelName("Crafted");
  reader_.SetSeekMostRecent(kVariantFalse);
  ASSERT_TRUE(reader_.OpenLog()) << reader_.GetErrorDescription();
  ASSERT_TRUE(reader_.InitRC(kPaths));
  VistaRecord r;
  r.xmlText = "<Event>of the record before</Event>";
  r.description = "the description before";
  EXPECT_FALSE(reader_.ViewNextLogRecordXML(r));
  EXPECT_EQ(reader_.GetErrorDescription(), "Error 1005:  No more event records found in the specified source");
  EXPECT_EQ(r.xmlText, "<Event>of the record before</Event>");
  EXPECT_EQ(r.description, "the description before");
}

// With the cache full, a session opened for one call is closed after it.
TEST_F(WinEVTReaderWithoutSamplesTest, ASessionTheCacheHasNoRoomForIsClosedAfterUse) {
  Write(1, {"text"});
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "PC" + std::to_string(i);
    site_.AddComputer(name);
    reader_.GetLogFileHandle(name, "Missing");
  }
  const std::int32_t log = reader_.GetLogFileHandle("DC1", "Application");
  ASSERT_NE(log, 0);
  std::int32_t hi = -1, lo = -1;
  std::string text;
  ASSERT_TRUE(reader_.GetLogProperty(log, 5, hi, lo, text));
  EXPECT_EQ(lo, 1);
  EXPECT_FALSE(platform::EvtClose(static_cast<platform::EVT_HANDLE>(log - 1))) << "the session was left open";
  reader_.CloseChannelConfigHandle(log);
}

// An old-format file read for computer DC1 takes its texts from DC1: its registry names
// the message files, which are read through DC1's ADMIN$ and C$ shares. This computer
// registers nothing for the source.
TEST_F(WinEVTReaderWithoutSamplesTest, AnOldFormatFileTakesItsTextsFromTheNamedComputer) {
  const platform::EventLogHandle source = platform::RegisterEventSource("", "OldApp");
  ASSERT_NE(source, 0u);
  const std::vector<std::string> drive{"C:", "%%1537"};
  ASSERT_TRUE(platform::ReportEvent(source, 4, 1, 7, {}, drive, {}));
  ASSERT_TRUE(platform::ReportEvent(source, 4, 1, 7, {}, drive, {}));
  ASSERT_TRUE(platform::ReportEvent(source, 4, 2, 9, {}, drive, {}));
  // A template whose escaped percent sign comes before the digit 2, for one string.
  const std::vector<std::string> driveOnly{"C:"};
  ASSERT_TRUE(platform::ReportEvent(source, 4, 1, 8, {}, driveOnly, {}));
  platform::DeregisterEventSource(source);
  const auto file = platform::EventLogFilePath("", "Application");
  ASSERT_TRUE(file && fs::exists(*file));
  ASSERT_EQ(file->extension(), ".evt");

  const fs::path dc1 = site_.root() / "hosts" / "DC1" / "fs" / "C";
  const fs::path built = READER_TEST_MESSAGES_DIR;
  fs::create_directories(dc1 / "WINDOWS" / "System32");
  fs::create_directories(dc1 / "Vardel");
  fs::copy_file(built / "VistaOldFormatEvents.dll", dc1 / "WINDOWS" / "System32" / "OldEvents.dll");
  fs::copy_file(built / "WevtTestParameters.dll", dc1 / "WINDOWS" / "System32" / "OldParameters.dll");
  fs::copy_file(built / "WevtTestCategories.dll", dc1 / "Vardel" / "OldCategories.dll");
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\OldApp";
  ASSERT_EQ(platform::RegSetText("DC1", platform::HKEY_LOCAL_MACHINE, key, "EventMessageFile",
                                 "%SystemRoot%\\System32\\OldEvents.dll"),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegSetText("DC1", platform::HKEY_LOCAL_MACHINE, key, "ParameterMessageFile",
                                 "%SystemRoot%\\System32\\OldParameters.dll"),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegSetText("DC1", platform::HKEY_LOCAL_MACHINE, key, "CategoryMessageFile",
                                 "C:\\Vardel\\OldCategories.dll"),
            platform::ERROR_SUCCESS);
  EXPECT_EQ(VistaMessageFiles::SharePaths("DC1", "%SystemRoot%\\System32\\a.dll;C:\\b.dll;\\\\PC2\\c$\\c.dll"),
            (std::vector<std::string>{"\\\\DC1\\ADMIN$\\System32\\a.dll", "\\\\DC1\\C$\\b.dll", "\\\\PC2\\c$\\c.dll"}));

  reader_.SetEVTFileName(file->string());
  reader_.SetChannelName("Application");
  reader_.SetSeekMostRecent(kVariantFalse);
  reader_.SetRemoveCRLF(kVariantTrue);
  ASSERT_TRUE(reader_.OpenLog()) << reader_.GetErrorDescription();
  ASSERT_TRUE(reader_.InitRC(kPaths));
  VistaRecord r;
  for (int i = 0; i < 2; ++i) {  // the second answers from the caches alike
    ASSERT_TRUE(reader_.ViewNextLogRecordXML(r)) << reader_.GetErrorDescription();
    EXPECT_EQ(r.source, "OldApp");
    EXPECT_EQ(r.task, "General  ");  // the category message's line break, blanked
    // Message 7 is stored as an informational 0x40000007; ";" becomes ","; the parameter
    // text keeps the line break its message file gives it.
    EXPECT_EQ(r.description, "Backup of C: finished, access was DELETE  .  ");
  }
  ASSERT_TRUE(reader_.ViewNextLogRecordXML(r));
  EXPECT_EQ(r.task, "2");  // the category file has no text for 2
  EXPECT_EQ(r.description.rfind("Event metadata not available: XML EventData fragment follows: <Event><EventData>", 0),
            0u);
  ASSERT_TRUE(reader_.ViewNextLogRecordXML(r));
  EXPECT_EQ(r.description, "Copy of C: reached 100%2 of its size.  ");
  reader_.CloseLog();

  // Without a computer to ask, or with one whose registry cannot be reached, there are
  // no message-file texts.
  for (const char* server : {"", "NOWHERE"}) {
    CWinEVTReader other;
    other.SetServerName(server);
    other.SetEVTFileName(file->string());
    other.SetChannelName("Application");
    other.SetSeekMostRecent(kVariantFalse);
    ASSERT_TRUE(other.OpenLog()) << server;
    ASSERT_TRUE(other.InitRC(kPaths));
    ASSERT_TRUE(other.ViewNextLogRecordXML(r));
    EXPECT_EQ(r.task, "1") << server;
    EXPECT_EQ(r.description.rfind("Event metadata not available", 0), 0u) << server;
  }
}

TEST_F(WinEVTReaderWithoutSamplesTest, PropertiesKeepTheirRules) {
  CWinEVTReader r;
  EXPECT_EQ(r.GetSeekMostRecent(), kVariantTrue);
  EXPECT_EQ(r.GetRecordAccountInfo(), kVariantTrue);
  EXPECT_EQ(r.GetRemoveCRLF(), kVariantFalse);
  EXPECT_EQ(r.GetElementArraySize(), 50);
  EXPECT_EQ(r.GetQueryTimeout(), -1);
  r.SetRemoveCRLF(1);  // only -1 is true
  EXPECT_EQ(r.GetRemoveCRLF(), kVariantFalse);
  r.SetRemoveCRLF(-1);
  EXPECT_EQ(r.GetRemoveCRLF(), kVariantTrue);
  r.SetServerName("\\\\PC1");
  EXPECT_EQ(r.GetServerName(), "PC1");
  r.SetServerName("PC2");
  EXPECT_EQ(r.GetServerName(), "PC2");
}

TEST_F(WinEVTReaderTest, ReadsInBatchesUntilTheLogEnds) {
  reader_.SetSeekMostRecent(kVariantFalse);
  reader_.SetElementArraySize(2);
  ASSERT_TRUE(reader_.OpenLog()) << reader_.GetErrorDescription();
  VistaRecord r;
  EXPECT_FALSE(reader_.ViewNextLogRecordXML(r));
  EXPECT_EQ(reader_.GetErrorDescription(), "Error 1000:  Could not create rendering context");
  ASSERT_TRUE(reader_.InitRC(kPaths));
  std::vector<VistaRecord> records;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(reader_.ViewNextLogRecordXML(r)) << reader_.GetErrorDescription();
    records.push_back(r);
  }
  EXPECT_EQ(reader_.GetCurrentRecordNumber(), 5);
  // Fields of the record returned last.
  std::int32_t hi = 7, lo = 7;
  std::string text;
  ASSERT_TRUE(reader_.RenderEventData("Event/System/EventRecordID", hi, lo, text));
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(lo, 5);
  ASSERT_TRUE(reader_.RenderEventData("Event/System/Computer", hi, lo, text));
  EXPECT_EQ(text, "DESKTOP-PJOQLJS");
  EXPECT_FALSE(reader_.RenderEventData("Event/System/Level", hi, lo, text));  // 8-bit values are not handed out
  // Batches of 2: the third held 1, so the log is at its end without another fetch.
  EXPECT_FALSE(reader_.ViewNextLogRecordXML(r));
  EXPECT_EQ(reader_.GetErrorDescription(), "Error 1005:  No more event records found in the specified source");

  const std::int32_t levels[] = {4, 2, 3, 0, 0};
  const char* levelTexts[] = {"Information", "Error", "Warning", "Information", "Information"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(records[i].level, levels[i]);
    EXPECT_EQ(records[i].levelText, levelTexts[i]);  // no publisher metadata for TestAppX
    EXPECT_EQ(records[i].source, "TestAppX");
    EXPECT_EQ(records[i].computer, "DESKTOP-PJOQLJS");
    EXPECT_EQ(records[i].accountInfo, "None");
    EXPECT_EQ(records[i].keywordText, "None");
    EXPECT_EQ(records[i].keywordsHi, 0x800000 | (i == 3 ? 0x100000 : i == 4 ? 0x200000 : 0));
    EXPECT_TRUE(std::regex_match(records[i].dateTime, std::regex(R"(\d{1,2}_\d{1,2}_\d{4}_\d{1,2}_\d{1,2}_\d{1,2})")))
        << records[i].dateTime;
    EXPECT_EQ(records[i].xmlText.rfind("<Event xmlns=", 0), 0u);
    EXPECT_EQ(records[i].description.rfind("Event metadata not available: XML EventData fragment follows: "
                                           "<Event><EventData><Data>",
                                           0),
              0u)
        << records[i].description;
  }
  EXPECT_EQ(records[0].task, "1");
  EXPECT_EQ(records[3].task, "99");
  EXPECT_EQ(records[3].eventId, 65534);
  EXPECT_TRUE(reader_.CloseLog());
}

TEST_F(WinEVTReaderTest, NewestFirstSeekAndFallbackWithoutLookups) {
  reader_.SetLookupDescription(kVariantFalse);
  ASSERT_TRUE(reader_.OpenLog());
  EXPECT_FALSE(reader_.OpenLog());
  EXPECT_EQ(reader_.GetErrorDescription(),
            "The log has already been opened.  Close this log before trying to open it.");
  ASSERT_TRUE(reader_.InitRC(kPaths));
  ASSERT_TRUE(reader_.Seek(3));
  VistaRecord r;
  ASSERT_TRUE(reader_.ViewNextLogRecordXML(r));
  EXPECT_EQ(reader_.GetCurrentRecordNumber(), 2);  // newest first: 5, 4, 3, [2]
  EXPECT_EQ(r.description, "<Event><EventData><Data>Test log message, error</Data></EventData></Event>");
  ASSERT_TRUE(reader_.ReQuery());
  EXPECT_FALSE(reader_.ViewNextLogRecordXML(r));  // the render context went with the query
  EXPECT_EQ(reader_.GetErrorDescription(), "Error 1000:  Could not create rendering context");
}

TEST_F(WinEVTReaderTest, PublisherTextsAndDescriptionsOfAClassicLog) {
  const fs::path classic = fs::path(VARDEL_TESTDATA_DIR) / "evt/fox-it-dissect.eventlog/TestLog.evt";
  if (!fs::exists(classic)) GTEST_SKIP() << testing_support::MissingSampleLogs(classic);
  fs::copy_file(classic, site_.root() / "hosts" / "DC1" / "logs" / "TestLog.evt");
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\TestLog\\TestApp";
  const std::string dir = READER_TEST_MESSAGES_DIR;
  ASSERT_EQ(platform::RegSetText("DC1", platform::HKEY_LOCAL_MACHINE, key, "EventMessageFile",
                                 dir + "/WevtTestEvents.dll"),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegSetText("DC1", platform::HKEY_LOCAL_MACHINE, key, "CategoryMessageFile",
                                 dir + "/WevtTestCategories.dll"),
            platform::ERROR_SUCCESS);
  reader_.SetChannelName("TestLog");
  reader_.SetSeekMostRecent(kVariantFalse);
  reader_.SetRemoveCRLF(kVariantTrue);
  ASSERT_TRUE(reader_.OpenLog());
  ASSERT_TRUE(reader_.InitRC(kPaths));
  VistaRecord r;
  ASSERT_TRUE(reader_.ViewNextLogRecordXML(r));
  EXPECT_EQ(r.task, "General");
  EXPECT_EQ(r.levelText, "Information");
  EXPECT_EQ(r.keywordText, "Classic");
  EXPECT_EQ(r.opcodeText, "Info");
  EXPECT_EQ(r.description, "The first event says: Test log entry, information  ");
  EXPECT_EQ(r.source, "TestApp");
  ASSERT_TRUE(reader_.ViewNextLogRecordXML(r));  // event 2 has no message: the XML fragment
  EXPECT_EQ(reader_.GetErrorDescription(), "Warning 1004:  Could not format event description framework");
  EXPECT_EQ(r.description.rfind("Event metadata not available: XML EventData fragment follows: <Event><EventData>", 0),
            0u);
  ASSERT_TRUE(reader_.ViewNextLogRecordXML(r));
  ASSERT_TRUE(reader_.ViewNextLogRecordXML(r));
  EXPECT_EQ(r.task, "Audit checks");
  EXPECT_EQ(r.keywordText, "Audit Failure");
}

TEST_F(WinEVTReaderTest, TaskWithoutATextOfItsPublisherIsNone) {
  const fs::path classic = fs::path(VARDEL_TESTDATA_DIR) / "evt/fox-it-dissect.eventlog/TestLog.evt";
  if (!fs::exists(classic)) GTEST_SKIP() << testing_support::MissingSampleLogs(classic);
  fs::copy_file(classic, site_.root() / "hosts" / "DC1" / "logs" / "TestLog.evt");
  // The category file of this source has no text for tasks 1 and 99.
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\TestLog\\TestApp";
  const std::string dir = READER_TEST_MESSAGES_DIR;
  ASSERT_EQ(platform::RegSetText("DC1", platform::HKEY_LOCAL_MACHINE, key, "CategoryMessageFile",
                                 dir + "/WevtTestParameters.dll"),
            platform::ERROR_SUCCESS);
  reader_.SetChannelName("TestLog");
  reader_.SetSeekMostRecent(kVariantFalse);
  ASSERT_TRUE(reader_.OpenLog());
  ASSERT_TRUE(reader_.InitRC(kPaths));
  std::vector<std::string> tasks;
  VistaRecord r;
  while (reader_.ViewNextLogRecordXML(r)) tasks.push_back(r.task);
  ASSERT_EQ(tasks.size(), 5u);
  EXPECT_EQ(tasks[0], "None");  // task 1
  EXPECT_EQ(tasks[3], "None");  // task 99
}

// DateTime is the record's creation time in local time, month first: compared as values,
// so a day and a month that changed places would show.
TEST_F(WinEVTReaderTest, DateTimeIsTheLocalCreationTimeMonthFirst) {
  reader_.SetSeekMostRecent(kVariantFalse);
  ASSERT_TRUE(reader_.OpenLog());
  ASSERT_TRUE(reader_.InitRC(kPaths));
  VistaRecord r;
  int records = 0;
  while (reader_.ViewNextLogRecordXML(r)) {
    const std::regex created(R"(SystemTime='(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2}))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.xmlText, m, created)) << r.xmlText;
    std::tm utc{};
    utc.tm_year = std::stoi(m[1]) - 1900;
    utc.tm_mon = std::stoi(m[2]) - 1;
    utc.tm_mday = std::stoi(m[3]);
    utc.tm_hour = std::stoi(m[4]);
    utc.tm_min = std::stoi(m[5]);
    utc.tm_sec = std::stoi(m[6]);
    const std::time_t seconds = timegm(&utc);
    std::tm local{};
    localtime_r(&seconds, &local);
    const std::vector<int> expected{local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                                    local.tm_hour,     local.tm_min,  local.tm_sec};
    std::vector<int> fields;
    std::stringstream parts(r.dateTime);
    for (std::string part; std::getline(parts, part, '_');) fields.push_back(std::stoi(part));
    EXPECT_EQ(fields, expected) << r.dateTime;
    ++records;
  }
  EXPECT_EQ(records, 5);
}

TEST_F(WinEVTReaderTest, LogAndChannelProperties) {
  ASSERT_TRUE(reader_.OpenLog());
  EXPECT_EQ(reader_.TotalLogEntries(), 5);
  EXPECT_EQ(reader_.TotalLogEntriesHi(), 0);
  EXPECT_EQ(reader_.OldestOrdinal(), 1);
  reader_.CloseLog();

  const std::int32_t log = reader_.GetLogFileHandle("DC1", "TestLogX");
  ASSERT_NE(log, 0);
  std::int32_t hi = -1, lo = -1;
  std::string text;
  ASSERT_TRUE(reader_.GetLogProperty(log, 5, hi, lo, text));
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(lo, 5);
  EXPECT_FALSE(reader_.GetLogProperty(log, 7, hi, lo, text));  // a Boolean is not handed out
  reader_.CloseChannelConfigHandle(log);

  ASSERT_EQ(platform::RegSetDword("DC1", platform::HKEY_LOCAL_MACHINE,
                                  "SYSTEM\\CurrentControlSet\\Services\\EventLog\\TestLogX", "MaxSize", 20971520),
            platform::ERROR_SUCCESS);
  const std::int32_t config = reader_.GetChannelConfigHandle("\\\\DC1", "TestLogX");
  ASSERT_NE(config, 0);
  ASSERT_TRUE(reader_.GetChannelConfigProperty(config, 8, hi, lo, text));
  EXPECT_EQ(lo, 20971520);
  ASSERT_TRUE(reader_.GetChannelConfigProperty(config, 9, hi, lo, text));
  EXPECT_EQ(text, "%SystemRoot%\\System32\\Winevt\\Logs\\TestLogX.evtx");
  reader_.CloseChannelConfigHandle(config);
  EXPECT_EQ(reader_.GetLogFileHandle("NOWHERE", "TestLogX"), 0);
  EXPECT_TRUE(reader_.IsVista("NOWHERE"));  // unreadable version answers true
}

TEST_F(WinEVTReaderWithoutSamplesTest, OpeningFailuresSayWhy) {
  reader_.SetServerName("NOWHERE");
  EXPECT_FALSE(reader_.OpenLog());
  EXPECT_EQ(reader_.GetErrorDescription(), "A remote session could not be established on the target computer.");
  reader_.SetServerName("DC1");
  reader_.SetChannelName("Missing");
  EXPECT_FALSE(reader_.OpenLog());
  EXPECT_EQ(reader_.GetErrorDescription(), "A handle to the log could not be opened.");
  EXPECT_FALSE(reader_.InitRC({"Event/System/Level"}));
  EXPECT_EQ(reader_.GetErrorDescription(), "Error 1000:  Could not create rendering context");
}

}  // namespace
