// Every program answers help and unknown arguments with its usage and creates nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempSite.h"

namespace fs = std::filesystem;
using vardel::site::testing::RunTool;
using vardel::site::testing::ToolResult;

TEST(ProgramUsageTest, HelpAndUnknownArgumentsPrintTheUsageAndLeaveTheSiteEmpty) {
  testing_support::TempSite site;
  // An empty site folder of its own (the temporary site holds its computer's folder).
  const fs::path empty = site.root() / "empty";
  fs::create_directory(empty);
  setenv("VARDEL_SITE", empty.c_str(), 1);
  setenv("VARDEL_CONSOLE_HOME", empty.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const struct {
    const char* program;
    std::vector<std::string> arguments;
    int code;
    bool onOutput;
    const char* usage;
  } cases[] = {
      {"VardelRelay", {"--help"}, 0, true, "Usage: VardelRelay"},
      {"VardelRelay", {"-h"}, 0, true, "Usage: VardelRelay"},
      // The relay answers any other word with its switches and a dispatcher that fails
      // outside the service manager.
      {"VardelRelay", {"--bogus"}, 1, true, "VardelRelay -install"},
      {"VardelRelay", {"start"}, 1, true, "VardelRelay -install"},
      {"VardelConsole", {"--help"}, 0, true, "Usage: VardelConsole"},
      {"VardelConsole", {"--bogus"}, 2, false, "Usage: VardelConsole"},
      {"VardelConsole", {"-platform", "offscreen", "-h"}, 0, true, "Usage: VardelConsole"},
      {"VardelAdmin", {"--help"}, 0, true, "Usage: VardelAdmin"},
      {"VardelAdmin", {"--bogus"}, 2, false, "Usage: VardelAdmin"},
      {"VardelAdmin", {"-style=fusion", "extra"}, 2, false, "Usage: VardelAdmin"},
      {"vardel-eventvwr", {"--help"}, 0, true, "Usage: vardel-eventvwr"},
      {"vardel-eventvwr", {"--bogus"}, 2, false, "Usage: vardel-eventvwr"},
      {"vardel-eventvwr", {"-platform", "offscreen", "HOST", "OTHER"}, 2, false, "Usage: vardel-eventvwr"},
      {"vardel-regsvr", {"--help"}, 0, true, "Usage: vardel-regsvr"},
      {"vardel-regsvr", {"--bogus"}, 1, false, "Usage: vardel-regsvr"},
      {"vardel-install", {"--help"}, 0, true, "usage: vardel-install"},
      {"vardel-install", {"--bogus"}, 2, false, "usage: vardel-install"},
      {"vardel-site", {"-h"}, 0, true, "usage: vardel-site"},
      {"vardel-site", {"--bogus"}, 2, false, "usage: vardel-site"},
  };
  for (const auto& c : cases) {
    std::string line = c.program;
    for (const std::string& argument : c.arguments) line += " " + argument;
    ToolResult result = RunTool(c.program, c.arguments);
    EXPECT_EQ(result.status, c.code) << line;
    const std::string& heard = c.onOutput ? result.out : result.err;
    EXPECT_TRUE(heard.starts_with(c.usage)) << line << ": " << heard;
    EXPECT_TRUE(fs::is_empty(empty)) << line << " created " << fs::directory_iterator(empty)->path();
  }
  unsetenv("VARDEL_CONSOLE_HOME");
}
