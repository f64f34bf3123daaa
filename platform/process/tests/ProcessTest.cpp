/*
 * Tests that start real programs under /bin and check the process calls end to end: arguments
 * passed without a shell, a missing program failing the call, termination with a chosen exit code,
 * and detached starts. A final table test checks how SplitCommandLine handles quotes and
 * backslashes. Every wait has a bound, so a child that hangs fails the test instead of blocking
 * it.
 */
#include "platform/process/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/core/LastError.h"

using namespace platform;

TEST(ProcessTest, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  // "sh" fills $0, so the quoted text is $1. The script exits 7 only when that text arrives byte
  // for byte; a shell in between would split it at the space, end the command at the semicolon and
  // expand $(x).
  ProcessHandle p = CreateProcess({"/bin/sh", "-c", "test \"$1\" = 'a b;$(x)' && exit 7", "sh", "a b;$(x)"});
  ASSERT_TRUE(p);
  EXPECT_EQ(WaitForProcess(p, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(p, &code));
  EXPECT_EQ(code, 7u);
}

TEST(ProcessTest, MissingProgramFailsTheCall) {
  // The exec fails inside the child, and its errno comes back over the close-on-exec pipe, so
  // CreateProcess itself returns an empty handle.
  ProcessHandle p = CreateProcess({"/nonexistent/VardelSweep", "VDScanQueue1"});
  EXPECT_FALSE(p);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(ProcessTest, TerminateEndsAChildWithTheGivenCode) {
  ProcessHandle p = CreateProcess({"/bin/sleep", "30"});
  ASSERT_TRUE(p);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(p, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForProcess(p, 50), WAIT_TIMEOUT);
  // TerminateProcess records 0 before the child is collected; MarkCollected's emplace then keeps
  // that 0 rather than 128 + SIGKILL, which is why the code read later is 0. A second
  // TerminateProcess fails because Reap reports that the child has already ended.
  ASSERT_TRUE(TerminateProcess(p, 0));
  EXPECT_EQ(WaitForProcess(p, 5000), WAIT_OBJECT_0);
  // The wait collects the child: nothing of it is left behind as a zombie.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(p.pid)));
  ASSERT_TRUE(GetExitCodeProcess(p, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(TerminateProcess(p, 0));
}

// A detached handle holds the grandchild's pid with child false, so the wait polls IsProcessAlive,
// where a zombie counts as ended.
TEST(ProcessTest, DetachedProcessOutlivesTheLinkAndCanBeWaitedFor) {
  ProcessOptions options;
  options.detached = true;
  ProcessHandle p = CreateProcess({"/bin/sleep", "30"}, options);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p.child);
  EXPECT_TRUE(IsProcessAlive(p.pid));
  ASSERT_TRUE(TerminateProcess(p, 0));
  EXPECT_EQ(WaitForProcess(p, 5000), WAIT_OBJECT_0);
}

TEST(ProcessTest, CommandLinesSplitAsTheCRuntimeSplitsThem) {
  // In the fourth case the C string is x a\\"b c": the two backslashes before the quote become
  // one, and the quote opens a quoted run that joins "b c" into the same argument. Backslashes not
  // followed by a quote stay as they are, as in c\\d.
  struct Case { const char* line; std::vector<std::string> args; } cases[] = {
      {"/opt/vardel/VardelSweep VDScanQueue1", {"/opt/vardel/VardelSweep", "VDScanQueue1"}},
      {"\"/opt/my dir/x\"  a\tb", {"/opt/my dir/x", "a", "b"}},
      {"x \"a \\\"q\\\" b\" c\\\\d", {"x", "a \"q\" b", "c\\\\d"}},
      {"x a\\\\\"b c\"", {"x", "a\\b c"}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}
