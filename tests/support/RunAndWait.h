// Runs a program as the tests start the system's own tools and services' helpers: its
// output goes to the test's, and it gets two minutes to end.
#pragma once

#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace testing_support {

/// Runs argv (argv[0] the program's path) and waits up to milliseconds; its exit code, -1
/// when it cannot start, 1 when it has not ended by then: it is killed, so that it never
/// outlives the test.
inline int RunAndWait(const std::vector<std::string>& argv, platform::DWORD milliseconds = 120000) {
  platform::ProcessHandle process = platform::CreateProcess(argv);
  if (!process) return -1;
  if (platform::WaitForProcess(process, milliseconds) != platform::WAIT_OBJECT_0) {
    platform::TerminateProcess(process, 1);
    platform::WaitForProcess(process, platform::INFINITE);
    return 1;
  }
  platform::DWORD code = 1;
  platform::GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

}  // namespace testing_support
