/*
 * Checks the classic reader's text resolution from end to end. Records are written into a
 * simulated Application log, and sources are registered with message files through the platform
 * layer. The records are then read back through CVardelLogXCtrl, and the tests check the
 * description, category and account texts and the lookup caches that LogTexts exposes. Each test
 * builds its own TempSite under site.root(): hosts/VARDELHOST is this computer, and AddComputer
 * adds remote ones. ReadAll opens the control, drains it and closes it, so each pass starts with a
 * new OpenLog.
 */
#include "readers/classic/LogTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/accounts/Sid.h"
#include "platform/eventlog/EventLog.h"
#include "readers/classic/VardelLogX.h"
#include "tests/support/TempSite.h"

using namespace platform;
using vardel::CVardelLogXCtrl;
namespace fs = std::filesystem;

namespace {

// Both message libraries come from the directory the build passes in READER_TEST_MESSAGES_DIR;
// kParameters serves only as a ParameterMessageFile.
const std::string kMessages = std::string(READER_TEST_MESSAGES_DIR) + "/ReaderTestSource.dll";
const std::string kParameters = std::string(READER_TEST_MESSAGES_DIR) + "/ReaderTestParameters.dll";

// One record's eight values. Next reuses the same Values, so a field the control leaves untouched,
// such as type for a record type without its own text, keeps the previous record's text.
struct Values {
  std::string dateTime, source, type, category, account, computer, description;
  std::int32_t eventId = 0;
};

bool Next(CVardelLogXCtrl& c, Values& v) {
  return c.ViewNextLogRecord(v.dateTime, v.source, v.type, v.category, v.eventId, v.account, v.computer,
                             v.description);
}

// Writes one information-type record to the Application log of computer, where empty means this
// computer. A SID given as text is converted first. An ASSERT failure here returns only from this
// helper, so the calling test goes on.
void Write(std::string_view source, DWORD eventId, WORD category, std::vector<std::string> strings,
           std::string_view sid = {}, std::string_view computer = "") {
  EventRecord r;
  r.source = std::string(source);
  r.eventId = eventId;
  r.eventCategory = category;
  r.eventType = EVENTLOG_INFORMATION_TYPE;
  r.strings = std::move(strings);
  if (!sid.empty()) {
    ASSERT_TRUE(ConvertStringSidToSid(sid, &r.sid));
  }
  ASSERT_EQ(WriteEventRecord(computer, "Application", r), 0u);
}

// Sets only the non-empty values under the source's key. An empty argument leaves any value
// already there in place, which matters when a key is deleted and then registered again.
void RegisterSource(std::string_view computer, std::string_view source, std::string_view events,
                    std::string_view categories, std::string_view parameters) {
  const std::string key = EventLogKey("Application") + "\\" + std::string(source);
  const std::pair<const char*, std::string_view> values[] = {
      {"EventMessageFile", events}, {"CategoryMessageFile", categories}, {"ParameterMessageFile", parameters}};
  for (const auto& [name, value] : values) {
    if (!value.empty()) {
      ASSERT_EQ(RegSetText(computer, HKEY_LOCAL_MACHINE, key, name, value), 0);
    }
  }
}

// Uses EXPECT, not ASSERT, because this helper returns a value. A failed OpenLog is reported, and
// the loop then reads nothing.
std::vector<Values> ReadAll(CVardelLogXCtrl& c) {
  std::vector<Values> all;
  EXPECT_TRUE(c.OpenLog());
  Values v;
  while (Next(c, v)) all.push_back(v);
  c.CloseLog();
  return all;
}

class LogTextsTest : public ::testing::Test {
 protected:
  testing_support::TempSite site;
};

}  // namespace

