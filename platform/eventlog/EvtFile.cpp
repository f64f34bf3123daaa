// Thin POSIX file access for event-log files.
#include "platform/eventlog/EvtFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

EvtFile::~EvtFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The moved-from object is left at -1, so its destructor closes nothing and the descriptor has
// exactly one owner.
EvtFile::EvtFile(EvtFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

EvtFile& EvtFile::operator=(EvtFile&& other) noexcept {
  if (this != &other) {
    // Self-move is skipped; otherwise this object's descriptor would be closed and then taken back
    // as a dead number.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DWORD EvtFile::Open(const std::filesystem::path& path, Mode mode) {
  // O_CLOEXEC keeps the descriptor out of programs started by exec. The 0660 mode matters only
  // when O_CREAT makes the file.
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::CreateReadWrite: flags |= O_RDWR | O_CREAT; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  int fd = ::open(path.c_str(), flags, 0660);
  if (fd < 0) {
    // With CreateNew (O_EXCL), an existing file gives ERROR_ALREADY_EXISTS, so backups never
    // overwrite.
    if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
    return Win32FromErrno(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  // The old descriptor is closed only after the new one is open, so a failed Open leaves the
  // object as it was.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return ERROR_SUCCESS;
}

EvtFile EvtFile::Adopt(int fd) {
  EvtFile file;
  file.fd_ = fd;
  return file;
}

int EvtFile::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

DWORD EvtFile::Reopen(const std::filesystem::path& path, Mode mode) {
  EvtFile fresh;
  // The new file is opened first, so on failure the current descriptor is untouched. Then dup3
  // swaps it into fd_'s number in one step, and fresh's destructor closes the temporary number.
  if (DWORD e = fresh.Open(path, mode)) return e;
  if (fd_ < 0) {
    *this = std::move(fresh);
    return ERROR_SUCCESS;
  }
  if (::dup3(fresh.fd_, fd_, O_CLOEXEC) < 0) return Win32FromErrno(errno);
  return ERROR_SUCCESS;
}

std::optional<std::filesystem::path> EvtFile::PathOf(int fd) {
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char target[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  // The /proc/self/fd link gives the path the descriptor was opened by, or its current path after
  // a rename. readlink writes no terminator, so only n bytes are used.
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  return std::filesystem::path(std::string(target, static_cast<std::size_t>(n)));
}

DWORD EvtFile::Lock(short type) {
  // With l_start and l_len zero, the lock covers offset 0 to the end of the file, however large it
  // grows.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  while (::fcntl(fd_, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) return Win32FromErrno(errno);
  }
  return ERROR_SUCCESS;
}

DWORD EvtFile::LockShared() { return Lock(F_RDLCK); }
DWORD EvtFile::LockExclusive() { return Lock(F_WRLCK); }
void EvtFile::Unlock() {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd_, F_OFD_SETLK, &lock);
}

DWORD EvtFile::Size(std::uint64_t* size) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Win32FromErrno(errno);
  *size = static_cast<std::uint64_t>(st.st_size);
  return ERROR_SUCCESS;
}

DWORD EvtFile::GetStamp(Stamp* stamp) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Win32FromErrno(errno);
  stamp->size = static_cast<std::uint64_t>(st.st_size);
  stamp->mtimeSec = st.st_mtim.tv_sec;
  stamp->mtimeNsec = st.st_mtim.tv_nsec;
  stamp->inode = st.st_ino;
  return ERROR_SUCCESS;
}

DWORD EvtFile::ReadAll(std::vector<std::uint8_t>* bytes) const {
  std::uint64_t size = 0;
  if (DWORD e = Size(&size)) return e;
  // Log offsets are 32-bit values, so a file over 4 GiB cannot be a valid log.
  if (size > 0xFFFFFFFFu) return ERROR_EVENTLOG_FILE_CORRUPT;
  bytes->resize(size);
  // A file that shrank after Size was read gives ERROR_HANDLE_EOF.
  return ReadAt(0, *bytes);
}

DWORD EvtFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    // pread takes an explicit offset and leaves the shared file position alone. Short reads
    // continue where they stopped.
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Win32FromErrno(errno);
    }
    if (n == 0) return ERROR_HANDLE_EOF;
    done += static_cast<std::size_t>(n);
  }
  return ERROR_SUCCESS;
}

DWORD EvtFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes written before a failure stay in the file.
      return errno == ENOSPC ? ERROR_DISK_FULL : Win32FromErrno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return ERROR_SUCCESS;
}

DWORD EvtFile::Truncate(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Win32FromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD EvtFile::Sync() {
  if (::fdatasync(fd_) != 0) return Win32FromErrno(errno);
  return ERROR_SUCCESS;
}

}  // namespace platform
