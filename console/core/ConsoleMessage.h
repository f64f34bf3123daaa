// The fields of one received message and the texts the console reads them from: the
// alarm broadcast, the syslog datagram and the console's own stored syslog text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/core/ConsoleDate.h"

namespace vardel {

/// One message split into fields. Every parse starts from a fresh record, so a field a
/// text lacks is empty (0, the zero date), never left over from an earlier message.
struct CurrentMessage {
  LocalSeconds DateLogged = kZeroDate;
  std::string AlarmName;
  std::string LogType;
  std::string Source;
  std::string TypeOfEvent;
  std::string Category;
  std::int32_t EventID = 0;
  std::string Account;   ///< upper case
  std::string Computer;  ///< upper case
  std::string Description;
};

/// Fields of a ListenerNotificationText (CR LF lines; LF alone is read as well).
CurrentMessage ParseNetBiosMessage(std::string_view text);
/// Fields of a SyslogNotificationText; now stands in for the time of receipt.
CurrentMessage ParseSyslogDatagram(std::string_view text, LocalSeconds now);
/// Fields of a StoredSyslogText. Its date line was written in the regional form and is
/// read back in that form, whatever order the console shows dates in.
CurrentMessage ParseStoredSyslogMessage(std::string_view text);

/// The stored form of a syslog message: ten CR LF lines, the description after the last.
std::string BuildStoredSyslogText(const CurrentMessage& message);

/// True when text holds both "Event " and ":" (case-sensitive).
bool IsConsoleSyslogMessage(std::string_view text);
/// The list pane of a type of event: 2 information and success audits, 1 warnings,
/// 0 everything else.
int EventTypeKey(std::string_view type);
/// "successaudit" -> "Success Audit" and the like, in any case; other texts unchanged.
std::string EventTypeDisplayName(std::string_view type);
/// The key of a type: lower case, every blank removed ("questionmark" for no type).
std::string EventTypeImageKey(std::string_view type);
/// Reads M/d/yyyy H:mm:ss and the general date forms (any one separator, optional
/// AM/PM); nullopt when a part is not a number.
std::optional<LocalSeconds> ParseSyslogTimestamp(std::string_view text, bool dayFirst);
/// Minutes since 1 January 1970 plus the seconds as a fraction.
double DateSortKey(LocalSeconds date);
/// DateSortKey in the form 000000000.0000, whose text order is the date order.
std::string FormatSortKey(LocalSeconds date);

/// Small text helpers shared by the console.
std::string ToUpperText(std::string_view text);
std::string ToLowerText(std::string_view text);
std::string RemoveBlanks(std::string_view text);
bool IsBlank(std::string_view text);

}  // namespace vardel
