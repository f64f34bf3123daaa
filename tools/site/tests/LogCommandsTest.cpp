/*
 * Runs the tool's "log" verbs on event logs inside a temporary site and checks their JSON-line
 * output and exit statuses. One test writes a record, dumps it, clears the log into a backup on
 * the computer's C: drive, and reads that backup's header. Another checks that a Vista-format
 * sample is recognised by its content even under an .evt name, and skips when the sample data is
 * absent. The last feeds empty, foreign and truncated files and expects either a failure naming
 * the problem or a warning with status 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/RunTool.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"

using vardel::site::testing::RunTool;

TEST(LogCommandsTest, WriteDumpClearAndBackupThroughTheTool) {
  testing_support::TempSite site;
  site.AddComputer("PC1");
  // Type 1 and event id 7 go into the record; the two trailing arguments become its insertion
  // strings, and the path's backslashes come out escaped in the JSON.
  auto r = RunTool("vardel-site", {"log", "write", "PC1", "System", "--source", "Disk", "--type", "1",
                                   "--event-id", "7", "bad block", "\\Device\\Harddisk0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The first record written to the log is record 1.
  EXPECT_EQ(r.out, "{\"record\":1}\n");
  r = RunTool("vardel-site", {"log", "dump", "PC1", "System"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"event_id\":7,\"type\":1,\"category\":0,\"source\":\"Disk\",\"computer\":\"PC1\","
                       "\"sid\":null,\"strings\":[\"bad block\",\"\\\\Device\\\\Harddisk0\"]}"),
            std::string::npos) << r.out;
  // The backup path C:\saved.evt lands in hosts/PC1/fs/C/saved.evt under the site root, which is
  // where the next command reads it.
  r = RunTool("vardel-site", {"log", "clear", "PC1", "System", "--backup", "C:\\saved.evt"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunTool("vardel-site", {"log", "info", "--file", (site.root() / "hosts/PC1/fs/C/saved.evt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The backup holds the single record written, starts at record 1, and is neither dirty, wrapped,
  // full nor damaged.
  EXPECT_EQ(r.out, "{\"records\":1,\"oldest\":1,\"dirty\":false,\"wrapped\":false,\"full\":false,\"damaged\":0}\n");
  r = RunTool("vardel-site", {"log", "backup", "PC1", "System", "C:\\saved.evt"});
  // A second backup to the same path is expected to fail, with saved.evt already present.
  EXPECT_EQ(r.status, 1);
  r = RunTool("vardel-site", {"log", "dump", "--file", (site.root() / "nothing.evt").string()});
  EXPECT_EQ(r.status, 1);
}

TEST(LogCommandsTest, DumpTellsTheFormatByItsFirstBytes) {
  const auto evtx = std::filesystem::path(VARDEL_TESTDATA_DIR) / "evtx/fox-it-dissect.eventlog/TestLogX.evtx";
  // The sample logs are optional test data; without them the test is skipped, not failed.
  if (!std::filesystem::exists(evtx)) GTEST_SKIP() << testing_support::MissingSampleLogs(evtx);
  testing_support::TempSite site;
  // A Vista-format log exported under a classic log's name.
  const auto renamed = site.root() / "exported.evt";
  std::filesystem::copy_file(evtx, renamed);
  auto r = RunTool("vardel-site", {"log", "dump", "--file", renamed.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The sample holds five records, one JSON line each.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5);
  EXPECT_NE(r.out.find("TestAppX"), std::string::npos) << r.out;
  r = RunTool("vardel-site", {"log", "info", "--file", renamed.string()});
  EXPECT_EQ(r.status, 0) << r.err;
}

// Files that are no log, or less of one than their header says, are named as such: with
// nothing past the header they fail rather than pass for a clean empty log; cut inside
// their records, what they hold is still read.
TEST(LogCommandsTest, DumpOfNoLogOrACutFileSaysWhatItIs) {
  testing_support::TempSite site;
  site.AddComputer("PC1");
  auto written = RunTool("vardel-site", {"log", "write", "PC1", "System", "--source", "Disk", "--event-id", "7", "x"});
  ASSERT_EQ(written.status, 0) << written.err;
  ASSERT_EQ(RunTool("vardel-site", {"log", "backup", "PC1", "System", "C:\\whole.evt"}).status, 0);
  std::ifstream in(site.root() / "hosts/PC1/fs/C/whole.evt", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file must be longer than its 48-byte header, or the header-only case below would not be a
  // cut file.
  ASSERT_GT(whole.size(), 48u);
  const struct {
    const char* name;
    std::string bytes;
    const char* said;
    int code;
  } cases[] = {
      {"empty.evt", "", "is neither a classic (.evt) nor a Vista-format (.evtx) log", 1},
      {"notes.evtx", "just some text\n", "is neither a classic (.evt) nor a Vista-format (.evtx) log", 1},
      {"header.evt", whole.substr(0, 48), "is cut short", 1},
      {"vista.evtx", std::string("ElfFile\0", 8) + std::string(200, '\0'), "is cut short", 1},
      {"half.evt", whole.substr(0, whole.size() - 30), "warning: ", 0},
  };
  for (const auto& c : cases) {
    const auto path = site.root() / c.name;
    std::ofstream(path, std::ios::binary) << c.bytes;
    // dump and info must judge each file the same way.
    for (const char* verb : {"dump", "info"}) {
      auto r = RunTool("vardel-site", {"log", verb, "--file", path.string()});
      EXPECT_EQ(r.status, c.code) << c.name << " " << verb << ": " << r.out;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << " " << verb << ": " << r.err;
    }
  }
  const auto wholePath = site.root() / "hosts/PC1/fs/C/whole.evt";
  // The uncut file dumps with status 0, so the failures above come from the cuts alone.
  auto wholeDump = RunTool("vardel-site", {"log", "dump", "--file", wholePath.string()});
  EXPECT_EQ(wholeDump.status, 0) << wholeDump.err;
}
