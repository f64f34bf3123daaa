#include "platform/evtx/EvtxFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::evtx {

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

DWORD EvtxFile::Open(const std::filesystem::path& path) {
  Close();
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return Win32FromErrno(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return Win32FromErrno(errno);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  const auto size = static_cast<std::size_t>(st.st_size);
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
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
