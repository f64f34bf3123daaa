// The alarm a queue text describes: the writing and reading of queue texts and their
// times, in one place for the engines and the service that write them and the
// notification engine that reads them.
#pragma once

#include <cstddef>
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

/// A time as a queue text writes it: two-digit month, day, hour (00-23), minute and
/// second and four-digit year, joined by "_" (08_24_2008_21_05_09).
std::string QueueStamp(LocalTime when);

/// The prefix of a queue text whose alarm is passed on at once, and of one whose alarm
/// counts towards a threshold.
inline constexpr std::string_view kRaisedPrefix = "R_";
inline constexpr std::string_view kThresholdPrefix = "T_";

/// A queue text as its writer holds it, before it is written.
struct QueueMessage {
  bool Threshold = false;  ///< written with kThresholdPrefix, else kRaisedPrefix
  std::string IDName;
  std::string Domain;
  std::int32_t LogType = 0;
  std::int32_t AlarmID = 0;
  std::string NotificationName;
  LocalTime QueueTime{};
  std::optional<LocalTime> EventTime;  ///< written empty when the record's time is unknown
  std::string Source;
  std::string TypeOfEvent;
  std::string Category;
  std::int32_t EventID = 0;
  std::string User;
  std::string Computer;
  std::string Description;
};

/// The prefix, then IDName|Domain|log type|AlarmID|notification|queue time|event time|
/// Source|TypeOfEvent|Category|EventID|User|Computer|Description, nothing escaped and
/// nothing cut: the text ParseQueueMessage reads once the prefix is taken off.
std::string BuildQueueMessage(const QueueMessage& message);

/// The largest text the notification engine's reader takes whole: its buffer of 4000
/// bytes less the terminating zero.
inline constexpr std::size_t kQueueMessageLimit = 3999;
/// Where a text over the limit is cut; the cut then moves back to a UTF-8 character
/// boundary.
inline constexpr std::size_t kQueueMessageCut = 3995;

/// A text longer than kQueueMessageLimit bytes cut to its first kQueueMessageCut bytes,
/// less any partial UTF-8 character at the end; shorter texts unchanged.
std::string CutQueueMessage(std::string text);

}  // namespace vardel
