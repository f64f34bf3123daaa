// Runs a built tool with arguments (no shell) and collects its exit status and output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vardel::site::testing {

struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ToolPath(const std::string& name) { return std::string(VARDEL_BINARY_DIR) + "/bin/" + name; }

/// Runs the program at path. The pipes are close-on-exec: tests run tools from several
/// threads at once, and a child that inherited another run's pipe would hold that run's
/// output open (and its reader waiting) for as long as the child lives.
inline ToolResult RunProgram(std::string path, const std::vector<std::string>& args) {
  ToolResult result;
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  pid_t child = fork();
  if (child == 0) {
    // dup2 leaves the copies on 1 and 2 open across exec.
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    std::vector<char*> argv{path.data()};
    std::vector<std::string> copies(args);
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  // Drain both pipes; the outputs are small, so reading one after the other cannot stall.
  char buffer[4096];
  ssize_t n;
  while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(n));
  while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0) result.err.append(buffer, static_cast<std::size_t>(n));
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

/// Runs a built tool of this system.
inline ToolResult RunTool(const std::string& name, const std::vector<std::string>& args) {
  return RunProgram(ToolPath(name), args);
}

}  // namespace vardel::site::testing
