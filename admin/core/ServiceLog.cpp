// The service log view's reading, filtering and report writing.
#include "admin/core/ServiceLog.h"

#include <array>
#include <cctype>
#include <fstream>

#include "platform/com/ComObject.h"
#include "readers/classic/EventLogReaderIds.h"

namespace vardel {
namespace {

constexpr char kCrLf[] = "\r\n";
/// The maker's home page that the report's header links to.
constexpr char kHomePage[] = "https://www.example.com/vardel/";

// Only the space character is stripped; tabs and line breaks at the ends stay.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Each byte reaches std::toupper as unsigned char, so bytes above 127 are never passed as negative
// values; the comparisons against fixed upper-case names in this file use it to ignore case.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The scan resumes after each replaced match, so matches never overlap and text inserted from to
// is never searched again: replacing CR LF by "<>" in "a\r\nb" gives "a<>b".
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(from, at);
    if (next == std::string_view::npos) {
      out.append(text.substr(at));
      return out;
    }
    out.append(text.substr(at, next - at)).append(to);
    at = next + from.size();
  }
}

// A whole number of 1-based characters first..first+count-1, blanks around it allowed;
// false when the text is too short or holds no number there.
bool NumberAt(std::string_view text, std::size_t first, std::size_t count, int* value) {
  // first is 1-based, so the needed length is first - 1 + count: characters 21 to 24 need at least
  // 24 characters.
  if (text.size() < first - 1 + count) return false;
  std::string_view part = Trim(text.substr(first - 1, count));
  if (part.empty()) return false;
  int number = 0;
  for (char c : part) {
    // A sign or any other non-digit rejects the field; at most count digits are read, so a 4-digit
    // year cannot overflow int.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    number = number * 10 + (c - '0');
  }
  *value = number;
  return true;
}

// Each step puts one CR LF in front of what was built and appends its fragment.
void Step(std::string* text, std::string_view fragment) {
  text->insert(0, kCrLf);
  text->append(fragment);
}

}  // namespace

// Traced on "Thu Jan 05 07:08:09 2006": day 5, hour 7, minute 8, second 9, year 2006, and
// characters 5 to 7 (offset 4) give "JAN", month 1. A text shorter than 24 characters or with any
// field not a number returns now unchanged; the weekday is never checked.
LocalTime ReaderTimeToDate(std::string_view text, LocalTime now) {
  static constexpr std::array<const char*, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  int day = 0, hour = 0, minute = 0, second = 0, year = 0;
  if (text.size() < 24 || !NumberAt(text, 9, 2, &day) || !NumberAt(text, 12, 2, &hour) ||
      !NumberAt(text, 15, 2, &minute) || !NumberAt(text, 18, 2, &second) || !NumberAt(text, 21, 4, &year))
    return now;
  // Month stays 0 when the three letters, upper-cased so "jan" also counts, match none of the
  // names.
  int month = 0;
  const std::string name = Upper(text.substr(4, 3));
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (name == kMonths[i]) month = static_cast<int>(i) + 1;
  // Month 0 is the last month of the year before, and days run on past a month's end.
  return MakeLocalTime(year, month, day, hour, minute, second);
}

std::string GeneralDate(LocalTime when) {
  using namespace std::chrono;
  // Flooring to days splits the time into its date and the time since midnight, which hh_mm_ss
  // breaks into hours, minutes and seconds.
  const local_days date = floor<days>(when);
  const year_month_day ymd{date};
  const hh_mm_ss<seconds> time{when - date};
  // Hours 0 and 12 both show as 12: 0:05:00 gives "12:05:00 AM" and 13:30:00 gives "1:30:00 PM".
  // Month, day and hour have no leading zero; minutes and seconds are padded to two digits.
  const long hour = time.hours().count();
  char text[64];
  std::snprintf(text, sizeof text, "%u/%u/%d %ld:%02ld:%02ld %s", static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()), hour % 12 == 0 ? 12 : hour % 12,
                static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count()),
                hour < 12 ? "AM" : "PM");
  return text;
}