// Records come back in the order they were written. Descriptions end in two spaces because
// RemoveCRLF is on by default and turns each line end of the message into spaces; keepBreaks below
// shows the raw CRLFs.
TEST_F(LogTextsTest, DescriptionAndCategoryThroughMessageFiles) {
  RegisterSource("", "TestSource", kMessages, kMessages, kParameters);
  RegisterSource("", "NoParameters", kMessages, kMessages, "");
  Write("TestSource", 0xC0000064u, 2, {"C:\\data.txt", "%%1537 %%4417 %%9"});
  Write("NoParameters", 0xC0000064u, 1, {"C:\\data.txt", "%%1537"});
  Write("TestSource", 102, 9, {"only one"});      // the template needs %2
  Write("TestSource", 101, 0, {"C:"});            // "%%20" is no insert
  Write("Unregistered", 100, 1, {"a\r\nb", "c"});  // no message file at all
  Write("TestSource", 103, 1, {"X"});
  Write("TestSource", 0xC0000064u, 0, {"C:\\50%% full.txt", "%%1537"});  // "%%" without digits stays

  CVardelLogXCtrl c;
  auto all = ReadAll(c);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[0].description, "Object C:\\data.txt was accessed for DELETE WriteData (or AddFile) 9.  ");
  EXPECT_EQ(all[0].category, "Object Access, files  ");
  EXPECT_EQ(all[0].eventId, 100);
  EXPECT_EQ(all[1].description, "Object C:\\data.txt was accessed for %%1537.  ");
  EXPECT_EQ(all[1].category, "Logon/Logoff  ");
  // The template needs a second string but gets one, so the reader falls back to the raw-strings
  // text, where each string is followed by "; ". The category then reads "None" even though 9 was
  // written.
  EXPECT_EQ(all[2].description, "Event message source not available: raw insertion strings follow: only one; ");
  EXPECT_EQ(all[2].category, "None");
  EXPECT_EQ(all[3].description, "Disk C: is 100%20 full, check it.  ");
  // The unregistered source takes the same fallback, and the CRLF inside its first string also
  // becomes two spaces.
  EXPECT_EQ(all[4].description, "Event message source not available: raw insertion strings follow: a  b; c; ");
  EXPECT_EQ(all[4].category, "None");
  EXPECT_EQ(all[5].description, "First line  Second line X  ");
  EXPECT_EQ(all[6].description, "Object C:\\50%% full.txt was accessed for DELETE.  ");

  // With RemoveCRLF off, line ends survive in both the message text and the raw insertion strings.
  CVardelLogXCtrl keepBreaks;
  keepBreaks.SetRemoveCRLF(false);
  all = ReadAll(keepBreaks);
  EXPECT_EQ(all[5].description, "First line\r\nSecond line X\r\n");
  EXPECT_EQ(all[4].description, "Event message source not available: raw insertion strings follow: a\r\nb; c; ");
}

// Two distinct SIDs are read, the second one twice. S-1-5-18 resolves to a name, and the unknown
// SID is shown as its text.
TEST_F(LogTextsTest, AccountNamesAndTheirCache) {
  Write("App", 1, 0, {}, "S-1-5-18");
  Write("App", 1, 0, {}, "S-1-5-21-1-2-3-1234");
  Write("App", 1, 0, {}, "S-1-5-21-1-2-3-1234");
  CVardelLogXCtrl c;
  ASSERT_TRUE(c.OpenLog());
  Values v;
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.account, "NT AUTHORITY\\SYSTEM");
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.account, "S-1-5-21-1-2-3-1234");
  // The account appears on the computer now, but the cache answers the next record.
  std::ofstream(site.root() / "hosts/VARDELHOST/host.ini", std::ios::app) << "[Accounts]\nS-1-5-21-1-2-3-1234=alice\n";
  // The name was added to the host after the SID was first looked up. The reply is still the SID
  // text, so the cache keeps failed lookups too, and CacheSize(7) counts the two distinct SIDs,
  // not the three records.
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.account, "S-1-5-21-1-2-3-1234");
  EXPECT_EQ(vardel::CacheSize(7), 2u);
  c.CloseLog();
  EXPECT_EQ(vardel::CacheSize(7), 2u);  // kept until the next OpenLog

  // With RecordAccountInfo off, no lookup is made and the account is the SID's text.
  CVardelLogXCtrl sidsOnly;
  sidsOnly.SetRecordAccountInfo(false);
  auto all = ReadAll(sidsOnly);
  EXPECT_EQ(all[0].account, "S-1-5-18");
}

