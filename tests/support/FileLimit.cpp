/*
 * Runs a check in a forked child whose soft open-file limit equals its lowest free descriptor, so
 * no further file can be opened, and maps the child's exit status to a bool.
 */
#include "tests/support/FileLimit.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

bool WithoutFreeFileDescriptors(const std::function<bool()>& call) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // dup returns the lowest free number and close frees it again. With 0 to 2 open it gives 3, so
    // the limit of 3 makes the next open fail.
    const int lowest = ::dup(0);
    ::close(lowest);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    // Exit status 2 looks to the parent the same as call returning false.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    ::_exit(call() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal also yields false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support
