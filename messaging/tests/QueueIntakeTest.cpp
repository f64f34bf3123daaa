/*
 * Checks how pipe-separated alarm queue texts are read into AlarmRecord, how QueueMessage is
 * written back into that text with an R_ or T_ prefix, and how a text is cut to fit the reader's
 * buffer. ParseQueueMessage returns a ParseProblem that is false on success and carries a reason
 * on failure. The round-trip test feeds BuildQueueMessage output, minus its two-character prefix,
 * back into ParseQueueMessage. Time fields are month_day_year_hour_minute_second stamps:
 * ParseQueueTime reads them with or without padding, and QueueStamp writes them zero-padded.
 */
#include <gtest/gtest.h>

#include "messaging/AlarmRecord.h"

using namespace vardel;

TEST(QueueIntakeTest, QueueTimesReadAsMonthDayYearHourMinuteSecond) {
  const struct {
    const char* text;
    std::optional<LocalTime> time;
  } cases[] = {
      {"03_07_2008_9_5_1", MakeLocalTime(2008, 3, 7, 9, 5, 1)},
      {"08_24_2008_21_05_09", MakeLocalTime(2008, 8, 24, 21, 5, 9)},
      {"3_5_2008_14_3_9", MakeLocalTime(2008, 3, 5, 14, 3, 9)},
      {"03_07_2008_9_5", std::nullopt},
      {"03_07_2008_9_x_1", std::nullopt},
      {"", std::nullopt},
      {"NONE", std::nullopt},
  };
  // A stamp needs all six underscore-separated numeric fields, and one- or two-digit fields are
  // both accepted. Five fields, a letter in a field, the empty text and NONE all give nullopt.
  for (const auto& c : cases) EXPECT_EQ(ParseQueueTime(c.text), c.time) << c.text;
}

TEST(QueueIntakeTest, FourteenFieldsWithTheDescriptionWhole) {
  AlarmRecord r;
  std::string text =
      "  SRV13|CORP|3|17|Admins|03_05_2008_14_03_12|03_05_2008_14_03_01|Security|Failure Audit|Logon/Logoff|-529|"
      "NT AUTHORITY\\SYSTEM|SRV1|Reason: a|b|c\r\nline 2  ";
  ASSERT_FALSE(ParseQueueMessage(text, r));
  EXPECT_EQ(r.IDName, "SRV13");
  EXPECT_EQ(r.Domain, "CORP");
  EXPECT_EQ(r.LogType, 3);
  EXPECT_EQ(r.AlarmID, 17);
  EXPECT_EQ(r.NotificationName, "Admins");
  EXPECT_EQ(r.QueueTime, MakeLocalTime(2008, 3, 5, 14, 3, 12));
  EXPECT_EQ(r.EventTime, MakeLocalTime(2008, 3, 5, 14, 3, 1));
  EXPECT_EQ(r.Source, "Security");
  EXPECT_EQ(r.TypeOfEvent, "Failure Audit");
  EXPECT_EQ(r.Category, "Logon/Logoff");
  // The event ID field may be negative.
  EXPECT_EQ(r.EventID, -529);
  EXPECT_EQ(r.User, "NT AUTHORITY\\SYSTEM");
  EXPECT_EQ(r.Computer, "SRV1");
  EXPECT_EQ(r.Description, "Reason: a|b|c\r\nline 2");
  // EventTimeOf reads the seventh field straight from the raw text, with no record involved.
  EXPECT_EQ(EventTimeOf(text), MakeLocalTime(2008, 3, 5, 14, 3, 1));
}

TEST(QueueIntakeTest, PingNoticeAndEmptyEventTime) {
  AlarmRecord r;
  ASSERT_FALSE(ParseQueueMessage("SRV11|None|1|30000|Pager|03_05_2008_14_03_12|||||0|||Computer SRV1 is offline", r));
  EXPECT_EQ(r.AlarmID, 30000);
  // An empty event-time field reads as ZeroTime rather than failing, and empty middle fields are
  // accepted.
  EXPECT_EQ(r.EventTime, ZeroTime());
  EXPECT_EQ(r.Description, "Computer SRV1 is offline");
}

TEST(QueueIntakeTest, MalformedTextsAreRefusedAndLeaveTheRecordAlone) {
  AlarmRecord r;
  r.IDName = "KEPT";
  // The cases cover too few fields, a non-numeric log type, alarm ID or event ID, an unreadable
  // queue or event time, and the empty text.
  const char* cases[] = {
      "SRV1|CORP|3|17|Admins",
      "SRV1|CORP|x|17|Admins|03_05_2008_14_03_12|03_05_2008_14_03_01|S|T|C|1|U|C|D",
      "SRV1|CORP|3|y|Admins|03_05_2008_14_03_12|03_05_2008_14_03_01|S|T|C|1|U|C|D",
      "SRV1|CORP|3|17|Admins|03_05_2008|03_05_2008_14_03_01|S|T|C|1|U|C|D",
      "SRV1|CORP|3|17|Admins|03_05_2008_14_03_12|bad|S|T|C|1|U|C|D",
      "SRV1|CORP|3|17|Admins|03_05_2008_14_03_12|03_05_2008_14_03_01|S|T|C|one|U|C|D",
      "",
  };
  for (const char* text : cases) {
    ParseProblem problem = ParseQueueMessage(text, r);
    EXPECT_TRUE(problem) << text;
    EXPECT_FALSE(problem.reason.empty());
    // A refused text leaves the record as it was, shown here by the IDName set before the loop.
    EXPECT_EQ(r.IDName, "KEPT");
  }
  // EventTimeOf gives ZeroTime for text it cannot read.
  EXPECT_EQ(EventTimeOf("garbage"), ZeroTime());
}

