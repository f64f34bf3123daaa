// Where a scan job starts: the bookmark of a watched log against what the log holds
// now, as the two numbers the JobMessage (common/JobMessages.h) hands a scanning engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/Stamps.h"

namespace vardel {

/// Fields 5 and 6 of a JobMessage; their meaning depends on the log's reading mode.
struct JobStart {
  std::int32_t Field5 = 0;
  std::int32_t Field6 = 0;
  /// Records the log holds after its bookmark that the job will not read, because a job
  /// reads no further back than PriorRecordLimit records from the newest.
  std::int64_t PassedOver = 0;
  bool operator==(const JobStart&) const = default;
};

// A job never starts below the log's oldest record, and never at a record the last
// scan has already read.

/// A classic log that has not wrapped (oldest record 0 or 1): n records now, bookmark
/// LastRecordCount L, PriorRecordLimit P. Field 5 is the position to read from.
std::optional<JobStart> RecordCountStart(std::int32_t n, std::int32_t L, std::int32_t P);

/// A classic log whose oldest record o is above 1: field 5 is n, field 6 the record
/// number to start at. R is the row's OldestRecord (the last record read once the log
/// is read by record numbers), L its LastRecordCount (the last record read while the
/// log had not wrapped, when R is 1 or less).
std::optional<JobStart> OrdinalStart(std::int32_t n, std::int32_t o, std::int32_t R, std::int32_t L,
                                     std::int32_t P);

/// A channel log (n and o not 0): field 5 the record number to start at, field 6 o.
/// L holds the number of the last record read.
std::optional<JobStart> ChannelStart(std::int32_t n, std::int32_t o, std::int32_t L, std::int32_t P);

/// The statistics stamp of a check: month_day_year_hour_minute_second, unpadded.
std::string FormatCheckStamp(LocalTime when);

}  // namespace vardel
