// The configuration database at ConfigMDBPath, made from the shipped tables and rows
// when it is missing; an existing database is never touched.
#include "config/ConfigDatabaseFile.h"
#include "config/Settings.h"
#include "tools/install/InstallSteps.h"

namespace vardel::install {

bool InstallDatabase(InstallContext& context) {
  std::string path = platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "ConfigMDBPath");
  if (path.empty()) return context.Failed("ConfigMDBPath is empty; the configuration database has no place");
  std::filesystem::path file(path);
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    ++context.kept;
    return true;
  }
  if (!std::filesystem::is_directory(file.parent_path(), ec)) {
    // A path the administrator chose: its folder is theirs to make.
    context.err << "vardel-install: warning: the configuration database " << path
                << " is missing and its folder does not exist; the programs cannot open it\n";
    return true;
  }
  std::string error;
  if (!CreateConfigDatabase(file, &error)) return context.Failed("configuration database: " + error);
  context.Created("configuration database " + path);
  return true;
}

}  // namespace vardel::install
