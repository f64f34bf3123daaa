#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/TempSite.h"
#include "tools/site/tests/RunTool.h"

using vardel::site::testing::RunTool;

TEST(LogCommandsTest, WriteDumpClearAndBackupThroughTheTool) {
  testing_support::TempSite site;
  site.AddComputer("PC1");
  auto r = RunTool("vardel-site", {"log", "write", "PC1", "System", "--source", "Disk", "--type", "1",
                                   "--event-id", "7", "bad block", "\\Device\\Harddisk0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"record\":1}\n");
  r = RunTool("vardel-site", {"log", "dump", "PC1", "System"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"event_id\":7,\"type\":1,\"category\":0,\"source\":\"Disk\",\"computer\":\"PC1\","
                       "\"sid\":null,\"strings\":[\"bad block\",\"\\\\Device\\\\Harddisk0\"]}"),
            std::string::npos) << r.out;
  r = RunTool("vardel-site", {"log", "clear", "PC1", "System", "--backup", "C:\\saved.evt"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunTool("vardel-site", {"log", "info", "--file", (site.root() / "hosts/PC1/fs/C/saved.evt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"records\":1,\"oldest\":1,\"dirty\":false,\"wrapped\":false,\"full\":false,\"damaged\":0}\n");
  r = RunTool("vardel-site", {"log", "backup", "PC1", "System", "C:\\saved.evt"});
  EXPECT_EQ(r.status, 1);
  r = RunTool("vardel-site", {"log", "dump", "--file", (site.root() / "nothing.evt").string()});
  EXPECT_EQ(r.status, 1);
}

TEST(LogCommandsTest, DumpTellsTheFormatByItsFirstBytes) {
  const auto evtx = std::filesystem::path(VARDEL_TESTDATA_DIR) / "evtx/fox-it-dissect.eventlog/TestLogX.evtx";
  if (!std::filesystem::exists(evtx)) GTEST_SKIP() << "sample logs not present";
  testing_support::TempSite site;
  // A Vista-format log exported under a classic log's name.
  const auto renamed = site.root() / "exported.evt";
  std::filesystem::copy_file(evtx, renamed);
  auto r = RunTool("vardel-site", {"log", "dump", "--file", renamed.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5);
  EXPECT_NE(r.out.find("TestAppX"), std::string::npos) << r.out;
  r = RunTool("vardel-site", {"log", "info", "--file", renamed.string()});
  EXPECT_EQ(r.status, 0) << r.err;
}
