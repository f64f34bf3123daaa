// The two device files through which the configuration program hands the syslog relay
// its registered devices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ado/Connection.h"

namespace vardel {

struct SyslogDevice {
  std::string name;     // DeviceName
  std::string address;  // DeviceIP, as the user typed it
};

/// Rows of SyslogDevices ordered by DeviceName (DESC when descending). *ok is false when
/// the query failed; the rows read before a failure are returned. A list that was not
/// read whole must never be written to the device files: it would unregister devices.
std::vector<SyslogDevice> ReadSyslogDevices(platform::ado::Connection& connection, bool descending,
                                            bool* ok = nullptr);

/// The address file's value for a typed address: four decimal fields of 0 to 255 (a
/// leading zero is still decimal, so "010.0.0.1" is 10.0.0.1), in network byte order;
/// 0xFFFFFFFF for a text that is not such an address.
std::uint32_t DeviceAddressValue(const std::string& typed);

/// Rewrites the address file and the name file for devices, in order. Both files are
/// written aside and brought to disk before either is renamed over the old one, so a
/// missing file is simply created, the relay never reads half a file, and a failed write
/// leaves the old pair. Refuses (false, nothing written) a name over 99 bytes, more than
/// 50000 devices, or an empty path.
bool WriteSyslogDeviceFiles(const std::vector<SyslogDevice>& devices, const std::filesystem::path& dataFile,
                            const std::filesystem::path& dataFileEx);

}  // namespace vardel
