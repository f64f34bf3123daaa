// Parsing the notification engine's broadcast and syslog texts and the console's stored
// text, and the small procedures that go with the fields.
#include "console/core/ConsoleMessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vardel {
namespace {

// A ListenerNotificationText as the notification engine writes it: CR LF lines, the
// zone after the date, a description over two lines and an additional text.
std::string Broadcast(const std::string& alarm, const std::string& type, const std::string& computer = "srv1",
                      const std::string& date = "05 Mar 2008 14:03:09 -0500") {
  return "Date: " + date +
         "\r\nTo: Broadcast Listeners\r\nFrom: Vardel Notification Engine <vardel@example.com>\r\n"
         "Subject: Alarm (" + alarm + ") tripped.  Details follow.\r\n\r\n"
         "Date/Time: 3/5/2008 2:03:09 PM\r\nLog Type: Application\r\nSource: Disk\r\nType Of Event: " + type +
         "\r\nCategory: None\r\nEventID: 1000\r\nAccount: nt authority\\system\r\nComputer: " + computer +
         "\r\nDescription: line one\r\nline two\r\n\r\nAdditional Info:  3 events in 60 seconds";
}

// A SyslogNotificationText with an RFC 3164 header.
std::string Datagram(const std::string& body) {
  return "<13>Mar  5 14:03:01 VARDELHOST Vardel Notification Engine - Alarm " + body;
}

// The broadcast's Account and Computer come back upper-cased ("nt authority\\system" becomes "NT
// AUTHORITY\\SYSTEM", "srv1" becomes "SRV1"), while the other fields keep their case. EventID is
// read as a number, and the alarm name keeps its inner parentheses.
TEST(ConsoleMessageTest, ParsesTheBroadcastFields) {
  const CurrentMessage m = ParseNetBiosMessage(Broadcast("Disk (C:) full", "Error"));
  EXPECT_EQ(m.DateLogged, FromCivil({2008, 3, 5, 14, 3, 9}));
  EXPECT_EQ(m.AlarmName, "Disk (C:) full");
  EXPECT_EQ(m.LogType, "Application");
  EXPECT_EQ(m.Source, "Disk");
  EXPECT_EQ(m.TypeOfEvent, "Error");
  EXPECT_EQ(m.Category, "None");
  EXPECT_EQ(m.EventID, 1000);
  EXPECT_EQ(m.Account, "NT AUTHORITY\\SYSTEM");
  EXPECT_EQ(m.Computer, "SRV1");
  // The Description runs from its label to the end of the text, so the line break, the blank line
  // and the Additional Info all belong to it.
  EXPECT_EQ(m.Description, "line one\r\nline two\r\n\r\nAdditional Info:  3 events in 60 seconds");
}

TEST(ConsoleMessageTest, ParsesTheSyslogFields) {
  // The second argument is the time of receipt, and this datagram carries its own date, so 0 is
  // never used. After "Event details follow:" the comma-separated fields come in this order: log
  // type with its " Log" dropped, date, source, type, category, event ID, account and computer.
  // The description takes everything after that, commas included.
  const CurrentMessage m = ParseSyslogDatagram(
      Datagram("(A) tripped.  Event details follow: Security Log,3/5/2008 14:03:01,Security,Failure Audit,"
               "Logon/Logoff,529,nt authority\\system,srv1,Logon failure, bad password"),
      0);
  EXPECT_EQ(m.AlarmName, "A");
  EXPECT_EQ(m.LogType, "Security");
  EXPECT_EQ(m.DateLogged, FromCivil({2008, 3, 5, 14, 3, 1}));
  EXPECT_EQ(m.Source, "Security");
  EXPECT_EQ(m.TypeOfEvent, "Failure Audit");
  EXPECT_EQ(m.Category, "Logon/Logoff");
  EXPECT_EQ(m.EventID, 529);
  EXPECT_EQ(m.Account, "NT AUTHORITY\\SYSTEM");
  EXPECT_EQ(m.Computer, "SRV1");
  EXPECT_EQ(m.Description, "Logon failure, bad password");
}

TEST(ConsoleMessageTest, EscapedCommasAndPercentSignsKeepTheSyslogFieldsInPlace) {
  // The engine writes a comma inside a field as %2C and a percent sign as %25. The fields are
  // split before they are unescaped, so "Backup%2C Inc." stays one field and the event ID is still
  // the sixth. The description is kept raw, so "a, b" keeps its comma.
  const CurrentMessage m = ParseSyslogDatagram(
      Datagram("(A) tripped.  Event details follow: Application Log,3/5/2008 14:03:01,Backup%2C Inc.,Error,"
               "Disk 100%25 full,7,corp\\svc%2Cbackup,srv1,a, b"),
      0);
  EXPECT_EQ(m.Source, "Backup, Inc.");
  EXPECT_EQ(m.Category, "Disk 100% full");
  EXPECT_EQ(m.EventID, 7);
  EXPECT_EQ(m.Account, "CORP\\SVC,BACKUP");
  EXPECT_EQ(m.Computer, "SRV1");
  EXPECT_EQ(m.Description, "a, b");
}

TEST(ConsoleMessageTest, SyslogAlarmNameEndsAtTheFirstClosingParenthesis) {
  // This datagram has no RFC 3164 header, which shows that the parser finds "Alarm (" wherever it
  // stands.
  const CurrentMessage m = ParseSyslogDatagram(
      "<13>Vardel Notification Engine - Alarm (Disk (C:) full) tripped.  Event details follow: Application Log,"
      "3/5/2008 14:03:01,Disk,Error,,7,,srv1,x",
      0);
  // In a datagram the name stops at the first ")", so "Disk (C:) full" becomes "Disk (C:". The
  // broadcast parse above keeps the whole name.
  EXPECT_EQ(m.AlarmName, "Disk (C:");
}

TEST(ConsoleMessageTest, EmptyCategoryKeepsTheLaterFieldsInPlace) {
  const CurrentMessage m = ParseSyslogDatagram(
      Datagram("(A) tripped.  Event details follow: Application Log,12/5/2008 14:03:05,Disk,Warning,,51,,srv2,d"), 0);
  // Two adjacent commas give an empty field, and the fields after it stay in their positions.
  EXPECT_EQ(m.Category, "");
  EXPECT_EQ(m.EventID, 51);
  EXPECT_EQ(m.Account, "");
  EXPECT_EQ(m.Computer, "SRV2");
  EXPECT_EQ(m.DateLogged, FromCivil({2008, 12, 5, 14, 3, 5}));
}

TEST(ConsoleMessageTest, TestMessageAndMissingAlarmNameUseTheTimeOfReceipt) {
  const LocalSeconds now = FromCivil({2026, 1, 2, 3, 4, 5});
  // Any text containing "Test Message" becomes a test notification. It has placeholder fields, and
  // its date is the time of receipt passed in.
  const CurrentMessage test = ParseSyslogDatagram("<0>Test Message from Event Viewer: ok", now);
  EXPECT_EQ(test.AlarmName, "Test Notification");
  EXPECT_EQ(test.LogType, "???");
  EXPECT_EQ(test.TypeOfEvent, "");
  EXPECT_EQ(test.DateLogged, now);
  const CurrentMessage bare = ParseSyslogDatagram("Event something: no parentheses", now);
  EXPECT_EQ(bare.AlarmName, "???");
  EXPECT_EQ(bare.Computer, "???");
  EXPECT_EQ(bare.DateLogged, now);
}

TEST(ConsoleMessageTest, AParseNeverKeepsTheFieldsOfThePreviousMessage) {
  const CurrentMessage full = ParseNetBiosMessage(Broadcast("A", "Error"));
  ASSERT_EQ(full.Computer, "SRV1");
  // Each parse starts from empty fields. A broadcast that stops after the subject leaves Computer
  // empty and EventID 0, and its unreadable date gives kZeroDate.
  const CurrentMessage cut = ParseNetBiosMessage("Date: garbage\r\nTo: x\r\nFrom: y\r\nSubject: Alarm (B) tripped.");
  EXPECT_EQ(cut.AlarmName, "B");
  EXPECT_EQ(cut.Computer, "");
  EXPECT_EQ(cut.EventID, 0);
  EXPECT_EQ(cut.DateLogged, kZeroDate);
  // This datagram stops after its third field. The log type and the date are read, but Source
  // stays empty just as Computer does.
  const CurrentMessage partial = ParseSyslogDatagram("Alarm (C) tripped.  Event details follow: System Log,1/2/2008 1:02:03,Src", 0);
  EXPECT_EQ(partial.AlarmName, "C");
  EXPECT_EQ(partial.LogType, "System");
  EXPECT_EQ(partial.DateLogged, FromCivil({2008, 1, 2, 1, 2, 3}));
  EXPECT_EQ(partial.Source, "");
  EXPECT_EQ(partial.Computer, "");
}

TEST(ConsoleMessageTest, StoredTextRoundTrip) {
  // The stored form writes the date month first on a 12-hour clock, followed by one labelled line
  // per field.
  CurrentMessage m = ParseNetBiosMessage(Broadcast("Disk (C:) full", "Warning"));
  m.Description = "first\r\nsecond";
  const std::string stored = BuildStoredSyslogText(m);
  EXPECT_EQ(stored.substr(0, 30), "Date: 3/5/2008 2:03:09 PM\r\nAla");
  const CurrentMessage back = ParseStoredSyslogMessage(stored);
  EXPECT_EQ(back.DateLogged, m.DateLogged);
  EXPECT_EQ(back.AlarmName, m.AlarmName);
  EXPECT_EQ(back.TypeOfEvent, "Warning");
  EXPECT_EQ(back.EventID, 1000);
  EXPECT_EQ(back.Computer, "SRV1");
  // The description comes back with a leading CR LF because the stored text puts a line break
  // after "Description:" (compare the backup record in ConsoleSessionTest).
  EXPECT_EQ(back.Description, "\r\nfirst\r\nsecond");
}

TEST(ConsoleMessageTest, AcceptanceTest) {
  struct Case { const char* text; bool accepted; };
  // A text is accepted only when it holds "Event" with a capital E, followed by a space and then a
  // colon. "Event x" lacks the colon, "event details:" lacks the capital and "Events:" lacks the
  // space.
  const Case cases[] = {{"Event details follow: x", true}, {"Event x", false}, {"event details: x", false},
                        {"Test Message: no event word", false}, {"An Event :", true}, {"Events:", false}};
  for (const Case& c : cases) EXPECT_EQ(IsConsoleSyslogMessage(c.text), c.accepted) << c.text;
}

TEST(ConsoleMessageTest, TypeKeysAndDisplayNames) {
  struct Case { const char* text; int pane; const char* display; };
  // The pane keys are 0 for errors and failure audits, 1 for warnings and 2 for information and
  // success audits. Matching ignores case and inner spaces, so "SUCCESSAUDIT" maps to pane 2 and
  // is shown as "Success Audit". Texts that are not recognised, such as "Error " with a trailing
  // space, "Critical" or an empty string, go to pane 0 and keep their text.
  const Case cases[] = {{"Success Audit", 2, "Success Audit"}, {"Failure Audit", 0, "Failure Audit"},
                        {"", 0, ""},
                        {"information", 2, "Information"},   {"WARNING", 1, "Warning"},
                        {"SUCCESSAUDIT", 2, "Success Audit"}, {"Error ", 0, "Error "},
                        {"questionmark", 0, "questionmark"}, {"Critical", 0, "Critical"}};
  for (const Case& c : cases) {
    EXPECT_EQ(EventTypeKey(c.text), c.pane) << c.text;
    EXPECT_EQ(EventTypeDisplayName(c.text), c.display) << c.text;
  }
}

TEST(ConsoleMessageTest, TimestampOrdersAndSeparators) {
  struct Case { const char* text; bool dayFirst; CivilTime expected; };
  // With dayFirst set, the first two numbers swap places. The separator may be '/', '.' or '-'. 12
  // AM is hour 0 and 12 PM is hour 12, and a date with no time means midnight. Seconds past 59
  // carry over, so 23:59 plus 75 seconds becomes 00:00:15 on the next day.
  const Case cases[] = {
      {"12/5/2008 14:03:05", false, {2008, 12, 5, 14, 3, 5}},
      {"05.12.2008 2:03:05 PM", true, {2008, 12, 5, 14, 3, 5}},
      {"12/5/2008 2:03:05 PM", false, {2008, 12, 5, 14, 3, 5}},
      {"12/5/2008 2:03:05 PM", true, {2008, 5, 12, 14, 3, 5}},
      {"3-5-2008 12:00:01 AM", false, {2008, 3, 5, 0, 0, 1}},
      {"3-5-2008 12:00:01 PM", false, {2008, 3, 5, 12, 0, 1}},
      {"3/5/2008", false, {2008, 3, 5, 0, 0, 0}},
      {"3/5/2008 23:59:75", false, {2008, 3, 6, 0, 0, 15}},
  };
  for (const Case& c : cases) {
    const auto date = ParseSyslogTimestamp(c.text, c.dayFirst);
    ASSERT_TRUE(date) << c.text;
    EXPECT_EQ(*date, FromCivil(c.expected)) << c.text;
  }
  // A timestamp that is not numeric yields an empty optional instead of a date.
  EXPECT_FALSE(ParseSyslogTimestamp("x/y/z", false));
}

TEST(ConsoleMessageTest, DateSortKeyAndListDates) {
  // The sort key counts minutes since 1970: 30 seconds gives 0.5 and one day gives 1440.
  EXPECT_DOUBLE_EQ(DateSortKey(FromCivil({1970, 1, 1, 0, 0, 30})), 0.5);
  EXPECT_DOUBLE_EQ(DateSortKey(FromCivil({1970, 1, 2, 0, 0, 0})), 1440);
  // The text form pads the key to nine whole digits and four decimals, so text order and number
  // order agree.
  EXPECT_EQ(FormatSortKey(FromCivil({1970, 1, 2, 0, 0, 0})), "000001440.0000");
  const LocalSeconds date = FromCivil({2008, 3, 5, 14, 3, 9});
  // Month and day are padded to two digits and the hour is not. The separator goes only between
  // the parts of the date.
  EXPECT_EQ(FormatDayMonthDate(date, false, "/"), "03/05/2008 2:03:09 PM");
  EXPECT_EQ(FormatDayMonthDate(date, true, "-"), "05-03-2008 2:03:09 PM");
  // A midnight date is written without a time and without padding.
  EXPECT_EQ(FormatGeneralDate(FromCivil({2008, 3, 5, 0, 0, 0})), "3/5/2008");
  EXPECT_EQ(FormatFileDate(date), "05-Mar-2008");
  // The serial date counts days with the time as a fraction, and 1 Jan 1900 is day 2, so noon on
  // that day gives 2.5. The round trip back from a serial date returns the exact second.
  EXPECT_DOUBLE_EQ(ToSerialDate(FromCivil({1900, 1, 1, 12, 0, 0})), 2.5);
  EXPECT_EQ(FromSerialDate(ToSerialDate(date)), date);
}

}  // namespace
}  // namespace vardel