namespace {

QueueMessage SampleMessage() {
  QueueMessage m;
  m.IDName = "SRV13";
  m.Domain = "CORP";
  m.LogType = 3;
  m.AlarmID = 17;
  m.NotificationName = "Admins";
  m.QueueTime = MakeLocalTime(2008, 3, 5, 14, 3, 12);
  m.EventTime = MakeLocalTime(2008, 3, 5, 14, 3, 1);
  m.Source = "Security";
  m.TypeOfEvent = "Failure Audit";
  m.Category = "Logon/Logoff";
  m.EventID = 529;
  m.User = "NT AUTHORITY\\SYSTEM";
  m.Computer = "SRV1";
  m.Description = "Logon failure";
  return m;
}

}  // namespace

TEST(QueueMessageTest, WhatIsWrittenReadsBackFieldByField) {
  // Each case changes one aspect of the sample message, and only setting Threshold switches the
  // prefix from R_ to T_.
  const struct {
    const char* name;
    void (*change)(QueueMessage&);
    const char* prefix;
  } cases[] = {
      {"raised", [](QueueMessage&) {}, "R_"},
      {"threshold", [](QueueMessage& m) { m.Threshold = true; }, "T_"},
      {"description with bars and line breaks", [](QueueMessage& m) { m.Description = "a|b|\r\n\tc"; }, "R_"},
      {"negative numbers", [](QueueMessage& m) { m.EventID = -529; m.AlarmID = -1; m.LogType = -2; }, "R_"},
      {"unknown event time", [](QueueMessage& m) { m.EventTime.reset(); }, "R_"},
      {"empty texts", [](QueueMessage& m) { m.Source = m.Category = m.User = m.Description = ""; }, "R_"},
      {"midnight and the last second of a year",
       [](QueueMessage& m) {
         m.QueueTime = MakeLocalTime(2009, 1, 1, 0, 0, 0);
         m.EventTime = MakeLocalTime(2008, 12, 31, 23, 59, 59);
       },
       "R_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueueMessage m = SampleMessage();
    c.change(m);
    std::string text = BuildQueueMessage(m);
    ASSERT_EQ(text.substr(0, 2), c.prefix);
    AlarmRecord r;
    // The two-character prefix is not part of the parsed text, so it is cut off before parsing.
    ASSERT_FALSE(ParseQueueMessage(std::string_view(text).substr(2), r));
    EXPECT_EQ(r.IDName, m.IDName);
    EXPECT_EQ(r.Domain, m.Domain);
    EXPECT_EQ(r.LogType, m.LogType);
    EXPECT_EQ(r.AlarmID, m.AlarmID);
    EXPECT_EQ(r.NotificationName, m.NotificationName);
    EXPECT_EQ(r.QueueTime, m.QueueTime);
    // An unset event time is written as an empty field and so reads back as ZeroTime.
    EXPECT_EQ(r.EventTime, m.EventTime.value_or(ZeroTime()));
    EXPECT_EQ(r.Source, m.Source);
    EXPECT_EQ(r.TypeOfEvent, m.TypeOfEvent);
    EXPECT_EQ(r.Category, m.Category);
    EXPECT_EQ(r.EventID, m.EventID);
    EXPECT_EQ(r.User, m.User);
    EXPECT_EQ(r.Computer, m.Computer);
    EXPECT_EQ(r.Description, m.Description);
  }
}

TEST(QueueMessageTest, WrittenFieldsInOrderWithPaddedStamps) {
  QueueMessage m = SampleMessage();
  EXPECT_EQ(BuildQueueMessage(m),
            "R_SRV13|CORP|3|17|Admins|03_05_2008_14_03_12|03_05_2008_14_03_01|Security|Failure Audit|"
            "Logon/Logoff|529|NT AUTHORITY\\SYSTEM|SRV1|Logon failure");
  m.EventTime.reset();
  // With no event time the seventh field is empty, which leaves two adjacent bars after the queue
  // stamp.
  EXPECT_NE(BuildQueueMessage(m).find("|03_05_2008_14_03_12||Security|"), std::string::npos);
  // QueueStamp pads every field except the year to two digits, and midnight comes out as zeros.
  EXPECT_EQ(QueueStamp(MakeLocalTime(1999, 12, 31, 0, 0, 0)), "12_31_1999_00_00_00");
}

TEST(QueueMessageTest, CutsToTheReadersBufferOnACharacterBoundary) {
  // Texts below 4000 bytes pass whole. From 4000 bytes on, the result is cut to 3995 bytes, so
  // 4001 bytes also give 3995.
  EXPECT_EQ(CutQueueMessage(std::string(3999, 'x')).size(), 3999u);
  EXPECT_EQ(CutQueueMessage(std::string(4000, 'x')).size(), 3995u);
  EXPECT_EQ(CutQueueMessage(std::string(4001, 'x')).size(), 3995u);
  // "é" is two bytes; one starting at byte 3994 would be split by a cut at 3995.
  std::string text = std::string(3994, 'x');
  for (int i = 0; i < 10; ++i) text += "\xC3\xA9";
  EXPECT_EQ(CutQueueMessage(text).size(), 3994u);
  text = std::string(3993, 'x') + "\xE2\x82\xAC" + std::string(100, 'y');  // euro sign at 3993-3995
  // The three-byte character spans bytes 3993 to 3995, so a 3995-byte cut would keep only its
  // first two bytes; the cut backs up to 3993 instead.
  EXPECT_EQ(CutQueueMessage(text).size(), 3993u);
}
