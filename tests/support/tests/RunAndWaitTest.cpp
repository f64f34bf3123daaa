/*
 * Runs real programs through RunAndWait. An exit code passes through, a program that cannot start
 * gives -1, and a program that outlives its time limit gives 1 and must be gone afterwards.
 */
#include "tests/support/RunAndWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TempSite.h"

namespace fs = std::filesystem;

TEST(RunAndWaitTest, GivesTheExitCodeOfAProgramThatEnds) {
  EXPECT_EQ(testing_support::RunAndWait({"/bin/true"}), 0);
  EXPECT_EQ(testing_support::RunAndWait({"/bin/sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(testing_support::RunAndWait({"/nonexistent/program"}), -1);
}

// A program still running when the time is up is killed, and the test learns it failed.
TEST(RunAndWaitTest, AProgramThatDoesNotEndInTimeIsKilled) {
  const fs::path folder = testing_support::MakeTempFolder("run-and-wait");
  const fs::path pidFile = folder / "pid";
  // The shell writes its own pid and then execs sleep, so the pid in the file is the sleep that
  // must have been killed.
  EXPECT_EQ(testing_support::RunAndWait({"/bin/sh", "-c", "echo $$ > '" + pidFile.string() + "'; exec sleep 30"}, 300),
            1);
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  fs::remove_all(folder);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(platform::IsProcessAlive(pid)) << "process " << pid << " outlived its wait";
}
