// The relay's table of registered syslog devices, loaded from the two device files that
// config/SyslogDeviceFiles.h writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/SyslogDevice.h"

namespace vardel {

struct DeviceTable {
  std::vector<std::uint32_t> addresses;  // network byte order, in file order
  std::vector<std::string> names;        // at most 99 bytes each
};

/// Reads the address file and the name file. On any failure (a missing or unreadable
/// file, a count above 50000, counts of the two files that differ, a name above 99
/// bytes, a short read) returns false, names the file and what is wrong with it in
/// *problem (when given), and leaves table untouched: the new table is built aside and
/// swapped in whole. *missing (when given) tells a file that is not there.
bool LoadDeviceTable(const std::filesystem::path& dataFile, const std::filesystem::path& dataFileEx,
                     DeviceTable* table, std::string* problem = nullptr, bool* missing = nullptr);

/// The index of the first entry that holds address (network byte order), or -1.
int FindDevice(const DeviceTable& table, std::uint32_t address);

}  // namespace vardel
