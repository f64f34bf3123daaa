// Operation-hours codec shared by the preferences dialog and the notification engine.
#include "config/OperationHours.h"

namespace vardel {

// Cells run Sunday 00:00 = 0 to Saturday 23:00 = 167, so the caller must keep day within 0-6 and
// hour within 0-23; for example, Monday 14:00 is 1 * 24 + 14 = 38.
int OperationHoursCell(int day, int hour) { return day * 24 + hour; }

// Flooring to days gives local midnight, from which the weekday (c_encoding, Sunday 0) and the
// whole hours since midnight are taken; for example, a Monday 14:30 gives day 1, hour 14, cell 38.
int OperationHoursCellOf(std::chrono::local_seconds when) {
  auto day = std::chrono::floor<std::chrono::days>(when);
  std::chrono::weekday weekday{day};
  auto hour = std::chrono::duration_cast<std::chrono::hours>(when - day).count();
  return OperationHoursCell(static_cast<int>(weekday.c_encoding()), static_cast<int>(hour));
}

std::string OperationHoursValueName(int k) { return "OperationHours" + std::to_string(k); }

// For example, cell 100 is bit 100 % 32 = 4 of value 1 + 100 / 32 = 4, and cell 167 is bit 7 of
// value 6.
int OperationHoursValueOfCell(int cell) { return 1 + cell / 32; }
int OperationHoursBitOfCell(int cell) { return cell % 32; }

OperationHoursValues EncodeOperationHours(const OperationHoursTable& table) {
  // The bits are gathered unsigned so that 1u << 31 is well defined, and only then reinterpreted
  // as the signed values the registry holds.
  std::array<std::uint32_t, kOperationHoursValues> bits{};
  for (int cell = 0; cell < kOperationHoursCells; ++cell)
    if (table[static_cast<std::size_t>(cell)])
      bits[static_cast<std::size_t>(cell / 32)] |= 1u << (cell % 32);
  OperationHoursValues values{};
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<std::int32_t>(bits[k]);
  return values;
}

OperationHoursTable DecodeOperationHours(std::int32_t useOperationHours, const OperationHoursValues& values) {
  OperationHoursTable table;
  // Any nonzero flag, not only 1, reads the six values.
  if (useOperationHours == 0) return table.set();
  for (int cell = 0; cell < kOperationHoursCells; ++cell) {
    auto bits = static_cast<std::uint32_t>(values[static_cast<std::size_t>(cell / 32)]);
    table[static_cast<std::size_t>(cell)] = (bits >> (cell % 32)) & 1u;
  }
  return table;
}

}  // namespace vardel
