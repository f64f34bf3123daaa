// The registered syslog devices: their rows in the configuration database, the two device
// files and the relay's reload command. The checks of a device are config/SyslogDevice's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "config/SyslogDevice.h"
#include "config/SyslogDeviceFiles.h"
#include "platform/ado/Connection.h"

namespace vardel {

/// The relay's control pipe and its commands.
inline constexpr std::string_view kRelayPipe = "\\\\.\\pipe\\vardelsyslog";
inline constexpr std::uint32_t kRelayReloadCommand = 1;

/// The statements of the device dialog and the delete command, with bound values. False
/// when the statement fails (a duplicate name above all), and for an update that finds
/// no row named oldName; connection.LastError() tells the statement's error.
bool AddSyslogDevice(platform::ado::Connection& connection, std::string_view name, std::string_view address);
bool UpdateSyslogDevice(platform::ado::Connection& connection, std::string_view oldName, std::string_view name,
                        std::string_view address);
bool DeleteSyslogDevice(platform::ado::Connection& connection, std::string_view name);

/// The message every device command shows when the device files cannot be rewritten.
inline constexpr std::string_view kDeviceFilesFailedMessage =
    "Vardel was unable to update the syslog data configuration file.  Please check NTFS permissions in your Vardel "
    "installation directory, as well as available disk space, and try the operation again.";
/// The message of a device command whose refill of the list could not read the devices:
/// the files are not rewritten from a list that may lack some of them.
inline constexpr std::string_view kDeviceListUnreadMessage =
    "The syslog devices could not be read from the Vardel configuration database, so the syslog data configuration "
    "files were left as they were.  The Syslog Bridge Service keeps the devices it had.";
/// The message of a failed add or edit.
inline constexpr std::string_view kDeviceNotSavedMessage =
    "Your entry could not be added/updated in the Vardel configuration database.  You may be attempting to add a "
    "duplicate device name to the database.";

/// Reads the settings DataFile and DataFileEx through registry and rewrites both device
/// files for the devices in list order. False, with nothing written, when a setting is
/// empty, a name is over 99 bytes, there are over 50000 devices, or a file cannot be
/// written.
bool WriteSyslogDeviceFiles(Reghack& registry, const std::vector<SyslogDevice>& devicesInListOrder);

/// Sends a command to the relay over its control pipe: 4 bytes out, a 4-byte reply,
/// waiting at most 1000 ms. True when the transaction completed (the reply is not
/// examined); false when no relay listens or it does not answer in time.
bool NotifyVardelRelay(std::uint32_t command);

}  // namespace vardel
