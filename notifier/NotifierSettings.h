// The notification engine's settings, read once when it starts.
#pragma once

#include <cstdint>
#include <string>

#include "config/OperationHours.h"
#include "config/Reghack.h"
#include "config/Settings.h"
#include "notifier/FloodControl.h"

namespace vardel {

inline constexpr std::string_view kStringRequiredParameters =
    "The notification engine could not read required parameters out of the system registry.  This may be "
    "due to restrictive registry security permissions.  The notification engine will now terminate";

struct NotifierSettings {
  std::string ConfigMDBPath;
  std::int32_t CPURestFactor = 0;
  std::string SMTPServer;
  bool SMTPServerIsAddress = false;
  std::int32_t SMTPPort = 0;
  std::string NotifySenderEmail;
  std::int32_t DataModemIndex = 0;
  std::int32_t ModemDisconnect = 0;
  bool DisableMailslots = false;
  bool UseRFC3164 = false;
  FloodSettings Flood;
  OperationHoursTable OperationHours;

  /// The waits between passes and inside a pass, as RestWaitsFor derives them.
  std::int32_t PassRest() const { return RestWaitsFor(CPURestFactor, false).notifierPassWait; }
  std::int32_t ShortRest() const { return RestWaitsFor(CPURestFactor, false).notifierInnerWait; }
  /// The longest wait after a pass that found no message.
  std::int32_t IdleWait() const { return RestWaitsFor(CPURestFactor, false).engineIdleWait; }
  /// Whether the engine can run, by the engines' shared rule.
  bool Usable() const { return EngineSettingsUsable(ConfigMDBPath, CPURestFactor); }
};

/// Reads every value of the settings key as the engine does: absent or unreadable
/// numbers are 0, flags are on only at 1.
NotifierSettings LoadNotifierSettings(Reghack& registry);

}  // namespace vardel
