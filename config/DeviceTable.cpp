// Reader of the syslog device files.
#include "config/DeviceTable.h"

#include <fstream>

namespace vardel {

namespace {
bool ReadUint32(std::ifstream& in, std::uint32_t* value) {
  unsigned char bytes[4];
  if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
  *value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  return true;
}
}  // namespace

bool LoadDeviceTable(const std::filesystem::path& dataFile, const std::filesystem::path& dataFileEx,
                     DeviceTable* table) {
  if (dataFile.empty() || dataFileEx.empty()) return false;
  std::ifstream addresses(dataFile, std::ios::binary);
  std::ifstream names(dataFileEx, std::ios::binary);
  if (!addresses || !names) return false;

  std::uint32_t count = 0, nameCount = 0;
  if (!ReadUint32(addresses, &count) || count > kMaxDevices) return false;
  // Files of two different writes (one replaced, the other not yet) would pair names
  // with the wrong addresses.
  if (!ReadUint32(names, &nameCount) || nameCount != count) return false;
  DeviceTable loaded;
  if (count > 0) {
    loaded.addresses.reserve(count);
    loaded.names.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      unsigned char address[4];
      std::uint32_t length = 0;
      if (!addresses.read(reinterpret_cast<char*>(address), 4)) return false;
      if (!ReadUint32(names, &length) || length > kMaxDeviceNameBytes) return false;
      std::string name(length, '\0');
      if (length && !names.read(name.data(), length)) return false;
      std::uint32_t networkOrder = 0;
      std::copy(address, address + 4, reinterpret_cast<unsigned char*>(&networkOrder));
      loaded.addresses.push_back(networkOrder);
      // A zero byte ends the name, as the terminated buffer of the table would show it.
      loaded.names.push_back(name.substr(0, name.find('\0')));
    }
  }
  *table = std::move(loaded);
  return true;
}

int FindDevice(const DeviceTable& table, std::uint32_t address) {
  for (std::size_t i = 0; i < table.addresses.size(); ++i)
    if (table.addresses[i] == address) return static_cast<int>(i);
  return -1;
}

}  // namespace vardel
