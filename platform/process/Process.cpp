// fork/exec body of the process calls.
#include "platform/process/Process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/core/LastError.h"

extern char** environ;

namespace platform {

namespace {
std::mutex exitMutex;
// The ends of children: the code each ended with (or the one TerminateProcess chose), and
// whether the child has been collected. A terminated child stays a zombie until waitpid
// collects it, so its end is only known once it has been collected.
struct ChildExit {
  DWORD code = 0;
  bool collected = false;
};
std::map<pid_t, ChildExit> exits;

void RecordExit(pid_t pid, DWORD code) {
  std::lock_guard lock(exitMutex);
  exits[pid].code = code;
}

// A new child may have the pid of one that ended long ago: nothing of that one is its.
void ForgetExit(pid_t pid) {
  std::lock_guard lock(exitMutex);
  exits.erase(pid);
}

bool KnownExit(pid_t pid, DWORD* code) {
  std::lock_guard lock(exitMutex);
  auto it = exits.find(pid);
  if (it == exits.end()) return false;
  *code = it->second.code;
  return true;
}

void MarkCollected(pid_t pid, DWORD code) {
  std::lock_guard lock(exitMutex);
  // emplace keeps a code that TerminateProcess set first
  exits.emplace(pid, ChildExit{code, true}).first->second.collected = true;
}

// Collects a child without blocking; true when it has ended.
bool Reap(pid_t pid) {
  {
    std::lock_guard lock(exitMutex);
    auto it = exits.find(pid);
    if (it != exits.end() && it->second.collected) return true;
  }
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == 0) return false;
  if (r == pid) {
    MarkCollected(pid, WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                         : 128u + static_cast<DWORD>(WTERMSIG(status)));
    return true;
  }
  if (errno != ECHILD) return false;
  MarkCollected(pid, 0);
  return true;
}

[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const ProcessOptions& options, int errorPipe) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
  if (options.detached) {
    int in = open("/dev/null", O_RDONLY);
    int out = options.logFile.empty() ? open("/dev/null", O_WRONLY)
                                      : open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0640);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
  }
  execvp(args[0], args.data());
  int err = errno;
  ssize_t ignored = write(errorPipe, &err, sizeof err);
  (void)ignored;
  _exit(127);
}
}  // namespace

ProcessHandle CreateProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty() || argv[0].empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  // The exec error travels back through a close-on-exec pipe, so a missing program
  // fails the call instead of yielding a process that exits at once.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(Win32FromErrno(errno));
    return {};
  }
  int pidPipe[2] = {-1, -1};
  if (options.detached && pipe2(pidPipe, O_CLOEXEC) != 0) {
    close(fds[0]);
    close(fds[1]);
    SetLastError(Win32FromErrno(errno));
    return {};
  }
  const pid_t starter = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    SetLastError(Win32FromErrno(errno));
    return {};
  }
  if (pid == 0) {
    close(fds[0]);
    // A starter that ended before the death signal was set leaves the child to init.
    if (options.endWithStarter && !options.detached &&
        (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != starter)) {
      _exit(127);
    }
    if (!options.detached) ExecChild(argv, options, fds[1]);
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) ExecChild(argv, options, fds[1]);
    ssize_t ignored = write(pidPipe[1], &grandchild, sizeof grandchild);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  ProcessHandle handle{pid, !options.detached};
  if (handle.child) ForgetExit(pid);
  if (options.detached) {
    close(pidPipe[1]);
    pid_t grandchild = 0;
    ssize_t n = read(pidPipe[0], &grandchild, sizeof grandchild);
    close(pidPipe[0]);
    waitpid(pid, nullptr, 0);
    handle = {n == sizeof grandchild ? grandchild : 0, false};
  }
  int err = 0;
  ssize_t n;
  do {
    n = read(fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(fds[0]);
  if (n == sizeof err || !handle) {
    if (handle.child) waitpid(handle.pid, nullptr, 0);
    SetLastError(n == sizeof err ? Win32FromErrno(err) : ERROR_INVALID_FUNCTION);
    return {};
  }
  return handle;
}

bool TerminateProcess(const ProcessHandle& process, DWORD exitCode) {
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (process.child && Reap(process.pid)) {
    SetLastError(ERROR_ACCESS_DENIED);  // Windows refuses to terminate an ended process
    return false;
  }
  if (kill(process.pid, SIGKILL) != 0) {
    SetLastError(Win32FromErrno(errno));
    return false;
  }
  if (process.child) RecordExit(process.pid, exitCode);
  return true;
}

bool IsProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  // A zombie still answers kill(0); its state letter in /proc says it has ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

DWORD WaitForProcess(const ProcessHandle& process, DWORD milliseconds) {
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    bool ended = process.child ? Reap(process.pid) : !IsProcessAlive(process.pid);
    if (ended) return WAIT_OBJECT_0;
    if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool GetExitCodeProcess(const ProcessHandle& process, DWORD* exitCode) {
  if (!process || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (process.child ? !Reap(process.pid) : IsProcessAlive(process.pid)) {
    *exitCode = STILL_ACTIVE;
    return true;
  }
  if (!KnownExit(process.pid, exitCode)) *exitCode = 0;
  return true;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  std::size_t i = 0, n = commandLine.size();
  while (i < n) {
    while (i < n && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (commandLine[i] != ' ' && commandLine[i] != '\t'))) {
      std::size_t slashes = 0;
      while (i < n && commandLine[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < n && commandLine[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg.push_back('"');
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        if (i < n && (quoted || (commandLine[i] != ' ' && commandLine[i] != '\t'))) arg.push_back(commandLine[i++]);
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace platform
