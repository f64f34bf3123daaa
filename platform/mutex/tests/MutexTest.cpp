/*
 * Tests the mutex calls across threads and across forked processes. Holder forks a child that
 * opens a mutex by name, waits for it and reports through one pipe, then releases when the parent
 * writes to the other pipe; killing it instead leaves its owner mark behind. Each test makes its
 * own TempSite, so mutex files of different tests never meet.
 */
#include "platform/mutex/Mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/core/LastError.h"
#include "tests/support/TempSite.h"

namespace {

using namespace platform;

// A child process that takes the mutex, tells the parent through a pipe and then
// sleeps until it is killed or told to release.
struct Holder {
  pid_t pid = -1;
  int toParent = -1;
  int toChild = -1;

  // up carries the child's reports to the parent and down carries the release command; each side
  // closes the ends it does not use, so a dead peer reads as end of file.
  explicit Holder(const char* name) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(up[0]);
      ::close(down[1]);
      HANDLE mutex = CreateMutex(false, name);
      // Reports 'y' only for a plain WAIT_OBJECT_0; a failed create or an abandoned wait reports
      // 'n'.
      char ok = (mutex && WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0) ? 'y' : 'n';
      (void)!::write(up[1], &ok, 1);
      char command = 0;
      (void)!::read(down[0], &command, 1);
      // Any byte, or end of file when the parent closes, leads to this release.
      ReleaseMutex(mutex);
      (void)!::write(up[1], &ok, 1);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    toParent = up[0];
    toChild = down[1];
  }
  char Next() {
    char c = 0;
    // 0 means the child closed the pipe or died without answering.
    return ::read(toParent, &c, 1) == 1 ? c : 0;
  }
  void Release() {
    char c = 'r';
    (void)!::write(toChild, &c, 1);
  }
  // The status is returned for WIFSIGNALED checks; pid -1 stops the destructor from killing again.
  int Kill() {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  ~Holder() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(toParent);
    ::close(toChild);
  }
};

TEST(MutexTest, CreateOpenAndNames) {
  testing_support::TempSite site;
  SetLastError(12345);
  HANDLE first = CreateMutex(false, "VardelSweep");
  ASSERT_NE(first, 0);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The lock file keeps the name's case.
  EXPECT_TRUE(std::filesystem::exists(site.root() / "run/mutex/VardelSweep"));

  // The mutex exists, so initialOwner true is ignored.
  HANDLE second = CreateMutex(true, "VardelSweep");
  ASSERT_NE(second, 0);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The existing mutex was not taken for the second caller.
  EXPECT_FALSE(ReleaseMutex(second));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  HANDLE opened = OpenMutex("Global\\VardelSweep");
  EXPECT_NE(opened, 0);

  EXPECT_EQ(OpenMutex("VDJobDone"), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  for (const char* bad : {"a/b", "..", ".hidden", "x\\y"}) {
    EXPECT_EQ(CreateMutex(false, bad), 0) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << bad;
  }
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(CloseHandle(opened));
  // A second close of the same handle fails.
  EXPECT_FALSE(CloseHandle(opened));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // With no handle left anywhere the mutex is gone.
  EXPECT_EQ(OpenMutex("VardelSweep"), 0);
}

TEST(MutexTest, OwnerMayWaitAgainOtherThreadsWait) {
  testing_support::TempSite site;
  HANDLE mutex = CreateMutex(true, "VDJobDone");
  ASSERT_NE(mutex, 0);
  // The count is now 2, so two releases are needed.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // recursion

  std::atomic<DWORD> result{12345};
  // A different thread cannot take it while it is held; the 50 ms wait times out.
  std::thread other([&] { result = WaitForSingleObject(mutex, 50); });
  other.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);

  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  // The third release finds the count at 0.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  std::thread taker([&] {
    result = WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  });
  taker.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST(MutexTest, OtherProcessHoldsThenReleases) {
  testing_support::TempSite site;
  Holder holder("VardelSweep");
  ASSERT_EQ(holder.Next(), 'y');

  HANDLE mutex = CreateMutex(false, "VardelSweep");
  ASSERT_NE(mutex, 0);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Another process holds the flock, so both a zero and a 100 ms wait time out.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(mutex, 100), WAIT_TIMEOUT);

  holder.Release();
  // The second 'y' arrives after the child's ReleaseMutex.
  EXPECT_EQ(holder.Next(), 'y');
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(MutexTest, KilledHolderReleasesAsAbandoned) {
  testing_support::TempSite site;
  Holder holder("VDJobDone");
  ASSERT_EQ(holder.Next(), 'y');
  HANDLE mutex = OpenMutex("VDJobDone");
  ASSERT_NE(mutex, 0);
  EXPECT_EQ(WaitForSingleObject(mutex, 50), WAIT_TIMEOUT);

  int status = holder.Kill();
  EXPECT_TRUE(WIFSIGNALED(status));
  // SIGKILL left the child's pid in the lock file while the kernel dropped its flock.
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_ABANDONED);
  // The abandoned mutex is now ours, and clean for the next owner.
  EXPECT_TRUE(ReleaseMutex(mutex));
  // The release cleared the mark, so this wait is a normal one.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(MutexTest, PrevInstanceSeesAnotherProcess) {
  testing_support::TempSite site;
  int up[2];
  ASSERT_EQ(::pipe(up), 0);
  pid_t child = ::fork();
  if (child == 0) {
    char answer = PrevInstance("VardelConsole") ? 'y' : 'n';
    (void)!::write(up[1], &answer, 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(up[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'n');  // the first one runs
  // Lowercasing makes this the same claim the child holds.
  EXPECT_TRUE(PrevInstance("vardelconsole"));
  EXPECT_FALSE(PrevInstance("VardelAdmin"));
  // Repeated asks in the claiming process stay false.
  EXPECT_FALSE(PrevInstance("VardelAdmin"));  // asking again in the same process
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(up[0]);
  ::close(up[1]);
}

}  // namespace
