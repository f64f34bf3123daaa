// Parsers of the three message texts and the small procedures that go with the fields.
#include "console/core/ConsoleMessage.h"

#include <QString>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/core/Text.h"

namespace vardel {
namespace {

// Splits on LF and drops one trailing CR per line, so CR LF and LF texts give the same lines. A
// text ending in a newline yields a final empty line, and an empty text yields one empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The text after a line's first colon, its following blank skipped; nullopt without colon.
std::optional<std::string> AfterColon(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Exactly two bytes after the colon are skipped. Example: "Source: App" gives "App". A colon at
  // or next to the line's end gives an empty text.
  const std::size_t from = colon + 2;
  return std::string(from >= line.size() ? std::string_view{} : line.substr(from));
}

// Accepts surrounding blanks and one leading "+", then requires from_chars to consume everything.
// Example: " 42 " gives 42, while "42x", an empty text and values outside int32 give nullopt.
std::optional<std::int32_t> ToNumber(std::string_view text) {
  const std::string_view trimmed = platform::TrimBlanks(text);
  std::int32_t value = 0;
  const char* first = trimmed.data();
  const char* last = trimmed.data() + trimmed.size();
  if (first != last && *first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (trimmed.empty() || ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

// Narrows ToNumber's result to the int16 range. Example: "40000" gives nullopt instead of
// wrapping.
std::optional<std::int16_t> ToShort(std::string_view text) {
  const auto value = ToNumber(text);
  if (!value || *value < -32768 || *value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(*value);
}

// Where the description starts: after the colon (and its blank) that follows lineEnd.
std::string DescriptionAfter(std::string_view text, std::size_t lineEnd) {
  // The search starts at lineEnd, so the colon used is the first one at or after that end, the
  // label colon of the following line.
  const std::size_t colon = text.find(':', lineEnd);
  if (colon == std::string_view::npos) return {};
  const std::size_t from = colon + 2;
  return from >= text.size() ? std::string() : std::string(text.substr(from));
}

// Offset of the end of line n (1-based, before its CR LF) in text.
std::optional<std::size_t> EndOfLine(std::string_view text, int n) {
  std::size_t pos = 0;
  for (int i = 1; i < n; ++i) {
    pos = text.find('\n', pos);
    if (pos == std::string_view::npos) return std::nullopt;
    ++pos;
  }
  std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  if (end > pos && text[end - 1] == '\r') --end;
  return end;
}

}  // namespace

// Goes through QString so letters beyond ASCII change case too; the text is read as UTF-8.
std::string ToUpperText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

std::string ToLowerText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// Only the space character is removed; tabs stay.
std::string RemoveBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

bool IsBlank(std::string_view text) { return platform::TrimBlanks(text).empty(); }

CurrentMessage ParseNetBiosMessage(std::string_view text) {
  CurrentMessage m;
  if (text.size() >= 26) {
    if (const auto date = ParseBroadcastDate(text.substr(6, 20))) m.DateLogged = *date;
  }
  const auto lines = SplitLines(text);
  if (lines.size() >= 4) {
    const std::string_view line = lines[3];
    const std::size_t a = line.find('(');
    const std::size_t b = line.rfind(')');
    if (a != std::string_view::npos && b != std::string_view::npos && b > a)
      m.AlarmName = std::string(line.substr(a + 1, b - a - 1));
  }
  std::string* fields[] = {&m.LogType, &m.Source, &m.TypeOfEvent, &m.Category, nullptr, &m.Account, &m.Computer};
  for (int i = 0; i < 7; ++i) {
    const std::size_t index = 6 + static_cast<std::size_t>(i);
    if (index >= lines.size()) break;
    const auto value = AfterColon(lines[index]);
    if (!value) continue;
    if (i == 4) {
      // An event ID that is not a number leaves EventID at its default.
      if (const auto id = ToNumber(*value)) m.EventID = *id;
    } else {
      *fields[i] = *value;
    }
  }
  m.Account = ToUpperText(m.Account);
  m.Computer = ToUpperText(m.Computer);
  if (lines.size() >= 14) {
    if (const auto end = EndOfLine(text, 13)) m.Description = DescriptionAfter(text, *end);
  }
  return m;
}

namespace {
// Turns %2C back into a comma and %25 into a percent sign, accepting the hex letter in either
// case. Any other % sequence is copied unchanged.
std::string DecodeSyslogField(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const std::string code = ToUpperText(value.substr(i + 1, 2));
      if (code == "2C") {
        out.push_back(',');
        i += 2;
        continue;
      }
      if (code == "25") {
        out.push_back('%');
        i += 2;
        continue;
      }
    }
    out.push_back(value[i]);
  }
  return out;
}
}  // namespace

// The alarm name lies between the first "(" and the next ")". The log type runs from the first
// colon after that to the next comma, with its last three bytes removed and then trimmed. Seven
// comma-ended fields follow: date, source, type, category, event ID, account and computer. The
// trimmed remainder is the description, left empty when fewer than seven commas remain.
CurrentMessage ParseSyslogDatagram(std::string_view text, LocalSeconds now) {
  CurrentMessage m;
  const std::size_t a = text.find('(');
  const std::size_t b = a == std::string_view::npos ? a : text.find(')', a);
  if (b != std::string_view::npos) {
    m.AlarmName = std::string(text.substr(a + 1, b - a - 1));
    const std::size_t c = text.find(':', b);
    const std::size_t d = c == std::string_view::npos ? c : text.find(',', c);
    if (d != std::string_view::npos) {
      std::string_view log = text.substr(c + 1, d - c - 1);
      log.remove_suffix(std::min<std::size_t>(3, log.size()));
      m.LogType = platform::TrimBlanks(log);
      // date, source, type, category, event ID, account, computer; the rest is the description
      std::size_t pos = d + 1;
      for (int field = 0; field < 7; ++field) {
        const std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) {
          pos = std::string_view::npos;
          break;
        }
        // The notification engine writes "%" and "," inside these fields as %25 and %2C,
        // so that a comma in a value never shifts the fields after it.
        const std::string value = DecodeSyslogField(std::string(platform::TrimBlanks(text.substr(pos, comma - pos))));
        switch (field) {
          case 0:
            if (const auto date = ParseSyslogTimestamp(value, false)) m.DateLogged = *date;
            break;
          case 1: m.Source = value; break;
          case 2: m.TypeOfEvent = value; break;
          case 3: m.Category = value; break;
          case 4:
            if (const auto id = ToNumber(value)) m.EventID = *id;
            break;
          case 5: m.Account = ToUpperText(value); break;
          case 6: m.Computer = ToUpperText(value); break;
        }
        pos = comma + 1;
      }
      if (pos != std::string_view::npos) m.Description = platform::TrimBlanks(text.substr(pos));
    }
  }
  // Applied after parsing, so a test notification overrides the date, log type, computer, account,
  // event type and alarm name, but keeps source, category, event ID and description.
  if (text.find("Test Message") != std::string_view::npos) {
    m.DateLogged = now;
    m.LogType = m.Computer = m.Account = "???";
    m.TypeOfEvent.clear();
    m.AlarmName = "Test Notification";
  }
  // An alarm name that could not be found or is blank marks the message as unknown and stamps it
  // with the receive time.
  if (IsBlank(m.AlarmName)) {
    m.DateLogged = now;
    m.LogType = m.Computer = m.AlarmName = m.Account = "???";
    m.TypeOfEvent.clear();
  }
  // Runs last, so the type parsed from the fields or cleared above is what gets its display name.
  m.TypeOfEvent = EventTypeDisplayName(m.TypeOfEvent);
  return m;
}

CurrentMessage ParseStoredSyslogMessage(std::string_view text) {
  CurrentMessage m;
  const auto lines = SplitLines(text);
  // Uses the month-first regional order, matching the text FormatGeneralDate writes.
  if (!lines.empty() && lines[0].size() > 6) {
    if (const auto date = ParseSyslogTimestamp(lines[0].substr(6), kRegionalDayFirst)) m.DateLogged = *date;
  }
  std::string* fields[] = {&m.AlarmName, &m.LogType, &m.Source, &m.TypeOfEvent, &m.Category, nullptr, &m.Account, &m.Computer};
  for (int i = 0; i < 8; ++i) {
    const std::size_t index = 1 + static_cast<std::size_t>(i);
    if (index >= lines.size()) break;
    const auto value = AfterColon(lines[index]);
    if (!value) continue;
    if (i == 5) {
      if (const auto id = ToNumber(*value)) m.EventID = *id;
    } else {
      *fields[i] = *value;
    }
  }
  m.Account = ToUpperText(m.Account);
  m.Computer = ToUpperText(m.Computer);
  if (lines.size() >= 10) {
    if (const auto end = EndOfLine(text, 9)) m.Description = DescriptionAfter(text, *end);
  }
  return m;
}

std::string BuildStoredSyslogText(const CurrentMessage& m) {
  std::string out;
  out += "Date: " + FormatGeneralDate(m.DateLogged) + "\r\n";
  out += "Alarm Name: " + m.AlarmName + "\r\n";
  out += "Log Type: " + m.LogType + "\r\n";
  out += "Source: " + m.Source + "\r\n";
  out += "Type Of Event: " + m.TypeOfEvent + "\r\n";
  out += "Category: " + m.Category + "\r\n";
  out += "EventID: " + std::to_string(m.EventID) + "\r\n";
  out += "Account: " + m.Account + "\r\n";
  out += "Computer: " + m.Computer + "\r\n";
  out += "Description: \r\n" + m.Description;
  return out;
}

// Any text holding both "Event " and a colon counts.
bool IsConsoleSyslogMessage(std::string_view text) {
  return text.find("Event ") != std::string_view::npos && text.find(':') != std::string_view::npos;
}

// Compares after removing spaces and lower-casing, so "Success Audit" and "successaudit" both give
// 2. Warning gives 1. Everything else gives 0, errors and failure audits included.
int EventTypeKey(std::string_view type) {
  const std::string key = ToLowerText(RemoveBlanks(type));
  if (key == "successaudit" || key == "information") return 2;
  if (key == "warning") return 1;
  return 0;
}

// Only the compact names match, in any case. Any other text, including an already spaced "Success
// Audit", is returned as given.
std::string EventTypeDisplayName(std::string_view type) {
  const std::string lower = ToLowerText(type);
  if (lower == "successaudit") return "Success Audit";
  if (lower == "failureaudit") return "Failure Audit";
  if (lower == "information") return "Information";
  if (lower == "warning") return "Warning";
  if (lower == "error") return "Error";
  return std::string(type);
}

// Example: "Failure Audit" gives "failureaudit", one of the keys TypeIcon maps to a picture. A
// blank type gives "questionmark".
std::string EventTypeImageKey(std::string_view type) {
  if (IsBlank(type)) return "questionmark";
  return ToLowerText(RemoveBlanks(type));
}

// The date separator is the second byte, or the third when the first number has two digits; "/",
// blank and ":" always split too. Example: "8/24/2008 9:05:09 PM" splits into seven parts and
// gives 21:05:09 on 24 August 2008. Missing time parts count as 0.
std::optional<LocalSeconds> ParseSyslogTimestamp(std::string_view text, bool dayFirst) {
  if (text.size() < 2) return std::nullopt;
  char separator = text[1];
  if (std::isdigit(static_cast<unsigned char>(separator))) {
    if (text.size() < 3) return std::nullopt;
    separator = text[2];
  }
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator || c == '/' || c == ' ' || c == ':')
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  if (parts.size() < 3) return std::nullopt;
  const auto p0 = ToShort(parts[0]), p1 = ToShort(parts[1]), year = ToShort(parts[2]);
  if (!p0 || !p1 || !year) return std::nullopt;
  // Month and day are taken in the order dayFirst selects. Values out of range carry over through
  // DateSerial instead of failing.
  const int month = dayFirst ? *p1 : *p0;
  const int day = dayFirst ? *p0 : *p1;
  auto part = [&](std::size_t i) -> std::optional<std::int16_t> {
    if (i >= parts.size()) return std::int16_t{0};
    return ToShort(parts[i]);
  };
  const auto h = part(3), minutes = part(4), seconds = part(5);
  if (!h || !minutes || !seconds) return std::nullopt;
  int hour = *h;
  // The AM/PM marker is read only when exactly seven parts exist. 12 PM stays 12 and 12 AM becomes
  // 0.
  if (parts.size() == 7) {
    if (ToUpperText(parts[6]) == "PM")
      hour = hour != 12 ? hour + 12 : hour;
    else
      hour = hour != 12 ? hour : 0;
  }
  return DateSerial(*year, month, day) + hour * 3600LL + *minutes * 60LL + *seconds;
}

// Minutes since 1970 as a double, so seconds survive as the fraction.
double DateSortKey(LocalSeconds date) { return static_cast<double>(date) / 60.0; }

std::string FormatSortKey(LocalSeconds date) {
  const double key = DateSortKey(date);
  char buffer[48];
  // The sign comes first and the magnitude is padded to 14 characters with four decimals.
  // Non-negative keys therefore sort as text in numeric order. Example: 60 seconds gives
  // "000000001.0000".
  std::snprintf(buffer, sizeof buffer, "%s%014.4f", key < 0 ? "-" : "", std::fabs(key));
  return buffer;
}

}  // namespace vardel
