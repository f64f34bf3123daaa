// The watched-log list's rows, statistics texts and link counts.
#include "admin/core/WatchedLogList.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>

#include "config/Settings.h"
#include "config/Stamps.h"
#include "platform/ado/Recordset.h"

namespace vardel {

using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::S_OK;
using platform::ado::Value;

namespace {

/// The time of day of a stamp; ParseStamp lets hours, minutes and seconds carry over.
std::optional<std::chrono::hh_mm_ss<std::chrono::seconds>> TimeOfDay(std::string_view stamp) {
  // The stamp minus its own midnight is the time since midnight, so 15:04:09 on any day gives 15
  // h, 4 min and 9 s. floor rounds toward the earlier midnight, so the difference is never
  // negative.
  std::optional<LocalTime> when = ParseStamp(stamp);
  if (!when) return std::nullopt;
  const auto day = std::chrono::floor<std::chrono::days>(*when);
  return std::chrono::hh_mm_ss<std::chrono::seconds>(*when - day);
}

/// The number of rows a counting query gives; nullopt when it cannot run.
std::optional<long> CountRows(Connection& connection, std::string_view sql, std::span<const Value> params) {
  // The query must name its count column N. A failed open or a missing N both give nullopt, which
  // callers show as an empty column.
  Recordset count;
  if (count.Open(sql, connection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) != S_OK)
    return std::nullopt;
  Value n;
  if (count.GetField("N", n) != S_OK) return std::nullopt;
  return static_cast<long>(n.Integer());
}

// Digits pads with zeros to width but never cuts: Digits(5, 2) gives "05", while Digits(12345, 4)
// gives "12345".
std::string Digits(long value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*ld", width, value);
  return buffer;
}

}  // namespace

std::string LogIdName(std::string_view computer, std::string_view logName) {
  const int logType = LogTypeOfName(logName);
  if (logType == 0) return {};
  return std::string(computer) + static_cast<char>('0' + logType);
}

// Hours 0 and 12 both show as 12. 00:30:00 gives "12:30:00 AM", 12:30:00 gives "12:30:00 PM", and
// 15:04:09 gives "03:04:09 PM".
std::string LastCheckTimeText(std::string_view lastCheckStamp) {
  auto time = TimeOfDay(lastCheckStamp);
  if (!time) return {};
  const long hours = time->hours().count();
  const long hour12 = hours % 12 == 0 ? 12 : hours % 12;
  return Digits(hour12, 2) + ":" + Digits(time->minutes().count(), 2) + ":" + Digits(time->seconds().count(), 2) +
         (hours < 12 ? " AM" : " PM");
}

// 09:30:05 gives "0540.1805". Neither part can pass 1380 or 3599, so every text has nine
// characters and sorts as text in time order.
std::string DateNumText(std::string_view lastCheckStamp) {
  auto time = TimeOfDay(lastCheckStamp);
  if (!time) return {};
  return Digits(time->hours().count() * 60, 4) + "." +
         Digits(time->minutes().count() * 60 + time->seconds().count(), 4);
}

// The text is not checked, so a value that is no number still shows with " sec(s)".
std::string ScanDurationText(std::string_view scanTime) {
  if (scanTime.empty()) return "0 sec(s)";
  return std::string(scanTime) + " sec(s)";
}

// from_chars must use up the whole text, so "12 ", "1.5", "+3" and a value too large for long all
// give "". A negative value pads after its sign: "-7" gives "-000007".
std::string SecsNumText(std::string_view scanTime) {
  long seconds = 0;
  const char* end = scanTime.data() + scanTime.size();
  auto [at, error] = std::from_chars(scanTime.data(), end, seconds);
  if (scanTime.empty() || error != std::errc() || at != end) return {};
  if (seconds < 0) return "-" + Digits(-seconds, 6);
  return Digits(seconds, 6);
}

std::int16_t CountGroupAlarms(Connection& connection, std::string_view idName) {
  // Membership rows of every linked bundle, each bundle once however often it is linked.
  const Value params[] = {Value(idName)};
  auto count = CountRows(connection,
                         "SELECT COUNT(*) AS N FROM AlarmsInGroups WHERE AlarmGroupID IN "
                         "(SELECT AlarmGroupID FROM AlarmGroupsForLogs WHERE IDName = ?)",
                         params);
  if (!count) return -1;
  // A count above 32767 is capped at 32767, so -1 stays free to mean failure.
  return static_cast<std::int16_t>(std::min<long>(*count, std::numeric_limits<std::int16_t>::max()));
}

std::vector<WatchedLogRow> ReadWatchedLogs(Connection& connection, Reghack& registry, std::string_view domain,
                                           bool descending, bool* ok) {
  std::vector<WatchedLogRow> rows;
  Recordset logs;
  const Value params[] = {Value(domain)};
  const std::string sql = std::string("SELECT * FROM RegisteredServers WHERE [Domain] = ? ORDER BY ComputerName ") +
                          (descending ? "DESC" : "ASC") + ", LogType ASC";
  const bool opened =
      logs.Open(sql, connection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) == S_OK;
  // *ok tells only whether the query opened. A walk that stops early still leaves it true with a
  // shorter list.
  if (ok) *ok = opened;
  if (!opened) return rows;

  // A walk that can no longer move ends the list with the rows read so far.
  for (bool more = !logs.IsEOF(); more; more = logs.MoveNext() == S_OK && !logs.IsEOF()) {
    // Rows marked DeleteMe by RemoveWatchedLog are hidden at once, before the service deletes
    // them.
    if (logs.Field("DeleteMe").Boolean()) continue;
    WatchedLogRow row;
    row.computerName = logs.Field("ComputerName").Text();
    row.idName = logs.Field("IDName").Text();
    row.logType = static_cast<int>(logs.Field("LogType").Integer());
    row.logName = std::string(LogNameOfType(row.logType));

    const std::string lastCheck = Reghack::DeNullString(
        registry.GetKeyValue(kStatisticsKey, StatisticsValueName(row.idName, StatisticsValue::LastCheck)));
    const std::string scanTime =
        registry.GetKeyValue(kStatisticsKey, StatisticsValueName(row.idName, StatisticsValue::ScanTime));
    row.lastCheckTime = LastCheckTimeText(lastCheck);
    row.scanDuration = ScanDurationText(scanTime);
    row.dateNum = DateNumText(lastCheck);
    row.secsNum = SecsNumText(scanTime);

    // Links count by IDName alone, whatever their domain.
    const Value link[] = {Value(row.idName)};
    auto singles = CountRows(connection, "SELECT COUNT(*) AS N FROM AlarmsForLogs WHERE IDName = ?", link);
    const std::int16_t grouped = CountGroupAlarms(connection, row.idName);
    // Column 5 adds single links and bundle members: 2 singles and 3 members give "5". It stays
    // empty if either count fails, while column 6 is counted on its own.
    if (singles && grouped >= 0) row.alarmCount = std::to_string(*singles + grouped);
    if (auto notifications =
            CountRows(connection, "SELECT COUNT(*) AS N FROM NotificationsForLogs WHERE IDName = ?", link))
      row.notificationCount = std::to_string(*notifications);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vardel
