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
  EXPECT_EQ(r.EventID, -529);
  EXPECT_EQ(r.User, "NT AUTHORITY\\SYSTEM");
  EXPECT_EQ(r.Computer, "SRV1");
  EXPECT_EQ(r.Description, "Reason: a|b|c\r\nline 2");
  EXPECT_EQ(EventTimeOf(text), MakeLocalTime(2008, 3, 5, 14, 3, 1));
}

TEST(QueueIntakeTest, PingNoticeAndEmptyEventTime) {
  AlarmRecord r;
  ASSERT_FALSE(ParseQueueMessage("SRV11|None|1|30000|Pager|03_05_2008_14_03_12|||||0|||Computer SRV1 is offline", r));
  EXPECT_EQ(r.AlarmID, 30000);
  EXPECT_EQ(r.EventTime, ZeroTime());
  EXPECT_EQ(r.Description, "Computer SRV1 is offline");
}

TEST(QueueIntakeTest, MalformedTextsAreRefusedAndLeaveTheRecordAlone) {
  AlarmRecord r;
  r.IDName = "KEPT";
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
    EXPECT_EQ(r.IDName, "KEPT");
  }
  EXPECT_EQ(EventTimeOf("garbage"), ZeroTime());
}
