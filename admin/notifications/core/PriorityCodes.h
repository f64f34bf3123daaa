// Syslog priority codes as facility x 8 + level, with the names the priority builder
// lists them by.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace vardel {

/// The facilities by RFC 3164 number.
inline constexpr std::array<std::string_view, 24> kSyslogFacilities = {
    "Kernel", "User",   "Mail",     "Daemon", "Auth",   "Syslog",   "LPR",      "News",
    "UUCP",   "Cron",   "Security", "FTP",    "NTP",    "LogAudit", "LogAlert", "Clock",
    "Local0", "Local1", "Local2",   "Local3", "Local4", "Local5",   "Local6",   "Local7"};
/// The levels (severities) by RFC 3164 number.
inline constexpr std::array<std::string_view, 8> kSyslogLevels = {"Emergency", "Alert",  "Critical",    "Error",
                                                                  "Warning",   "Notice", "Information", "Debug"};

/// The facility and level a priority text names: a number (blanks, sign, decimal point
/// and exponent allowed) from 0 to 191 inclusive, rounded half to even; (0, 0) for any
/// other text.
std::pair<int, int> PriorityPositions(std::string_view text);
/// facility x 8 + level.
inline constexpr int PriorityCode(int facility, int level) { return facility * 8 + level; }

}  // namespace vardel
