// Wall-clock dates of the listener console: whole seconds without a time zone, and the
// text forms in which the console shows, stores and exports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardel {

/// Seconds from 1 January 1970 00:00 on the local wall clock (no time zone).
using LocalSeconds = std::int64_t;

struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

/// 30 December 1899 00:00, the date a record holds before anything was read into it.
inline constexpr LocalSeconds kZeroDate = -25569LL * 86400;

/// The date of year, month and day; months and days outside their range carry over as
/// a calendar's date arithmetic does (month 13 is January of the next year, day 0 the
/// last day of the month before).
LocalSeconds DateSerial(int year, int month, int day);
CivilTime ToCivil(LocalSeconds date);
LocalSeconds FromCivil(const CivilTime& civil);
/// The local wall-clock time now.
LocalSeconds NowLocal();

/// The day count since 30 December 1899, the fraction being the time of day.
double ToSerialDate(LocalSeconds date);
/// The nearest whole second of a serial date.
LocalSeconds FromSerialDate(double serial);

/// The regional settings of this platform are the US forms: short date M/d/yyyy and
/// long time h:mm:ss AM/PM, "/" and ":" as separators, English month names.
inline constexpr bool kRegionalDayFirst = false;
inline constexpr char kRegionalDateSeparator = '/';

/// The general date: short date, a blank and long time; the date alone at midnight.
std::string FormatGeneralDate(LocalSeconds date);
/// MM/dd/yyyy h:nn:ss AM/PM, or dd/MM/yyyy ... when dayFirst, "/" standing for
/// separator.
std::string FormatDayMonthDate(LocalSeconds date, bool dayFirst, std::string_view separator);
/// dd-MMM-yyyy, as export file names carry the date.
std::string FormatFileDate(LocalSeconds date);
/// Reads "dd MMM yyyy hh:mm:ss" (English month abbreviation); nullopt when the text is
/// not in that form.
std::optional<LocalSeconds> ParseBroadcastDate(std::string_view text);

}  // namespace vardel