bool IsServiceSource(std::string_view source) { return Upper(Trim(source)) == "VARDEL SERVICE"; }

ServiceLogEntry MakeServiceLogEntry(std::string_view readerTime, std::string_view type, std::string_view description,
                                    LocalTime now) {
  // The last character is dropped after trimming, so a description of only spaces, or of a single
  // character, becomes empty.
  std::string_view text = Trim(description);
  if (!text.empty()) text.remove_suffix(1);
  return {GeneralDate(ReaderTimeToDate(readerTime, now)), std::string(Trim(type)), std::string(text)};
}

// The type is compared upper-cased but not trimmed, so callers pass it trimmed; audit types and
// any other text give 0 whatever the filter.
int ServiceLogIcon(std::string_view type, const ServiceLogFilter& filter) {
  const std::string upper = Upper(type);
  if (upper == "INFORMATION") return filter.showInformation ? 1 : 0;
  if (upper == "WARNING") return filter.showWarning ? 2 : 0;
  if (upper == "ERROR") return filter.showError ? 3 : 0;
  return 0;
}

// The two functions undo each other only when a description holds no "<>" of its own, since
// RestoreLineBreaks turns that into a line break as well.
std::string RowDescription(std::string_view description) { return ReplaceAll(description, kCrLf, "<>"); }
std::string RestoreLineBreaks(std::string_view rowText) { return ReplaceAll(rowText, "<>", kCrLf); }

// The row description's "<>" marks become CR LF again before it is added.
std::string ClipboardText(int icon, std::string_view dateAndTime, std::string_view rowDescription) {
  std::string text;
  switch (icon) {
    case 1: text = "Type Of Event: Information\r\n"; break;
    case 2: text = "Type Of Event: Warning\r\n"; break;
    case 3: text = "Type Of Event: Error\r\n"; break;
    case 6: text = "Type Of Event: Success Audit\r\n"; break;
    case 7: text = "Type Of Event: Failure Audit\r\n"; break;
    default: break;
  }
  text += "Date and Time: " + std::string(dateAndTime) + kCrLf;
  text += "Description: " + RestoreLineBreaks(rowDescription) + kCrLf;
  return text;
}

FetchResult FetchServiceLogEntries(const std::string& computer, std::vector<ServiceLogEntry>* entries,
                                   std::string* lastTime) {
  using platform::Variant;
  // The outputs are cleared first, so on NoReader or NotOpened the caller gets no entries and an
  // empty lastTime.
  entries->clear();
  entries->reserve(2000);
  lastTime->clear();
  platform::ComObject reader;
  if (platform::FAILED(reader.Create(kEventLogReaderClsid))) return FetchResult::NoReader;
  // The result of each property put is ignored; only OpenLog and each ViewNextLogRecord decide
  // whether reading goes on.
  auto put = [&](platform::DISPID id, Variant value) {
    reader.Invoke(id, platform::DISPATCH_PROPERTYPUT, {std::move(value)});
  };
  // The computer's Application log, read newest first with the record's own strings as
  // its description, line breaks kept and no account lookups.
  put(DISPID_Reader_ServerName, Variant(computer));
  put(DISPID_Reader_LogType, Variant(std::int32_t{1}));
  put(DISPID_Reader_LookupDescription, Variant(false));
  put(DISPID_Reader_SeekMostRecent, Variant(true));
  put(DISPID_Reader_RemoveCRLF, Variant(false));
  put(DISPID_Reader_RecordAccountInfo, Variant(false));
  put(DISPID_Reader_ReadingBackup, Variant(false));
  // A failed call, a result that Get cannot read as a bool, or false all give NotOpened.
  Variant opened;
  bool isOpen = false;
  if (platform::FAILED(reader.Invoke(DISPID_Reader_OpenLog, platform::DISPATCH_METHOD, {}, &opened)) ||
      platform::FAILED(opened.Get(isOpen)) || !isOpen)
    return FetchResult::NotOpened;
  put(DISPID_Reader_CurrentRecordNumber, Variant(std::int32_t{1}));
  // Read once, so every record whose time text cannot be parsed falls back to the same moment.
  const LocalTime now = LocalNow();
  // Declared outside the loop and passed by reference, so each call writes into the same eight
  // variants; only time, source, type and description are read back.
  Variant when, source, type, category, eventId, account, where, description;
  for (;;) {
    Variant found;
    bool more = false;
    // The walk ends on a failed call, a result not readable as a bool, or false; the loop has no
    // other exit.
    if (platform::FAILED(reader.Invoke(DISPID_Reader_ViewNextLogRecord, platform::DISPATCH_METHOD,
                                       {Variant::Ref(when), Variant::Ref(source), Variant::Ref(type),
                                        Variant::Ref(category), Variant::Ref(eventId), Variant::Ref(account),
                                        Variant::Ref(where), Variant::Ref(description)},
                                       &found)) ||
        platform::FAILED(found.Get(more)) || !more)
      break;
    std::string timeText, sourceText, typeText, descriptionText;
    when.Get(timeText);
    source.Get(sourceText);
    type.Get(typeText);
    description.Get(descriptionText);
    *lastTime = timeText;
    if (IsServiceSource(sourceText)) entries->push_back(MakeServiceLogEntry(timeText, typeText, descriptionText, now));
  }
  // Closed only on the path where the log opened; the close's result is not checked and Read is
  // returned regardless.
  reader.Invoke(DISPID_Reader_CloseLog, platform::DISPATCH_METHOD);
  return FetchResult::Read;
}

