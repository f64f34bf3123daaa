// The two time-stamp texts of the settings: the configuration change stamp
// ("2008-3-7-9-5-0") and the statistics stamp ("3_7_2008_9_5_0"), both unpadded.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "config/Reghack.h"

namespace vardel {

/// A local date and time, as the stamps hold it (no time zone).
using LocalTime = std::chrono::local_seconds;

/// Builds a local time from its parts; months, days and times beyond their ranges
/// carry over as a calendar does.
LocalTime MakeLocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
/// The present local time of this computer.
LocalTime LocalNow();

/// Month, day, year, hour, minute and second joined by "_" (8_24_2008_21_5_9).
std::string FormatStamp(LocalTime when);
/// The moment a FormatStamp text names: parts 3, 1 and 2 give the date, then parts 4,
/// 5 and 6 are added as hours, minutes and seconds. nullopt (the callers' neutral
/// answer) for fewer than six parts or a part that is no 16-bit whole number.
std::optional<LocalTime> ParseStamp(std::string_view text);

/// Year, month, day, hour, minute and second joined by "-" (2008-3-7-9-5-0).
std::string FormatConfigStamp(LocalTime when);
/// The moment a change stamp names, by the same rules as ParseStamp.
std::optional<LocalTime> ParseConfigStamp(std::string_view text);
/// The engines' stamp of their last load before the first: 1 January 1985.
LocalTime FirstLoadStamp();

/// Writes LastDBUpdate with the present local time through registry; failures are
/// passed over (a missing settings key loses the write).
void StampConfigChange(Reghack& registry);

}  // namespace vardel
