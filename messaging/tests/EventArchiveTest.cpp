/*
 * Checks how archive table names become SQL table expressions for Oracle and for other targets. It
 * also checks that insert statements write the event time and the numbers into the statement while
 * binding the text fields as placeholders, and that an empty connection string fails with a
 * report.
 */
#include "messaging/EventArchive.h"

#include <gtest/gtest.h>

#include "config/Stamps.h"

using namespace vardel;

TEST(EventArchiveTest, TableExpressionsByTarget) {
  // An Oracle name must be owner.table, and a part holding a blank is double-quoted; other targets
  // bracket such a name; an empty expected text means the name is refused, as for a semicolon, a
  // bracket, an already quoted part or an empty name.
  const struct {
    const char* table;
    bool oracle;
    const char* expression;
  } cases[] = {
      {"EVENTS.ALARM LOG", true, "EVENTS.\"ALARM LOG\""},
      {"SCOTT.EVENTLOG", true, "SCOTT.EVENTLOG"},
      {"EVENTLOG", true, ""},  // an Oracle name needs its owner
      {"Alarm Log", false, "[Alarm Log]"},
      {"EventArchive", false, "EventArchive"},
      {"Events; DROP TABLE Alarms", false, ""},
      {"Ev]ents", false, ""},
      {"A.\"B C\"", true, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveTableExpression(c.table, c.oracle), c.expression) << c.table;
}

TEST(EventArchiveTest, StatementsCarryDatesAndNumbersAndBindTheTexts) {
  AlarmRecord a;
  a.EventTime = MakeLocalTime(2008, 3, 5, 9, 3, 1);
  a.EventID = -529;
  a.LogType = 6;
  // EventID and LogType go in as literals and the six text columns as ?, while each target spells
  // the time in its own date syntax.
  EXPECT_EQ(JetInsertStatement("Event Log", a),
            "INSERT INTO [Event Log] (DateAndTime, Source, TypeOfEvent, Category, EventID, AccountInfo, Computer, "
            "Description, LogType) VALUES (#03/05/2008 09:03:01#, ?, ?, ?, -529, ?, ?, ?, 6)");
  EXPECT_EQ(AdoInsertStatement("SCOTT.\"EVENT LOG\"", true, a),
            "INSERT INTO SCOTT.\"EVENT LOG\" (DateAndTime, Source, TypeOfEvent, Category, EventID, AccountInfo, "
            "Computer, Description, LogType) VALUES (TO_DATE('2008-03-05 09:03:01','YYYY-MM-DD HH24:MI:SS'), ?, ?, ?, "
            "-529, ?, ?, ?, 6)");
  EXPECT_EQ(AdoInsertStatement("[Alarm Log]", false, a),
            "INSERT INTO [Alarm Log] (DateAndTime, Source, TypeOfEvent, Category, EventID, AccountInfo, Computer, "
            "Description, LogType) VALUES ('2008-03-05 09:03:01', ?, ?, ?, -529, ?, ?, ?, 6)");
}

TEST(EventArchiveTest, AnEmptyConnectionStringFailsWithAReport) {
  AlarmRecord a;
  ArchiveResult r = InsertEventAdo("", "Events", a);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.statement.empty());
  // rfind at position 0 returning 0 means the report starts with the failure text followed by two
  // blanks and Error:.
  EXPECT_EQ(r.Report().rfind(std::string(kStringInsertFailed) + "  Error: ", 0), 0u);
}
