#include "platform/evtx/EvtxTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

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

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(EvtxToolTest, DumpsAndDescribesAComputersLogAndAnyFile) {
  if (!std::filesystem::exists(kSample)) GTEST_SKIP() << "sample logs absent";
  testing_support::TempSite site;
  const auto host = site.AddComputer("DC1");
  std::filesystem::create_directories(host / "logs");
  std::filesystem::copy_file(kSample, host / "logs" / "TestLogX.evtx");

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

TEST(EvtxToolTest, RefusesWhatIsNotAVistaLog) {
  testing_support::TempSite site;
  const auto host = site.AddComputer("DC1");
  std::filesystem::create_directories(host / "logs");
  std::ofstream(host / "logs" / "Junk.evtx") << "not a log at all";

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
      {{"erase", "DC1", "Junk"}, 2},
  };
  for (const auto& c : cases) {
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << (c.args.size() > 2 ? c.args[2] : "");
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
