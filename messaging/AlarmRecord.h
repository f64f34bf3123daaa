// The alarm a queue text describes, and the reading of queue texts and their times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/Stamps.h"

namespace vardel {

/// One queue text of the scanning engines or the service, field by field.
struct AlarmRecord {
  std::string IDName;
  std::string Domain;
  std::int16_t LogType = 0;
  std::int32_t AlarmID = 0;
  std::string NotificationName;
  LocalTime QueueTime{};
  LocalTime EventTime{};
  std::string Source;
  std::string TypeOfEvent;
  std::string Category;
  std::int32_t EventID = 0;
  std::string User;
  std::string Computer;
  std::string Description;
};

/// The date that stands for "no time" (30 December 1899 00:00).
LocalTime ZeroTime();

/// "month_day_year_hour_minute_second" in decimal; nullopt when one of the five "_" is
/// missing or a part is not a number.
std::optional<LocalTime> ParseQueueTime(std::string_view text);

/// Why a queue text could not be read (empty when it could).
struct ParseProblem {
  std::string reason;
  explicit operator bool() const { return !reason.empty(); }
};

/// Reads a queue text without its "R_"/"T_" prefix: blanks at both ends are removed,
/// fields 1 to 13 end at "|", field 14 (the description) is the rest, so a description
/// holding "|" arrives whole. An empty event time (the writer's form for a record date
/// it could not convert) reads as ZeroTime(). A text with fewer than 14 fields, or a
/// number or time that does not convert, fills nothing and says why.
ParseProblem ParseQueueMessage(std::string_view text, AlarmRecord& record);

/// The event time of a queue text; ZeroTime() when it cannot be read.
LocalTime EventTimeOf(std::string_view text);

/// The text with blanks (spaces) removed at both ends.
std::string_view TrimBlanks(std::string_view text);

}  // namespace vardel
