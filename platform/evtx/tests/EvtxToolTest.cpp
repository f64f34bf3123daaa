/*
 * Drives the evtx command-line entry point, RunEvtxCommand, with argument lists and captures its
 * output and error streams and exit code as a ToolRun. The log is either a sample copied under a
 * temporary site's computer and named by computer and log, or given directly with --file. The
 * --xml-only dump is checked against the reader's own rendering, and its error stream against the
 * JSON dump's error lines. Refusals must write only to the error stream, with exit code 1 for a
 * log, file or computer that cannot be read and 2 for a misused command line.
 */
#include "platform/evtx/EvtxTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/evtx/EvtxFile.h"
#include "platform/evtx/EvtxReader.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"

using namespace platform::evtx;

namespace {

const std::filesystem::path kSample =
    std::filesystem::path(VARDEL_TESTDATA_DIR) / "evtx/fox-it-dissect.eventlog/TestLogX.evtx";

struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

ToolRun Tool(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = RunEvtxCommand(args, out, err);
  return {code, out.str(), err.str()};
}

// Counts newline characters, so each dumped record must end its own line to be counted.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(EvtxToolTest, DumpsAndDescribesAComputersLogAndAnyFile) {
  if (!std::filesystem::exists(kSample)) GTEST_SKIP() << testing_support::MissingSampleLogs(kSample);
  testing_support::TempSite site;
  const auto host = site.AddComputer("DC1");
  std::filesystem::create_directories(host / "logs");
  std::filesystem::copy_file(kSample, host / "logs" / "TestLogX.evtx");

  // Computer and log are named in other letter case than the stored "DC1" and "TestLogX.evtx", and
  // without --xml no "xml" key may appear in the lines.
  ToolRun r = Tool({"dump", "dc1", "testlogx"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.out), 5);
  EXPECT_EQ(r.out.find("\"xml\""), std::string::npos);

  r = Tool({"dump", "--file", kSample.string(), "--xml"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.out), 5);
  EXPECT_NE(r.out.find("\"xml\":\"<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'>"),
            std::string::npos);

  r = Tool({"info", "DC1", "TestLogX"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"records\":5,\"oldest\":1,", 0), 0u) << r.out;
}

// The XML-only dump is exactly the reader's rendering of each record, and damage goes to
// the error stream as the JSON dump's error lines.
TEST(EvtxToolTest, DumpsOnlyTheEventXml) {
  const std::filesystem::path damaged =
      std::filesystem::path(VARDEL_TESTDATA_DIR) / "evtx/omerbenamram-evtx/sample-with-zero-data-size-event.evtx";
  // A GTEST_SKIP inside the loop ends the whole test, so both samples must be present for either
  // to be checked.
  for (const auto& path : {kSample, damaged}) {
    if (!std::filesystem::exists(path)) GTEST_SKIP() << testing_support::MissingSampleLogs(path);
    EvtxFile file;
    ASSERT_EQ(file.Open(path), 0u);
    EvtxReader reader(file.Bytes());
    std::string want;
    RecordRef r;
    int events = 0;
    while (reader.Next(r)) {
      // A failed RenderXml may already have appended part of a rendering; cutting back to mark
      // keeps only the records that rendered whole, each followed by a newline.
      const std::size_t mark = want.size();
      if (reader.RenderXml(r, want, nullptr)) {
        want += '\n';
        ++events;
      } else {
        want.resize(mark);
      }
    }
    const ToolRun run = Tool({"dump", "--file", path.string(), "--xml-only"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, want) << path;
    EXPECT_GT(events, 0);
    const ToolRun json = Tool({"dump", "--file", path.string()});
    std::string jsonErrors;
    std::istringstream lines(json.out);
    for (std::string line; std::getline(lines, line);)
      if (line.find("\"error\":") != std::string::npos) jsonErrors += line + '\n';
    // The error stream of the XML-only run must hold exactly the JSON dump's error lines, in the
    // same order.
    EXPECT_EQ(run.err, jsonErrors) << path;
  }
  // The damaged sample has records that fail to render, so its XML-only run must report something.
  EXPECT_FALSE(Tool({"dump", "--file", damaged.string(), "--xml-only"}).err.empty());
}

TEST(EvtxToolTest, RefusesWhatIsNotAVistaLog) {
  testing_support::TempSite site;
  const auto host = site.AddComputer("DC1");
  std::filesystem::create_directories(host / "logs");
  std::ofstream(host / "logs" / "Junk.evtx") << "not a log at all";

  // Code 1 means the named log could not be read; 2 means the arguments themselves were wrong.
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"dump", "DC1", "Junk"}, 1},              // not the format
      {{"dump", "DC1", "Missing"}, 1},           // no such file
      {{"dump", "NOWHERE", "System"}, 1},        // unreachable computer
      {{"dump", "DC1", "../../x"}, 1},           // a log name is a file name
      {{"dump", "DC1"}, 2},                      // usage
      {{"info", "DC1", "Junk", "--xml"}, 2},     // --xml is for dump
      {{"info", "DC1", "Junk", "--xml-only"}, 2},
      {{"dump", "DC1", "Junk", "--xml", "--xml-only"}, 2},  // one or the other
      {{"erase", "DC1", "Junk"}, 2},
  };
  // The failure message names the command and, where given, the log.
  for (const auto& c : cases) {
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << (c.args.size() > 2 ? c.args[2] : "");
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
