/*
 * Builds the texts that describe one alarm record: the mail text, the listener broadcast text and
 * the syslog line. Each builder splits LocalTime values into calendar parts with Split and formats
 * numbers through the fixed Format buffer. It keeps one-line values on their line with OneLine for
 * mail or SyslogField for syslog before joining them. Caller templates go through ExpandTemplate,
 * which fills %0 to %9 from the record. SystemTextClock reads the moment, zone bias and host name
 * once, so every text built from one TextClock shares its Date line and syslog header.
 */
#include "messaging/NotificationTexts.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/core/Text.h"
#include "platform/sysinfo/SysInfo.h"

namespace vardel {
namespace {

namespace chr = std::chrono;

// Indexed by month - 1, since Split gives months 1 to 12: month 3 reads "Mar".
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Parts {
  int year, month, day, hour, minute, second;
};

Parts Split(LocalTime when) {
  auto days = chr::floor<chr::days>(when);
  chr::year_month_day ymd{days};
  chr::hh_mm_ss hms{when - days};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
          int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count())};
}

template <typename... Args>
std::string Format(const char* pattern, Args... args) {
  // snprintf never writes past these 96 bytes and always ends with NUL; any longer output is cut
  // to 95 characters.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, pattern, args...);
  return buffer;
}

// A value that must stay on its own line: every line break becomes one blank.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR LF pair counts as one break, so "a\r\nb" gives "a b" and not "a  b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// A syslog field before the description: receivers split these at commas.
std::string SyslogField(std::string_view text) {
  std::string out;
  for (char c : text) {
    // '%' is escaped as well, so a literal "%2C" in the text comes out as "%252C" and decodes back
    // unchanged; "a,b%" becomes "a%2Cb%25".
    if (c == '%') out += "%25";
    else if (c == ',') out += "%2C";
    else out += c;
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // The search resumes after the inserted text, so a value that contains from is not replaced
    // again in this call.
    at += to.size();
  }
}

std::string TrimSpaces(std::string text) { return std::string(platform::TrimBlanks(text)); }

}  // namespace

std::int32_t CurrentZoneBias() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  // tm_gmtoff counts seconds east of UTC and the bias counts minutes west: India's 19800 seconds
  // give -330.
  return static_cast<std::int32_t>(-local.tm_gmtoff / 60);
}

TextClock SystemTextClock() {
  TextClock clock;
  clock.now = LocalNow();
  clock.zoneBias = CurrentZoneBias();
  char name[256] = {};
  platform::DWORD size = sizeof name;
  // On success size holds the name's length and only those characters are taken; otherwise
  // hostName stays empty and BuildSyslogText writes VARDEL instead.
  if (platform::GetComputerName(name, &size)) clock.hostName.assign(name, size);
  return clock;
}

std::string LogTypeName(std::int32_t logType) {
  switch (logType) {
    case 1: return "Application";
    case 2: return "System";
    case 3: return "Security";
    case 4: return "DNS Server";
    case 5: return "Directory Service";
    case 6: return "File Replication Service";
    default: return "Unknown";
  }
}

std::string EventGeneralDate(LocalTime when) {
  Parts p = Split(when);
  std::string date = Format("%d/%d/%d", p.month, p.day, p.year);
  // Only exact midnight drops the time: 00:00:01 still gives "12:00:01 AM".
  if (p.hour == 0 && p.minute == 0 && p.second == 0) return date;
  int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
  return date + Format(" %d:%02d:%02d %s", hour12, p.minute, p.second, p.hour < 12 ? "AM" : "PM");
}

