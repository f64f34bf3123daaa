// Writer of the syslog device files.
#include "admin/core/SyslogDeviceFiles.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

namespace vardel {

namespace {
// More devices than this, or a longer name, make WriteSyslogDeviceFiles return false before either
// file is touched.
constexpr std::size_t kMaxDevices = 50000;
constexpr std::size_t kMaxNameBytes = 99;

void PutUint32(std::string& out, std::uint32_t value) {
  // Least significant byte first on any byte order: 2 becomes bytes 02 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool WriteWhole(const std::filesystem::path& file, const std::string& bytes) {
  // The bytes go first to a sibling file named after the process id and are renamed over the
  // target, so the target is replaced in one step; the temporary file is removed when writing it
  // fails.
  std::filesystem::path temp = file;
  temp += ".new" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) std::filesystem::remove(temp, ec);
  return !ec;
}
}  // namespace

std::uint32_t DeviceAddressValue(const std::string& typed) {
  std::uint32_t value = 0;
  unsigned char* octets = reinterpret_cast<unsigned char*>(&value);
  std::size_t pos = 0;
  for (int field = 0; field < 4; ++field) {
    std::size_t end = field < 3 ? typed.find('.', pos) : typed.size();
    // Each field needs one to three digits; a missing dot, an empty or long field, a non-digit
    // (including text after the fourth field) or a number above 255 gives all bits set.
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
    if (device.name.size() > kMaxNameBytes) return false;
    std::uint32_t value = DeviceAddressValue(device.address);
    addresses.append(reinterpret_cast<const char*>(&value), 4);
    PutUint32(names, static_cast<std::uint32_t>(device.name.size()));
    names += device.name;
  }
  // The address file is written first, so when writing the names fails it has already been
  // replaced.
  return WriteWhole(dataFile, addresses) && WriteWhole(dataFileEx, names);
}

}  // namespace vardel
