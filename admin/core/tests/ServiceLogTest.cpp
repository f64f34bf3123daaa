// The service log view's rules: time texts, the type filter, row and clipboard texts, the
// HTML report with every text escaped, and reading through the older reader class.
#include "admin/core/ServiceLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/eventlog/EventLog.h"
#include "tests/support/RunAndWait.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

LocalTime At(int year, int month, int day, int hour, int minute, int second) {
  return MakeLocalTime(year, month, day, hour, minute, second);
}

// Each case pairs a reader time text with the text GeneralDate shows for it. The second case shows
// that a lowercase month name and a space-padded day are both accepted. The Feb 30 case rolls two
// days past Feb 28 2007 and so shows 3/2/2007.
TEST(ServiceLogTest, ReaderTimeTexts) {
  // Only the failing texts use this value, so every malformed case must show exactly 12/12/2026
  // 7:00:00 PM.
  const LocalTime now = At(2026, 12, 12, 19, 0, 0);
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Thu Jan 05 07:08:09 2006", "1/5/2006 7:08:09 AM"},
      {"Thu jan  5 07:08:09 2006", "1/5/2006 7:08:09 AM"},
      {"Sat Dec 31 23:59:59 2005", "12/31/2005 11:59:59 PM"},
      {"Mon Feb 29 12:00:00 2008", "2/29/2008 12:00:00 PM"},
      {"Mon Feb 30 00:00:00 2007", "3/2/2007 12:00:00 AM"},    // days run on past the month
      {"Thu Xyz 05 07:08:09 2006", "12/5/2005 7:08:09 AM"},    // month 0: December before
      {"Thu Jan 05 07:08", "12/12/2026 7:00:00 PM"},           // any error: now
      {"Thu Jan xx 07:08:09 2006", "12/12/2026 7:00:00 PM"},
      {"", "12/12/2026 7:00:00 PM"},
  };
  // Streaming c.text names the failing input, because several cases share one expected output.
  for (const Case& c : cases) EXPECT_EQ(GeneralDate(ReaderTimeToDate(c.text, now)), c.shown) << c.text;
}

TEST(ServiceLogTest, EntriesRowsAndClipboard) {
  // The expected fields show trimming on both sides. The type loses its surrounding spaces. The
  // description loses its leading spaces and its trailing "; ", while its inner CRLF is kept.
  const ServiceLogEntry entry =
      MakeServiceLogEntry("Thu Jan 05 07:08:09 2006", "  Error ", "  Disk full\r\nretrying; ", At(2026, 1, 1, 0, 0, 0));
  EXPECT_EQ(entry.DateAndTime, "1/5/2006 7:08:09 AM");
  EXPECT_EQ(entry.TypeOfEvent, "Error");
  EXPECT_EQ(entry.Description, "Disk full\r\nretrying");
  // Empty texts give an empty description rather than a failure; the fallback time is still
  // supplied.
  EXPECT_EQ(MakeServiceLogEntry("", "", "", At(2026, 1, 1, 0, 0, 0)).Description, "");

  // The source match ignores case and surrounding spaces; the relay's own source name does not
  // count.
  EXPECT_TRUE(IsServiceSource(" vardel service "));
  EXPECT_FALSE(IsServiceSource("Vardel Relay"));

  // Icons are 1, 2 and 3 for information, warning and error, in any letter case. Audits and an
  // empty type give 0. The filter's flags govern errors, warnings and information in that order,
  // and clearing the matching flag turns the icon to 0.
  struct IconCase {
    const char* type;
    ServiceLogFilter filter;
    int icon;
  } icons[] = {
      {"Information", {}, 1}, {"WARNING", {}, 2}, {"error", {}, 3},
      {"Success Audit", {}, 0}, {"Failure Audit", {}, 0}, {"", {}, 0},
      {"Error", {false, true, true}, 0}, {"Warning", {true, false, true}, 0}, {"Information", {true, true, false}, 0},
  };
  for (const IconCase& c : icons) EXPECT_EQ(ServiceLogIcon(c.type, c.filter), c.icon) << c.type;

  // Each CRLF becomes "<>" so the description fits on one row, and RestoreLineBreaks turns it
  // back.
  const std::string row = RowDescription("Disk full\r\nretrying\r\nnow");
  EXPECT_EQ(row, "Disk full<>retrying<>now");
  EXPECT_EQ(RestoreLineBreaks(row), "Disk full\r\nretrying\r\nnow");
  // The first argument is the icon number: 3 prints "Error" and 7 prints "Failure Audit". With 4
  // the type line is left out. The description's "<>" marks come back as CRLF, and every line ends
  // in CRLF.
  EXPECT_EQ(ClipboardText(3, "1/5/2006 7:08:09 AM", row),
            "Type Of Event: Error\r\nDate and Time: 1/5/2006 7:08:09 AM\r\nDescription: Disk full\r\nretrying\r\nnow\r\n");
  EXPECT_EQ(ClipboardText(7, "d", "x"), "Type Of Event: Failure Audit\r\nDate and Time: d\r\nDescription: x\r\n");
  EXPECT_EQ(ClipboardText(4, "d", "x"), "Date and Time: d\r\nDescription: x\r\n");
}

