/*
 * Tests for the `Evt*` event-log calls against a temporary site whose computer DC1 keeps sample
 * `.evtx` and `.evt` files as the channels TestLogX and TestLog. The fixture builds that site and
 * opens a session before each test, and closes the session after it. The tests cover querying,
 * rendering values and XML, seeking, log and channel information, Win32 error numbers, tolerant
 * reads of damaged files, and message formatting from publisher files named in DC1's registry.
 * They also check that lookups and readings are refreshed when the registry or a log file changes.
 * `kScanPaths`, `ReadAll` and `RecordTexts` turn records into comparable rows, and every handle a
 * test opens is closed by that test.
 */
#include "platform/wevt/WinEvt.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/accounts/Sid.h"
#include "platform/core/LastError.h"
#include "platform/core/Text.h"
#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "platform/wevt/ClassicEvent.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"

using namespace platform;

namespace {

namespace fs = std::filesystem;

// Every sample path hangs off this directory; a test whose sample is absent is skipped through
// `MissingSampleLogs` rather than failed.
const fs::path kTestData(VARDEL_TESTDATA_DIR);
const fs::path kVista = kTestData / "evtx/fox-it-dissect.eventlog/TestLogX.evtx";
const fs::path kClassic = kTestData / "evt/fox-it-dissect.eventlog/TestLog.evt";
// A plain query on this file must fail with `ERROR_EVENTLOG_FILE_CORRUPT`, while `EvtOpenLog` and
// a tolerant query on it succeed, the log reporting 449 records.
const fs::path kDamaged = kTestData / "evtx/omerbenamram-evtx/sample-with-zero-data-size-event.evtx";

// The value paths the scanning engine renders, in its order.
const std::vector<std::string> kScanPaths = {
    "Event/System/TimeCreated/@SystemTime", "Event/System/Provider/@Name", "Event/System/Level",
    "Event/System/Keywords",  "Event/System/Task", "Event/System/EventID", "Event/System/Security/@UserID",
    "Event/System/Computer",  "Event/System/Opcode", "Event/System/EventRecordID",
};

// Indices into a rendered row follow `kScanPaths`: 2 level, 3 keywords, 4 task, 5 event ID, 6 user
// SID, 7 computer, 8 opcode, 9 record number.
class WinEvtTest : public testing::Test {
 protected:
  void SetUp() override {
    // When both samples are absent, the message names `kVista`; when only one is absent, it names
    // that one.
    if (!fs::exists(kVista) || !fs::exists(kClassic))
      GTEST_SKIP() << testing_support::MissingSampleLogs(fs::exists(kVista) ? kClassic : kVista);
    // The returned host directory is the same place later tests reach as `root()/hosts/DC1/logs`,
    // so files copied there become channels named by their stem.
    const auto host = site_.AddComputer("DC1");
    fs::create_directories(host / "logs");
    fs::copy_file(kVista, host / "logs" / "TestLogX.evtx");
    fs::copy_file(kClassic, host / "logs" / "TestLog.evt");
    // The session names the computer in UNC form; a bare name with no such computer fails with
    // `ERROR_BAD_NETPATH`.
    session_ = EvtOpenSession("\\\\DC1");
    // A fatal failure in `SetUp` keeps the test body from running, so no test sees a zero session.
    ASSERT_NE(session_, 0u);
  }
  void TearDown() override {
    // `session_` stays 0 when `SetUp` skipped or failed before opening, so only an opened session
    // is closed.
    if (session_) EvtClose(session_);
  }

  // Every record of a channel: values of the scanning paths, in query order.
  std::vector<std::vector<EVT_VARIANT>> ReadAll(std::string_view channel, DWORD direction, DWORD batch) {
    std::vector<std::vector<EVT_VARIANT>> rows;
    // The direction flag is OR-ed with the channel-path flag, so one helper serves forward and
    // reverse reads.
    EVT_HANDLE query = EvtQuery(session_, channel, "*", EvtQueryChannelPath | direction);
    // `EXPECT` rather than `ASSERT`, because gtest's fatal assertions can only be used in
    // functions returning void.
    EXPECT_NE(query, 0u) << GetLastError();
    EVT_HANDLE context = EvtCreateRenderContext(kScanPaths, EvtRenderContextValues);
    std::vector<EVT_HANDLE> events;
    // `EvtNext` refills `events` with at most `batch` handles and returns false once nothing is
    // left or a call fails.
    while (EvtNext(query, batch, events, 0, 0)) {
      EXPECT_LE(events.size(), batch);
      for (EVT_HANDLE e : events) {
        std::vector<EVT_VARIANT> values;
        // The values come back one per path of `kScanPaths`, in that order, whatever the record
        // holds.
        EXPECT_TRUE(EvtRender(context, e, EvtRenderEventValues, &values, nullptr));
        rows.push_back(values);
        // Only values are kept in `rows`, so each event handle can be closed as soon as it is
        // rendered.
        EvtClose(e);
      }
    }
    // This tells running out of records apart from an error that ended the loop early.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EvtClose(context);
    EvtClose(query);
    return rows;
  }

