/*
 * RunOnSmallDisk forks a child that enters its own mount namespace, makes every mount private,
 * mounts a tmpfs of the given size over folder and runs body. The child sends back one message
 * through a pipe: a first byte of '?' for a set-up failure or '=' for body's result. FillDisk
 * fills the disk holding a folder with a single file until a write is refused, then gives back
 * whole pages.
 */
#include "tests/support/SmallDisk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

std::optional<std::string> RunOnSmallDisk(std::size_t bytes, const std::filesystem::path& folder,
                                          const std::function<std::string()>& body, std::string* why) {
  std::error_code ec;
  // The folder is made in the parent so the mount point already exists. An error here is ignored,
  // because a missing folder shows up as a failed mount.
  std::filesystem::create_directories(folder, ec);
  int channel[2];
  // Close-on-exec keeps programs that body starts from holding the write end open, which would
  // delay the parent's end of file.
  if (pipe2(channel, O_CLOEXEC) != 0) {
    *why = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child < 0) {
    *why = std::string("fork: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(channel[0]);
    // say writes the kind byte and the text, then ends the child, so only the first say of any
    // path is ever sent.
    auto say = [&](char kind, const std::string& text) {
      const std::string message = kind + text;
      (void)!::write(channel[1], message.data(), message.size());
      _exit(0);
    };
    if (::unshare(CLONE_NEWNS) != 0) say('?', std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno));
    // Without making the mounts private, shared propagation could carry the tmpfs into the
    // parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      say('?', std::string("making the mounts private: ") + std::strerror(errno));
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
      say('?', std::string("mounting a tmpfs: ") + std::strerror(errno));
    say('=', body());
  }
  ::close(channel[1]);
  // The parent's write end is already closed, so the read below ends only when the child exits.
  std::string message;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // An empty message means the child died before saying anything, for example a crash in body. It
  // is returned as body's finding, so the test fails instead of skipping.
  if (message.empty()) return "the child process ended without a word (status " + std::to_string(status) + ")";
  if (message[0] == '?') {
    *why = message.substr(1);
    return std::nullopt;
  }
  // This drops the '=' byte.
  return message.substr(1);
}

bool FillDisk(const std::filesystem::path& folder, std::size_t leaveFree) {
  const std::filesystem::path filler = folder / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  char block[4096] = {};
  bool full = false;
  // The loop stops at the first ENOSPC, or after 1 << 20 blocks of 4096 bytes (4 GiB).
  for (int i = 0; i < 1 << 20 && !full; ++i) full = ::write(fd, block, sizeof block) < 0 && errno == ENOSPC;
  // The last partial block can still take a few bytes.
  while (full && ::write(fd, block, 1) == 1) {
  }
  if (full && leaveFree > 0) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // The size left is floored at 0 and then rounded down to whole 4096-byte pages. For example,
    // size 10000 with leaveFree 5000 keeps 5000, which rounds to 4096, freeing 5904 bytes.
    const off_t keep = size > static_cast<off_t>(leaveFree) ? size - static_cast<off_t>(leaveFree) : 0;
    full = ::ftruncate(fd, keep / 4096 * 4096) == 0;
  }
  ::close(fd);
  // A failed truncate also makes the result false.
  return full;
}

}  // namespace testing_support
