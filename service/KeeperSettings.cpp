// Reading of the service's settings.
#include "service/KeeperSettings.h"

#include "config/Settings.h"

namespace vardel {

const std::string_view kTurboScanText =
    "Turbo scanning mode enabled.  Vardel Scanning processes will use most all available processor cycles to "
    "scan event logs.  To disable, turn off Turbo Scanning Mode in the Vardel Preferences dialog of the Vardel "
    "Control Panel.";

// Reads each setting in order and stops at the first missing number with nullopt, so the caller
// gets either every field or none; the text settings are taken as read, with no check.
std::optional<KeeperSettings> LoadKeeperSettings(Reghack& registry, const SettingsReport& report) {
  Settings settings(registry);
  KeeperSettings s;
  bool ok = true;
  // Once a number has failed, later calls neither read nor report and give 0, so the one error
  // names only the first setting that is missing.
  auto number = [&](std::string_view name) -> std::int32_t {
    if (!ok) return 0;
    auto value = settings.Number(name);
    if (!value) {
      report("VardelKeeper\tThe setting " + std::string(name) +
                 " is absent or is not a number under HKEY_LOCAL_MACHINE\\" + std::string(kSettingsKey) + ".",
             1);
      ok = false;
      return 0;
    }
    return *value;
  };

  s.ConfigMDBPath = settings.Text("ConfigMDBPath");
  s.CPURestFactor = number("CPURestFactor");
  s.NumProcesses = number("NumProcesses");
  s.PriorRecordLimit = number("PriorRecordLimit");
  s.PingTimeout = EffectivePingTimeout(number("PingTimeout"));
  s.PingTest = number("PingTest") != 0;
  s.PingSensitivity = EffectivePingSensitivity(number("PingSensitivity"));
  // PingNotification is read only while every number before it has succeeded.
  if (ok) s.PingNotification = settings.Text("PingNotification");
  s.CacheHandles = number("CacheHandles") == 1;
  // Stops before the executable paths and the clamping, so no warning follows an error.
  if (!ok) return std::nullopt;
  s.ScannerEXE = settings.Text("ScannerEXE");
  s.NotifyEXE = settings.Text("NotifyEXE");

  // For example, CPURestFactor 2 gives a warning and the service runs with 4; LoopRest below is
  // derived from the clamped value.
  if (s.CPURestFactor < kMinimumCPURestFactor) {
    report("The processor rest setting CPURestFactor is " + std::to_string(s.CPURestFactor) +
               "; the Vardel Service runs with the smallest supported value, " +
               std::to_string(kMinimumCPURestFactor) + ".",
           2);
    s.CPURestFactor = kMinimumCPURestFactor;
  }
  if (s.NumProcesses < 1) {
    report("The number of scanning processes NumProcesses is " + std::to_string(s.NumProcesses) +
               "; the Vardel Service starts one scanning process.",
           2);
    s.NumProcesses = 1;
  }
  // TurboScan is read outside the number helper, so its failure comes after any clamping warnings
  // and writes its own error.
  auto turbo = settings.Number("TurboScan");
  if (!turbo) {
    report("VardelKeeper\tThe setting TurboScan is absent or is not a number under HKEY_LOCAL_MACHINE\\" +
               std::string(kSettingsKey) + ".",
           1);
    return std::nullopt;
  }
  s.TurboScan = *turbo == 1;
  s.LoopRest = RestWaitsFor(s.CPURestFactor, s.TurboScan).serviceRowWait;
  // The information report is written only when every setting was read.
  if (s.TurboScan) report(std::string(kTurboScanText), 3);
  return s;
}

}  // namespace vardel
