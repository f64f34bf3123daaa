// The rows of the configuration program's watched-log list: the logs of a domain with
// their statistics from the registry and the counts of their alarm and notification links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "admin/core/LogTypes.h"
#include "config/Reghack.h"
#include "platform/ado/Connection.h"

namespace vardel {

/// One row of the list, its eight column texts and the log it stands for.
struct WatchedLogRow {
  std::string computerName;       ///< column 1, ComputerName as stored
  std::string idName;             ///< IDName (Null read as "")
  int logType = 0;
  std::string logName;            ///< column 2, "" for a log type outside 1 to 6
  std::string lastCheckTime;      ///< column 3 "hh:nn:ss AM/PM" or ""
  std::string scanDuration;       ///< column 4 "<n> sec(s)", "0 sec(s)" when missing
  std::string alarmCount;         ///< column 5 decimal ("" when it cannot be counted)
  std::string notificationCount;  ///< column 6 decimal ("" when it cannot be counted)
  std::string dateNum;            ///< column 7, the sort key of column 3
  std::string secsNum;            ///< column 8, the sort key of column 4
};

/// The rows of the watched-log list for domain, in the query's order (ComputerName
/// ascending, or descending when descending is true, then LogType always ascending);
/// rows whose DeleteMe is True are left out, Null counts as not True. The statistics
/// come from registry under kStatisticsKey. *ok (when given) is false when the query
/// could not run; the list is then empty. The domain is bound, so any text is safe.
std::vector<WatchedLogRow> ReadWatchedLogs(platform::ado::Connection& connection, Reghack& registry,
                                           std::string_view domain, bool descending, bool* ok = nullptr);

/// The alarms held by the bundles linked to idName (in any domain): a bundle linked
/// twice counts once, an alarm held by two linked bundles counts twice. -1 when the
/// links cannot be read.
std::int16_t CountGroupAlarms(platform::ado::Connection& connection, std::string_view idName);

/// Column 3 from a `_LastCheck` stamp: the time of day as "hh:nn:ss AM/PM"; "" when the
/// text is no stamp.
std::string LastCheckTimeText(std::string_view lastCheckStamp);
/// Column 7 from the same stamp: hours × 60 and minutes × 60 + seconds as four digits
/// each, joined by "." (15:04:09 gives "0900.0249"); "" when the text is no stamp.
std::string DateNumText(std::string_view lastCheckStamp);
/// Column 4 from a `_ScanTime` value as the registry class reads it: the text and
/// " sec(s)", or "0 sec(s)" when it is empty.
std::string ScanDurationText(std::string_view scanTime);
/// Column 8 from the same value: the number with leading zeros to six digits (12 gives
/// "000012"); "" when the text is no whole number.
std::string SecsNumText(std::string_view scanTime);

/// The IDName of a row: the computer text followed by the digit of its log name; ""
/// when the log name is none of the six.
std::string LogIdName(std::string_view computer, std::string_view logName);

}  // namespace vardel
