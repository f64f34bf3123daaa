/*
 * Checks TranslateJetSql, which turns Jet SQL text into SQLite SQL or reports why it cannot, and
 * checks QuoteName. Each case pairs a Jet input with the exact expected output, so any change in
 * the spacing or quoting of the translation fails these tests.
 */
#include "platform/ado/JetSql.h"

#include <gtest/gtest.h>

namespace platform::ado {
namespace {

struct Case {
  const char* jet;
  const char* sqlite;
};

TEST(JetSqlTest, RewritesTheJetDialect) {
  const Case cases[] = {
      {"UPDATE RegisteredServers SET DeleteMe = True WHERE IDName = 'A' AND [Domain] = 'B'",
       "UPDATE RegisteredServers SET DeleteMe = -1 WHERE IDName = 'A' AND \"Domain\" = 'B'"},
      {"SELECT * FROM Alarms WHERE MatchEntireDescription = False", "SELECT * FROM Alarms WHERE MatchEntireDescription = 0"},
      {"SELECT * FROM OSTypes WHERE Index=3", "SELECT * FROM OSTypes WHERE \"Index\"=3"},
      {"SELECT * FROM AlarmCategories, OSTypes WHERE OSTypes.Index = AlarmCategories.OS",
       "SELECT * FROM AlarmCategories, OSTypes WHERE OSTypes.\"Index\" = AlarmCategories.OS"},
      {"INSERT INTO AlarmCategories ([Index], [Name], OS, LogType) VALUES ('a_1', 'a', 1, 3)",
       "INSERT INTO AlarmCategories (\"Index\", \"Name\", OS, LogType) VALUES ('a_1', 'a', 1, 3)"},
      {"SELECT TOP 5 Name FROM Alarms ORDER BY Name", "SELECT Name FROM Alarms ORDER BY Name LIMIT 5"},
      {"SELECT * FROM Alarms WHERE Name LIKE 'Fail*ed?'", "SELECT * FROM Alarms WHERE Name LIKE 'Fail%ed_' ESCAPE '\\'"},
      {"SELECT * FROM Alarms WHERE Name LIKE '100%[*]'", "SELECT * FROM Alarms WHERE Name LIKE '100\\%*' ESCAPE '\\'"},
      {"INSERT INTO [T] ([DateAndTime]) VALUES (#3/7/2008 9:05:00#)",
       "INSERT INTO \"T\" (\"DateAndTime\") VALUES ('2008-03-07 09:05:00')"},
      {"SELECT #12/31/2009 11:59:59 PM#", "SELECT '2009-12-31 23:59:59'"},
      {"SELECT IIF(DeleteMe, 'x', '') FROM RegisteredServers", "SELECT IIF(DeleteMe, 'x', '') FROM RegisteredServers"},
      {"SELECT Now()", "SELECT datetime('now','localtime')"},
      {"SELECT * FROM T WHERE a = \"it's\"", "SELECT * FROM T WHERE a = 'it''s'"},
      {"SELECT * FROM T WHERE a = 'True' AND b = ?", "SELECT * FROM T WHERE a = 'True' AND b = ?"},
      {"SELECT [True] FROM T", "SELECT \"True\" FROM T"},
      {"SELECT 5--3, 6/*2*/1 FROM T", "SELECT 5- -3, 6/ *2*/1 FROM T"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto out = TranslateJetSql(c.jet, &error);
    ASSERT_TRUE(out) << c.jet << ": " << error;
    EXPECT_EQ(*out, c.sqlite) << c.jet;
  }
}

TEST(JetSqlTest, RefusesUnreadableStatements) {
  // An unclosed string, bracket or date, and a date with month 13 and day 45, are each refused
  // with a message.
  for (const char* bad : {"SELECT 'open", "SELECT [open FROM T", "SELECT #13/45/2008#", "SELECT #3/7/2008"}) {
    std::string error;
    EXPECT_FALSE(TranslateJetSql(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
}  // namespace platform::ado

TEST(QuoteNameTest, NamesAreDoubleQuotedWithInnerQuotesDoubled) {
  const struct {
    std::string_view name;
    std::string_view quoted;
  } cases[] = {
      {"Alarms", "\"Alarms\""}, {"", "\"\""}, {"a\"b", "\"a\"\"b\""}, {"it's", "\"it's\""}, {"[x]", "\"[x]\""},
  };
  // Brackets and single quotes pass through unchanged, and an empty name gives just the two quote
  // marks.
  for (const auto& c : cases) EXPECT_EQ(platform::ado::QuoteName(c.name), c.quoted) << c.name;
}
