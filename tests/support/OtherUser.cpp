/*
 * Adds group read and enter rights to site, then forks a child that takes site's group as its only
 * group and kOtherUser as its user before running work. The parent polls for the child's end until
 * the timeout; the child's exit code passes through, and a kill on timeout gives -1.
 */
#include "tests/support/OtherUser.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace testing_support {

int RunAsOtherUser(const std::filesystem::path& site, const std::function<int()>& work, std::chrono::seconds timeout) {
  struct stat root {};
  if (::stat(site.c_str(), &root) != 0) return kCannotBecomeOtherUser;
  std::error_code ec;
  // A failure to add the rights is ignored here; it shows up in what work finds.
  std::filesystem::permissions(site, std::filesystem::perms::group_read | std::filesystem::perms::group_exec,
                               std::filesystem::perm_options::add, ec);
  const pid_t child = ::fork();
  if (child < 0) return kCannotBecomeOtherUser;
  if (child == 0) {
    const gid_t group = root.st_gid;
    // Groups are changed before the user because once the uid is no longer root, setgroups and
    // setresgid would be refused.
    if (::setgroups(1, &group) != 0 || ::setresgid(group, group, group) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
      ::_exit(kCannotBecomeOtherUser);
    ::_exit(work());
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  pid_t done = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so this checks every 20 ms.
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The second waitpid reaps the killed child, so it does not stay behind as a zombie.
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
  }
  // A child ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
