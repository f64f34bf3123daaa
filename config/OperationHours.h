// The 168-hour week table of the notification hours, kept in six 32-bit settings.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <string>

namespace vardel {

inline constexpr int kOperationHoursCells = 168;
inline constexpr int kOperationHoursValues = 6;

/// One bit per hour of the week; a set bit lets notifications out in that hour.
using OperationHoursTable = std::bitset<kOperationHoursCells>;
/// OperationHours1 to OperationHours6 as the registry holds them (signed 32-bit).
using OperationHoursValues = std::array<std::int32_t, kOperationHoursValues>;

/// The cell of hour (0-23) of day (Sunday 0 to Saturday 6): day * 24 + hour.
int OperationHoursCell(int day, int hour);
/// The cell of a local time, as the notification engine asks for the present hour.
int OperationHoursCellOf(std::chrono::local_seconds when);
/// "OperationHours1" .. "OperationHours6" for k = 1..6.
std::string OperationHoursValueName(int k);
/// The value number (1-6) and bit that hold cell.
int OperationHoursValueOfCell(int cell);
int OperationHoursBitOfCell(int cell);

/// Cell c is bit c mod 32 of value 1 + c div 32; bits 8 to 31 of value 6 stay 0.
OperationHoursValues EncodeOperationHours(const OperationHoursTable& table);
/// The notification engine's table: every cell set when useOperationHours is 0,
/// otherwise the cells of the six values.
OperationHoursTable DecodeOperationHours(std::int32_t useOperationHours, const OperationHoursValues& values);

}  // namespace vardel