// The expected texts show that subauthorities print as unsigned decimals, including one with its
// top bit set and one of all ones, and that a SID with no subauthorities ends at its authority.
TEST_F(LogTextsTest, SidText) {
  struct Case {
    std::vector<std::uint8_t> sid;
    const char* text;
  } cases[] = {
      {{1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x00, 0x00, 0x00, 0x80}, "S-1-5-32-2147483648"},
      {{1, 1, 0, 0, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF}, "S-1-5-4294967295"},
      {{1, 1, 0, 0, 0, 0, 0, 4, 0x01, 0, 0, 0}, "S-1-4-1"},
      {{1, 0, 0, 0, 0, 0, 0, 1}, "S-1-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(vardel::SidToText(c.sid), c.text);
}

// For a remote server, %SystemRoot% maps to the computer's ADMIN$ share and a drive letter to its
// drive share, as in C: to C$. A list of five entries yields only four paths.
TEST_F(LogTextsTest, RemoteMessageFilesGoThroughTheComputersShares) {
  vardel::LookupContext context;
  context.serverName = "\\\\PC1";
  EXPECT_EQ(vardel::MessageFilePaths(context, "%SystemRoot%\\System32\\a.dll;C:\\Apps\\b.dll"),
            (std::vector<std::string>{"\\\\PC1\\ADMIN$\\\\System32\\a.dll", "\\\\PC1\\C$\\Apps\\b.dll"}));
  EXPECT_EQ(vardel::MessageFilePaths(context, "a;b;c;d;e").size(), 4u);
  // The Security log of a computer of the same platform uses this computer's files.
  context.logType = 3;
  context.sameRemotePlatform = true;
  EXPECT_FALSE(vardel::IsRemoteLookup(context));
  EXPECT_EQ(vardel::MessageFilePaths(context, "C:\\Apps\\b.dll"), (std::vector<std::string>{"C:\\Apps\\b.dll"}));
}

TEST_F(LogTextsTest, RemoteLookupsAreCachedForTheOpenLog) {
  const fs::path pc1 = site.AddComputer("PC1");
  const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, key, "CurrentVersion", "5.2"), 0);
  ASSERT_EQ(RegSetText("PC1", HKEY_LOCAL_MACHINE, key, "CurrentVersion", "5.0"), 0);
  fs::create_directories(pc1 / "fs/C/WINDOWS/System32");
  fs::create_directories(pc1 / "fs/C/Msg");
  fs::copy_file(kMessages, pc1 / "fs/C/WINDOWS/System32/ReaderTestSource.dll");
  fs::copy_file(kMessages, pc1 / "fs/C/Msg/ReaderTestSource.dll");
  RegisterSource("PC1", "TestSource", "%SystemRoot%\\System32\\ReaderTestSource.dll", "C:\\Msg\\ReaderTestSource.dll", "");
  Write("TestSource", 0xC0000064u, 1, {"f1", "read"}, {}, "PC1");
  Write("TestSource", 0xC0000064u, 1, {"f2", "write"}, {}, "PC1");

  CVardelLogXCtrl c;
  c.SetServerName("\\\\PC1");
  EXPECT_FALSE(c.GetSameRemotePlatform());
  ASSERT_TRUE(c.OpenLog());
  Values v;
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.category, "Logon/Logoff  ");
  EXPECT_EQ(v.description, "Object f1 was accessed for read.  ");
  ASSERT_TRUE(Next(c, v));
  EXPECT_EQ(v.category, "Logon/Logoff  ");
  EXPECT_EQ(v.description, "Object f2 was accessed for write.  ");
  // Two records of one source leave one entry in each of the caches 0, 1, 3 and 4, so the second
  // record reused the first one's lookups. FindCachedSource gives the source's index, or -1 when
  // it is absent.
  EXPECT_EQ(vardel::CacheSize(0), 1u);
  EXPECT_EQ(vardel::CacheSize(1), 1u);
  EXPECT_EQ(vardel::CacheSize(3), 1u);
  EXPECT_EQ(vardel::CacheSize(4), 1u);
  EXPECT_EQ(vardel::FindCachedSource("TestSource", 0), 0);
  EXPECT_EQ(vardel::FindCachedSource("Other", 0), -1);
  // CloseLog empties caches 4 and 6, unlike the account cache in the test above.
  c.CloseLog();
  EXPECT_EQ(vardel::CacheSize(4), 0u);
  EXPECT_EQ(vardel::CacheSize(6), 0u);

  // Once the computer's server information cannot be read, nothing is looked up.
  CVardelLogXCtrl blind;
  blind.SetServerName("\\\\PC1");
  ASSERT_TRUE(blind.OpenLog());
  // The server name changes after OpenLog to a computer whose server information cannot be read.
  // From then on nothing is looked up: the category is "None" and the description is the
  // raw-strings fallback.
  blind.SetServerName("\\\\NOWHERE");
  ASSERT_TRUE(Next(blind, v));
  EXPECT_EQ(v.category, "None");
  EXPECT_EQ(v.description, "Event message source not available: raw insertion strings follow: f1; read; ");
  blind.CloseLog();
}

