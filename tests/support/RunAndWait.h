// Runs a program as the tests start the system's own tools and services' helpers: its
// output goes to the test's, and it gets two minutes to end.
#pragma once

#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace testing_support {

/// Runs argv (argv[0] the program's path) and waits up to two minutes; its exit code,
/// -1 when it cannot start, 1 when it has not ended by then.
inline int RunAndWait(const std::vector<std::string>& argv) {
  platform::ProcessHandle process = platform::CreateProcess(argv);
  if (!process) return -1;
  platform::WaitForProcess(process, 120000);
  platform::DWORD code = 1;
  platform::GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

}  // namespace testing_support
