// The service log view's rules without its window: reading the monitoring service's
// records of the local Application log through the older reader class, the type filter,
// the row and clipboard texts, and the HTML report with every text escaped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/Stamps.h"

namespace vardel {

/// One record of the service as the view keeps it.
struct ServiceLogEntry {
  std::string DateAndTime;  ///< the record's time in the general date format
  std::string TypeOfEvent;  ///< as the reader gives it, trimmed
  std::string Description;  ///< trimmed, without its last character
};

/// Which types the three check boxes let through (boxes 0, 1 and 2).
struct ServiceLogFilter {
  bool showError = true;
  bool showWarning = true;
  bool showInformation = true;
};

/// The reader's 24-character time text ("Thu Jan 05 07:08:09 2006") as a date and time:
/// month from characters 5 to 7 (an unknown name is month 0, December of the year
/// before), day 9-10, hours 12-13, minutes 15-16, seconds 18-19, year 21-24. Any other
/// text gives now.
LocalTime ReaderTimeToDate(std::string_view text, LocalTime now);
/// The general date format: "1/5/2006 7:08:09 AM".
std::string GeneralDate(LocalTime when);

/// Whether a record's source (trimmed, case ignored) is "Vardel Service".
bool IsServiceSource(std::string_view source);
/// The entry of a record: its time converted, its type trimmed, its description trimmed
/// and cut by its last character (the reader's separator).
ServiceLogEntry MakeServiceLogEntry(std::string_view readerTime, std::string_view type, std::string_view description,
                                    LocalTime now);

/// The small icon of a listed entry: 1 information, 2 warning, 3 error; 0 when the
/// filter hides it or the type is none of the three (audits are never listed).
int ServiceLogIcon(std::string_view type, const ServiceLogFilter& filter);

/// A description on one row: every CR LF becomes "<>"; and back for the description box.
std::string RowDescription(std::string_view description);
std::string RestoreLineBreaks(std::string_view rowText);

/// The clipboard text of a row by its icon (1 to 3, 6, 7; any other gives no type line),
/// its date text and its row description.
std::string ClipboardText(int icon, std::string_view dateAndTime, std::string_view rowDescription);

/// The result of reading the service's records.
enum class FetchResult {
  Read,       ///< the log opened; entries hold the service's records
  NotOpened,  ///< the reader could not open the log
  NoReader,   ///< the reader class could not be created; entries stay empty
};

/// Reads the service's records of computer's ("\\NAME") Application log through the
/// older reader class, newest first. lastTime receives the time text of the last record
/// read (of any source); empty when none was read.
FetchResult FetchServiceLogEntries(const std::string& computer, std::vector<ServiceLogEntry>* entries,
                                   std::string* lastTime);

/// HTML with <, >, &, " and ' as character references: a record's description is
/// written by any process and must show as text.
std::string HtmlEscape(std::string_view text);
/// The report's parts; every text from outside (the computer, the dates, the record's
/// values) is escaped.
std::string CreateHTMLHeader(std::string_view computer, std::string_view created);
std::string CreateNextHTMLRecord(std::string_view dateAndTime, std::string_view typeOfEvent,
                                 std::string_view description);
std::string CreateHTMLFooter();

/// Writes the report of the entries the filter lets through to file, one part per line
/// ending in CR LF. False when the file cannot be written completely.
bool WriteServiceLogReport(const std::filesystem::path& file, std::string_view computer, std::string_view created,
                           const std::vector<ServiceLogEntry>& entries, const ServiceLogFilter& filter);

}  // namespace vardel
