/*
 * Tests the texts built for an alarm: mail, pop-up, listener and syslog texts against golden
 * files, the Date line and zone bias, template expansion, the flood note, and the handling of line
 * breaks, commas and long descriptions. SampleAlarm supplies a fixed alarm, and SampleClock
 * supplies a clock built from a zone bias. TextClock carries a time, a bias and a host name. The
 * golden files pin the whole layout, so any change in spacing or order fails there.
 */
#include "messaging/NotificationTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "messaging/tests/TextSamples.h"
#include "platform/core/Text.h"

using namespace vardel;
using messaging_test::ReadGolden;
using messaging_test::SampleAlarm;
using messaging_test::SampleClock;

namespace {

constexpr const char* kSender = "vardel@corp.example";
// %0 takes the text passed beside the template and %1 to %9 take alarm fields, as the template
// test below shows.
constexpr const char* kSubject = "%0 on %8 (%1)";
constexpr const char* kBody = "At %3 %4 logged %6 (%2, %5) for %7 on %8:\r\n%9";

struct GoldenCase {
  const char* file;
  std::string text;
};

}  // namespace

TEST(NotificationTextsTest, TextsMatchTheirGoldenFiles) {
  const AlarmRecord alarm = SampleAlarm();
  const std::string name = "Failed logons";
  // The bool picks the mail layout (true) or the pop-up layout, the sixth argument is the
  // additional info, and empty subject and body templates give the plain layout.
  const GoldenCase cases[] = {
      {"mail_plain_west.txt", BuildMailText(alarm, SampleClock(300), kSender, "admin@corp.example", name, "", true, "", "")},
      {"mail_custom_east.txt",
       BuildMailText(alarm, SampleClock(-330), kSender, "admin@corp.example", name, "", true, kSubject, kBody)},
      {"popup_threshold_utc.txt",
       BuildMailText(alarm, SampleClock(0), kSender, "OPERATOR", name,
                     "This alarm was threshold based - multiple entries satisfying the alarm occurred to generate "
                     "this notification.  Please check the appropriate event log for more details.",
                     false, "", "")},
      {"popup_custom_west.txt", BuildMailText(alarm, SampleClock(300), kSender, "OPERATOR", name, "", false, kSubject, kBody)},
      {"listener_east.txt", ListenerNotificationText(alarm, SampleClock(-330), kSender, name, "")},
      {"listener_west.txt", ListenerNotificationText(alarm, SampleClock(300), kSender, name, "")},
      {"syslog_plain.txt", BuildSyslogText(alarm, SampleClock(300), 13, name, true, false)},
      {"syslog_rfc3164.txt", BuildSyslogText(alarm, SampleClock(300), 13, name, true, true)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, ReadGolden(c.file)) << c.file;
}

TEST(NotificationTextsTest, DateLineCarriesTheSignedOffsetOfTheZone) {
  // The bias is minutes added to local time to reach UTC, so the sign flips: 300 gives -0500, -345
  // gives +0545 (5 hours, 45 minutes) and 210 gives -0330.
  const struct {
    std::int32_t bias;
    const char* line;
  } cases[] = {
      {0, "Date: 05 Mar 2008 14:03:09 +0000"},
      {300, "Date: 05 Mar 2008 14:03:09 -0500"},
      {-60, "Date: 05 Mar 2008 14:03:09 +0100"},
      {-330, "Date: 05 Mar 2008 14:03:09 +0530"},
      {-345, "Date: 05 Mar 2008 14:03:09 +0545"},
      {210, "Date: 05 Mar 2008 14:03:09 -0330"},
      {-720, "Date: 05 Mar 2008 14:03:09 +1200"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateLine(MakeLocalTime(2008, 3, 5, 14, 3, 9), c.bias), c.line) << c.bias;
}

TEST(NotificationTextsTest, ZoneBiasComesFromTheSystemZone) {
  // TZ is saved and restored, because after tzset every later local-time call in the process
  // follows it.
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  const struct {
    const char* zone;
    std::int32_t bias;
  } cases[] = {{"Asia/Kolkata", -330}, {"UTC", 0}, {"Asia/Kathmandu", -345}, {"Etc/GMT+5", 300}};
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(CurrentZoneBias(), c.bias) << c.zone;
  }
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(NotificationTextsTest, TemplatesReplaceInOrderOverTheWholeText) {
  AlarmRecord alarm = SampleAlarm();
  // Replacements run in order over the whole text, so the %8 brought in by %0 is filled too.
  EXPECT_EQ(ExpandTemplate("%0 on %8", "Disk %8 full", alarm), "Disk SRV1 full on SRV1");
  // %1 is replaced before %10 is ever seen, so %10 reads as the log type name followed by 0.
  EXPECT_EQ(ExpandTemplate("%10", "x", alarm), "Security0");
  EXPECT_EQ(ExpandTemplate("%3|%6|%2", "x", alarm), "3/5/2008 2:03:01 PM|529|Failure Audit");
  alarm.EventTime = MakeLocalTime(2008, 3, 5);
  // At midnight the time part is left out.
  EXPECT_EQ(ExpandTemplate("%3", "x", alarm), "3/5/2008");
}

TEST(NotificationTextsTest, FloodNoteShowsMinutesWithTwoDecimals) {
  const struct {
    std::int32_t seconds;
    const char* minutes;
  } cases[] = {{300, "5.00"}, {90, "1.50"}, {30, ".50"}, {900, "15.00"}, {0, ".00"}};
  for (const auto& c : cases)
    EXPECT_EQ(FloodNote(c.seconds), std::string("This alarm is now in Flood Control Mode for ") + c.minutes + " minutes.");
}

TEST(NotificationTextsTest, MailTextLeavesOutEmptyAdditionalInfoAndEndsEmailWithTheDotLine) {
  const AlarmRecord alarm = SampleAlarm();
  std::string mail = BuildMailText(alarm, SampleClock(0), kSender, "a@b", "A", "", true, "", "");
  EXPECT_EQ(mail.find("Additional Info"), std::string::npos);
  // The mail ends with the description, a blank line and the closing dot line.
  EXPECT_TRUE(mail.ends_with(alarm.Description + "\r\n\r\n.\r\n")) << mail;
  std::string popup = BuildMailText(alarm, SampleClock(0), kSender, "OP", "A", "more", false, "", "");
  // The pop-up keeps Additional Info as its last line and has no dot line.
  EXPECT_TRUE(popup.ends_with("\r\n\r\nAdditional Info:  more\r\n")) << popup;
  // A custom body leaves the additional text (and its flood note) out.
  std::string custom = BuildMailText(alarm, SampleClock(0), kSender, "OP", "A", "more", false, "", "%8");
  EXPECT_EQ(custom.find("more"), std::string::npos);
  // The custom body %8 becomes SRV1, followed by two line ends.
  EXPECT_TRUE(custom.ends_with("\r\n\r\nSRV1\r\n\r\n")) << custom;
}

TEST(NotificationTextsTest, LineBreaksInOneLineFieldsDoNotShiftTheLines) {
  AlarmRecord alarm = SampleAlarm();
  alarm.Source = "Bad\r\nSubject: injected";
  alarm.Computer = "SRV1\nX";
  std::string text = ListenerNotificationText(alarm, SampleClock(0), kSender, "Name\r\nTo: someone", "");
  // Each CR LF or lone LF in a one-line field becomes one blank, so text carried in a field cannot
  // start a header line.
  EXPECT_NE(text.find("\r\nSource: Bad Subject: injected\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nComputer: SRV1 X\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nSubject: Alarm (Name To: someone) tripped.  Details follow.\r\n"), std::string::npos);
  // Line 4 is the subject and line 8 the source, as the consoles count them.
  std::size_t at = 0;
  for (int line = 1; line < 8; ++line) at = text.find("\r\n", at) + 2;
  EXPECT_EQ(text.compare(at, 8, "Source: "), 0);
  // A custom subject made of a multi-line description stays one header line.
  std::string mail = BuildMailText(alarm, SampleClock(0), kSender, "a@b", "A", "", true, "%9", "");
  // The description's line break turns into a blank, keeping the subject on one line.
  EXPECT_NE(mail.find("Subject: Logon Failure: \tReason"), std::string::npos) << mail;
}

TEST(NotificationTextsTest, SyslogFieldsStaySplittableAtCommas) {
  AlarmRecord alarm = SampleAlarm();
  alarm.Source = "App, Part 2";
  alarm.Category = "";
  alarm.User = "100%,x";
  std::string text = BuildSyslogText(alarm, SampleClock(0), 0, "A", false, true);
  // A comma inside a field becomes %2C and a percent sign %25, so splitting at commas gives the
  // fields back; the empty category leaves two commas side by side.
  EXPECT_EQ(text,
            "<0>Vardel Notification Engine - Alarm (A) tripped.  Event details follow: Security Log,3/5/2008 "
            "14:03:01,App%2C Part 2,Failure Audit,,529,100%25%2Cx,SRV1," +
                alarm.Description);
}

TEST(NotificationTextsTest, TheSyslogCutNeverSplitsACharacter) {
  AlarmRecord alarm = SampleAlarm();
  // Shifting the three-byte characters by 0 to 2 bytes moves the cut to each position inside a
  // character.
  for (std::size_t shift = 0; shift < 3; ++shift) {
    std::string description(shift, 'x');
    for (int i = 0; i < 1000; ++i) description += "\xE2\x82\xAC";  // three bytes each
    alarm.Description = description;
    std::string cut = BuildSyslogText(alarm, SampleClock(0), 13, "A", true, true);
    EXPECT_LE(cut.size(), kSyslogCut) << shift;
    // The cut may fall up to two bytes short, backing up to the start of a character.
    EXPECT_GE(cut.size(), kSyslogCut - 2) << shift;
    // A split character would decode to U+FFFD.
    EXPECT_EQ(platform::Utf8ToUtf16(cut).find(u'\uFFFD'), std::u16string::npos) << shift << ": a character was split";
  }
}

TEST(NotificationTextsTest, SyslogHeaderAndCut) {
  AlarmRecord alarm = SampleAlarm();
  alarm.Description = std::string(5000, 'd');
  std::string cut = BuildSyslogText(alarm, SampleClock(0), 13, "A", true, true);
  // With the first flag set, a long description is cut to exactly kSyslogCut bytes, and the text
  // opens with a timestamp and a host name.
  EXPECT_EQ(cut.size(), kSyslogCut);
  EXPECT_TRUE(cut.starts_with("<13>Mar  5 14:03:09 VARDELHOST Vardel Notification Engine - Alarm (A)")) << cut.substr(0, 80);
  // With the first flag clear, nothing is cut.
  EXPECT_GT(BuildSyslogText(alarm, SampleClock(0), 13, "A", false, true).size(), 5000u);
  TextClock fifteenth{MakeLocalTime(2008, 3, 15, 4, 5, 6), 0, "  "};
  // A day of the month below 10 is padded with a blank, and the blank host name of this clock
  // comes out as VARDEL.
  EXPECT_TRUE(BuildSyslogText(alarm, fifteenth, 13, "A", true, true).starts_with("<13>Mar 15 04:05:06 VARDEL Vardel"));
  std::string zero = BuildSyslogText(alarm, fifteenth, 0, "A", false, true);
  EXPECT_TRUE(zero.starts_with("<0>Vardel Notification Engine - Alarm (A)"));
  // With the first flag clear, no timestamp header appears, whatever the second flag.
  EXPECT_TRUE(BuildSyslogText(alarm, fifteenth, 13, "A", false, false).starts_with("<13>Vardel Notification"));
}

TEST(NotificationTextsTest, LogTypeNamesAndGeneralDates) {
  const char* names[] = {"Unknown", "Application", "System", "Security", "DNS Server", "Directory Service",
                         "File Replication Service", "Unknown"};
  // Both type 0 and type 7 give Unknown.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(LogTypeName(i), names[i]);
  // Hour 0 reads as 12 AM and hour 12 as 12 PM.
  EXPECT_EQ(EventGeneralDate(MakeLocalTime(2008, 12, 25, 0, 0, 1)), "12/25/2008 12:00:01 AM");
  EXPECT_EQ(EventGeneralDate(MakeLocalTime(2008, 12, 25, 12, 30, 0)), "12/25/2008 12:30:00 PM");
}