TEST(ServiceLogTest, ReportEscapesEveryTextItWrites) {
  // The description mixes every character the report must escape: <, >, ', & and ".
  const std::string record =
      CreateNextHTMLRecord("1/5/2006 7:08:09 AM", "Error", "<script>alert('x')</script> & \"more\"");
  EXPECT_EQ(record.find("<script>"), std::string::npos);
  EXPECT_NE(record.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;more&quot;"), std::string::npos);
  // rfind with position 0 can only match at the start, so this checks the record's exact prefix of
  // CRLFs before its row.
  EXPECT_EQ(record.rfind("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n<TR BGCOLOR=#C0C0C0>", 0),
            0u);
  // An error gets its type cell in red bold.
  EXPECT_NE(record.find("<TD ALIGN='Left'><FONT FACE=ARIAL SIZE=2 COLOR='red'><STRONG>Error</STRONG></FONT></TD>"),
            std::string::npos);
  // A type of no known kind gets no type cell: seven steps.
  const std::string other = CreateNextHTMLRecord("d", "<b>Odd</b>", "x");
  EXPECT_EQ(other.rfind("\r\n\r\n\r\n\r\n\r\n\r\n\r\n<TR", 0), 0u);
  // The unknown type's text does not appear at all, not even in escaped form.
  EXPECT_EQ(other.find("Odd"), std::string::npos);

  const std::string header = CreateHTMLHeader("\\\\PC<1>", "1/5/2006 7:08:09 AM");
  std::string crlf48;
  for (int i = 0; i < 48; ++i) crlf48 += "\r\n";
  // The machine name is escaped, while its backslashes pass through unchanged.
  EXPECT_EQ(header.rfind(crlf48 + "<HTML><HEAD><TITLE>Vardel Service Log Entries on \\\\PC&lt;1&gt;</TITLE>", 0), 0u);
  EXPECT_EQ(header.find("PC<1>"), std::string::npos);
  EXPECT_NE(header.find("Created on 1/5/2006 7:08:09 AM by Vardel"), std::string::npos);
  // The footer has no final CRLF, yet the written report checked below ends with one, so the
  // report writer adds it.
  EXPECT_EQ(CreateHTMLFooter(), "</TABLE>\r\n</BODY>\r\n</HTML>");
}

using testing_support::RunAndWait;

TEST(ServiceLogTest, ReadsTheServicesRecordsAndReportsTheFilteredOnes) {
  // With TZ set to UTC, the local-time formatting of the written seconds gives the same clock
  // times the expectations list.
  setenv("TZ", "UTC", 1);
  testing_support::TempSite site;
  // Without this install the fetch finds no reader and returns NoReader, as the last test shows.
  ASSERT_EQ(RunAndWait({std::string(VARDEL_BINARY_DIR) + "/bin/vardel-install", "--site", site.root().string()}), 0);
  struct Written {
    const char* source;
    platform::WORD type;
    const char* text;
  } written[] = {
      {"Vardel Service", platform::EVENTLOG_ERROR_TYPE, "Cannot open <script>alert(1)</script>"},
      {"Vardel Service", platform::EVENTLOG_WARNING_TYPE, "Slow\r\nscan"},
      {"Other Program", platform::EVENTLOG_ERROR_TYPE, "not ours"},
      {"Vardel Service", platform::EVENTLOG_INFORMATION_TYPE, "Started"},
      {"Vardel Service", platform::EVENTLOG_AUDIT_SUCCESS, "Audited"},
  };
  std::uint32_t second = 1136444889;  // 5 January 2006 07:08:09 UTC
  for (const Written& w : written) {
    platform::EventRecord record;
    record.source = w.source;
    record.eventId = 1;
    record.eventType = w.type;
    record.strings = {w.text};
    // Each record is one second newer than the one before. "Started" is the fourth record, so its
    // time is 07:08:09 + 3 = 07:08:12.
    record.timeWritten = record.timeGenerated = second++;
    ASSERT_EQ(platform::WriteEventRecord("", "Application", record), 0u);
  }
  std::vector<ServiceLogEntry> entries;
  std::string last;
  ASSERT_EQ(FetchServiceLogEntries("\\\\VARDELHOST", &entries, &last), FetchResult::Read);
  // Audit records are kept in the entries; only the report leaves them out.
  ASSERT_EQ(entries.size(), 4u);  // newest first, other sources left out
  EXPECT_EQ(entries[0].TypeOfEvent, "Success Audit");
  EXPECT_EQ(entries[1].TypeOfEvent, "Information");
  EXPECT_EQ(entries[1].Description, "Started");
  EXPECT_EQ(entries[1].DateAndTime, "1/5/2006 7:08:12 AM");
  EXPECT_EQ(entries[2].Description, "Slow\r\nscan");
  EXPECT_EQ(entries[3].Description, "Cannot open <script>alert(1)</script>");
  // last holds the time of the oldest record read, in the reader's text form.
  EXPECT_EQ(last, "Thu Jan 05 07:08:09 2006");

  const std::filesystem::path file = site.root() / "report.htm";
  // With this filter errors and information are reported and warnings are dropped.
  ASSERT_TRUE(WriteServiceLogReport(file, "\\\\VARDELHOST", "1/1/2027 12:00:00 AM", entries,
                                    ServiceLogFilter{true, false, true}));
  std::ifstream in(file, std::ios::binary);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("Cannot open &lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("Started"), std::string::npos);
  EXPECT_EQ(html.find("Slow"), std::string::npos);     // warnings filtered out
  EXPECT_EQ(html.find("Audited"), std::string::npos);  // audits never reported
  // 18 is the length of "</BODY>\r\n</HTML>\r\n": 7 + 2 + 7 + 2.
  EXPECT_EQ(html.substr(html.size() - 18), "</BODY>\r\n</HTML>\r\n");
  // A report path whose folder does not exist makes the write return false.
  EXPECT_FALSE(WriteServiceLogReport(site.root() / "no-such-folder" / "r.htm", "c", "d", entries, {}));
}

// Even when nothing can be read, both outputs are cleared rather than left with their old values.
TEST(ServiceLogTest, WithoutTheReaderClassNothingIsRead) {
  testing_support::TempSite site;  // nothing registered
  std::vector<ServiceLogEntry> entries{{"a", "b", "c"}};
  std::string last = "x";
  EXPECT_EQ(FetchServiceLogEntries("\\\\VARDELHOST", &entries, &last), FetchResult::NoReader);
  EXPECT_TRUE(entries.empty());
  EXPECT_TRUE(last.empty());
}

}  // namespace
}  // namespace vardel
