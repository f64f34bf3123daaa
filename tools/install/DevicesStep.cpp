// The relay's two device files, empty until the configuration program writes the
// registered devices into them: the first run starts the relay before that program has
// written them, and a relay that finds no device files stops.
#include "config/Settings.h"
#include "config/SyslogDeviceFiles.h"
#include "tools/install/InstallSteps.h"

namespace vardel::install {

bool InstallDeviceFiles(InstallContext& context) {
  using namespace platform;
  const std::string dataFile = RegGetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFile");
  const std::string dataFileEx = RegGetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "DataFileEx");
  if (dataFile.empty() || dataFileEx.empty()) return context.Failed("DataFile or DataFileEx names no file");
  std::error_code ec;
  // A pair that is there, even half of one, is the configuration program's to rewrite.
  if (std::filesystem::exists(dataFile, ec) || std::filesystem::exists(dataFileEx, ec)) {
    ++context.kept;
    return true;
  }
  if (!WriteSyslogDeviceFiles({}, dataFile, dataFileEx))
    return context.Failed("cannot write the syslog device files " + dataFile + " and " + dataFileEx);
  context.Created("syslog device files " + dataFile + " and " + dataFileEx);
  return true;
}

}  // namespace vardel::install
