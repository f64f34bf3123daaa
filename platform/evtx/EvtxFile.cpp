#include "platform/evtx/EvtxFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::evtx {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file for reading and gives its size.
DWORD OpenRegularFile(const std::filesystem::path& path, Fd& f, std::uint64_t& size) {
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return Win32FromErrno(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return Win32FromErrno(errno);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  size = static_cast<std::uint64_t>(st.st_size);
  return ERROR_SUCCESS;
}

}  // namespace

void EvtxFile::Free::operator()(std::uint8_t* p) const noexcept { std::free(p); }

DWORD EvtxFile::Open(const std::filesystem::path& path) {
  size_ = 0;
  Fd f;
  std::uint64_t fileSize = 0;
  if (const DWORD e = OpenRegularFile(path, f, fileSize); e != ERROR_SUCCESS) {
    Close();
    return e;
  }
  const auto size = static_cast<std::size_t>(fileSize);
  // Memory already written to costs no page faults and no zeroing by the system, which
  // for a large log cost more than reading it.
  if (!bytes_ || capacity_ < size + 1) {
    Close();
    // A large log goes into huge pages where the system offers them on request: a page
    // fault for each 2 MiB rather than for each 4 KiB of it.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const bool huge = size >= kHugePage;
    const std::size_t capacity = huge ? (size + kHugePage) / kHugePage * kHugePage : size + 1;
    bytes_.reset(static_cast<std::uint8_t*>(huge ? std::aligned_alloc(kHugePage, capacity) : std::malloc(capacity)));
    if (!bytes_) return ERROR_NOT_ENOUGH_MEMORY;
    capacity_ = capacity;
    if (huge) ::madvise(bytes_.get(), capacity, MADV_HUGEPAGE);  // advice only: refused, it costs only time
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(f.fd, bytes_.get() + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const DWORD e = Win32FromErrno(errno);
      Close();
      return e;
    }
    if (n == 0) break;  // the file shrank while we read it: keep what is there
    done += static_cast<std::size_t>(n);
  }
  size_ = done;
  return ERROR_SUCCESS;
}

DWORD EvtxStream::Open(const std::filesystem::path& path) {
  Close();
  Fd f;
  std::uint64_t size = 0;
  if (const DWORD e = OpenRegularFile(path, f, size); e != ERROR_SUCCESS) return e;
  // Read front to back once: the kernel may read ahead generously.
  ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  size_ = size;
  fd_ = f.fd;
  f.fd = -1;
  return ERROR_SUCCESS;
}

void EvtxStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

std::size_t EvtxStream::ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n, DWORD* error) const {
  *error = ERROR_SUCCESS;
  if (fd_ < 0) {
    *error = ERROR_INVALID_HANDLE;
    return 0;
  }
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, buf + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = Win32FromErrno(errno);
      break;
    }
    if (got == 0) break;  // the file is shorter now than when it was opened
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace platform::evtx
