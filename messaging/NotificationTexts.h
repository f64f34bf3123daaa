// The texts that describe one alarm: the mail text of e-mail and pop-up notifications,
// the broadcast text of the listener consoles and the syslog line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/Stamps.h"
#include "messaging/AlarmRecord.h"

namespace vardel {

/// What the texts take from the moment and the computer they are built on.
struct TextClock {
  LocalTime now{};
  /// Minutes as the system gives them: UTC = local time + bias (India -330, New York 300).
  std::int32_t zoneBias = 0;
  /// The local computer's name without leading backslashes.
  std::string hostName;
};

/// The clock of this computer at this moment.
TextClock SystemTextClock();
/// The present zone bias of this computer (daylight saving included); 0 when unknown.
std::int32_t CurrentZoneBias();

/// "Application", "System", "Security", "DNS Server", "Directory Service",
/// "File Replication Service" for 1 to 6, otherwise "Unknown".
std::string LogTypeName(std::int32_t logType);

/// "M/d/yyyy h:mm:ss AM" (the US general date form); the date alone at midnight.
std::string EventGeneralDate(LocalTime when);

/// "Date: dd MMM yyyy HH:mm:ss", a blank and the zone as a signed offset from UTC in
/// hours and minutes (+0530, -0500, +0100, +0000 at UTC).
std::string DateLine(LocalTime now, std::int32_t zoneBias);

/// The flood note line "This alarm is now in Flood Control Mode for 5.00 minutes."
/// (the minutes in the form "#####.00": 30 seconds give ".50").
std::string FloodNote(std::int32_t floodExpirationSeconds);

/// Replaces %0 by the alarm name, then %1 to %9 by log type, type of event, date/time,
/// source, category, event ID, account, computer and description, each step over the
/// whole text the previous one left.
std::string ExpandTemplate(std::string_view templateText, std::string_view alarmName, const AlarmRecord& alarm);

/// The mail text: Date, To, From, Subject, an empty line and the body, lines ended by
/// CR LF. With closingLine (e-mail) the SMTP data ends with an empty line and ".".
/// Line breaks inside the one-line values (recipient, alarm name, subject, source, type
/// of event, category, account, computer) become blanks, so that every header and field
/// keeps its own line; the description keeps its lines.
std::string BuildMailText(const AlarmRecord& alarm, const TextClock& clock, std::string_view senderEmail,
                          std::string_view recipient, std::string_view alarmName, std::string_view additional,
                          bool closingLine, std::string_view customSubject, std::string_view customBody);

/// The broadcast text of the listener consoles: the mail text to "Broadcast Listeners"
/// with the fixed subject and body and no closing line.
std::string ListenerNotificationText(const AlarmRecord& alarm, const TextClock& clock,
                                     std::string_view senderEmail, std::string_view alarmName,
                                     std::string_view additional);

/// The syslog line: a "<PRI>" header (with useRfc3164 and a priority other than 0 also
/// the RFC 3164 timestamp and host), then "Vardel Notification Engine - Alarm (name)
/// tripped.  Event details follow: " and the comma-separated fields, the description
/// last. In the fields before the description "%" is written "%25" and "," "%2C", so a
/// comma never shifts the fields a receiver splits. With cut, at most 1024 characters.
std::string BuildSyslogText(const AlarmRecord& alarm, const TextClock& clock, std::int32_t priority,
                            std::string_view alarmName, bool cut, bool useRfc3164);

/// The largest syslog text when it is cut.
inline constexpr std::size_t kSyslogCut = 1024;

}  // namespace vardel
