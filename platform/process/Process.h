// Processes started with an argument vector (never through a shell), as CreateProcess does.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/core/Handle.h"
#include "platform/core/WinError.h"

namespace platform {

inline constexpr DWORD STILL_ACTIVE = 259;

struct ProcessOptions {
  /// Detached: a new session, stdio on /dev/null (or logFile), and not our child, so it
  /// outlives us and leaves no zombie.
  bool detached = false;
  /// Where a detached process's standard output and error go; empty for /dev/null.
  std::string logFile;
  /// Extra environment entries ("NAME=value") added to ours.
  std::vector<std::string> environment;
  /// Not detached: killed (SIGKILL) when the thread that started it ends, the whole
  /// process killed included, so that it never outlives the program it serves.
  bool endWithStarter = false;
};

/// A started process. Copies refer to the same process; closing is implicit.
struct ProcessHandle {
  pid_t pid = 0;
  bool child = false;  // waitable with waitpid
  explicit operator bool() const { return pid > 0; }
};

/// Starts argv[0] with argv. Returns an empty handle and sets LastError (2 for a program
/// that does not exist) on failure.
ProcessHandle CreateProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

/// Kills the process at once (SIGKILL); exitCode is what a waiter of ours sees.
bool TerminateProcess(const ProcessHandle& process, DWORD exitCode);

/// WAIT_OBJECT_0 when the process has ended, WAIT_TIMEOUT otherwise.
DWORD WaitForProcess(const ProcessHandle& process, DWORD milliseconds);

/// STILL_ACTIVE while running; else the exit code (128 + signal for a killed child).
bool GetExitCodeProcess(const ProcessHandle& process, DWORD* exitCode);

/// True while a process with this pid exists (a zombie counts as ended).
bool IsProcessAlive(pid_t pid);

/// Splits a Windows command line into arguments (quotes and backslashes as the C runtime
/// reads them), for registry values such as ImagePath.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace platform