  // Declared before `session_`, so the site's files outlive the session, which `TearDown` closes
  // first.
  testing_support::TempSite site_{"VARDELHOST"};
  EVT_HANDLE session_ = 0;
};

TEST_F(WinEvtTest, VistaAndClassicChannelsGiveTheSameValues) {
  // With batch 2 and five records, `EvtNext` succeeds three times, returning 2, 2 and then 1
  // handles.
  const auto vista = ReadAll("TestLogX", EvtQueryForwardDirection, 2);
  const auto classic = ReadAll("TestLog", EvtQueryForwardDirection, 2);
  ASSERT_EQ(vista.size(), 5u);
  ASSERT_EQ(classic.size(), 5u);
  // The tables are indexed by record position; positions 3 and 4 have level 0, as the audit rows
  // of `ClassicEventTest` give.
  const std::uint64_t levels[] = {4, 2, 3, 0, 0};
  const std::uint64_t tasks[] = {1, 1, 1, 99, 1};
  const std::uint64_t ids[] = {1, 2, 3, 65534, 5};
  const std::uint64_t keywords[] = {0x80000000000000ull, 0x80000000000000ull, 0x80000000000000ull,
                                    0x90000000000000ull, 0xA0000000000000ull};
  // One set of expectations checks both formats, so a classic record must render with the same
  // types and numbers as its Vista twin.
  for (const auto* rows : {&vista, &classic}) {
    for (std::size_t i = 0; i < 5; ++i) {
      const auto& v = (*rows)[i];
      EXPECT_EQ(v[0].type, EvtVarTypeFileTime);
      EXPECT_EQ(v[1].type, EvtVarTypeString);
      EXPECT_EQ(v[2].type, EvtVarTypeByte);
      EXPECT_EQ(v[2].number, levels[i]) << i;
      EXPECT_EQ(v[3].type, EvtVarTypeHexInt64);
      EXPECT_EQ(v[3].number, keywords[i]) << i;
      EXPECT_EQ(v[4].type, EvtVarTypeUInt16);
      EXPECT_EQ(v[4].number, tasks[i]) << i;
      EXPECT_EQ(v[5].type, EvtVarTypeUInt16);
      EXPECT_EQ(v[5].number, ids[i]) << i;
      // The Security UserID is null for all five records, since none carries a user SID.
      EXPECT_EQ(v[6].type, EvtVarTypeNull);
      EXPECT_EQ(v[7].type, EvtVarTypeString);
      EXPECT_EQ(v[8].type, EvtVarTypeByte);
      EXPECT_EQ(v[9].type, EvtVarTypeUInt64);
      // In forward order, record numbers run 1 to 5, i.e. position plus one.
      EXPECT_EQ(v[9].number, i + 1);
    }
  }
  // Only the provider names differ between the two samples; the classic computer name is checked
  // just for TestLog.
  EXPECT_EQ(vista[0][1].text, "TestAppX");
  EXPECT_EQ(classic[0][1].text, "TestApp");
  EXPECT_EQ(classic[0][7].text, "POPSICKL-79ADD4");
}

TEST_F(WinEvtTest, ReverseDirectionSeekAndBatches) {
  // A batch of 40 exceeds the five records, so all of them come in the first `EvtNext`; in
  // reverse, record 5 comes first.
  const auto reverse = ReadAll("TestLog", EvtQueryReverseDirection, 40);
  ASSERT_EQ(reverse.size(), 5u);
  EXPECT_EQ(reverse.front()[9].number, 5u);
  EXPECT_EQ(reverse.back()[9].number, 1u);

  // An empty query text is accepted and selects every record here.
  EVT_HANDLE query = EvtQuery(session_, "TestLogX", "", EvtQueryChannelPath);
  ASSERT_NE(query, 0u);
  // Seek positions count from zero: after seeking to 3, the next read starts at record number 4
  // and only two of the five remain.
  ASSERT_TRUE(EvtSeek(query, 3, 0, 0, EvtSeekRelativeToFirst));
  std::vector<EVT_HANDLE> events;
  ASSERT_TRUE(EvtNext(query, 10, events, 0, 0));
  ASSERT_EQ(events.size(), 2u);
  // A system context needs no paths; its values are indexed by system property ID, one per ID up
  // to `EvtSystemPropertyIdEND`.
  EVT_HANDLE system = EvtCreateRenderContext({}, EvtRenderContextSystem);
  std::vector<EVT_VARIANT> values;
  ASSERT_TRUE(EvtRender(system, events[0], EvtRenderEventValues, &values, nullptr));
  ASSERT_EQ(values.size(), EvtSystemPropertyIdEND);
  EXPECT_EQ(values[EvtSystemEventRecordId].number, 4u);
  EXPECT_EQ(values[EvtSystemChannel].text, "TestLogX");
  // Position 7 lies beyond five records and is refused with `ERROR_INVALID_PARAMETER`.
  EXPECT_FALSE(EvtSeek(query, 7, 0, 0, EvtSeekRelativeToFirst));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The refused seek leaves the query usable; offset 0 from the last record leaves exactly one to
  // read.
  EXPECT_TRUE(EvtSeek(query, 0, 0, 0, EvtSeekRelativeToLast));
  ASSERT_TRUE(EvtNext(query, 10, events, 0, 0));
  EXPECT_EQ(events.size(), 1u);
  EvtClose(system);
  EvtClose(query);
}

TEST_F(WinEvtTest, ClassicRecordsRenderAsWindowsRendersThem) {
  EVT_HANDLE query = EvtQuery(session_, "TestLog", "*", EvtQueryChannelPath);
  ASSERT_NE(query, 0u);
  std::vector<EVT_HANDLE> events;
  ASSERT_TRUE(EvtNext(query, 5, events, 0, 0));
  std::string xml;
  // Position 3 is record 4 of TestLog: event 65534, task 99, level 0; context 0 is enough for XML
  // rendering.
  ASSERT_TRUE(EvtRender(0, events[3], EvtRenderEventXml, nullptr, &xml));
  // `rfind` from position 0 returning 0 checks a prefix; the text stops at `SystemTime='` because
  // the time itself is not compared.
  EXPECT_EQ(xml.rfind("<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System>"
                      "<Provider Name='TestApp'/><EventID Qualifiers='0'>65534</EventID><Version>0</Version>"
                      "<Level>0</Level><Task>99</Task><Opcode>0</Opcode><Keywords>0x90000000000000</Keywords>"
                      "<TimeCreated SystemTime='",
                      0),
            0u)
      << xml;
  EXPECT_NE(xml.find("<EventRecordID>4</EventRecordID><Correlation/><Execution ProcessID='0' ThreadID='0'/>"
                     "<Channel>TestLog</Channel><Computer>POPSICKL-79ADD4</Computer><Security/></System>"
                     "<EventData><Data>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("</Data><Binary>"), std::string::npos);
  // Asked without a buffer, the call tells the size of the XML as UTF-16 with its
  // terminating zero; the XML that follows is the same.
  DWORD used = 0;
  // Cleared first, so the error checked next can only come from this call.
  SetLastError(0);
  EXPECT_FALSE(EvtRender(0, events[3], EvtRenderEventXml, nullptr, nullptr, &used));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Worked example: XML of 100 UTF-16 code units reports 2 × (100 + 1) = 202 bytes.
  EXPECT_EQ(used, 2 * (Utf8ToUtf16(xml).size() + 1));
  std::string again;
  ASSERT_TRUE(EvtRender(0, events[3], EvtRenderEventXml, nullptr, &again));
  EXPECT_EQ(again, xml);
  // With neither an output string nor a size pointer, the render has nowhere to report and is
  // refused.
  EXPECT_FALSE(EvtRender(0, events[3], EvtRenderEventXml, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  for (EVT_HANDLE e : events) EvtClose(e);
  EvtClose(query);
}

TEST_F(WinEvtTest, EventDataByNameAndLogInfo) {
  EVT_HANDLE log = EvtOpenLog(session_, "TestLogX", EvtOpenChannelPath);
  ASSERT_NE(log, 0u);
  EVT_VARIANT v;
  ASSERT_TRUE(EvtGetLogInfo(log, EvtLogNumberOfLogRecords, &v));
  EXPECT_EQ(v.number, 5u);
  ASSERT_TRUE(EvtGetLogInfo(log, EvtLogOldestRecordNumber, &v));
  EXPECT_EQ(v.number, 1u);
  ASSERT_TRUE(EvtGetLogInfo(log, EvtLogFileSize, &v));
  // The log reports the file's byte size, equal to the sample's because `SetUp` copied it
  // unchanged.
  EXPECT_EQ(v.number, fs::file_size(kVista));
  // Property IDs outside the known set are refused with `ERROR_INVALID_PARAMETER`.
  EXPECT_FALSE(EvtGetLogInfo(log, 99, &v));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EvtClose(log);

  const fs::path security = kTestData / "evtx/williballenthin-python-evtx/issue_38.evtx";
  // Session 0 with `EvtQueryFilePath` reads a file directly, without any site or computer.
  EVT_HANDLE query = EvtQuery(0, security.string(), "*", EvtQueryFilePath);
  ASSERT_NE(query, 0u) << GetLastError();
  std::vector<EVT_HANDLE> events;
  ASSERT_TRUE(EvtNext(query, 1, events, 0, 0));
  // The paths cover single-quoted and double-quoted names, a leading slash, and a name no Data
  // element has; the absent one renders as null.
  const std::vector<std::string> paths = {"Event/EventData/Data[@Name='SubjectLogonId']",
                                          "/Event/EventData/Data[@Name=\"SubjectUserName\"]",
                                          "Event/EventData/Data[@Name='Absent']"};
  EVT_HANDLE context = EvtCreateRenderContext(paths, EvtRenderContextValues);
  std::vector<EVT_VARIANT> values;
  ASSERT_TRUE(EvtRender(context, events[0], EvtRenderEventValues, &values, nullptr));
  EXPECT_EQ(values[0].text, "0x19d3af");
  EXPECT_EQ(values[1].text, "foobar");
  EXPECT_EQ(values[2].type, EvtVarTypeNull);
  EvtClose(context);
  EvtClose(events[0]);
  EvtClose(query);
}

TEST_F(WinEvtTest, FailuresCarryTheirWin32Numbers) {
  // The signature followed by no log header: refused even by a tolerant query or an open.
  const fs::path garbage = site_.root() / "Garbage.evtx";
  // Eight signature bytes plus 4088 filler bytes make a 4096-byte file.
  std::string bytes = std::string("ElfFile\0", 8) + std::string(4088, '\x5a');
  // The temporary stream is destroyed at the end of the statement, so the bytes are flushed before
  // the open below.
  std::ofstream(garbage, std::ios::binary) << bytes;
  SetLastError(0);
  EXPECT_EQ(EvtOpenLog(0, garbage.string(), EvtOpenFilePath), 0u);
  EXPECT_EQ(GetLastError(), ERROR_EVENTLOG_FILE_CORRUPT);
  // The cases cover an unknown channel, a relative path used as a channel name, an unbalanced
  // query, a missing file, both path flags at once, a handle never issued, a damaged file without
  // tolerance, and the garbage file even with tolerance.
  const struct {
    EVT_HANDLE session;
    std::string path;
    std::string query;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {session_, "NoSuchLog", "*", EvtQueryChannelPath, ERROR_EVT_CHANNEL_NOT_FOUND},
      {session_, "../TestLog", "*", EvtQueryChannelPath, ERROR_EVT_CHANNEL_NOT_FOUND},
      {session_, "TestLog", "*[System[(EventID=1)", EvtQueryChannelPath, ERROR_EVT_INVALID_QUERY},
      {session_, "/nonexistent/x.evtx", "*", EvtQueryFilePath, ERROR_FILE_NOT_FOUND},
      {session_, "TestLog", "*", EvtQueryChannelPath | EvtQueryFilePath, ERROR_INVALID_PARAMETER},
      {12345, "TestLog", "*", EvtQueryChannelPath, ERROR_INVALID_HANDLE},
      {0, kDamaged.string(), "*", EvtQueryFilePath, ERROR_EVENTLOG_FILE_CORRUPT},
      {0, garbage.string(), "*", EvtQueryFilePath | EvtQueryTolerateQueryErrors, ERROR_EVENTLOG_FILE_CORRUPT},
  };
  for (const auto& c : cases) {
    // Reset before each call, so a stale error from an earlier case cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(EvtQuery(c.session, c.path, c.query, c.flags), 0u) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_EQ(EvtOpenSession("NOWHERE"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
  // Closing a handle never issued fails and sets `ERROR_INVALID_HANDLE`.
  EXPECT_FALSE(EvtClose(999999));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The empty step in `Event//System` is rejected when the context is created, not when a record
  // is rendered.
  EXPECT_EQ(EvtCreateRenderContext(std::vector<std::string>{"Event//System"}, EvtRenderContextValues), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A damaged log is read when errors are tolerated; its damaged records are left out.
  if (!fs::exists(kDamaged)) GTEST_SKIP() << testing_support::MissingSampleLogs(kDamaged);
  EVT_HANDLE log = EvtOpenLog(0, kDamaged.string(), EvtOpenFilePath);
  ASSERT_NE(log, 0u);
  EVT_VARIANT v;
  ASSERT_TRUE(EvtGetLogInfo(log, EvtLogNumberOfLogRecords, &v));
  EXPECT_EQ(v.number, 449u);
  EvtClose(log);
  // The same file a plain query refused in `cases` is accepted once errors are tolerated.
  EVT_HANDLE query = EvtQuery(0, kDamaged.string(), "*", EvtQueryFilePath | EvtQueryTolerateQueryErrors);
  EXPECT_NE(query, 0u);
  EvtClose(query);
}

// The scanning engine reads through a tolerant query: a chunk whose header checksum is
// wrong (here one entry of its string table) still gives it every record.
TEST_F(WinEvtTest, ATolerantQueryReadsTheRecordsOfAChunkWithADamagedHeader) {
  const fs::path security = kTestData / "evtx/omerbenamram-evtx/security.evtx";
  if (!fs::exists(security)) GTEST_SKIP() << testing_support::MissingSampleLogs(security);
  // Placed in DC1's logs directory, the copy is reachable through the session as the channel
  // `DamagedSecurity`.
  const fs::path copy = site_.root() / "hosts" / "DC1" / "logs" / "DamagedSecurity.evtx";
  fs::copy_file(security, copy);
  {
    // Opening with both in and out does not truncate, and the block closes the file before the
    // query reads it.
    std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
    // Worked offset: 0x1000 + 5 × 0x10000 + 0x84 = 0x51084, the single byte overwritten.
    file.seekp(0x1000 + 5 * 0x10000 + 0x80 + 4);  // chunk 5, an entry of its string table
    file.put('\x5a');
  }
  EVT_HANDLE query = EvtQuery(session_, "DamagedSecurity", "*", EvtQueryChannelPath | EvtQueryTolerateQueryErrors);
  ASSERT_NE(query, 0u) << GetLastError();
  std::vector<EVT_HANDLE> events;
  std::size_t records = 0;
  while (EvtNext(query, 500, events, 0, 0)) {
    records += events.size();
    for (EVT_HANDLE e : events) EvtClose(e);
  }
  EvtClose(query);
  // 2261 records must come out even though one chunk's header no longer matches its checksum.
  EXPECT_EQ(records, 2261u);
}

TEST_F(WinEvtTest, PublisherTextsAndChannelSettings) {
  // Publisher files are found through this services key on DC1, one subkey per source.
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\TestLog";
  const std::string dir = WEVT_TEST_MESSAGES_DIR;
  ASSERT_EQ(RegSetText("DC1", HKEY_LOCAL_MACHINE, key + "\\TestApp", "EventMessageFile", dir + "/WevtTestEvents.dll"),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetText("DC1", HKEY_LOCAL_MACHINE, key + "\\TestApp", "CategoryMessageFile",
                       dir + "/WevtTestCategories.dll"),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetText("DC1", HKEY_LOCAL_MACHINE, key + "\\TestApp", "ParameterMessageFile",
                       dir + "/WevtTestParameters.dll"),
            ERROR_SUCCESS);
  // `MaxSize` on the log's own key is what `EvtChannelLoggingConfigMaxSize` reports later as a
  // 64-bit number.
  ASSERT_EQ(RegSetDword("DC1", HKEY_LOCAL_MACHINE, key, "MaxSize", 1048576), ERROR_SUCCESS);

  // A source with no registry subkey is reported as `ERROR_EVT_PUBLISHER_METADATA_NOT_FOUND`.
  EXPECT_EQ(EvtOpenPublisherMetadata(session_, "NoSuchSource", "", 0, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_EVT_PUBLISHER_METADATA_NOT_FOUND);
  EVT_HANDLE metadata = EvtOpenPublisherMetadata(session_, "TestApp", "", 0, 0);
  ASSERT_NE(metadata, 0u) << GetLastError();

  EVT_HANDLE query = EvtQuery(session_, "TestLog", "*", EvtQueryChannelPath);
  std::vector<EVT_HANDLE> events;
  ASSERT_TRUE(EvtNext(query, 5, events, 0, 0));
  std::string text;
  // Empty inserts: the message is built from the record's own strings.
  ASSERT_TRUE(EvtFormatMessage(metadata, events[0], 0, {}, EvtFormatMessageEvent, &text)) << GetLastError();
  EXPECT_EQ(text, "The first event says: Test log entry, information\r\n");
  // Event 5 with an insertion string "%%1537": the marker names a text of the parameter file.
  std::vector<EVT_VARIANT> inserts(2);
  inserts[0].type = inserts[1].type = EvtVarTypeString;
  inserts[0].text = "%%1537";
  inserts[1].text = "SYSTEM";
  // The given inserts are used for record 5; the `%%`-prefixed one is replaced by a text of the
  // parameter file, so `%1` becomes DELETE and `%2` becomes SYSTEM.
  ASSERT_TRUE(EvtFormatMessage(metadata, events[4], 0, inserts, EvtFormatMessageEvent, &text));
  EXPECT_EQ(text, "Access was DELETE by SYSTEM.\r\n");
  // Record 2 (event ID 2) has no message in the events file, so formatting fails with
  // `ERROR_EVT_MESSAGE_NOT_FOUND`.
  EXPECT_FALSE(EvtFormatMessage(metadata, events[1], 0, {}, EvtFormatMessageEvent, &text));
  EXPECT_EQ(GetLastError(), ERROR_EVT_MESSAGE_NOT_FOUND);
  // Task names come from the category file; level, opcode and keyword names follow the record's
  // type, with audit records 3 and 4 named by their audit keyword.
  const struct {
    std::size_t event;
    DWORD flags;
    const char* text;
  } cases[] = {
      {0, EvtFormatMessageTask, "General"},        {3, EvtFormatMessageTask, "Audit checks"},
      {1, EvtFormatMessageLevel, "Error"},         {2, EvtFormatMessageLevel, "Warning"},
      {0, EvtFormatMessageLevel, "Information"},   {0, EvtFormatMessageOpcode, "Info"},
      {0, EvtFormatMessageKeyword, "Classic"},     {3, EvtFormatMessageKeyword, "Audit Failure"},
      {4, EvtFormatMessageKeyword, "Audit Success"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(EvtFormatMessage(metadata, events[c.event], 0, {}, c.flags, &text)) << c.text;
    EXPECT_EQ(text, c.text);
  }
  for (EVT_HANDLE e : events) EvtClose(e);
  EvtClose(query);
  EvtClose(metadata);

  EVT_HANDLE config = EvtOpenChannelConfig(session_, "TestLog", 0);
  ASSERT_NE(config, 0u);
  EVT_VARIANT v;
  ASSERT_TRUE(EvtGetChannelConfigProperty(config, EvtChannelLoggingConfigMaxSize, 0, &v));
  EXPECT_EQ(v.type, EvtVarTypeUInt64);
  EXPECT_EQ(v.number, 1048576u);
  // The classic flag is 1 for the `.evt` channel and 0 for the `.evtx` one below.
  ASSERT_TRUE(EvtGetChannelConfigProperty(config, EvtChannelConfigClassicEventlog, 0, &v));
  EXPECT_EQ(v.number, 1u);
  // An unknown property ID such as 42 is refused.
  EXPECT_FALSE(EvtGetChannelConfigProperty(config, 42, 0, &v));
  EvtClose(config);
  config = EvtOpenChannelConfig(session_, "TestLogX", 0);
  ASSERT_NE(config, 0u);
  ASSERT_TRUE(EvtGetChannelConfigProperty(config, EvtChannelConfigClassicEventlog, 0, &v));
  EXPECT_EQ(v.number, 0u);
  ASSERT_TRUE(EvtGetChannelConfigProperty(config, EvtChannelLoggingConfigLogFilePath, 0, &v));
  // The log path is reported in Windows form under `%SystemRoot%`, not as the site's file path.
  EXPECT_EQ(v.text, "%SystemRoot%\\System32\\Winevt\\Logs\\TestLogX.evtx");
  EvtClose(config);
  EXPECT_EQ(EvtOpenChannelConfig(session_, "Nothing", 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_EVT_CHANNEL_NOT_FOUND);
}

TEST(ClassicEventTest, TypesBecomeLevelsAndKeywords) {
  const struct {
    WORD type;
    std::uint8_t level;
    std::uint64_t keywords;
  } cases[] = {
      {EVENTLOG_SUCCESS, 4, kClassicKeyword},
      {EVENTLOG_ERROR_TYPE, 2, kClassicKeyword},
      {EVENTLOG_WARNING_TYPE, 3, kClassicKeyword},
      {EVENTLOG_INFORMATION_TYPE, 4, kClassicKeyword},
      {EVENTLOG_AUDIT_SUCCESS, 0, kClassicKeyword | kAuditSuccessKeyword},
      {EVENTLOG_AUDIT_FAILURE, 0, kClassicKeyword | kAuditFailureKeyword},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassicLevel(c.type), c.level) << c.type;
    EXPECT_EQ(ClassicKeywords(c.type), c.keywords) << c.type;
  }
  EventRecord r;
  r.recordNumber = 7;
  // Worked example: the low 16 bits 0x1B9C give event ID 7068, the high 16 bits 0x4000 give
  // qualifiers 16384.
  r.eventId = 0x40001B9C;
  r.eventType = EVENTLOG_WARNING_TYPE;
  r.eventCategory = 3;
  // `<`, `&` and `>` in the source must come out escaped in the Provider attribute.
  r.source = "Svc<&>";
  r.computer = "DC1";
  ASSERT_TRUE(ConvertStringSidToSid("S-1-5-18", &r.sid));
  // The apostrophe must come out as `&apos;` inside the Data element.
  r.strings = {"a'b"};
  const auto v = ClassicEventValues(r, "System");
  EXPECT_EQ(v.eventId, 7068u);
  EXPECT_EQ(v.qualifiers, 0x4000);
  EXPECT_EQ(v.userSid, "S-1-5-18");
  const std::string xml = ClassicEventXml(r, "System");
  EXPECT_NE(xml.find("<Provider Name='Svc&lt;&amp;&gt;'/><EventID Qualifiers='16384'>7068</EventID>"),
            std::string::npos);
  EXPECT_NE(xml.find("<Security UserID='S-1-5-18'/>"), std::string::npos);
  EXPECT_NE(xml.find("<EventData><Data>a&apos;b</Data></EventData>"), std::string::npos);
}

}  // namespace

TEST_F(WinEvtTest, AnOpenLogSeesRecordsWrittenSinceItWasOpened) {
  EventRecord first;
  first.source = "Application Error";
  first.eventId = 1000;
  first.eventType = EVENTLOG_ERROR_TYPE;
  // A return of 0 means the write succeeded; the first write makes sure the log has a record
  // before it is opened.
  ASSERT_EQ(WriteEventRecord("DC1", "Application", first), 0u);
  EVT_HANDLE log = EvtOpenLog(session_, "Application", EvtOpenChannelPath);
  ASSERT_NE(log, 0u) << GetLastError();
  EVT_VARIANT v;
  ASSERT_TRUE(EvtGetLogInfo(log, EvtLogNumberOfLogRecords, &v));
  const auto before = v.number;
  ASSERT_EQ(WriteEventRecord("DC1", "Application", first), 0u);
  ASSERT_TRUE(EvtGetLogInfo(log, EvtLogNumberOfLogRecords, &v));
  // The handle opened before the second write counts it, so an open log does not freeze its record
  // count.
  EXPECT_EQ(v.number, before + 1);
  EvtClose(log);
}

// A log the computer keeps but that has no file yet opens as an empty log, as a Windows
// channel exists before its first record; a log it does not keep is still not found.
TEST(WinEvtKnownLogTest, AKnownLogWithoutAFileOpensAsAnEmptyLog) {
  // This test builds its own site and session instead of using the fixture.
  testing_support::TempSite site;
  site.AddComputer("NEWSRV");
  EVT_HANDLE session = EvtOpenSession("\\\\NEWSRV");
  ASSERT_NE(session, 0u);
  // Application is a log the computer keeps, so it opens with no file behind it.
  EVT_HANDLE log = EvtOpenLog(session, "Application", EvtOpenChannelPath);
  ASSERT_NE(log, 0u) << GetLastError();
  EVT_VARIANT count;
  ASSERT_TRUE(EvtGetLogInfo(log, EvtLogNumberOfLogRecords, &count));
  EXPECT_EQ(count.number, 0u);
  // Asking for its size made no file: the configuration program looks at logs of
  // computers it does not register.
  const std::filesystem::path logs = site.root() / "hosts" / "NEWSRV" / "logs";
  std::error_code ec;
  // The `error_code` overload keeps `exists` from throwing.
  EXPECT_FALSE(std::filesystem::exists(logs / "Application.evt", ec));
  EXPECT_FALSE(std::filesystem::exists(logs / "Application.evtx", ec));
  // Opening the channel configuration must not create the file either.
  EVT_HANDLE config = EvtOpenChannelConfig(session, "Application", 0);
  ASSERT_NE(config, 0u) << GetLastError();
  EvtClose(config);
  EXPECT_FALSE(std::filesystem::exists(logs / "Application.evt", ec));
  // Once a record is written, the handle kept open sees it.
  EventRecord record;
  record.source = "Application Error";
  record.eventId = 1000;
  record.eventType = EVENTLOG_ERROR_TYPE;
  ASSERT_EQ(WriteEventRecord("NEWSRV", "Application", record), 0u);
  // The handle opened while no file existed now reports the one record written.
  ASSERT_TRUE(EvtGetLogInfo(log, EvtLogNumberOfLogRecords, &count));
  EXPECT_EQ(count.number, 1u);
  EvtClose(log);
  SetLastError(0);
  EXPECT_EQ(EvtOpenLog(session, "NoSuchLog", EvtOpenChannelPath), 0u);
  EXPECT_EQ(GetLastError(), ERROR_EVT_CHANNEL_NOT_FOUND);
  EvtClose(session);
}

// A publisher found unregistered is remembered as such only while the computer's registry
// stays as it was: a source registered or removed since, by this process or another, is
// seen at the next opening.
TEST_F(WinEvtTest, APublisherRegisteredOrRemovedSinceALookupIsSeenAtTheNext) {
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\TestLog\\LateApp";
  // The error is read before `EvtClose` can change it; a failed open must carry the not-found
  // error and nothing else.
  auto opens = [&] {
    const EVT_HANDLE metadata = EvtOpenPublisherMetadata(session_, "LateApp", "", 0, 0);
    const DWORD error = GetLastError();
    if (metadata) EvtClose(metadata);
    EXPECT_TRUE(metadata || error == ERROR_EVT_PUBLISHER_METADATA_NOT_FOUND) << error;
    return metadata != 0;
  };
  // The change runs in a forked process, so this process learns of it only through the registry
  // itself.
  auto inChild = [](auto change) {
    pid_t pid = fork();
    // `_exit` ends the child without running the parent's exit handlers or the test framework's
    // teardown.
    if (pid == 0) _exit(change() == ERROR_SUCCESS ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  // The root handle is closed whether or not the connection succeeded, and the connect or delete
  // status is returned.
  auto remove = [&] {
    HKEY root = 0;
    LONG status = RegConnectRegistry("DC1", HKEY_LOCAL_MACHINE, &root);
    if (status == ERROR_SUCCESS) status = RegDeleteKey(root, key);
    RegCloseKey(root);
    return status;
  };
  EXPECT_FALSE(opens());
  // The repeated lookup may be answered from the remembered miss, which must still be correct.
  EXPECT_FALSE(opens());
  ASSERT_EQ(RegSetText("DC1", HKEY_LOCAL_MACHINE, key, "EventMessageFile", "x.dll"), ERROR_SUCCESS);
  EXPECT_TRUE(opens());
  ASSERT_TRUE(inChild(remove));
  // The removal made by the child is seen at once.
  EXPECT_FALSE(opens());
  EXPECT_FALSE(opens());
  ASSERT_TRUE(inChild([&] { return RegSetText("DC1", HKEY_LOCAL_MACHINE, key, "EventMessageFile", "x.dll"); }));
  // The registration made by the child is seen at once.
  EXPECT_TRUE(opens());
  // Another computer's registry changing proves nothing about this one's, and the answer
  // for this one still stands.
  ASSERT_EQ(remove(), ERROR_SUCCESS);
  EXPECT_FALSE(opens());
  site_.AddComputer("DC2");
  ASSERT_EQ(RegSetText("DC2", HKEY_LOCAL_MACHINE, key, "EventMessageFile", "x.dll"), ERROR_SUCCESS);
  // The registration on DC2 must not make the DC1 lookup succeed.
  EXPECT_FALSE(opens());
}

// The size a render tells is that of the XML as UTF-16 with its terminating zero, for
// every record of every sample log, characters beyond ASCII and the basic plane included.
TEST(WinEvtSizeTest, TheToldSizeIsTheXmlAsUtf16ForEverySampleRecord) {
  const fs::path samples = kTestData / "evtx";
  if (!fs::is_directory(samples)) GTEST_SKIP() << testing_support::MissingSampleLogs(samples);
  testing_support::TempSite site;
  const auto logs = site.AddComputer("DC1") / "logs";
  fs::create_directories(logs);
  std::size_t records = 0, beyondAscii = 0;
  for (const auto& entry : fs::recursive_directory_iterator(samples)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".evtx") continue;
    // Each sample is read directly and tolerantly; files even a tolerant query refuses are passed
    // over.
    EVT_HANDLE query = EvtQuery(0, entry.path().string(), "*", EvtQueryFilePath | EvtQueryTolerateQueryErrors);
    if (!query) continue;
    std::vector<EVT_HANDLE> events;
    while (EvtNext(query, 64, events, 0, 0)) {
      for (EVT_HANDLE e : events) {
        DWORD used = 0;
        // Only records whose size probe fails with `ERROR_INSUFFICIENT_BUFFER` are compared and
        // counted.
        if (!EvtRender(0, e, EvtRenderEventXml, nullptr, nullptr, &used) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
          std::string xml;
          ASSERT_TRUE(EvtRender(0, e, EvtRenderEventXml, nullptr, &xml));
          ASSERT_EQ(used, 2 * (Utf8ToUtf16(xml).size() + 1)) << entry.path();
          ++records;
          // A byte of 0x80 or more marks a non-ASCII character in the UTF-8 XML, proving such
          // records were among those checked.
          beyondAscii += std::any_of(xml.begin(), xml.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        }
        EvtClose(e);
      }
    }
    EvtClose(query);
  }
  EXPECT_GT(records, 1000u);
  EXPECT_GT(beyondAscii, 0u);
}

// A log read before is taken again only while its file holds the same bytes: a change in
// place that keeps the size and the write time is still seen.
TEST_F(WinEvtTest, ALogChangedInPlaceIsReadAnewThoughItsSizeAndWriteTimeStand) {
  const fs::path log = site_.root() / "hosts" / "DC1" / "logs" / "TestLogX.evtx";
  // This first reading is the one a later query could be given again if the change went unseen.
  const std::size_t records = ReadAll("TestLogX", EvtQueryForwardDirection, 50).size();
  ASSERT_GT(records, 0u);
  const auto written = fs::last_write_time(log);
  {
    std::fstream file(log, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0x1000 + 0x80 + 4);  // the first chunk, an entry of its string table
    // XOR with nonzero 0x5a always changes the byte, and the file's size stays the same.
    const char was = static_cast<char>(file.get());
    file.seekp(0x1000 + 0x80 + 4);
    file.put(static_cast<char>(was ^ 0x5a));
  }
  // With size and write time restored, only the bytes differ, so a check on size and time alone
  // would miss the change.
  fs::last_write_time(log, written);
  EXPECT_EQ(EvtQuery(session_, "TestLogX", "*", EvtQueryChannelPath), 0u);
  EXPECT_EQ(GetLastError(), ERROR_EVENTLOG_FILE_CORRUPT);

  // The original bytes are back, and reading gives the first reading's count again.
  fs::copy_file(kVista, log, fs::copy_options::overwrite_existing);
  fs::last_write_time(log, written);
  EXPECT_EQ(ReadAll("TestLogX", EvtQueryForwardDirection, 50).size(), records);
}

namespace {

// Each record of a query as one text: its scanning values and its XML.
std::vector<std::string> RecordTexts(EVT_HANDLE query) {
  std::vector<std::string> texts;
  const EVT_HANDLE context = EvtCreateRenderContext(kScanPaths, EvtRenderContextValues);
  std::vector<EVT_HANDLE> events;
  // Reads in batches of 10 until `EvtNext` fails; the query itself is left open for the caller to
  // close.
  while (EvtNext(query, 10, events, 0, 0)) {
    for (EVT_HANDLE e : events) {
      std::vector<EVT_VARIANT> values;
      std::string text, xml;
      EXPECT_TRUE(EvtRender(context, e, EvtRenderEventValues, &values, nullptr));
      for (const EVT_VARIANT& v : values)
        text += std::to_string(v.type) + ':' + std::to_string(v.number) + ':' + v.text + '|';
      EXPECT_TRUE(EvtRender(0, e, EvtRenderEventXml, nullptr, &xml));
      texts.push_back(text + xml);
      EvtClose(e);
    }
  }
  EvtClose(context);
  return texts;
}

}  // namespace

// A log whose file changed is read afresh, into the memory of its earlier reading when
// nothing holds that any more; a query still open on the earlier reading keeps its
// records.
TEST_F(WinEvtTest, ALogReadAfreshGivesItsNewRecordsAndLeavesAnOpenQueryItsOwn) {
  const fs::path larger = kTestData / "evtx/omerbenamram-evtx/system.evtx";
  if (!fs::exists(larger)) GTEST_SKIP() << testing_support::MissingSampleLogs(larger);
  const fs::path logs = site_.root() / "hosts" / "DC1" / "logs";
  fs::copy_file(larger, logs / "Other.evtx");
  // Each call runs a fresh query, reads it to the end and closes it.
  const auto read = [&](std::string_view channel) {
    const EVT_HANDLE query = EvtQuery(session_, channel, "*", EvtQueryChannelPath);
    EXPECT_NE(query, 0u) << GetLastError();
    auto texts = RecordTexts(query);
    EvtClose(query);
    return texts;
  };
  const auto small = read("TestLogX");
  const auto large = read("Other");
  ASSERT_GT(large.size(), small.size());

  // Opened on the small file before it is replaced, and read only afterwards.
  const EVT_HANDLE held = EvtQuery(session_, "TestLogX", "*", EvtQueryChannelPath);
  ASSERT_NE(held, 0u);
  fs::copy_file(larger, logs / "TestLogX.evtx", fs::copy_options::overwrite_existing);
  // A fresh query after the overwrite must give exactly the larger file's records.
  EXPECT_EQ(read("TestLogX"), large);
  // The held query still gives the small file's records, unchanged.
  EXPECT_EQ(RecordTexts(held), small);
  EvtClose(held);

  // Smaller again, into the memory the larger reading leaves.
  fs::copy_file(kVista, logs / "TestLogX.evtx", fs::copy_options::overwrite_existing);
  // Replaced by a smaller file after the held query was closed, the log reads back as the small
  // records again.
  EXPECT_EQ(read("TestLogX"), small);
}
