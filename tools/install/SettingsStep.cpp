// The settings keys with the installation values and first preferences, and the
// browser command that help and web links open.
#include "config/Settings.h"
#include "config/Stamps.h"
#include "tools/install/InstallSteps.h"

namespace vardel::install {

using namespace platform;

namespace {

constexpr std::string_view kBrowserKey = "http\\shell\\open\\command";
constexpr std::string_view kBrowserCommand = "xdg-open \"%1\"";

// The installation values that name places of this installation.
std::string PathValue(const InstallContext& context, std::string_view name) {
  if (name == "ConfigMDBPath") return (context.installPath / "Vardel.mdb").string();
  if (name == "InstallPath") return context.installPath.string();
  if (name == "ScannerEXE") return (context.binDir / "VardelSweep").string();
  if (name == "NotifyEXE") return (context.binDir / "VardelCourier").string();
  if (name == "DataFile") return (context.installPath / "SyslogDevices.dat").string();
  if (name == "DataFileEx") return (context.installPath / "SyslogDeviceNames.dat").string();
  if (name == "AppPath") return context.binDir.string();
  return {};
}

// First values that depend on the moment or the site rather than the table.
std::string FirstText(const InstallContext& context, const SettingInfo& setting) {
  if (setting.installedByPath) return PathValue(context, setting.name);
  if (setting.name == "DefaultDomain") return context.domain;
  if (setting.name == "LastDBUpdate") return FormatConfigStamp(LocalNow());
  if (setting.name == "LastUpgradeCheck") return FormatStamp(LocalNow());
  return std::string(setting.firstText);
}

// ManagingADomain follows the domain the installation was given.
std::uint32_t FirstNumber(const InstallContext& context, const SettingInfo& setting) {
  if (setting.name == "ManagingADomain") return context.domain == "WORKGROUP" ? 0 : 1;
  return static_cast<std::uint32_t>(setting.firstNumber);
}

}  // namespace

bool InstallSettings(InstallContext& context) {
  if (!context.EnsureKey(HKEY_LOCAL_MACHINE, kSettingsKey) || !context.EnsureKey(HKEY_LOCAL_MACHINE, kStatisticsKey) ||
      !context.EnsureKey(HKEY_LOCAL_MACHINE, kAppPathKey))
    return false;
  for (const auto& setting : SettingsTable()) {
    std::string_view key = setting.name == "AppPath" ? kAppPathKey : kSettingsKey;
    bool ok = setting.type == REG_DWORD
                  ? context.EnsureDword(HKEY_LOCAL_MACHINE, key, setting.name, FirstNumber(context, setting))
                  : context.EnsureText(HKEY_LOCAL_MACHINE, key, setting.name, FirstText(context, setting));
    if (!ok) return false;
  }
  return context.EnsureText(HKEY_CLASSES_ROOT, kBrowserKey, "", kBrowserCommand);
}

}  // namespace vardel::install