// The input size is reserved as a lower bound; each of the five characters grows into its
// reference, so "a<b" becomes "a&lt;b".
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string CreateHTMLHeader(std::string_view computer, std::string_view created) {
  // Both values are escaped once and reused in the title, the banner and the date line.
  const std::string c = HtmlEscape(computer);
  const std::string d = HtmlEscape(created);
  const std::string link = std::string("<A HREF=\"") + kHomePage + "\">" + kHomePage + "</A>";
  std::string text = "<HTML>";
  // The braced list is one initializer_list of std::string, so plain literal fragments are wrapped
  // in std::string to share a type with the concatenated ones.
  for (const std::string& fragment : {
           std::string("<HEAD>"), "<TITLE>Vardel Service Log Entries on " + c + "</TITLE>", std::string("</HEAD>"),
           std::string("<BODY>"), std::string("<DIV ALIGN=CENTER>"), std::string("<TABLE ALIGN=CENTER WIDTH=80%>"),
           std::string("<TR>"), std::string("<TD ALIGN=LEFT>"),
           "<FONT FACE=VERDANA SIZE=1><STRONG>Created on " + d + " by Vardel</STRONG></FONT>", std::string("</TD>"),
           std::string("<TD ALIGN=right>"), "<FONT FACE=VERDANA SIZE=1><STRONG>" + link + "</STRONG></FONT>",
           std::string("</TD>"), std::string("</DIV>"), std::string("<TABLE ALIGN=CENTER WIDTH=80% HEIGHT=15>"),
           std::string("<TR>"), std::string("<TH bgcolor=#F72E1E>"),
           "<FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF>Vardel Service Log Entries on " + c + "</FONT>",
           std::string("</TH>"), std::string("</TR>"), std::string("<TH ALIGN=LEFT BGCOLOR=#FFFFFF>"),
           "<FONT FACE=ARIAL SIZE=2 COLOR=#000000>Date Created: " + d + "</FONT>", std::string("</TH>"),
           std::string("</TR>"), std::string("<TH ALIGN=LEFT BGCOLOR=#FFFFFF>"),
           std::string("<FONT FACE=ARIAL SIZE=2 COLOR=#000000>Source: Vardel Service</FONT>"), std::string("</TH>"),
           std::string("</TR>"), std::string("<TH ALIGN=LEFT BGCOLOR=#FFFFFF>"),
           std::string("<FONT FACE=ARIAL SIZE=2 COLOR=#000000>Log: Application</FONT>"), std::string("</TH>"),
           std::string("</TR>"), std::string("</TR>"), std::string("<TH ALIGN=LEFT bgcolor=#F72E1E>"),
           std::string("<FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF>&nbsp;</FONT>"), std::string("</TH>"),
           std::string("</TR>"), std::string("</TABLE>"), std::string("<BR><BR>"),
           std::string("<TABLE ALIGN=CENTER WIDTH=80% CELLPADDING=1 CELLSPACING=1 BORDER=0>"),
           std::string("<TR BGCOLOR=#330099>"),
           std::string("<TD ALIGN='Left'><FONT FACE=ARIAL SIZE=2 COLOR=#FFFFFF><STRONG>Date/Time</STRONG></FONT></TD>"),
           std::string(
               "<TD ALIGN='Left'><FONT FACE=ARIAL SIZE=2 COLOR=#FFFFFF><STRONG>Type Of Event</STRONG></FONT></TD>"),
           std::string(
               "<TD ALIGN='Left'><FONT FACE=ARIAL SIZE=2 COLOR=#FFFFFF><STRONG>Description</STRONG></FONT></TD>"),
           std::string("</TR>"), std::string("<TR BGCOLOR=#FFFFFF>"),
           std::string("<TD COLSPAN=4 ALIGN='Left'><FONT FACE=ARIAL SIZE=2 COLOR=#FFFFFF><STRONG>&nbsp;</STRONG>"
                       "</FONT></TD>"),
           std::string("</TR>")})
    Step(&text, fragment);
  return text;
}

