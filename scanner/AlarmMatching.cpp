// The alarm matcher and the QueueMessage text.
#include "scanner/AlarmMatching.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "platform/core/Text.h"

namespace vardel {

namespace chr = std::chrono;

namespace {

// Criteria are trimmed of blanks only; tabs and line breaks are part of the text.
std::string_view TrimBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string Folded(std::string_view text) { return platform::ToUpperAscii(TrimBlanks(text)); }

// Both texts come folded: the criterion must occur somewhere in the value.
bool TextCriterionPasses(std::string_view criterion, std::string_view value) {
  return criterion.empty() || value.find(criterion) != std::string_view::npos;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// A positional part of the classic time text: digits with blanks around them allowed.
std::optional<int> Number(std::string_view text) {
  std::string_view trimmed = TrimBlanks(text);
  if (trimmed.empty()) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (error != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
  return value;
}

}  // namespace

std::int32_t EventTypeBit(std::string_view typeOfEvent) {
  std::string type = Folded(typeOfEvent);
  if (type == "INFORMATION") return 1;
  if (type == "WARNING") return 2;
  if (type == "ERROR") return 4;
  if (type == "FAILURE AUDIT") return 8;
  if (type == "SUCCESS AUDIT") return 16;
  return 0;
}

void PrepareAlarm(CachedAlarm& alarm) {
  alarm.FoldedSource = Folded(alarm.Source);
  alarm.FoldedCategory = Folded(alarm.Category);
  alarm.FoldedUser = Folded(alarm.User);
  alarm.FoldedComputer = Folded(alarm.Computer);
  alarm.FoldedDescription = Folded(alarm.Description);
  alarm.UpperDescription = platform::ToUpperAscii(alarm.Description);
}

FoldedRecord FoldRecord(const EventRecord& record) {
  FoldedRecord folded;
  folded.EventID = record.EventID;
  folded.TypeBit = EventTypeBit(record.TypeOfEvent);
  folded.Source = Folded(record.Source);
  folded.Category = Folded(record.Category);
  folded.AccountInfo = Folded(record.AccountInfo);
  folded.Computer = Folded(record.Computer);
  folded.Description = Folded(record.Description);
  folded.UpperDescription = platform::ToUpperAscii(record.Description);
  return folded;
}

bool AlarmMatchesFolded(const FoldedRecord& record, const CachedAlarm& alarm) {
  if (alarm.EventID && *alarm.EventID != -1 && *alarm.EventID != record.EventID) return false;
  if (alarm.TypeMask && *alarm.TypeMask != 0 && record.TypeBit != 0 && (*alarm.TypeMask & record.TypeBit) == 0)
    return false;
  // A criterion that is empty, or blanks only, matches every record.
  if (!TextCriterionPasses(alarm.FoldedSource, record.Source)) return false;
  if (!TextCriterionPasses(alarm.FoldedCategory, record.Category)) return false;
  if (!TextCriterionPasses(alarm.FoldedUser, record.AccountInfo)) return false;
  if (!TextCriterionPasses(alarm.FoldedComputer, record.Computer)) return false;
  if (!alarm.Description.empty()) {
    if (alarm.MatchEntireDescription) return record.Description == alarm.FoldedDescription;
    return record.UpperDescription.find(alarm.UpperDescription) != std::string::npos;
  }
  return true;
}

bool AlarmMatchesEvent(const EventRecord& record, const CachedAlarm& alarm) {
  CachedAlarm prepared = alarm;
  PrepareAlarm(prepared);
  return AlarmMatchesFolded(FoldRecord(record), prepared);
}

std::string ExpandDescriptionTokens(std::string_view stored) {
  std::string text(stored);
  ReplaceAll(text, "<TAB>", "\t");
  ReplaceAll(text, "<CRLF>", "\r\n");
  return text;
}

std::string QueueStamp(LocalTime when) {
  auto days = chr::floor<chr::days>(when);
  chr::year_month_day date{days};
  chr::hh_mm_ss<chr::seconds> time{when - days};
  char text[40];
  std::snprintf(text, sizeof text, "%02u_%02u_%04d_%02d_%02d_%02d", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(date.year()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string EventStamp(std::string_view dateTime) {
  if (dateTime.find('_') != std::string_view::npos) {
    std::optional<LocalTime> when = ParseStamp(dateTime);
    return when ? QueueStamp(*when) : std::string();
  }
  // "Www Mmm dd hh:mm:ss yyyy", read by position.
  if (dateTime.size() < 24) return {};
  static constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::string monthName = platform::ToUpperAscii(dateTime.substr(4, 3));
  int month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == monthName) month = static_cast<int>(i) + 1;
  }
  auto day = Number(dateTime.substr(8, 2));
  auto hour = Number(dateTime.substr(11, 2));
  auto minute = Number(dateTime.substr(14, 2));
  auto second = Number(dateTime.substr(17, 2));
  auto year = Number(dateTime.substr(20, 4));
  if (!day || !hour || !minute || !second || !year) return {};
  return QueueStamp(MakeLocalTime(*year, month, *day, *hour, *minute, *second));
}

std::string BuildQueueMessage(const QueueMessageHead& head, const EventRecord& record) {
  std::string text = head.ThresholdCount && *head.ThresholdCount > 0 ? "T_" : "R_";
  auto field = [&text](std::string_view value, bool last = false) {
    text += value;
    if (!last) text += '|';
  };
  field(head.IDName);
  field(head.Domain);
  field(std::to_string(head.LogType));
  field(std::to_string(head.AlarmID));
  field(head.NotificationName);
  field(head.QueueTime);
  field(EventStamp(record.DateTime));
  field(record.Source);
  field(record.TypeOfEvent);
  field(record.Category);
  field(std::to_string(record.EventID));
  field(record.AccountInfo);
  field(record.Computer);
  field(record.Description, true);
  return CutQueueMessage(std::move(text));
}

std::string CutQueueMessage(std::string text) {
  if (text.size() > kQueueMessageLimit) text.resize(platform::Utf8Boundary(text, kQueueMessageCut));
  return text;
}

}  // namespace vardel
