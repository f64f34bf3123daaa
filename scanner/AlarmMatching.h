// Holding a record against an alarm, and the QueueMessage that a raised alarm sends to
// the notification engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admin/core/Stamps.h"
#include "scanner/EventRecord.h"

namespace vardel {

/// One alarm as the engine keeps it: the columns of Alarms it reads, with the
/// description criterion (its "<TAB>" and "<CRLF>" tokens already turned into a tab and
/// a line break) beside them. Null numbers stay unset.
struct CachedAlarm {
  std::int32_t AlarmID = 0;
  std::optional<std::int32_t> TypeMask;
  std::string Source;
  std::string Category;
  std::string User;
  std::string Computer;
  std::optional<std::int32_t> EventID;
  bool MatchEntireDescription = false;
  std::optional<std::int32_t> ThresholdCount;
  std::string NotificationName;
  std::string Description;

  // The criteria as the matcher compares them (trimmed of blanks and in upper case; the
  // description also untrimmed), made once by PrepareAlarm.
  std::string FoldedSource;
  std::string FoldedCategory;
  std::string FoldedUser;
  std::string FoldedComputer;
  std::string FoldedDescription;
  std::string UpperDescription;
};

/// Fills the folded criteria of alarm from its texts.
void PrepareAlarm(CachedAlarm& alarm);

/// A record's texts as the matcher compares them, made once per record.
struct FoldedRecord {
  std::int32_t EventID = 0;
  std::int32_t TypeBit = 0;
  std::string Source;
  std::string Category;
  std::string AccountInfo;
  std::string Computer;
  std::string Description;       ///< trimmed and upper-cased
  std::string UpperDescription;  ///< upper-cased only
};
FoldedRecord FoldRecord(const EventRecord& record);

/// AlarmMatchesEvent over a folded record and a prepared alarm.
bool AlarmMatchesFolded(const FoldedRecord& record, const CachedAlarm& alarm);

/// EventTypeMask bit of a type text ("INFORMATION" 1, "WARNING" 2, "ERROR" 4,
/// "FAILURE AUDIT" 8, "SUCCESS AUDIT" 16), compared trimmed of blanks and in upper case;
/// 0 for any other text.
std::int32_t EventTypeBit(std::string_view typeOfEvent);

/// True when every criterion of alarm that is set passes for record: event ID, type
/// (only the five classic type texts are tested), source, category, user and computer
/// as substrings trimmed and without regard to case, then the description (whole, or
/// as a substring).
bool AlarmMatchesEvent(const EventRecord& record, const CachedAlarm& alarm);

/// An alarm description as stored, with "<TAB>" made a tab and then "<CRLF>" a carriage
/// return and line feed (exact, case-sensitive tokens).
std::string ExpandDescriptionTokens(std::string_view stored);

/// A time as the QueueMessage writes it: two-digit month, day, hour (00-23), minute and
/// second and four-digit year, joined by "_" (08_24_2008_21_05_09).
std::string QueueStamp(LocalTime when);

/// A record's DateTime in the QueueMessage form: the Vista reader's
/// month_day_year_hour_minute_second, or the classic reader's C library time text
/// ("Wed Jan  2 02:03:55 1980"). Empty when it cannot be read.
std::string EventStamp(std::string_view dateTime);

/// The largest text the notification engine's reader takes whole: its buffer of 4000
/// bytes less the terminating zero.
inline constexpr std::size_t kQueueMessageLimit = 3999;
/// Where a text over the limit is cut; the cut then moves back to a UTF-8 character
/// boundary.
inline constexpr std::size_t kQueueMessageCut = 3995;

/// What a QueueMessage carries beyond the record.
struct QueueMessageHead {
  std::string IDName;
  std::string Domain;
  std::int32_t LogType = 0;
  std::int32_t AlarmID = 0;
  std::optional<std::int32_t> ThresholdCount;
  std::string NotificationName;
  std::string QueueTime;  ///< QueueStamp of the moment the message is built
};

/// "T_" (threshold above 0) or "R_", then IDName|Domain|log type|AlarmID|notification|
/// queue time|event time|Source|TypeOfEvent|Category|EventID|AccountInfo|Computer|
/// Description, nothing escaped; cut by CutQueueMessage.
std::string BuildQueueMessage(const QueueMessageHead& head, const EventRecord& record);

/// A text longer than kQueueMessageLimit bytes cut to its first kQueueMessageCut bytes,
/// less any partial UTF-8 character at the end; shorter texts unchanged.
std::string CutQueueMessage(std::string text);

}  // namespace vardel
