/*
 * Replaces a file whole: writes the new bytes to a sibling path named for this process, syncs
 * them, renames them over the target and syncs the folder. WriteFileAside and CommitFileAside are
 * called in that order, or together through ReplaceFileContents. A failure in either removes the
 * sibling file. Failures come back as Win32 error numbers mapped from errno.
 */
#include "platform/core/FileAside.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Opens a path only to fsync it. It serves both for the aside file and, with O_DIRECTORY, for the
// folder.
DWORD SyncPath(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return Win32FromErrno(errno);
  const DWORD result = ::fsync(fd) == 0 ? ERROR_SUCCESS : Win32FromErrno(errno);
  ::close(fd);
  return result;
}

}  // namespace

fs::path AsidePath(const fs::path& target) {
  fs::path aside = target;
  // For target "data.cfg" in process 1234 this gives "data.cfg.new1234", so separate processes
  // writing the same file use separate aside files.
  aside += ".new" + std::to_string(::getpid());
  return aside;
}

DWORD WriteFileAside(const fs::path& target, std::string_view bytes) {
  const fs::path aside = AsidePath(target);
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Win32FromErrno(errno);
  DWORD result = ERROR_SUCCESS;
  // write may take fewer bytes than asked, so the loop resumes at done until all are written. When
  // a signal interrupts a write, it is retried.
  for (std::size_t done = 0; done < bytes.size() && result == ERROR_SUCCESS;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = Win32FromErrno(errno);
    else done += static_cast<std::size_t>(n);
  }
  if (result == ERROR_SUCCESS && ::fsync(fd) != 0) result = Win32FromErrno(errno);
  // close can report an error of its own; it counts only when nothing failed before.
  if (::close(fd) != 0 && result == ERROR_SUCCESS) result = Win32FromErrno(errno);
  if (result != ERROR_SUCCESS) DiscardFileAside(target);
  return result;
}

DWORD CommitFileAside(const fs::path& target) {
  const fs::path aside = AsidePath(target);
  // Opening by path also fails when nothing was written aside, before anything is renamed.
  DWORD result = SyncPath(aside, O_RDONLY);
  if (result == ERROR_SUCCESS && ::rename(aside.c_str(), target.c_str()) != 0) result = Win32FromErrno(errno);
  if (result != ERROR_SUCCESS) {
    DiscardFileAside(target);
    return result;
  }
  // The rename is in the folder's entries; a crash before they reach the disk could bring
  // the old file back.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return SyncPath(folder, O_RDONLY | O_DIRECTORY);
}

void DiscardFileAside(const fs::path& target) {
  std::error_code ec;
  fs::remove(AsidePath(target), ec);
}

DWORD ReplaceFileContents(const fs::path& target, std::string_view bytes) {
  if (DWORD e = WriteFileAside(target, bytes)) return e;
  return CommitFileAside(target);
}

}  // namespace platform