std::string DateLine(LocalTime now, std::int32_t zoneBias) {
  Parts p = Split(now);
  std::string line = Format("Date: %02d %s %04d %02d:%02d:%02d", p.day, kMonths[p.month - 1], p.year, p.hour,
                            p.minute, p.second);
  // The offset is the opposite of the bias; hours and minutes, never minutes as hundredths.
  // UTC is named too ("+0000"): a Date line without its zone is not a valid mail date.
  std::int32_t offset = -zoneBias;
  std::int32_t magnitude = std::abs(offset);
  // Dividing the magnitude keeps the sign out of both parts: bias 210 gives offset -210, so
  // "-0330".
  line += Format(" %c%02d%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return line;
}

std::string FloodNote(std::int32_t floodExpirationSeconds) {
  std::string minutes = Format("%.2f", floodExpirationSeconds / 60.0);
  // rfind at position 0 tests for a leading "0." or "-0." and drops only that zero: 30 seconds
  // give "0.50" then ".50", -30 seconds give "-.50", and 300 seconds stay "5.00".
  if (minutes.rfind("0.", 0) == 0) minutes.erase(0, 1);
  else if (minutes.rfind("-0.", 0) == 0) minutes.erase(1, 1);
  return "This alarm is now in Flood Control Mode for " + minutes + " minutes.";
}

std::string ExpandTemplate(std::string_view templateText, std::string_view alarmName, const AlarmRecord& alarm) {
  std::string text(templateText);
  const std::array<std::string, 10> values = {std::string(alarmName),
                                              LogTypeName(alarm.LogType),
                                              alarm.TypeOfEvent,
                                              EventGeneralDate(alarm.EventTime),
                                              alarm.Source,
                                              alarm.Category,
                                              std::to_string(alarm.EventID),
                                              alarm.User,
                                              alarm.Computer,
                                              alarm.Description};
  // Placeholders are replaced in rising order over the whole text. A "%5" inside the value
  // inserted for %3 is therefore replaced in the %5 step, and "%10" in a template becomes the log
  // type followed by "0".
  for (std::size_t i = 0; i < values.size(); ++i) ReplaceAll(text, "%" + std::to_string(i), values[i]);
  return text;
}

std::string BuildMailText(const AlarmRecord& alarm, const TextClock& clock, std::string_view senderEmail,
                          std::string_view recipient, std::string_view alarmName, std::string_view additional,
                          bool closingLine, std::string_view customSubject, std::string_view customBody) {
  const std::string crlf = "\r\n";
  std::string text = DateLine(clock.now, clock.zoneBias) + crlf;
  text += "To: " + OneLine(recipient) + crlf;
  text += "From: Vardel Notification Engine <" + OneLine(senderEmail) + ">" + crlf;
  if (!customSubject.empty()) {
    // The custom subject is expanded first and flattened after, so a multi-line description
    // inserted by %9 cannot break the header block.
    text += "Subject: " + OneLine(ExpandTemplate(customSubject, alarmName, alarm)) + crlf;
  } else {
    text += "Subject: Alarm (" + OneLine(alarmName) + ") tripped.  Details follow." + crlf;
  }
  text += crlf;
  if (!customBody.empty()) {
    // The expanded custom body keeps its line breaks, and the additional text is not used in this
    // branch.
    text += ExpandTemplate(customBody, alarmName, alarm) + crlf + crlf;
  } else {
    text += "Date/Time: " + EventGeneralDate(alarm.EventTime) + crlf;
    text += "Log Type: " + LogTypeName(alarm.LogType) + crlf;
    text += "Source: " + OneLine(alarm.Source) + crlf;
    text += "Type Of Event: " + OneLine(alarm.TypeOfEvent) + crlf;
    text += "Category: " + OneLine(alarm.Category) + crlf;
    text += "EventID: " + std::to_string(alarm.EventID) + crlf;
    text += "Account: " + OneLine(alarm.User) + crlf;
    text += "Computer: " + OneLine(alarm.Computer) + crlf;
    text += "Description: " + alarm.Description + crlf;
    if (!additional.empty()) text += crlf + "Additional Info:  " + std::string(additional) + crlf;
  }
  if (closingLine) text += crlf + "." + crlf;
  return TrimSpaces(std::move(text));
}

std::string ListenerNotificationText(const AlarmRecord& alarm, const TextClock& clock,
                                     std::string_view senderEmail, std::string_view alarmName,
                                     std::string_view additional) {
  // The empty custom subject and body select the fixed subject and the field-by-field body.
  return BuildMailText(alarm, clock, senderEmail, "Broadcast Listeners", alarmName, additional, false, {}, {});
}

std::string BuildSyslogText(const AlarmRecord& alarm, const TextClock& clock, std::int32_t priority,
                            std::string_view alarmName, bool cut, bool useRfc3164) {
  Parts e = Split(alarm.EventTime);
  // The description is the last field and the only unescaped one, so its commas cannot shift the
  // fields before it. The event time here is zero-padded, unlike EventGeneralDate.
  std::string body = "Vardel Notification Engine - Alarm (" + std::string(alarmName) +
                     ") tripped.  Event details follow: " + LogTypeName(alarm.LogType) + " Log," +
                     Format("%d/%d/%04d %02d:%02d:%02d", e.month, e.day, e.year, e.hour, e.minute, e.second) + "," +
                     SyslogField(alarm.Source) + "," + SyslogField(alarm.TypeOfEvent) + "," +
                     SyslogField(alarm.Category) + "," + std::to_string(alarm.EventID) + "," +
                     SyslogField(alarm.User) + "," + SyslogField(alarm.Computer) + "," + alarm.Description;
  std::string header = "<" + std::to_string(priority) + ">";
  if (priority != 0 && useRfc3164) {
    Parts n = Split(clock.now);
    // The day is padded with a blank, not a zero: day 5 gives "Mar  5 08:07:06" and day 15 gives
    // "Mar 15 08:07:06".
    std::string stamp = n.day < 10 ? Format("%s  %d %02d:%02d:%02d", kMonths[n.month - 1], n.day, n.hour, n.minute, n.second)
                                   : Format("%s %02d %02d:%02d:%02d", kMonths[n.month - 1], n.day, n.hour, n.minute, n.second);
    std::string host = TrimSpaces(clock.hostName);
    header += stamp + " " + (host.empty() ? std::string("VARDEL") : host) + " ";
  }
  if (cut) {
    // The header is never cut and the body gets what is left of 1024. The header "<13>Mar  5
    // 08:07:06 HOST " has 25 characters and leaves 999; a header of 1024 or more leaves 0.
    std::size_t room = header.size() < kSyslogCut ? kSyslogCut - header.size() : 0;
    return header + body.substr(0, platform::Utf8Boundary(body, room));
  }
  return header + body;
}

}  // namespace vardel
