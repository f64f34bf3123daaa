// The first bookmark of a new registration: the rules as a table, and the same rules
// read from real classic and Vista-format logs of a site's computers, including empty
// and unreadable logs.
#include "admin/core/Domains.h"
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
      // Never written: an empty log, read without making its file.
      {"OLDSRV", "Application", 5, {0, 1}, true},
      {"OLDSRV", "NoSuchLog", 5, {0, 0}, false},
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
  // Reading made no file for a log that had none.
  const std::pair<const char*, const char*> unmade[] = {{"OLDSRV", "Application.evt"}, {"OLDSRV", "NoSuchLog.evt"},
                                                        {"NEWSRV", "Application.evt"}, {"NEWSRV", "System.evt"},
                                                        {"NEWSRV", "DNS Server.evt"}};
  for (auto [computer, file] : unmade)
    EXPECT_FALSE(std::filesystem::exists(site_.root() / "hosts" / computer / "logs" / file)) << computer << " " << file;
  // Typed with its backslashes, the computer is the same one.
  EXPECT_EQ(ReadFirstBookmark("\\\\NEWSRV", "Security", 10, true, channelReader_)->bookmark, (Bookmark{114, 111}));
}

// One rule for the watched-log dialog and the add wizard: a log read now counts as
// read unless its existing records are to be scanned; one that cannot be read is
// registered as a log of which nothing has been read, and the user is told why.
TEST_F(FirstBookmarkTest, PlansTheFirstScanAndSaysWhatItWillDo) {
  for (int i = 0; i < 3; ++i) WriteRecord("OLDSRV", "System");
  if (!CopySample("evtx/omerbenamram-evtx/new-user-security.evtx", "NEWSRV", "Security.evtx"))
    GTEST_SKIP() << "the sample logs are not at " << VARDEL_TESTDATA_DIR;
  struct Case {
    const char* computer;
    const char* log;
    bool vistaHost, scanExisting;
    bool refused, answered, reached;
    Bookmark bookmark;
    const char* notice;  // the start of what the user is told; empty: nothing
    const char* text;    // the start of the first-scan sentence
  };
  const Case cases[] = {
      {"OLDSRV", "System", true, false, false, true, true, {3, 1}, "", "The System log on OLDSRV holds 3 records now.  Every"},
      {"OLDSRV", "System", true, true, false, true, true, {0, 0}, "", "The System log on OLDSRV holds 3 records now.  Its first scan also"},
      {"NEWSRV", "Security", true, false, false, true, true, {114, 111}, "", "The Security log on NEWSRV holds 4 records now."},
      {"NEWSRV", "DNS Server", true, false, false, true, false, {0, 0},
       "The DNS Server log on NEWSRV could not be read now; it was registered all the same.",
       "The DNS Server log on NEWSRV cannot be read now."},
      {"GONE", "System", true, false, false, false, false, {0, 0},
       "The computer GONE could not be reached now; its System log was registered all the same.  Its first scan, once "
       "the computer answers, reads the newest 1000 records",
       "The System log on GONE cannot be read now."},
      {"NEWSRV", "Security", false, false, true, false, false, {0, 0}, "", "You cannot monitor Microsoft Windows Vista"},
  };
  for (const Case& c : cases) {
    const std::string which = std::string(c.computer) + " " + c.log + (c.scanExisting ? " scanning" : "");
    const FirstScanPlan plan = PlanFirstScan(c.computer, c.log, netApi_, c.vistaHost, channelReader_, c.scanExisting);
    EXPECT_EQ(plan.refused, c.refused) << which;
    EXPECT_EQ(plan.answered, c.answered) << which;
    EXPECT_EQ(plan.reached, c.reached) << which;
    EXPECT_EQ(plan.bookmark, c.bookmark) << which;
    const std::string notice = UnreachedNotice(plan, c.computer, c.log, 1000);
    EXPECT_TRUE(notice.starts_with(c.notice) && (notice.empty() == (*c.notice == 0))) << which << ": " << notice;
    const std::string text = FirstScanText(plan, c.computer, c.log, c.scanExisting, 1000);
    EXPECT_TRUE(text.starts_with(c.text)) << which << ": " << text;
  }
  // Before a computer is named, the sentence is the rule alone, and it follows the box.
  EXPECT_TRUE(FirstScanText(std::nullopt, "", "System", false, 1000).starts_with("Every record the log holds"));
  EXPECT_TRUE(FirstScanText(std::nullopt, "", "System", true, 1000).starts_with("Its first scan also reads"));
}

TEST_F(FirstBookmarkTest, AVistaFormatLogCannotBeWatchedFromAnOlderHost) {
  if (!CopySample("evtx/omerbenamram-evtx/new-user-security.evtx", "NEWSRV", "Security.evtx"))
    GTEST_SKIP() << testing_support::MissingSampleLogs();
  EXPECT_FALSE(ReadFirstBookmark("NEWSRV", "Security", 10, false, channelReader_));
}

}  // namespace
}  // namespace vardel
