// Cross-check with an independent reader: Debian's evtexport (libevt-utils) must read the
// real sample logs as we do, and read the files we write as we do.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "platform/accounts/Sid.h"
#include "platform/core/LastError.h"
#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

struct Exported {
  DWORD number = 0;
  std::int64_t created = 0, written = 0;
  DWORD type = 0, category = 0, eventId = 0;
  std::string computer, source, sid;
  std::vector<std::string> strings;
};

std::int64_t ParseTime(const std::string& text) {
  std::tm tm {};
  if (!strptime(text.c_str(), "%b %d, %Y %H:%M:%S", &tm)) return -1;
  return timegm(&tm);
}

bool HaveEvtexport() { return std::system("command -v evtexport >/dev/null 2>&1") == 0; }

std::vector<Exported> RunEvtexport(const fs::path& file) {
  std::string command = "evtexport '" + file.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  pclose(pipe);
  std::vector<Exported> records;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    auto separator = line.find("\t: ");
    if (separator == std::string::npos) continue;
    std::string key = line.substr(0, line.find('\t'));
    std::string value = line.substr(separator + 3);
    if (key == "Event number") {
      records.emplace_back();
      records.back().number = static_cast<DWORD>(std::stoul(value));
      continue;
    }
    if (records.empty()) continue;
    Exported& r = records.back();
    auto paren = [&] { return static_cast<DWORD>(std::stoul(value.substr(value.rfind('(') + 1))); };
    if (key == "Creation time") r.created = ParseTime(value);
    else if (key == "Written time") r.written = ParseTime(value);
    else if (key == "Event type") r.type = paren();
    else if (key == "Computer name") r.computer = value;
    else if (key == "Source name") r.source = value;
    else if (key == "Event category") r.category = static_cast<DWORD>(std::stoul(value));
    else if (key == "Event identifier") r.eventId = paren();
    else if (key == "User security identifier") r.sid = value;
    else if (key.rfind("String: ", 0) == 0) r.strings.push_back(value);
  }
  return records;
}

// Everything our reader gives for a file, through the event-log calls.
std::vector<EventRecord> ReadAll(const fs::path& file) {
  std::vector<EventRecord> records;
  EventLogHandle log = OpenBackupEventLog("", file.string());
  EXPECT_NE(log, 0u) << file << " " << GetLastError();
  if (log == 0) return records;
  std::vector<std::uint8_t> buffer(64 * 1024);
  DWORD read = 0, needed = 0;
  while (ReadEventLog(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(),
                      static_cast<DWORD>(buffer.size()), &read, &needed)) {
    for (DWORD at = 0; at < read;) {
      DWORD length = static_cast<DWORD>(buffer[at] | buffer[at + 1] << 8 | buffer[at + 2] << 16 | buffer[at + 3] << 24);
      auto r = ParseAnsiRecord(std::span(buffer).subspan(at, length));
      EXPECT_TRUE(r);
      if (!r) break;
      records.push_back(*r);
      at += length;
    }
  }
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  CloseEventLog(log);
  return records;
}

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
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), "MaxSize", 0x10000), 0);
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), "Retention", 0), 0);
  std::vector<std::uint8_t> sid;
  ASSERT_TRUE(ConvertStringSidToSid("S-1-5-21-3623811015-3361044348-30300820-1013", &sid));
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

  for (int i = 1; i <= 20; ++i) write(i);
  ExpectSameAsEvtexport(path, 20);

  // Past the maximum size: records run over the end of the file behind the header.
  for (int i = 21; i <= 700; ++i) {
    write(i);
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

  ASSERT_TRUE(BackupEventLog(log, "/" + (site.root() / "backup.evt").relative_path().string()));
  ExpectSameAsEvtexport(site.root() / "backup.evt", count);
  ASSERT_TRUE(ClearEventLog(log, (site.root() / "cleared.evt").string()));
  ExpectSameAsEvtexport(site.root() / "cleared.evt", count);
  CloseEventLog(log);
  for (int i = 1; i <= 3; ++i) write(i);
  ExpectSameAsEvtexport(path, 3);
}
