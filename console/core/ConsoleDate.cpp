// Calendar arithmetic on whole days (proleptic Gregorian) and the console's date texts.
#include "console/core/ConsoleDate.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vardel {
namespace {

constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1 January 1970 for a proleptic Gregorian date. The year is shifted to begin in March,
// so the leap day falls last. The era counts 400-year cycles of 146097 days, rounded toward minus
// infinity for negative years. 719468 days separate 0000-03-01 from 1970-01-01. Example:
// 1970-03-01 gives era 4, yoe 370, doy 0 and doe 135139, and 584388 + 135139 - 719468 = 59.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil. It moves the origin to 0000-03-01 and finds the era and the year of
// era, the terms with 1460, 36524 and 146096 removing the leap days. It then finds the March-based
// month mp and moves January and February into the following year.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// Division rounding toward minus infinity, unlike C++ truncation: FloorDiv(-1, 12) is -1, not 0.
// This keeps months and times before 1970 on the correct side.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

LocalSeconds DateSerial(int year, int month, int day) {
  // Months carry into years first, then the day is an offset from the month's first.
  std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
  // Example: month 13 gives m0 12, so y gains 1 and m0 becomes 0 (January). Month 0 gives m0 -1,
  // so y loses 1 and m0 becomes 11 (December). The day is then added as an offset, so day 0 lands
  // on the previous month's last day.
  const std::int64_t y = year + FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  const std::int64_t days = DaysFromCivil(y, static_cast<unsigned>(m0 + 1), 1) + (day - 1);
  return days * 86400;
}

CivilTime ToCivil(LocalSeconds date) {
  CivilTime c;
  // Flooring keeps the time of day non-negative before 1970: -1 is day -1 at 23:59:59.
  const std::int64_t days = FloorDiv(date, 86400);
  const std::int64_t rest = date - days * 86400;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  return c;
}

LocalSeconds FromCivil(const CivilTime& c) {
  return DateSerial(c.year, c.month, c.day) + c.hour * 3600LL + c.minute * 60LL + c.second;
}

LocalSeconds NowLocal() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The local broken-down time is rebuilt as wall-clock seconds, so the time zone offset is
  // dropped.
  localtime_r(&now, &tm);
  return FromCivil({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

// Example: kZeroDate plus 1.5 days gives 1.5. kZeroDate minus one day plus six hours gives days -1
// and fraction 0.25, returned as -1.25.
double ToSerialDate(LocalSeconds date) {
  const std::int64_t fromZero = date - kZeroDate;
  const std::int64_t days = FloorDiv(fromZero, 86400);
  const double fraction = static_cast<double>(fromZero - days * 86400) / 86400.0;
  // Serial dates before the zero date count their days backwards but their time forwards.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

// Reverses ToSerialDate's sign rule: the whole part gives the days and the fraction's magnitude is
// added forward, so -1.25 returns to kZeroDate - 86400 + 21600. NaN and infinities give kZeroDate.
LocalSeconds FromSerialDate(double serial) {
  if (!std::isfinite(serial)) return kZeroDate;
  const double whole = std::trunc(serial);
  const double fraction = std::fabs(serial - whole);
  const auto days = static_cast<std::int64_t>(whole);
  const auto seconds = static_cast<std::int64_t>(std::llround(fraction * 86400.0));
  return kZeroDate + days * 86400 + seconds;
}

// Example: 1970-01-02 at midnight gives "1/2/1970", and 13:05:09 that day gives "1/2/1970 1:05:09
// PM". Hours 0 and 12 both show as 12.
std::string FormatGeneralDate(LocalSeconds date) {
  const CivilTime c = ToCivil(date);
  char buffer[64];
  if (c.hour == 0 && c.minute == 0 && c.second == 0) {
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d", c.month, c.day, c.year);
  } else {
    const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d %d:%02d:%02d %s", c.month, c.day, c.year, hour12,
                  c.minute, c.second, c.hour < 12 ? "AM" : "PM");
  }
  return buffer;
}

// Unlike the general date, the time is always shown, and month and day are padded to two digits.
std::string FormatDayMonthDate(LocalSeconds date, bool dayFirst, std::string_view separator) {
  const CivilTime c = ToCivil(date);
  const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
  const int first = dayFirst ? c.day : c.month;
  const int second = dayFirst ? c.month : c.day;
  char buffer[96];
  const std::string sep(separator);
  std::snprintf(buffer, sizeof buffer, "%02d%s%02d%s%04d %d:%02d:%02d %s", first, sep.c_str(), second,
                sep.c_str(), c.year, hour12, c.minute, c.second, c.hour < 12 ? "AM" : "PM");
  return buffer;
}

// Example: 5 March 2008 gives "05-Mar-2008".
std::string FormatFileDate(LocalSeconds date) {
  const CivilTime c = ToCivil(date);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d-%s-%04d", c.day, kMonthNames[c.month - 1], c.year);
  return buffer;
}

// Positions are fixed: day at 0, month at 3, year at 7, hour at 12, minute at 15 and second at 18,
// so "07 Mar 2008 09:05:00" parses. Bytes after the 20th are ignored. The day is only checked
// against 1..31, so 31 Feb carries into March through DateSerial.
std::optional<LocalSeconds> ParseBroadcastDate(std::string_view text) {
  // dd MMM yyyy hh:mm:ss
  if (text.size() < 20) return std::nullopt;
  auto number = [&](std::size_t pos, std::size_t len) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto day = number(0, 2), year = number(7, 4), hour = number(12, 2), minute = number(15, 2),
             second = number(18, 2);
  if (!day || !year || !hour || !minute || !second || text[2] != ' ' || text[6] != ' ' ||
      text[11] != ' ' || text[14] != ':' || text[17] != ':')
    return std::nullopt;
  int month = 0;
  // The month name is compared without regard to case.
  for (int i = 0; i < 12; ++i) {
    const std::string_view name = kMonthNames[i];
    bool same = true;
    for (std::size_t k = 0; k < 3; ++k)
      same = same && std::tolower(static_cast<unsigned char>(text[3 + k])) ==
                         std::tolower(static_cast<unsigned char>(name[k]));
    if (same) month = i + 1;
  }
  if (month == 0 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return FromCivil({*year, month, *day, *hour, *minute, *second});
}

}  // namespace vardel