std::string CreateNextHTMLRecord(std::string_view dateAndTime, std::string_view typeOfEvent,
                                 std::string_view description) {
  std::string text;
  Step(&text, "<TR BGCOLOR=#C0C0C0>");
  Step(&text, "<TD ALIGN='Left'><FONT FACE=ARIAL SIZE=2>" + HtmlEscape(dateAndTime) + "</FONT></TD>");
  // The colour is chosen on the upper-cased type, so "Warning" gets yellow; a type matching none
  // of the five names writes no type cell, leaving that row with only the date and description
  // cells.
  const std::string upper = Upper(typeOfEvent);
  const char* colour = upper == "INFORMATION"     ? "blue"
                       : upper == "WARNING"       ? "yellow"
                       : upper == "ERROR"         ? "red"
                       : upper == "SUCCESS AUDIT" ? "green"
                       : upper == "FAILURE AUDIT" ? "red"
                                                  : nullptr;
  if (colour)
    Step(&text, std::string("<TD ALIGN='Left'><FONT FACE=ARIAL SIZE=2 COLOR='") + colour + "'><STRONG>" +
                    HtmlEscape(typeOfEvent) + "</STRONG></FONT></TD>");
  Step(&text, "<TD ALIGN='Left'><FONT FACE=ARIAL SIZE=2>" + HtmlEscape(description) + "</FONT></TD>");
  Step(&text, "</TR>");
  Step(&text, "<TR BGCOLOR=#FFFFFF>");
  // Each record is followed by a white spacer row, the same one the header ends with.
  Step(&text, "<TD COLSPAN=4 ALIGN='Left'><FONT FACE=ARIAL SIZE=2 COLOR=#FFFFFF><STRONG>&nbsp;</STRONG></FONT></TD>");
  Step(&text, "</TR>");
  return text;
}

std::string CreateHTMLFooter() { return "</TABLE>\r\n</BODY>\r\n</HTML>"; }

bool WriteServiceLogReport(const std::filesystem::path& file, std::string_view computer, std::string_view created,
                           const std::vector<ServiceLogEntry>& entries, const ServiceLogFilter& filter) {
  // Binary mode writes each CR LF as it stands, without translation; trunc replaces any older
  // report.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << CreateHTMLHeader(computer, created) << kCrLf;
  for (const ServiceLogEntry& entry : entries)
    if (ServiceLogIcon(Trim(entry.TypeOfEvent), filter) != 0)
      out << CreateNextHTMLRecord(entry.DateAndTime, entry.TypeOfEvent, entry.Description) << kCrLf;
  out << CreateHTMLFooter() << kCrLf;
  // close flushes the stream and a failed flush sets failbit, so the state after close tells
  // whether every part reached the file.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace vardel
