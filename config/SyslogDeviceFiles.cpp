// Writer of the syslog device files.
#include "config/SyslogDeviceFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "config/SyslogDevice.h"

namespace vardel {

namespace {

void PutUint32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The bytes reach the disk before the rename makes them the file, and the rename itself
// before the writer goes on, so that a crash leaves the old file or the new one, never an
// empty one under the file's name.
bool WriteWhole(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::path temp = file;
  temp += ".new" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool written = done == bytes.size() && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  std::error_code ec;
  if (!written) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}
}  // namespace

std::uint32_t DeviceAddressValue(const std::string& typed) {
  std::uint32_t value = 0;
  unsigned char* octets = reinterpret_cast<unsigned char*>(&value);
  std::size_t pos = 0;
  for (int field = 0; field < 4; ++field) {
    std::size_t end = field < 3 ? typed.find('.', pos) : typed.size();
    if (end == std::string::npos || end == pos || end - pos > 3) return 0xFFFFFFFFu;
    unsigned number = 0;
    for (std::size_t i = pos; i < end; ++i) {
      if (typed[i] < '0' || typed[i] > '9') return 0xFFFFFFFFu;
      number = number * 10 + static_cast<unsigned>(typed[i] - '0');
    }
    if (number > 255) return 0xFFFFFFFFu;
    octets[field] = static_cast<unsigned char>(number);
    pos = end + 1;
  }
  return value;
}

bool WriteSyslogDeviceFiles(const std::vector<SyslogDevice>& devices, const std::filesystem::path& dataFile,
                            const std::filesystem::path& dataFileEx) {
  if (dataFile.empty() || dataFileEx.empty() || devices.size() > kMaxDevices) return false;
  std::string addresses, names;
  PutUint32(addresses, static_cast<std::uint32_t>(devices.size()));
  PutUint32(names, static_cast<std::uint32_t>(devices.size()));
  for (const auto& device : devices) {
    if (device.name.size() > kMaxDeviceNameBytes) return false;
    std::uint32_t value = DeviceAddressValue(device.address);
    addresses.append(reinterpret_cast<const char*>(&value), 4);
    PutUint32(names, static_cast<std::uint32_t>(device.name.size()));
    names += device.name;
  }
  return WriteWhole(dataFile, addresses) && WriteWhole(dataFileEx, names);
}

}  // namespace vardel
