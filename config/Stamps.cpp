// Stamp texts: unpadded decimal parts, local time.
#include "config/Stamps.h"

#include <charconv>
#include <ctime>
#include <vector>

#include "config/Settings.h"
#include "platform/core/Text.h"

namespace vardel {

namespace chr = std::chrono;

namespace {

// The parts of a local time in calendar order: month and day count from 1, hour from 0 to 23.
struct Parts {
  int year, month, day, hour, minute, second;
};

// Flooring to whole days leaves the time of day as the remainder, also for times before the epoch
// where truncation would give a negative time; 2008-03-07 09:05:00 splits into {2008, 3, 7, 9, 5,
// 0}.
Parts Split(LocalTime when) {
  auto days = chr::floor<chr::days>(when);
  chr::year_month_day date{days};
  chr::hh_mm_ss<chr::seconds> time{when - days};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())};
}

// The separator goes only between parts, and std::to_string pads nothing, so 09:05 is written as
// "9" and "5".
std::string Join(std::initializer_list<int> parts, char separator) {
  std::string text;
  for (int part : parts) {
    if (!text.empty()) text.push_back(separator);
    text += std::to_string(part);
  }
  return text;
}

// The stamp parts as 16-bit whole numbers; nullopt when fewer than six or one is no number.
std::optional<std::vector<int>> SixNumbers(std::string_view text, char separator) {
  std::vector<int> numbers;
  std::size_t start = 0;
  // The loop stops after six numbers, so any text after the sixth part is ignored:
  // "3_7_2008_9_5_0_x" still parses.
  while (numbers.size() < 6) {
    std::size_t end = text.find(separator, start);
    // When no separator follows, the part runs to the end of the text; blanks around a part are
    // trimmed.
    std::string_view part = platform::Trim(text.substr(start, end == std::string_view::npos ? end : end - start));
    // One leading '+' is dropped; from_chars itself takes a leading '-'. A lone "+" becomes empty
    // and is refused below.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    int value = 0;
    auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || stop != part.data() + part.size() || value < INT16_MIN ||
        value > INT16_MAX)
      return std::nullopt;
    numbers.push_back(value);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Reached when the text ran out before six parts, as in "3_7_2008".
  if (numbers.size() < 6) return std::nullopt;
  return numbers;
}

}  // namespace

LocalTime MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
  // Months outside 1-12 move the year, as a calendar's date arithmetic does.
  int monthIndex = month - 1;
  // yearShift is monthIndex divided by 12 rounded down: month 13 gives index 12 and shift 1
  // (January of the next year); month 0 gives index -1 and shift -1, so index 11 (December of the
  // year before).
  int yearShift = monthIndex >= 0 ? monthIndex / 12 : -((11 - monthIndex) / 12);
  monthIndex -= yearShift * 12;
  chr::local_days first{chr::year{year + yearShift} / chr::month{static_cast<unsigned>(monthIndex + 1)} / 1};
  // Days and times are added as durations, so they carry over: day 32 of January is 1 February,
  // hour 25 is 1:00 of the next day.
  return LocalTime{first.time_since_epoch()} + chr::days{day - 1} + chr::hours{hour} +
         chr::minutes{minute} + chr::seconds{second};
}

LocalTime LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections below.
  localtime_r(&now, &local);
  return MakeLocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec);
}

std::string FormatStamp(LocalTime when) {
  Parts p = Split(when);
  return Join({p.month, p.day, p.year, p.hour, p.minute, p.second}, '_');
}

std::optional<LocalTime> ParseStamp(std::string_view text) {
  auto n = SixNumbers(text, '_');
  if (!n) return std::nullopt;
  // Parts come as month, day, year, so part 3 (index 2) is the year and parts 1 and 2 the month
  // and day.
  return MakeLocalTime((*n)[2], (*n)[0], (*n)[1], (*n)[3], (*n)[4], (*n)[5]);
}

std::string FormatConfigStamp(LocalTime when) {
  Parts p = Split(when);
  return Join({p.year, p.month, p.day, p.hour, p.minute, p.second}, '-');
}

std::optional<LocalTime> ParseConfigStamp(std::string_view text) {
  auto n = SixNumbers(text, '-');
  if (!n) return std::nullopt;
  return MakeLocalTime((*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4], (*n)[5]);
}

LocalTime FirstLoadStamp() { return MakeLocalTime(1985, 1, 1); }

void StampConfigChange(Reghack& registry) {
  registry.SetKeyValue(kSettingsKey, "LastDBUpdate", FormatConfigStamp(LocalNow()),
                       static_cast<LONG>(platform::REG_SZ));
}

}  // namespace vardel
