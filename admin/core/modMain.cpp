// The configuration program's program-wide state.
#include "admin/core/modMain.h"

#include <cstdlib>

#include "admin/core/LogTypes.h"
#include "config/Settings.h"
#include "config/modConfigDatabase.h"

namespace vardel {

Reghack RegistryAccess;
// The six names are copied from kLogTypeNames during static initialisation, before main runs.
const std::array<std::string, 6> LogNames = [] {
  std::array<std::string, 6> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::string(kLogTypeNames[i]);
  return names;
}();
std::string CatalogHyperlink;
std::string UpgradeHyperlink;
bool AddingNewLog = false;
std::array<std::int32_t, 6> WatchedLogSortState{};
std::array<std::int32_t, 2> SyslogSortDescending{};
std::string LastEditedItem;
std::string LastEditedSubItem;
std::int32_t LogSettingsLogType = 0;
std::int32_t CreateTableDbType = 0;
std::string WizardDomain;
bool IsWin2000Host = false;
bool IsVistaHost = false;
platform::ComPtr<platform::IDispatch> DomainApi;
platform::ComPtr<platform::IDispatch> ChannelReader;
platform::ComPtr<platform::IDispatch> NetApiControl;

namespace {
// The current folder is captured on the first call, not at program start, and SetProgramFolder
// replaces it.
std::filesystem::path& Folder() {
  static std::filesystem::path folder = std::filesystem::current_path();
  return folder;
}
}  // namespace

std::filesystem::path ProgramFolder() {
  // The variable is read on every call and wins over SetProgramFolder; a variable that is set but
  // empty is ignored.
  if (const char* home = std::getenv("VARDEL_ADMIN_HOME"); home && *home) return home;
  return Folder();
}

void SetProgramFolder(const std::filesystem::path& folder) { Folder() = folder; }

// LastEditedItem, LastEditedSubItem, WizardDomain and the dialog inputs are left as they were;
// only the new-log flag and both sort arrays are reset.
void InitGlobals() {
  LoadConfigMDBPath(RegistryAccess);
  Settings settings(RegistryAccess);
  CatalogHyperlink = settings.Text("CatalogHyperlink");
  UpgradeHyperlink = settings.Text("UpgradeHyperlink");
  AddingNewLog = false;
  WatchedLogSortState = {};
  SyslogSortDescending = {};
}

}  // namespace vardel