// This computer's own sources name their files below %SystemRoot%: the registry's
// PathName, or the Windows folder when it has none.
TEST_F(LogTextsTest, LocalSystemRootPathsUseThisComputersWindowsFolder) {
  // The loop runs first without PathName and then with it, and both must give the same
  // description. haveLocalPathName records which case the reader saw.
  const fs::path local = site.root() / "hosts/VARDELHOST";
  fs::create_directories(local / "fs/C/WINDOWS/System32");
  fs::copy_file(kMessages, local / "fs/C/WINDOWS/System32/ReaderTestSource.dll");
  RegisterSource("", "TestSource", "%SystemRoot%\\System32\\ReaderTestSource.dll", "", "");
  Write("TestSource", 102, 0, {"a", "b"});
  for (bool withPathName : {false, true}) {
    if (withPathName) {
      ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "PathName",
                           "C:\\WINDOWS"),
                0);
    }
    CVardelLogXCtrl c;
    auto all = ReadAll(c);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].description, "Between a and b.  ") << withPathName;
    EXPECT_EQ(vardel::ReaderTextState().haveLocalPathName, withPathName);
  }
}

// Message-file values that no cache keeps are read afresh for every record: a source
// registered, changed or removed between two records of one open log is seen at the next,
// on this computer and on a remote one alike.
TEST_F(LogTextsTest, RegistrationsChangedWhileReadingAreSeenAtTheNextRecord) {
  // Runs once for this computer and once for PC1. Six records are written each time: two are read
  // before registration, two after, and two more for the local-only changes below.
  const fs::path pc1 = site.AddComputer("PC1");
  fs::create_directories(pc1 / "fs/C/Msg");
  fs::copy_file(kMessages, pc1 / "fs/C/Msg/ReaderTestSource.dll");
  const std::string missing = "Event message source not available: raw insertion strings follow: X; ";
  const std::string found = "First line  Second line X  ";
  struct Target {
    std::string computer, server, messageFile;
  };
  for (const Target& t : {Target{"", "", kMessages}, Target{"PC1", "\\\\PC1", "C:\\Msg\\ReaderTestSource.dll"}}) {
    for (int i = 0; i < 6; ++i) Write("LateSource", 103, 0, {"X"}, {}, t.computer);
    const std::string key = EventLogKey("Application") + "\\LateSource";
    CVardelLogXCtrl c;
    c.SetServerName(t.server);
    ASSERT_TRUE(c.OpenLog());
    Values v;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(Next(c, v));
      EXPECT_EQ(v.description, missing) << t.computer << " record " << i;
    }
    // The registration is made between two reads of one open log, and the very next record finds
    // the message file.
    RegisterSource(t.computer, "LateSource", t.messageFile, "", "");
    ASSERT_TRUE(Next(c, v));
    EXPECT_EQ(v.description, found) << t.computer;
    ASSERT_TRUE(Next(c, v));
    EXPECT_EQ(v.description, found) << t.computer;
    if (t.computer.empty()) {
      // Only this computer's values are read each time; a remote one is cached once found.
      ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, key, "EventMessageFile", "C:\\nowhere.dll"), 0);
      ASSERT_TRUE(Next(c, v));
      EXPECT_EQ(v.description, missing);
      // The key is removed through the registry calls, because RegisterSource can set values but
      // cannot delete them. Registering again after that is found at the next record.
      HKEY root = 0, sourceKey = 0;
      ASSERT_EQ(RegConnectRegistry("", HKEY_LOCAL_MACHINE, &root), 0);
      ASSERT_EQ(RegOpenKeyEx(root, EventLogKey("Application"), 0, KEY_ALL_ACCESS, &sourceKey), 0);
      ASSERT_EQ(RegDeleteKey(sourceKey, "LateSource"), 0);
      RegCloseKey(sourceKey);
      RegCloseKey(root);
      RegisterSource("", "LateSource", kMessages, "", "");
      ASSERT_TRUE(Next(c, v));
      EXPECT_EQ(v.description, found);
    }
    c.CloseLog();
  }
}
