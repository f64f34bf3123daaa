// The configuration program's program-wide state: what start-up sets once and what the
// main window's commands hand to the dialogs they open.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "config/Reghack.h"
#include "platform/com/Com.h"

namespace vardel {

/// The program's one registry object.
extern Reghack RegistryAccess;
/// The names of log types 1 to 6 at indexes 0 to 5.
extern const std::array<std::string, 6> LogNames;
/// Read once at start-up from the settings.
extern std::string CatalogHyperlink;
extern std::string UpgradeHyperlink;

/// The watched-log dialog registers a new log (true) or edits the selected one.
extern bool AddingNewLog;
/// One flag per visible watched-log column: 1 when its last sort was descending.
extern std::array<std::int32_t, 6> WatchedLogSortState;
/// Index 0 the device-name column, 1 the address column of the syslog-device list.
extern std::array<std::int32_t, 2> SyslogSortDescending;
/// The row the next fill of a main-window list selects again.
extern std::string LastEditedItem;
extern std::string LastEditedSubItem;
/// Inputs of the log-settings and archive-table dialogs.
extern std::int32_t LogSettingsLogType;
extern std::int32_t CreateTableDbType;
/// The domain a batch wizard or the rapid configuration worked in.
extern std::string WizardDomain;

/// What the local computer runs, set at start-up.
extern bool IsWin2000Host;
extern bool IsVistaHost;
/// Objects created at start-up: the directory library (Windows 2000 and later), the
/// Vista reader (Vista and later) and the network-administration control. Empty when
/// their class could not be created.
extern platform::ComPtr<platform::IDispatch> DomainApi;
extern platform::ComPtr<platform::IDispatch> ChannelReader;
extern platform::ComPtr<platform::IDispatch> NetApiControl;

/// The folder the program's own files sit in (custom domains, the update file, help):
/// VARDEL_ADMIN_HOME when set, else the folder given by SetProgramFolder.
std::filesystem::path ProgramFolder();
void SetProgramFolder(const std::filesystem::path& folder);

/// Fills the state above from the settings: log names, the registry object, ConfigMDBPath
/// and the two web addresses; resets the command inputs and the sort flags.
void InitGlobals();

}  // namespace vardel
