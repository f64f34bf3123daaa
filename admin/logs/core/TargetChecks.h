// What the watched-log dialog shows about a registered log: the scanning statistics the
// engines keep in the settings, and a live check of the target computer (three echoes,
// its Windows product name, and the number and oldest of the log's records).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "platform/com/Com.h"

namespace vardel {

/// The lines of the scanning statistics of the log idName, from the settings' Statistics
/// key: "No statistics found for this log." when neither stamp exists; a stamp that is
/// missing or unreadable shows as "(not recorded)".
std::vector<std::string> ScanStatisticsLines(Reghack& registry, std::string_view idName);

/// "#####.00": the whole part without leading zeros (none below 1), two decimals.
std::string FormatEventsPerSecond(double value);

/// What CheckTargetLines needs to know besides the computer and the log.
struct TargetCheckOptions {
  bool pingTest = false;       ///< the settings' PingTest is on
  std::uint32_t echoTimeoutMs = 1000;
  std::int32_t major = 0;      ///< the computer's major Windows version (0 unknown)
  bool isVistaHost = true;
  platform::ComPtr<platform::IDispatch> channelReader;
  std::function<void(const std::string&)> line;  ///< receives each line as it is found
};

/// Checks computer and its log logName and hands each line to options.line: three real
/// ICMP echoes (a name that does not resolve, or no ICMP socket, is an error line that
/// ends the attempts), and, when one answered, a rule of dashes, the product name from
/// the computer's registry and the log's record count and oldest record through the
/// reader that fits its version.
void CheckTargetLines(std::string_view computer, std::string_view logName, const TargetCheckOptions& options);

}  // namespace vardel
