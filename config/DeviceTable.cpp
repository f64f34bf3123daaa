// Reader of the syslog device files.
#include "config/DeviceTable.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <tuple>

namespace vardel {

namespace {
// Assembles four bytes as a little-endian number whatever the host's order, so bytes 01 02 00 00
// give 513. A short read returns false and leaves *value as it was.
bool ReadUint32(std::ifstream& in, std::uint32_t* value) {
  unsigned char bytes[4];
  if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
  *value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  return true;
}
}  // namespace

// Reads the address file and the name file in step, one entry each per device. *table is replaced
// only after both files have been read whole, so any failure leaves it untouched. *missing is true
// only when a setting is empty or a file does not exist.
bool LoadDeviceTable(const std::filesystem::path& dataFile, const std::filesystem::path& dataFileEx,
                     DeviceTable* table, std::string* problem, bool* missing) {
  auto fail = [&](const std::filesystem::path& file, const std::string& what) {
    if (problem) *problem = "the syslog device file " + file.string() + " " + what;
    return false;
  };
  if (missing) *missing = false;
  if (dataFile.empty() || dataFileEx.empty()) {
    if (problem) *problem = "the setting DataFile or DataFileEx names no syslog device file";
    if (missing) *missing = true;
    return false;
  }
  std::ifstream addresses(dataFile, std::ios::binary);
  // errno is saved straight after each open, before the next call can change it.
  const int addressesErrno = errno;
  std::ifstream names(dataFileEx, std::ios::binary);
  const int namesErrno = errno;
  // The address file is checked first; the first file that failed sets the problem and missing.
  for (const auto& [stream, file, err] : {std::tuple{&addresses, &dataFile, addressesErrno},
                                          std::tuple{&names, &dataFileEx, namesErrno}}) {
    if (*stream) continue;
    if (missing) *missing = err == ENOENT;
    return fail(*file, std::string("cannot be opened: ") + std::strerror(err));
  }

  std::uint32_t count = 0, nameCount = 0;
  if (!ReadUint32(addresses, &count)) return fail(dataFile, "is too short to hold its count of devices");
  // The count is bounded before reserve, so a corrupt count cannot reserve too much.
  if (count > kMaxDevices)
    return fail(dataFile, "counts " + std::to_string(count) + " devices, more than " + std::to_string(kMaxDevices));
  // Files of two different writes (one replaced, the other not yet) would pair names
  // with the wrong addresses.
  if (!ReadUint32(names, &nameCount)) return fail(dataFileEx, "is too short to hold its count of devices");
  if (nameCount != count)
    return fail(dataFileEx, "counts " + std::to_string(nameCount) + " devices where " + dataFile.string() + " counts " +
                                std::to_string(count));
  DeviceTable loaded;
  if (count > 0) {
    loaded.addresses.reserve(count);
    loaded.names.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      unsigned char address[4];
      std::uint32_t length = 0;
      if (!addresses.read(reinterpret_cast<char*>(address), 4))
        return fail(dataFile, "ends before its " + std::to_string(count) + " addresses");
      if (!ReadUint32(names, &length)) return fail(dataFileEx, "ends before its " + std::to_string(count) + " names");
      // The length is bounded before the string is allocated.
      if (length > kMaxDeviceNameBytes)
        return fail(dataFileEx, "holds a name of " + std::to_string(length) + " bytes, more than " +
                                    std::to_string(kMaxDeviceNameBytes));
      std::string name(length, '\0');
      if (length && !names.read(name.data(), length))
        return fail(dataFileEx, "ends before its " + std::to_string(count) + " names");
      std::uint32_t networkOrder = 0;
      // The four address bytes are copied unchanged into the integer's memory, not assembled like
      // the counts. The value keeps the file's byte order, and FindDevice must be given an address
      // in that order.
      std::copy(address, address + 4, reinterpret_cast<unsigned char*>(&networkOrder));
      loaded.addresses.push_back(networkOrder);
      // A zero byte ends the name, as the terminated buffer of the table would show it.
      loaded.names.push_back(name.substr(0, name.find('\0')));
    }
  }
  *table = std::move(loaded);
  return true;
}

// A linear scan that returns the first matching index, so duplicates resolve to the earliest; -1
// when no entry matches.
int FindDevice(const DeviceTable& table, std::uint32_t address) {
  for (std::size_t i = 0; i < table.addresses.size(); ++i)
    if (table.addresses[i] == address) return static_cast<int>(i);
  return -1;
}

}  // namespace vardel
