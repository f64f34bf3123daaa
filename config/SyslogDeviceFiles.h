// The two device files through which the configuration program hands the syslog relay
// its registered devices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vardel {

struct SyslogDevice {
  std::string name;     // DeviceName
  std::string address;  // DeviceIP, as the user typed it
};

/// The address file's value for a typed address: four decimal fields of 0 to 255 (a
/// leading zero is still decimal, so "010.0.0.1" is 10.0.0.1), in network byte order;
/// 0xFFFFFFFF for a text that is not such an address.
std::uint32_t DeviceAddressValue(const std::string& typed);

/// Rewrites the address file and the name file for devices, in order. Each file is
/// written aside and renamed over the old one, so a missing file is simply created and
/// the relay never reads half a file. Refuses (false, nothing written) a name over 99
/// bytes, more than 50000 devices, or an empty path.
bool WriteSyslogDeviceFiles(const std::vector<SyslogDevice>& devices, const std::filesystem::path& dataFile,
                            const std::filesystem::path& dataFileEx);

}  // namespace vardel
