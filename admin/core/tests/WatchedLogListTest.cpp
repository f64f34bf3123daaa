// The watched-log list on the shipped database: which rows show, in which order, with
// which statistics texts and link counts.
#include "admin/core/WatchedLogList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/tests/ShippedDatabaseSite.h"

namespace vardel {
namespace {

using platform::ado::Value;

class WatchedLogListTest : public ShippedDatabaseSite {
 protected:
  // Wraps ReadWatchedLogs and expects the success flag to be set, so a failed query shows as a
  // test failure rather than as an empty list.
  std::vector<WatchedLogRow> Read(const std::string& domain, bool descending = false) {
    bool ok = false;
    auto rows = ReadWatchedLogs(db_, registry_, domain, descending, &ok);
    EXPECT_TRUE(ok);
    return rows;
  }

  static std::vector<std::string> Names(const std::vector<WatchedLogRow>& rows) {
    std::vector<std::string> names;
    // The computer name and log name joined by a slash, so one vector comparison checks both which
    // rows appear and their order.
    for (const auto& row : rows) names.push_back(row.computerName + "/" + row.logName);
    return names;
  }
};

TEST(WatchedLogNamesTest, LogNamesAndDigits) {
  const char* names[] = {"Application", "System", "Security", "DNS Server", "Directory Service",
                         "File Replication Service"};
  // Types 1 to 6 map to these names in both directions. LogIdName appends the type digit, e.g.
  // SRV1 with Application gives SRV11.
  for (int type = 1; type <= 6; ++type) {
    EXPECT_EQ(LogNameOfType(type), names[type - 1]);
    EXPECT_EQ(LogTypeOfName(names[type - 1]), type);
    EXPECT_EQ(LogIdName("SRV1", names[type - 1]), "SRV1" + std::to_string(type));
  }
  // A type outside 1 to 6 has no name.
  for (int type : {0, 7, -1}) EXPECT_EQ(LogNameOfType(type), "") << type;
  // Names must match exactly, including case and trailing blanks. An unknown name gives type 0 and
  // an empty IDName.
  for (const char* text : {"application", "SYSTEM", "", "Security "}) {
    EXPECT_EQ(LogTypeOfName(text), 0) << text;
    EXPECT_EQ(LogIdName("SRV1", text), "") << text;
  }
}

TEST(WatchedLogColumnsTest, StatisticsTexts) {
  struct Case {
    const char* stamp;
    const char* time;
    const char* dateNum;
  } stamps[] = {
      {"3_7_2008_15_4_9", "03:04:09 PM", "0900.0249"},
      {"3_7_2008_9_5_0", "09:05:00 AM", "0540.0300"},
      {"3_7_2008_0_0_0", "12:00:00 AM", "0000.0000"},
      {"3_7_2008_12_30_5", "12:30:05 PM", "0720.1805"},
      {"12_31_2008_23_59_59", "11:59:59 PM", "1380.3599"},
      {"3_7_2008_25_61_0", "02:01:00 AM", "0120.0060"},  // parts carry over into the next day
      {"", "", ""},
      {"3_7_2008_15_4", "", ""},
      {"not a stamp", "", ""},
  };
  for (const auto& c : stamps) {
    EXPECT_EQ(LastCheckTimeText(c.stamp), c.time) << c.stamp;
    EXPECT_EQ(DateNumText(c.stamp), c.dateNum) << c.stamp;
  }
  struct ScanCase {
    const char* value;
    const char* duration;
    const char* secsNum;
  } scans[] = {
      {"12", "12 sec(s)", "000012"},   {"0", "0 sec(s)", "000000"},       {"", "0 sec(s)", ""},
      {"2", "2 sec(s)", "000002"},     {"1234567", "1234567 sec(s)", "1234567"},
      {"abc", "abc sec(s)", ""},       {"-5", "-5 sec(s)", "-000005"},
  };
  for (const auto& c : scans) {
    EXPECT_EQ(ScanDurationText(c.value), c.duration) << c.value;
    EXPECT_EQ(SecsNumText(c.value), c.secsNum) << c.value;
  }
  // Zero-padded keys sort as the numbers do.
  EXPECT_LT(SecsNumText("2"), SecsNumText("10"));
  EXPECT_LT(DateNumText("3_7_2008_9_59_59"), DateNumText("3_7_2008_10_0_0"));
}

TEST_F(WatchedLogListTest, MarkedRowsAreHiddenAndNullMarksShown) {
  Register("SRV11", "CORP", "SRV1", 1);
  // The row holding True is hidden from the list, while the row holding NULL is shown like an
  // unmarked row.
  Run("INSERT INTO RegisteredServers VALUES ('SRV12', 'CORP', 'SRV1', 2, 0, True, 0, 0)");
  Run("INSERT INTO RegisteredServers VALUES ('SRV13', 'CORP', 'SRV1', 3, 0, NULL, 0, 0)");
  Register("SRV21", "OTHER", "SRV2", 1);
  EXPECT_EQ(Names(Read("CORP")), (std::vector<std::string>{"SRV1/Application", "SRV1/Security"}));
  // A domain with no rows gives an empty list, and the success flag stays set.
  EXPECT_TRUE(Read("NOWHERE").empty());
}

TEST_F(WatchedLogListTest, ComputersInEitherOrderLogTypesAlwaysAscending) {
  Register("ALPHA3", "CORP", "ALPHA", 3);
  Register("charlie2", "CORP", "charlie", 2);
  Register("ALPHA1", "CORP", "ALPHA", 1);
  Register("Bravo6", "CORP", "Bravo", 6);
  Register("charlie1", "CORP", "charlie", 1);
  // Computers sort without regard to case: ALPHA, Bravo, charlie.
  EXPECT_EQ(Names(Read("CORP")),
            (std::vector<std::string>{"ALPHA/Application", "ALPHA/Security", "Bravo/File Replication Service",
                                      "charlie/Application", "charlie/System"}));
  // Descending reverses only the computer order; log types stay ascending within each computer.
  EXPECT_EQ(Names(Read("CORP", true)),
            (std::vector<std::string>{"charlie/Application", "charlie/System", "Bravo/File Replication Service",
                                      "ALPHA/Application", "ALPHA/Security"}));
}

TEST_F(WatchedLogListTest, RowTextsFromTheStatistics) {
  Register("SRV11", "CORP", "SRV1", 1);
  Register("SRV12", "CORP", "SRV1", 2);
  // Rows come back by log type (1, 2, 9), so SRV19 is the last row.
  Register("SRV19", "CORP", "SRV1", 9);
  SetStatistic("SRV11_LastCheck", "3_7_2008_15_4_9", platform::REG_SZ);
  SetStatistic("SRV11_ScanTime", 12, platform::REG_DWORD);
  auto rows = Read("CORP");
  ASSERT_EQ(rows.size(), 3u);
  const WatchedLogRow& seen = rows[0];
  EXPECT_EQ(seen.idName, "SRV11");
  EXPECT_EQ(seen.logType, 1);
  EXPECT_EQ(seen.logName, "Application");
  EXPECT_EQ(seen.lastCheckTime, "03:04:09 PM");
  EXPECT_EQ(seen.scanDuration, "12 sec(s)");
  EXPECT_EQ(seen.dateNum, "0900.0249");
  EXPECT_EQ(seen.secsNum, "000012");
  EXPECT_EQ(seen.alarmCount, "0");
  EXPECT_EQ(seen.notificationCount, "0");
  // Not yet looked at by the service.
  const WatchedLogRow& unseen = rows[1];
  // With no statistics, the time and sort keys are empty, while the duration still reads 0
  // seconds.
  EXPECT_EQ(unseen.lastCheckTime, "");
  EXPECT_EQ(unseen.scanDuration, "0 sec(s)");
  EXPECT_EQ(unseen.dateNum, "");
  EXPECT_EQ(unseen.secsNum, "");
  // A log type outside 1 to 6 shows without a log name and names no log.
  EXPECT_EQ(rows[2].logType, 9);
  EXPECT_EQ(rows[2].logName, "");
  EXPECT_EQ(LogIdName(rows[2].computerName, rows[2].logName), "");
}

TEST_F(WatchedLogListTest, GroupAlarmsCountEachLinkedBundleOnce) {
  // Bundles 901 (alarms 1, 2), 902 (alarms 2, 3) and 903 (alarm 4).
  for (auto [alarm, group] : {std::pair{1, 901}, {2, 901}, {2, 902}, {3, 902}, {4, 903}})
    Run("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (?, ?)", {alarm, group});
  struct Case {
    const char* idName;
    std::vector<int> linkedBundles;
    int expected;
  } cases[] = {
      {"NONE1", {}, 0},
      {"ONE1", {901}, 2},
      {"TWICE1", {901, 901}, 2},
      {"SHARED1", {901, 902}, 4},  // alarm 2 counts once per bundle
      {"EMPTY1", {904}, 0},
  };
  for (const auto& c : cases) {
    for (int bundle : c.linkedBundles)
      Run("INSERT INTO AlarmGroupsForLogs ([IDName], [Domain], AlarmGroupID) VALUES (?, 'CORP', ?)",
          {c.idName, bundle});
    EXPECT_EQ(CountGroupAlarms(db_, c.idName), c.expected) << c.idName;
  }
  // Matches the row inserted as SHARED1.
  EXPECT_EQ(CountGroupAlarms(db_, "shared1"), 4) << "IDName compares without regard to case";
  // The ignore links are not counted.
  Run("INSERT INTO DenyAlarmGroupsForLogs ([IDName], [Domain], AlarmGroupID) VALUES ('ONE1', 'CORP', 903)");
  // Bundle 903 is linked only as a deny link, so ONE1 still counts just bundle 901.
  EXPECT_EQ(CountGroupAlarms(db_, "ONE1"), 2);
}

TEST_F(WatchedLogListTest, CountsIncludeTheLinksOfEveryDomain) {
  Register("SRV11", "CORP", "SRV1", 1);
  Register("SRV11", "CUSTOM: LAB", "SRV1", 1);
  SetStatistic("SRV11_ScanTime", 7, platform::REG_DWORD);
  Run("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (1, 901)");
  Run("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (2, 901)");
  // Alarm 1 linked singly and through bundle 901 counts twice.
  Run("INSERT INTO AlarmsForLogs ([IDName], [Domain], AlarmID) VALUES ('SRV11', 'CORP', 1)");
  Run("INSERT INTO AlarmsForLogs ([IDName], [Domain], AlarmID) VALUES ('SRV11', 'CUSTOM: LAB', 5)");
  Run("INSERT INTO AlarmGroupsForLogs ([IDName], [Domain], AlarmGroupID) VALUES ('SRV11', 'CORP', 901)");
  Run("INSERT INTO AlarmGroupsForLogs ([IDName], [Domain], AlarmGroupID) VALUES ('SRV11', 'CUSTOM: LAB', 901)");
  Run("INSERT INTO DenyAlarmsForLogs ([IDName], [Domain], AlarmID) VALUES ('SRV11', 'CORP', 3)");
  Run("INSERT INTO NotificationsForLogs ([IDName], [Domain], NotificationName) VALUES ('SRV11', 'CORP', 'Ops')");
  Run("INSERT INTO NotificationsForLogs ([IDName], [Domain], NotificationName) VALUES ('SRV11', 'CUSTOM: LAB', 'Lab')");
  // Counts cover every domain of the IDName, so both domain rows show the same numbers. There are
  // 2 single alarms, plus bundle 901 counted once even though it is linked from two domains, which
  // gives 4. The deny link to alarm 3 is not counted, and there are 2 notifications.
  for (const char* domain : {"CORP", "CUSTOM: LAB"}) {
    auto rows = Read(domain);
    ASSERT_EQ(rows.size(), 1u) << domain;
    EXPECT_EQ(rows[0].alarmCount, "4") << domain;  // 2 singles + bundle 901 (linked twice) once
    EXPECT_EQ(rows[0].notificationCount, "2") << domain;
    EXPECT_EQ(rows[0].scanDuration, "7 sec(s)") << domain;
  }
}

TEST_F(WatchedLogListTest, NamesHoldingQuotesAreData) {
  Register("O'BRIEN1", "O'NEIL'S LAB", "O'BRIEN", 1);
  // O'NEIL is a prefix of the other domain, yet it shows no rows under O'NEIL'S LAB.
  Register("O'BRIEN2", "O'NEIL", "O'BRIEN", 2);
  Run("INSERT INTO AlarmsForLogs ([IDName], [Domain], AlarmID) VALUES (?, ?, 1)", {"O'BRIEN1", "O'NEIL'S LAB"});
  Run("INSERT INTO NotificationsForLogs ([IDName], [Domain], NotificationName) VALUES (?, ?, 'Ops')",
      {"O'BRIEN1", "O'NEIL'S LAB"});
  SetStatistic("O'BRIEN1_ScanTime", 3, platform::REG_DWORD);
  auto rows = Read("O'NEIL'S LAB");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].computerName, "O'BRIEN");
  EXPECT_EQ(rows[0].idName, "O'BRIEN1");
  EXPECT_EQ(rows[0].alarmCount, "1");
  EXPECT_EQ(rows[0].notificationCount, "1");
  EXPECT_EQ(rows[0].scanDuration, "3 sec(s)");
  EXPECT_EQ(LogIdName(rows[0].computerName, rows[0].logName), "O'BRIEN1");
  // A domain written as an SQL condition matches no rows, so the domain is bound as a value.
  EXPECT_TRUE(Read("' OR ''='").empty());
}

TEST(WatchedLogListClosedTest, AQueryThatCannotRunGivesAnEmptyList) {
  testing_support::TempSite site;
  platform::ado::Connection closed;
  Reghack registry;
  bool ok = true;
  // A connection that was never opened makes the query fail. The result is an empty list with ok
  // set to false, and CountGroupAlarms reports -1.
  EXPECT_TRUE(ReadWatchedLogs(closed, registry, "CORP", false, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(CountGroupAlarms(closed, "SRV11"), -1);
}

}  // namespace
}  // namespace vardel