namespace vardel {
namespace {

// Texts the notification engine writes, kept beside the tests of the messaging layer that
// builds them.
std::string EngineText(const std::string& name) {
  // The file is read in binary mode so its CR LF line ends reach the parser unchanged. A file that
  // cannot be opened yields an empty string.
  std::ifstream in(std::filesystem::path(VARDEL_SOURCE_DIR) / "messaging" / "tests" / "golden" / name,
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ConsoleMessageTest, ReadsTheNotificationEnginesTexts) {
  const std::string west = EngineText("listener_west.txt");
  // A missing golden text shows up as an empty string, and the test then skips instead of failing.
  if (west.empty()) GTEST_SKIP() << "the notification engine's texts are not in this checkout";
  // The expected description keeps its CR LF line breaks and tab characters.
  const std::string description = "Logon Failure:\r\n\tReason: Unknown user name or bad password\r\n\tUser Name: bob, admin";
  for (const char* name : {"listener_west.txt", "listener_east.txt"}) {
    const CurrentMessage m = ParseNetBiosMessage(EngineText(name));
    EXPECT_EQ(m.DateLogged, FromCivil({2008, 3, 5, 14, 3, 9})) << name;
    EXPECT_EQ(m.AlarmName, "Failed logons");
    EXPECT_EQ(m.LogType, "Security");
    EXPECT_EQ(m.TypeOfEvent, "Failure Audit");
    EXPECT_EQ(m.Category, "Logon/Logoff");
    EXPECT_EQ(m.EventID, 529);
    EXPECT_EQ(m.Account, "NT AUTHORITY\\SYSTEM");
    EXPECT_EQ(m.Computer, "SRV1");
    EXPECT_EQ(m.Description.substr(0, description.size()), description);
  }
  for (const char* name : {"syslog_plain.txt", "syslog_rfc3164.txt"}) {
    const std::string text = EngineText(name);
    ASSERT_TRUE(IsConsoleSyslogMessage(text)) << name;
    const CurrentMessage m = ParseSyslogDatagram(text, 0);
    EXPECT_EQ(m.DateLogged, FromCivil({2008, 3, 5, 14, 3, 1})) << name;
    EXPECT_EQ(m.AlarmName, "Failed logons");
    EXPECT_EQ(m.LogType, "Security");
    EXPECT_EQ(m.Source, "Security");
    EXPECT_EQ(m.TypeOfEvent, "Failure Audit");
    EXPECT_EQ(m.EventID, 529);
    EXPECT_EQ(m.Account, "NT AUTHORITY\\SYSTEM");
    EXPECT_EQ(m.Computer, "SRV1");
    EXPECT_EQ(m.Description, description);
  }
}

}  // namespace
}  // namespace vardel
