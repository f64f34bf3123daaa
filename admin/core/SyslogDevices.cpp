// Syslog device rows, checks, files and the relay command.
#include "admin/core/SyslogDevices.h"

#include "config/Settings.h"
#include "platform/pipe/Pipe.h"

namespace vardel {

namespace {

using platform::ado::Value;

// ADO reports its own errors as small positive numbers, so only S_OK is success.
bool Succeeded(platform::ado::HRESULT result) { return result == platform::ado::S_OK; }

}  // namespace

bool AddSyslogDevice(platform::ado::Connection& connection, std::string_view name, std::string_view address) {
  const Value params[] = {Value(name), Value(address)};
  return Succeeded(connection.Execute("INSERT INTO SyslogDevices (DeviceName, DeviceIP) VALUES (?, ?)", params));
}

bool UpdateSyslogDevice(platform::ado::Connection& connection, std::string_view oldName, std::string_view name,
                        std::string_view address) {
  const Value params[] = {Value(name), Value(address), Value(oldName)};
  long affected = 0;
  // A device deleted meanwhile must not look saved: the edit would be lost unseen.
  return Succeeded(connection.Execute("UPDATE SyslogDevices SET DeviceName = ?, DeviceIP = ? WHERE DeviceName = ?",
                                      params, &affected)) &&
         affected > 0;
}

bool DeleteSyslogDevice(platform::ado::Connection& connection, std::string_view name) {
  const Value params[] = {Value(name)};
  return Succeeded(connection.Execute("DELETE FROM SyslogDevices WHERE DeviceName = ?", params));
}

bool WriteSyslogDeviceFiles(Reghack& registry, const std::vector<SyslogDevice>& devicesInListOrder) {
  Settings settings(registry);
  const std::string dataFile = settings.Text("DataFile");
  const std::string dataFileEx = settings.Text("DataFileEx");
  if (dataFile.empty() || dataFileEx.empty()) return false;
  return WriteSyslogDeviceFiles(devicesInListOrder, dataFile, dataFileEx);
}

bool NotifyVardelRelay(std::uint32_t command) {
  // RelayCommand is little-endian on the wire whatever this computer's byte order.
  const unsigned char request[4] = {static_cast<unsigned char>(command), static_cast<unsigned char>(command >> 8),
                                    static_cast<unsigned char>(command >> 16),
                                    static_cast<unsigned char>(command >> 24)};
  unsigned char reply[4] = {};
  platform::DWORD read = 0;
  return platform::CallNamedPipe(kRelayPipe, request, sizeof request, reply, sizeof reply, &read, 1000);
}

}  // namespace vardel
