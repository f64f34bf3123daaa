/*
 * Counts a thread's or a process's context switches by reading kernel status files under /proc.
 * SwitchesIn sums the counters in one status file, and the two public readers choose which files
 * to sum.
 */
#include "tests/support/Wakeups.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

namespace {
// Any line holding "ctxt_switches:" matches, so the voluntary and the nonvoluntary counters are
// both added. A file that cannot be opened gives -1.
long SwitchesIn(const std::filesystem::path& status) {
  std::ifstream in(status);
  if (!in) return -1;
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("ctxt_switches:") == std::string::npos) continue;
    total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}
}  // namespace

long ThreadWakeups(pid_t tid) {
  return SwitchesIn("/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(tid) + "/status");
}

long ProcessWakeups(pid_t pid) {
  long total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    long switches = SwitchesIn(task.path() / "status");
    // A task whose status cannot be read gives -1 and is left out, so it does not lower the sum.
    if (switches > 0) total += switches;
  }
  return ec ? -1 : total;
}

}  // namespace testing_support
