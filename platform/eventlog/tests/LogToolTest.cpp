/*
 * Tests for the event log command tool, driven through RunLogCommand with captured output and
 * error streams. The first test runs one Application log on a simulated computer through write,
 * dump, info, backup and clear, then checks the exit codes of failing and malformed commands. The
 * second checks that a log kept as a Vista-format .evtx file is refused for writing. The third
 * damages one record of a sample .evt image and checks that the dump still prints the records
 * after it.
 */
#include "platform/eventlog/LogTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/eventlog/EventLog.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"

using namespace platform;

namespace {
// Fresh streams on each call, so out holds only this command's output; err is optional for calls
// whose error text is not checked.
int RunLog(std::vector<std::string> args, std::string* out, std::string* err = nullptr) {
  std::ostringstream o, e;
  int rc = RunLogCommand(args, o, e);
  *out = o.str();
  if (err) *err = e.str();
  return rc;
}
}  // namespace

TEST(LogToolTest, WriteThenDumpAndInfoAsJsonLines) {
  testing_support::TempSite site;
  site.AddComputer("PC1");
  std::string out, err;
  ASSERT_EQ(RunLog({"write", "PC1", "Application", "--source", "Vardel Service", "--type", "1",
                 "--category", "2", "--event-id", "0xC0000001", "--sid", "S-1-5-18",
                 "first \"quoted\"", "second"}, &out, &err), 0) << err;
  // A write prints the number its record got; the first record of a fresh log is 1.
  EXPECT_EQ(out, "{\"record\":1}\n");
  ASSERT_EQ(RunLog({"dump", "PC1", "Application"}, &out), 0);
  EXPECT_NE(out.find("\"record\":1,\"time_generated\":\""), std::string::npos) << out;
  // The event id 0xC0000001 comes back in decimal as 3221225473, and the quotes in the first
  // string come back escaped.
  EXPECT_NE(out.find("\"event_id\":3221225473,\"type\":1,\"category\":2,\"source\":\"Vardel Service\","
                     "\"computer\":\"PC1\",\"sid\":\"S-1-5-18\",\"strings\":[\"first \\\"quoted\\\"\",\"second\"]}\n"),
            std::string::npos) << out;
  ASSERT_EQ(RunLog({"info", "PC1", "Application"}, &out), 0);
  EXPECT_EQ(out, "{\"records\":1,\"oldest\":1,\"dirty\":false,\"wrapped\":false,\"full\":false,\"damaged\":0}\n");

  ASSERT_EQ(RunLog({"backup", "PC1", "Application", "C:\\b.evt"}, &out), 0);
  ASSERT_EQ(RunLog({"clear", "PC1", "Application", "--backup", "C:\\c.evt"}, &out), 0);
  ASSERT_EQ(RunLog({"info", "PC1", "Application"}, &out), 0);
  // Only the first 24 characters are compared, so the flags after oldest are not checked once the
  // log is cleared.
  EXPECT_EQ(out.substr(0, 24), "{\"records\":0,\"oldest\":0,");
  // The drive path C:\b.evt maps to fs/C under the computer's directory in the site.
  const auto backup = site.root() / "hosts/PC1/fs/C/b.evt";
  ASSERT_EQ(RunLog({"dump", "--file", backup.string()}, &out), 0);
  EXPECT_NE(out.find("\"sid\":\"S-1-5-18\""), std::string::npos);
  // A backup onto an existing file fails with exit 1, and its error names code 183.
  EXPECT_EQ(RunLog({"backup", "PC1", "Application", "C:\\b.evt"}, &out, &err), 1);
  EXPECT_NE(err.find("(183)"), std::string::npos) << err;
  // Both an unknown command and a write that gives only the computer and the log return 2.
  EXPECT_EQ(RunLog({"frobnicate"}, &out), 2);
  EXPECT_EQ(RunLog({"write", "PC1", "Application"}, &out), 2);
}

TEST(LogToolTest, WritingIntoALogKeptAsAVistaFileIsRefusedAndSaysWhy) {
  testing_support::TempSite site;
  site.AddComputer("FILESRV");
  const auto logs = site.root() / "hosts/FILESRV/logs";
  std::filesystem::create_directories(logs);
  // Only the file's name and place matter here; its content is plain text.
  std::ofstream(logs / "Security.evtx") << "a copied log";
  std::string out, err;
  EXPECT_EQ(RunLog({"write", "FILESRV", "Security", "--source", "Security", "--event-id", "4625", "bob"}, &out, &err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "refused: the Security log of FILESRV is the Vista-format file " + (logs / "Security.evtx").string() +
                     ", and records are written only into classic .evt logs; nothing was written\n");
  EXPECT_FALSE(std::filesystem::exists(logs / "Security.evt"));
}

TEST(LogToolTest, DumpGoesOnPastADamagedRecord) {
  const auto sample = std::filesystem::path(VARDEL_TESTDATA_DIR) / "evt/fox-it-dissect.eventlog/TestLog.evt";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << testing_support::MissingSampleLogs(sample);
  std::ifstream in(sample, std::ios::binary);
  std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto layout = ScanEvt(image);
  ASSERT_TRUE(layout);
  // Second record: string offset far outside it.
  image[layout->entries[1].offset + 36] = 0xFF;
  image[layout->entries[1].offset + 39] = 0x7F;
  std::ostringstream out;
  ASSERT_EQ(DumpEvtImage(image, out), 0u);
  std::string text = out.str();
  // Each of the five records gives one line. The damaged second record gives its offset and an
  // error, and record 5 still follows.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
  EXPECT_NE(text.find("{\"record\":2,\"offset\":"), std::string::npos) << text;
  EXPECT_NE(text.find("\"error\":"), std::string::npos);
  EXPECT_NE(text.find("\"record\":5,"), std::string::npos);
}
