// The six log types the system watches, numbered 1 to 6 as the configuration database
// and the registrations number them: the one table of their names for the whole program.
#pragma once

#include <array>
#include <string_view>

namespace vardel {

inline constexpr std::array<std::string_view, 6> kLogTypeNames = {
    "Application", "System", "Security", "DNS Server", "Directory Service", "File Replication Service"};

/// The name of log type 1 to 6; "" for any other number.
constexpr std::string_view LogNameOfType(int logType) {
  if (logType < 1 || logType > static_cast<int>(kLogTypeNames.size())) return {};
  return kLogTypeNames[static_cast<std::size_t>(logType - 1)];
}

/// 1 to 6 for the exact (case-sensitive) log name, 0 for any other text.
constexpr int LogTypeOfName(std::string_view logName) {
  for (std::size_t i = 0; i < kLogTypeNames.size(); ++i)
    if (kLogTypeNames[i] == logName) return static_cast<int>(i) + 1;
  return 0;
}

}  // namespace vardel
