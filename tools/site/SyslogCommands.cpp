// vardel-site syslog: register the relay's syslog devices without the configuration
// program: the device table, the two device files and the relay's reload command.
#include "config/SyslogDevice.h"
#include "config/SyslogDeviceFiles.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/Connection.h"
#include "platform/pipe/Pipe.h"
#include "platform/registry/Registry.h"
#include "tools/site/Commands.h"

using namespace platform;
using namespace platform::ado;

namespace vardel::site {

namespace {

// An HRESULT signals failure with a negative value.
bool Failed(platform::ado::HRESULT result) { return result < 0; }

constexpr const char* kSettings = "Software\\QuillonSoft\\Vardel";

bool OpenDatabase(Invocation& call, Connection& connection) {
  // The settings come from this host's own registry, the empty computer name.
  std::string path = RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "ConfigMDBPath");
  // Fail returns 1; the comma yields false for the callers.
  if (path.empty()) return Fail(call, "ConfigMDBPath is not set: run vardel-install first"), false;
  if (Failed(connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";")))
    return Fail(call, "cannot open the configuration database " + path), false;
  return true;
}

constexpr const char* kUnreadableDevices =
    "the syslog devices could not be read from the configuration database; the device files were left as they were";

// Rewrites both device files from the table and asks a running relay to reload them.
int Publish(Invocation& call, Connection& connection) {
  // The paths of the two device files as the installation registered them.
  std::string dataFile = RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "DataFile");
  std::string dataFileEx = RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "DataFileEx");
  bool whole = false;
  // whole tells whether every device was read; unless it was, neither file is written, so a
  // partial table never replaces them.
  auto devices = ReadSyslogDevices(connection, false, &whole);
  if (!whole) return Fail(call, kUnreadableDevices);
  if (!WriteSyslogDeviceFiles(devices, dataFile, dataFileEx))
    return Fail(call,
                "Vardel was unable to update the syslog data configuration file.  Please check NTFS permissions in "
                "your Vardel installation directory, as well as available disk space, and try the operation again.");
  // Command 1 goes as four bytes, a four-byte reply is expected, and the call waits at most 1000
  // ms. Any failure of the call is taken as a relay that is not running, and the command still
  // succeeds because the files were written.
  std::uint32_t command = 1, reply = 0;
  DWORD read = 0;
  if (CallNamedPipe("\\\\.\\pipe\\vardelsyslog", &command, 4, &reply, 4, &read, 1000))
    call.out << "the relay reloaded its devices\n";
  else
    call.out << "the relay is not running; it reads the devices when it starts\n";
  return 0;
}

int Add(Invocation& call) {
  const std::string& name = call.args[0];
  const std::string& address = call.args[1];
  // The same checks as the configuration program's device dialog, the relay's limit on
  // names included: a device every later write of the device files would refuse is
  // never registered.
  if (const DeviceCheck check = ValidateDevice(name, SplitAddressFields(address)); check != DeviceCheck::Ok)
    return Fail(call, DeviceCheckMessage(check));
  // The database is opened only after the device passed its checks.
  Connection connection;
  if (!OpenDatabase(call, connection)) return 1;
  // Name and address go in as parameters, not as part of the SQL text.
  Value params[] = {Value(name), Value(address)};
  if (Failed(connection.Execute("INSERT INTO SyslogDevices (DeviceName, DeviceIP) VALUES (?, ?)", params)))
    return Fail(call,
                "Your entry could not be added/updated in the Vardel configuration database.  You may be attempting "
                "to add a duplicate device name to the database.");
  // The files are republished only after the row was inserted.
  return Publish(call, connection);
}

int Delete(Invocation& call) {
  Connection connection;
  if (!OpenDatabase(call, connection)) return 1;
  Value params[] = {Value(call.args[0])};
  long affected = 0;
  // A DELETE that matched no row counts as a failure, so an unknown name is reported and nothing
  // is republished.
  if (Failed(connection.Execute("DELETE FROM SyslogDevices WHERE DeviceName = ?", params, &affected)) || affected == 0)
    return Fail(call, "no syslog device named " + call.args[0]);
  return Publish(call, connection);
}

int List(Invocation& call) {
  Connection connection;
  if (!OpenDatabase(call, connection)) return 1;
  bool whole = false;
  auto devices = ReadSyslogDevices(connection, false, &whole);
  // Refused on an incomplete read, as in Publish, rather than listing part of the table.
  if (!whole) return Fail(call, kUnreadableDevices);
  for (const auto& device : devices) call.out << device.name << "\t" << device.address << "\n";
  return 0;
}

int Reload(Invocation& call) {
  Connection connection;
  if (!OpenDatabase(call, connection)) return 1;
  // Rewrites the files from the current table even when nothing changed.
  return Publish(call, connection);
}

constexpr Command kCommands[] = {
    {"add", "NAME ADDRESS", "registers a device whose datagrams the relay writes to the Application log", "", 2, 2, Add},
    {"delete", "NAME", "stops relaying the device's datagrams", "", 1, 1, Delete},
    {"list", "", "one line per device: name and address (tab separated)", "", 0, 0, List},
    {"reload", "", "rewrites the device files and sends the relay the reload command", "", 0, 0, Reload},
};

constexpr Topic kTopic{"syslog", "syslog devices of the relay", kCommands};

}  // namespace

const Topic& SyslogTopic() { return kTopic; }

}  // namespace vardel::site
