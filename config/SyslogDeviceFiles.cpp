// Writer of the syslog device files.
#include "config/SyslogDeviceFiles.h"

#include "platform/ado/Recordset.h"
#include "platform/core/FileAside.h"

#include "config/SyslogDevice.h"

namespace vardel {

namespace {

// Least significant byte first, whatever the host's byte order: 3 is written as 03 00 00 00.
void PutUint32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// ADO reports its own errors as small positive numbers, so only S_OK is success.
bool Succeeded(platform::ado::HRESULT result) { return result == platform::ado::S_OK; }

}  // namespace

std::vector<SyslogDevice> ReadSyslogDevices(platform::ado::Connection& connection, bool descending, bool* ok) {
  std::vector<SyslogDevice> devices;
  platform::ado::Recordset rows;
  // A query that cannot open leaves read false, so no row is read and *ok ends false.
  bool read = Succeeded(rows.Open(descending ? "SELECT * FROM SyslogDevices ORDER BY DeviceName DESC"
                                             : "SELECT * FROM SyslogDevices ORDER BY DeviceName ASC",
                                  connection));
  while (read && !rows.IsEOF()) {
    devices.push_back({rows.Field("DeviceName").Text(), rows.Field("DeviceIP").Text()});
    // A failed MoveNext ends the loop with read false and keeps the rows read so far.
    read = Succeeded(rows.MoveNext());
  }
  // ok may be null; then the result is simply not reported.
  if (ok) *ok = read;
  return devices;
}

std::uint32_t DeviceAddressValue(const std::string& typed) {
  std::uint32_t value = 0;
  unsigned char* octets = reinterpret_cast<unsigned char*>(&value);
  std::size_t pos = 0;
  for (int field = 0; field < 4; ++field) {
    // The fourth field runs to the end of the text, so "1.2.3.4.5" meets the '.' in "4.5" as a
    // non-digit below.
    std::size_t end = field < 3 ? typed.find('.', pos) : typed.size();
    // A missing dot, an empty field or more than three digits gives the all-ones value; e.g.
    // "10..0.1" fails here.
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
  // These checks come before anything is written.
  if (dataFile.empty() || dataFileEx.empty() || devices.size() > kMaxDevices) return false;
  std::string addresses, names;
  // Both files begin with the device count, least significant byte first.
  PutUint32(addresses, static_cast<std::uint32_t>(devices.size()));
  PutUint32(names, static_cast<std::uint32_t>(devices.size()));
  for (const auto& device : devices) {
    // Returning here writes nothing, since both files are built in memory first.
    if (device.name.size() > kMaxDeviceNameBytes) return false;
    std::uint32_t value = DeviceAddressValue(device.address);
    // The four bytes go in as they lie in memory, in network order, not through PutUint32.
    addresses.append(reinterpret_cast<const char*>(&value), 4);
    // Each name is its byte length followed by its bytes, with no terminating zero.
    PutUint32(names, static_cast<std::uint32_t>(device.name.size()));
    names += device.name;
  }
  // Both files are written aside before either is replaced: a failure while writing
  // leaves the old pair, and only two renames in a row part the old pair from the new.
  if (platform::WriteFileAside(dataFile, addresses) != platform::ERROR_SUCCESS) return false;
  if (platform::WriteFileAside(dataFileEx, names) != platform::ERROR_SUCCESS) {
    // The address file written aside is removed so that no half pair is left.
    platform::DiscardFileAside(dataFile);
    return false;
  }
  if (platform::CommitFileAside(dataFile) != platform::ERROR_SUCCESS) {
    platform::DiscardFileAside(dataFileEx);
    return false;
  }
  // The result of the second rename decides the answer.
  return platform::CommitFileAside(dataFileEx) == platform::ERROR_SUCCESS;
}

}  // namespace vardel
