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
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void EvtxFile::Free::operator()(std::uint8_t* p) const noexcept { std::free(p); }

DWORD EvtxFile::Open(const std::filesystem::path& path) {
  Close();
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return Win32FromErrno(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return Win32FromErrno(errno);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  const auto size = static_cast<std::size_t>(st.st_size);
  // A large log goes into huge pages where the system offers them on request: a page
  // fault for each 2 MiB rather than for each 4 KiB of it.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const bool huge = size >= kHugePage;
  const std::size_t capacity = huge ? (size + kHugePage - 1) / kHugePage * kHugePage : size + 1;
  std::unique_ptr<std::uint8_t[], Free> bytes(
      static_cast<std::uint8_t*>(huge ? std::aligned_alloc(kHugePage, capacity) : std::malloc(capacity)));
  if (!bytes) return ERROR_NOT_ENOUGH_MEMORY;
  if (huge) ::madvise(bytes.get(), capacity, MADV_HUGEPAGE);  // advice only: refused, it costs only time
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(f.fd, bytes.get() + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Win32FromErrno(errno);
    }
    if (n == 0) break;  // the file shrank while we read it: keep what is there
    done += static_cast<std::size_t>(n);
  }
  bytes_ = std::move(bytes);
  size_ = done;
  return ERROR_SUCCESS;
}

}  // namespace platform::evtx
