// The service's settings, read once at start.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/Reghack.h"

namespace vardel {

struct KeeperSettings {
  std::string ConfigMDBPath;
  std::int32_t CPURestFactor = 0;
  std::int32_t NumProcesses = 0;
  std::int32_t PriorRecordLimit = 0;
  std::int32_t PingTimeout = 0;
  bool PingTest = false;
  std::int32_t PingSensitivity = 0;
  std::string PingNotification;
  bool CacheHandles = false;
  std::string ScannerEXE;
  std::string NotifyEXE;
  bool TurboScan = false;
  /// CPURestFactor divided by 4, never below 1.
  std::int32_t LoopRest = 0;
};

/// The smallest CPURestFactor the service runs with; smaller values would leave no
/// rest between rows and divide by zero in the pass's pause.
inline constexpr std::int32_t kMinimumCPURestFactor = 4;

/// One report the reading wants written: type 1 error, 2 warning, 3 information.
using SettingsReport = std::function<void(const std::string& text, std::int16_t type)>;

/// Reads the settings in their order. A number that is absent or no number stops the
/// reading with an error report and nullopt. CPURestFactor below 4 runs as 4 and
/// NumProcesses below 1 as 1, each with a warning. PingTest is only read here; the
/// caller checks that echoes can be sent.
std::optional<KeeperSettings> LoadKeeperSettings(Reghack& registry, const SettingsReport& report);

/// "Turbo scanning mode enabled. ..." information text.
extern const std::string_view kTurboScanText;

}  // namespace vardel
