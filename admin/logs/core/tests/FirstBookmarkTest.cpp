// The first bookmark of a new registration: the rules as a table, and the same rules
// read from real classic and Vista-format logs of a site's computers, including empty
// and unreadable logs.
#include "admin/logs/core/FirstBookmark.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "admin/logs/core/tests/LogSite.h"
#include "tests/support/SampleLogs.h"

namespace vardel {
namespace {

TEST(FirstBookmarkRules, ClassicAndVistaTables) {
  struct Case {
    std::uint32_t count, oldest;
    Bookmark classic, vista;
  };
  const Case cases[] = {
      {500, 1, {500, 1}, {500, 1}},
      {500, 1001, {500, 1500}, {1500, 1001}},
      {0, 0, {0, 1}, {0, 1}},
      {50, 200, {50, 249}, {249, 200}},
      {10, 0, {10, 1}, {10, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassicBookmark(c.count, c.oldest), c.classic) << c.count << " records from " << c.oldest;
    EXPECT_EQ(VistaBookmark(c.count, c.oldest), c.vista) << c.count << " records from " << c.oldest;
  }
}

class FirstBookmarkTest : public LogSite {};

TEST_F(FirstBookmarkTest, ReadsTheLogsOfTheSitesComputers) {
  // A classic log with three records, one emptied, one never written; a Vista-format
  // log whose four records start at number 111, one whose oldest record is 426, one with no file yet, and a log the computer does not keep.
  for (int i = 0; i < 3; ++i) WriteRecord("OLDSRV", "System");
  WriteRecord("OLDSRV", "Security");
  ASSERT_EQ(Site({"log", "clear", "OLDSRV", "Security"}), 0);
  if (!CopySample("evtx/omerbenamram-evtx/new-user-security.evtx", "NEWSRV", "Security.evtx") ||
      !CopySample("evtx/omerbenamram-evtx/Application_no_crc32.evtx", "NEWSRV", "Application.evtx"))
    GTEST_SKIP() << testing_support::MissingSampleLogs();

  struct Case {
    const char* computer;
    const char* log;
    std::int32_t major;
    Bookmark expected;
    bool readable;
  };
  const Case cases[] = {
      {"OLDSRV", "System", 5, {3, 1}, true},
      {"OLDSRV", "Security", 5, {0, 1}, true},
      {"GONE", "System", 0, {0, 0}, false},
      {"NEWSRV", "Security", 10, {114, 111}, true},
      {"NEWSRV", "Application", 10, {442, 426}, true},
      // A log the computer keeps but has no file for yet is an empty log; one it does
      // not keep cannot be read.
      {"NEWSRV", "System", 10, {0, 1}, true},
      {"NEWSRV", "DNS Server", 10, {0, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TargetMajorVersion(netApi_, c.computer), c.major) << c.computer;
    auto reading = ReadFirstBookmark(c.computer, c.log, c.major, true, channelReader_);
    ASSERT_TRUE(reading) << c.computer << " " << c.log;
    EXPECT_EQ(reading->bookmark, c.expected) << c.computer << " " << c.log;
    EXPECT_EQ(reading->readable, c.readable) << c.computer << " " << c.log;
  }
  // Typed with its backslashes, the computer is the same one.
  EXPECT_EQ(ReadFirstBookmark("\\\\NEWSRV", "Security", 10, true, channelReader_)->bookmark, (Bookmark{114, 111}));
}

TEST_F(FirstBookmarkTest, AVistaFormatLogCannotBeWatchedFromAnOlderHost) {
  if (!CopySample("evtx/omerbenamram-evtx/new-user-security.evtx", "NEWSRV", "Security.evtx"))
    GTEST_SKIP() << testing_support::MissingSampleLogs();
  EXPECT_FALSE(ReadFirstBookmark("NEWSRV", "Security", 10, false, channelReader_));
}

}  // namespace
}  // namespace vardel
