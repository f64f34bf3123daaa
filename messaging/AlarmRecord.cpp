/*
 * Parses and builds the pipe-separated queue message for an alarm. The message has fourteen
 * fields: numbers are plain decimals, and times are written as month_day_year_hour_minute_second.
 * ParseQueueMessage checks every number and time field before it assigns any member, so a failed
 * parse leaves the record as it was. BuildQueueMessage writes the fields in the same order behind
 * a prefix chosen by Threshold. CutQueueMessage shortens an overlong message.
 */
#include "messaging/AlarmRecord.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/core/Text.h"

namespace vardel {
namespace {

// Allows blanks around the number and one leading '+', then requires from_chars to consume the
// whole remaining text. So " +42 " gives 42, while "4x", "" and a value outside T's range give
// nullopt.
template <typename T>
std::optional<T> WholeNumber(std::string_view text) {
  text = platform::TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Fields 1 to 13 end at a "|"; the fourteenth is the rest of the text.
std::optional<std::array<std::string_view, 14>> SplitFields(std::string_view text) {
  std::array<std::string_view, 14> fields;
  // A text with fewer than thirteen bars fails. Any bars after the thirteenth stay inside the last
  // field.
  for (std::size_t i = 0; i < 13; ++i) {
    std::size_t bar = text.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    fields[i] = text.substr(0, bar);
    text.remove_prefix(bar + 1);
  }
  fields[13] = text;
  return fields;
}

}  // namespace

// This zero point stands in for a missing or unreadable event time, both when parsing and in
// EventTimeOf.
LocalTime ZeroTime() { return MakeLocalTime(1899, 12, 30); }

// Five parts ending in '_' are read as 16-bit numbers, in the order month, day, year, hour,
// minute; the rest of the text is the second. MakeLocalTime takes the year first, hence parts[2]
// leads its arguments.
std::optional<LocalTime> ParseQueueTime(std::string_view text) {
  std::array<std::int16_t, 5> parts{};
  for (auto& part : parts) {
    std::size_t bar = text.find('_');
    if (bar == std::string_view::npos) return std::nullopt;
    auto n = WholeNumber<std::int16_t>(text.substr(0, bar));
    if (!n) return std::nullopt;
    part = *n;
    text.remove_prefix(bar + 1);
  }
  auto second = WholeNumber<std::int32_t>(text);
  if (!second) return std::nullopt;
  return MakeLocalTime(parts[2], parts[0], parts[1], parts[3], parts[4], *second);
}

// Checks run in field order, and the first failure's text is returned. The members are assigned
// only after every check has passed.
ParseProblem ParseQueueMessage(std::string_view text, AlarmRecord& record) {
  auto fields = SplitFields(platform::TrimBlanks(text));
  if (!fields) return {"fewer than fourteen fields"};
  const auto& f = *fields;
  auto logType = WholeNumber<std::int16_t>(f[2]);
  if (!logType) return {"the log type is not a number"};
  auto alarmID = WholeNumber<std::int32_t>(f[3]);
  if (!alarmID) return {"the alarm ID is not a number"};
  auto queueTime = ParseQueueTime(f[5]);
  if (!queueTime) return {"the queue time is not a time"};
  // An empty event-time field becomes the zero point; any other text must parse as a time.
  std::optional<LocalTime> eventTime = f[6].empty() ? ZeroTime() : ParseQueueTime(f[6]);
  if (!eventTime) return {"the event time is not a time"};
  auto eventID = WholeNumber<std::int32_t>(f[10]);
  if (!eventID) return {"the event ID is not a number"};

  record.IDName = f[0];
  record.Domain = f[1];
  record.LogType = *logType;
  record.AlarmID = *alarmID;
  record.NotificationName = f[4];
  record.QueueTime = *queueTime;
  record.EventTime = *eventTime;
  record.Source = f[7];
  record.TypeOfEvent = f[8];
  record.Category = f[9];
  record.EventID = *eventID;
  record.User = f[11];
  record.Computer = f[12];
  record.Description = f[13];
  return {};
}

// Never fails. A message without fourteen fields, or with an event time that is empty or bad,
// gives the zero point.
LocalTime EventTimeOf(std::string_view text) {
  auto fields = SplitFields(platform::TrimBlanks(text));
  if (!fields) return ZeroTime();
  return ParseQueueTime((*fields)[6]).value_or(ZeroTime());
}

std::string QueueStamp(LocalTime when) {
  // floor is used rather than a cast, so the time of day stays non-negative for times before the
  // clock's epoch.
  auto days = std::chrono::floor<std::chrono::days>(when);
  std::chrono::year_month_day date{days};
  std::chrono::hh_mm_ss<std::chrono::seconds> time{when - days};
  char text[40];
  std::snprintf(text, sizeof text, "%02u_%02u_%04d_%02d_%02d_%02d", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(date.year()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// The fields follow the same indexes ParseQueueMessage reads. A missing EventTime is written as an
// empty field, which the parser reads back as the zero point.
std::string BuildQueueMessage(const QueueMessage& m) {
  std::string text(m.Threshold ? kThresholdPrefix : kRaisedPrefix);
  auto field = [&text](std::string_view value, bool last = false) {
    text += value;
    if (!last) text += '|';
  };
  field(m.IDName);
  field(m.Domain);
  field(std::to_string(m.LogType));
  field(std::to_string(m.AlarmID));
  field(m.NotificationName);
  field(QueueStamp(m.QueueTime));
  field(m.EventTime ? QueueStamp(*m.EventTime) : std::string());
  field(m.Source);
  field(m.TypeOfEvent);
  field(m.Category);
  field(std::to_string(m.EventID));
  field(m.User);
  field(m.Computer);
  field(m.Description, true);
  return text;
}

std::string CutQueueMessage(std::string text) {
  // Only a text longer than kQueueMessageLimit is cut. It is then shortened to the length that
  // platform::Utf8Boundary gives for kQueueMessageCut.
  if (text.size() > kQueueMessageLimit) text.resize(platform::Utf8Boundary(text, kQueueMessageCut));
  return text;
}

}  // namespace vardel
