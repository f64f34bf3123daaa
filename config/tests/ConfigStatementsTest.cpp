// The statements that the programs run on the configuration database, on the shipped
// file: each form must run, keys ignore case, and names with quotes stay data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ConfigDatabaseFile.h"
#include "config/modConfigDatabase.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

using namespace platform::ado;

// Each test gets a newly created database, opened with the Jet 3.51 provider and a client-side
// cursor location. Run and Count report failures without stopping the test, so every statement in
// a list is tried and each failure names its statement and Jet's error description.
class ConfigStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto path = site_.root() / "config.mdb";
    ASSERT_TRUE(CreateConfigDatabase(path));
    ASSERT_EQ(db_.Open("Provider=Microsoft.Jet.OLEDB.3.51;Data Source=" + path.string() + ";"), S_OK);
    // A client-side cursor location matches what OpenConfigDatabase gives the global connection in
    // ConfigDatabaseTest.
    db_.cursorLocation = adUseClient;
  }

  void Run(const std::string& sql) {
    EXPECT_EQ(db_.Execute(sql), S_OK) << sql << "\n" << db_.LastError().description;
  }

  // Opens sql and returns its RecordCount. A failed Open is recorded against the statement text
  // before the count is returned.
  long Count(const std::string& sql) {
    Recordset rs;
    EXPECT_EQ(rs.Open(sql, db_), S_OK) << sql << "\n" << rs.LastError().description;
    return rs.RecordCount();
  }

  testing_support::TempSite site_;
  Connection db_;
};

// Runs every write form in order on one database, so later forms depend on earlier ones. The link
// rows refer to SRV11, inserted first. The category rename touches only the alarm added under
// Custom Checks_2. The template updates move _TEMPLATE1 and its links to HOST1 in CORP.
TEST_F(ConfigStatementsTest, EveryStatementFormRunsOnTheShippedSchema) {
  // The positional inserts fill RegisteredServers in its shipped column order: IDName, Domain,
  // ComputerName, LogType, CurrentStatus, DeleteMe, LastRecordCount and OldestRecord. SRV11
  // therefore gets LastRecordCount 120 here, and a later update changes it to 105.
  const std::string forms[] = {
      // Registration: positional insert and named link rows.
      "INSERT INTO RegisteredServers VALUES ('SRV11', 'CORP', 'SRV1', 1, 0, 0, 120, 1)",
      "INSERT INTO RegisteredServers VALUES ('SRV13', 'CUSTOM: LAB', 'SRV1', 3, 0, 0, 0, 0)",
      "INSERT INTO AlarmsForLogs ([IDName], [Domain], AlarmID) VALUES ('SRV11', 'CORP', 1)",
      "INSERT INTO AlarmGroupsForLogs ([IDName], [Domain], AlarmGroupID) VALUES ('SRV11', 'CORP', 1)",
      "INSERT INTO DenyAlarmsForLogs ([IDName], [Domain], AlarmID) VALUES ('SRV11', 'CORP', 2)",
      "INSERT INTO DenyAlarmGroupsForLogs ([IDName], [Domain], AlarmGroupID) VALUES ('SRV11', 'CORP', 2)",
      // Catalogue editors.
      "INSERT INTO AlarmCategories ([Index], [Name], OS, LogType) VALUES ('Custom Checks_2', 'Custom Checks', 2, 1)",
      "INSERT INTO Alarms ([Name], [Description], AlarmCategory, TypeMask, [Source], [Category], [User], [Computer], "
      "EventID, EventDescription, MatchEntireDescription, ThresholdCount, ThresholdTimeout, NotificationName) VALUES "
      "('Backup Failed', 'Nightly backup', 'Custom Checks_2', 4, 'Backup', NULL, NULL, NULL, 8019, "
      "'failed<CRLF>see log', False, 3, 600, NULL)",
      "INSERT INTO AlarmGroups (Name) VALUES ('Night Shift')",
      "INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (1, 5)",
      "INSERT INTO Notifications (Name, TypesSupported, EmailRecipient, PhoneNumber, PagerString, NetworkName, "
      "DataConnectionString, TableName, SyslogServer, SyslogUDPPort, SyslogPriority) VALUES ('Operators', 17, "
      "'ops@corp.example,oncall@corp.example', NULL, NULL, NULL, NULL, NULL, '10.0.0.5', 514, 13)",
      "INSERT INTO NotificationsForLogs ([IDName], [Domain], NotificationName) VALUES ('SRV11', 'CORP', 'Operators')",
      "INSERT INTO CustomNotifications VALUES ('Brief', '%0 on %8', '%9')",
      "INSERT INTO CustomNotsForNots VALUES ('Operators', 'Brief')",
      "INSERT INTO SyslogDevices (DeviceName, DeviceIP) VALUES ('Core Switch', '10.0.0.2')",
      "UPDATE NotificationsForLogs SET NotificationName = 'Night Operators' WHERE NotificationName = 'Operators'",
      "UPDATE Alarms SET NotificationName = 'Night Operators' WHERE NotificationName = 'Operators'",
      "UPDATE Alarms SET AlarmCategory = 'Own Checks_2' WHERE AlarmCategory = 'Custom Checks_2'",
      "DELETE From AlarmCategories WHERE Index = 'Custom Checks_2'",
      "DELETE FROM AlarmsInGroups WHERE AlarmGroupID = 5",
      // The service: job flags, template rows, job-done statements.
      "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE CurrentStatus = 1",
      "UPDATE RegisteredServers SET IDName = 'HOST1', ComputerName = 'HOST', [Domain] = 'CORP' WHERE IDName = '_TEMPLATE1'",
      "UPDATE AlarmsForLogs SET IDName = 'HOST1', [Domain] = 'CORP' WHERE IDName = '_TEMPLATE1'",
      "UPDATE NotificationsForLogs SET IDName = 'HOST1', [Domain] = 'CORP' WHERE IDName = '_TEMPLATE1'",
      "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 105, OldestRecord = 1 WHERE IDName = 'SRV11' "
      "AND [Domain] = 'CORP'",
      "update RegisteredServers SET CurrentStatus = 0 WHERE IDName = 'SRV13' AND [Domain] = 'CUSTOM: LAB'",
  };
  // A failing form does not stop the loop, so one run reports every statement that no longer fits
  // the schema.
  for (const std::string& sql : forms) Run(sql);

  // These read forms only need to open, so any count of zero or more passes. The mixed-case table
  // names, such as OsTypes and Logtypes, still resolve.
  const std::string queries[] = {
      "SELECT * FROM AlarmCategories WHERE LogType = 3 AND OS = 2 ORDER BY Name ASC",
      "SELECT * FROM AlarmCategories WHERE LogType <> 3 AND OS = 2 ORDER BY Name ASC",
      "SELECT * FROM OSTypes WHERE Index=3",
      "SELECT * FROM OsTypes ORDER BY OSName ASC",
      "SELECT * FROM Logtypes ",
      "SELECT * FROM AlarmGroups WHERE Index = 1",
      "SELECT * FROM AlarmCategories, OSTypes, Alarms INNER JOIN AlarmsInGroups ON Alarms.AlarmID = "
      "AlarmsInGroups.AlarmID WHERE ( ( AlarmsInGroups.AlarmGroupID = 1 ) AND ( Alarms.AlarmID = "
      "AlarmsInGroups.AlarmID ) AND ( AlarmCategories.Index = Alarms.AlarmCategory ) AND ( OSTypes.Index = "
      "AlarmCategories.OS ) )",
      "SELECT * FROM AlarmsInGroups, Alarms WHERE AlarmGroupID = 1 AND Alarms.AlarmID = AlarmsInGroups.AlarmID",
      "SELECT COUNT(*) as NumComputers FROM RegisteredServers WHERE [Domain] = 'CORP'",
      "SELECT * FROM RegisteredServers WHERE [ComputerName] = 'SRV1' ORDER BY LogType ASC",
      "SELECT AlarmID, Name, ThresholdCount, ThresholdTimeout FROM Alarms",
      "SELECT * FROM Alarms WHERE [AlarmID] = 1",
      "SELECT * FROM CustomNotsForNots WHERE [NotificationName] = 'Operators'",
  };
  for (const std::string& sql : queries) EXPECT_GE(Count(sql), 0) << sql;

  // These checks confirm that the writes took effect. _TEMPLATE1 became HOST1 in CORP, and SRV11
  // now holds 105. No alarm has both the new category and Night Operators, because Backup Failed
  // was inserted with a null NotificationName and so was not touched by the rename.
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE IDName = 'HOST1' AND [Domain] = 'CORP'"), 1);
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE LastRecordCount = 105"), 1);
  EXPECT_EQ(Count("SELECT * FROM Alarms WHERE AlarmCategory = 'Own Checks_2' AND NotificationName = 'Night Operators'"), 0);
  // The four-table join restricted to group 1 must give as many rows as group 1 has members. This
  // means each member alarm matches exactly one category and one OS row; a missing or duplicated
  // catalogue row would change the count.
  EXPECT_EQ(Count("SELECT * FROM AlarmCategories, OSTypes, Alarms INNER JOIN AlarmsInGroups ON Alarms.AlarmID = "
                  "AlarmsInGroups.AlarmID WHERE AlarmsInGroups.AlarmGroupID = 1 AND AlarmCategories.Index = "
                  "Alarms.AlarmCategory AND OSTypes.Index = AlarmCategories.OS"),
            Count("SELECT * FROM AlarmsInGroups WHERE AlarmGroupID = 1"));
  Recordset members;
  // Without the category and OS join conditions this is a cross product. It only needs a current
  // row to show that the table-qualified Alarms.Name and OSName from the joined tables can be read
  // and are non-null.
  ASSERT_EQ(members.Open("SELECT * FROM AlarmCategories, OSTypes, Alarms INNER JOIN AlarmsInGroups ON "
                         "Alarms.AlarmID = AlarmsInGroups.AlarmID WHERE AlarmsInGroups.AlarmGroupID = 1",
                         db_),
            S_OK);
  EXPECT_FALSE(members.Field("Alarms.Name").IsNull());
  EXPECT_FALSE(members.Field("OSName").IsNull());
  Recordset alarm;
  // MatchEntireDescription, inserted as False, reads back as a Boolean Value. User, inserted as
  // NULL, stays null rather than becoming empty text.
  ASSERT_EQ(alarm.Open("SELECT * FROM Alarms WHERE Name = 'Backup Failed'", db_), S_OK);
  EXPECT_EQ(alarm.Field("MatchEntireDescription").kind(), Value::Kind::Boolean);
  EXPECT_FALSE(alarm.Field("MatchEntireDescription").Boolean());
  EXPECT_TRUE(alarm.Field("User").IsNull());
}

// Follows the removal steps. The command marks the RegisteredServers row with DeleteMe and at once
// deletes its rows from all five link tables, while the marked row itself stays until the service
// deletes it.
TEST_F(ConfigStatementsTest, DeletionMarkHidesTheLogUntilTheServiceRemovesIt) {
  Run("INSERT INTO RegisteredServers VALUES ('SRV12', 'CORP', 'SRV1', 2, 0, 0, 0, 0)");
  Run("INSERT INTO AlarmsForLogs ([IDName], [Domain], AlarmID) VALUES ('SRV12', 'CORP', 1)");
  Run("INSERT INTO NotificationsForLogs ([IDName], [Domain], NotificationName) VALUES ('SRV12', 'CORP', 'N')");
  // The command: mark the row, delete the link rows at once.
  Run("UPDATE RegisteredServers SET DeleteMe = True WHERE IDName = 'SRV12' AND [Domain] = 'CORP'");
  // All five link tables are cleared even though only two received rows. A DELETE that matches
  // nothing still returns S_OK, so Run passes for the empty ones.
  for (const char* table : {"AlarmsForLogs", "NotificationsForLogs", "AlarmGroupsForLogs", "DenyAlarmsForLogs",
                            "DenyAlarmGroupsForLogs"})
    Run(std::string("DELETE FROM ") + table + " WHERE IDName = 'SRV12' AND [Domain] = 'CORP'");

  Recordset row;
  ASSERT_EQ(row.Open("SELECT * FROM RegisteredServers WHERE IDName = 'SRV12'", db_), S_OK);
  EXPECT_TRUE(row.Field("DeleteMe").Boolean());
  // Reading DeleteMe as an integer gives -1, not 1, while Boolean() reports true.
  EXPECT_EQ(row.Field("DeleteMe").Integer(), -1) << "Jet keeps True as -1";
  EXPECT_EQ(Count("SELECT * FROM AlarmsForLogs WHERE IDName = 'SRV12'"), 0);
  EXPECT_EQ(Count("SELECT * FROM NotificationsForLogs WHERE IDName = 'SRV12'"), 0);
  // The watched-log lists hide marked rows.
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE [Domain] = 'CORP' AND DeleteMe = False"), 0);
  // Registering the same log again fails until the service has removed the row.
  EXPECT_EQ(db_.Execute("INSERT INTO RegisteredServers VALUES ('SRV12', 'CORP', 'SRV1', 2, 0, 0, 0, 0)"), E_FAIL);
  EXPECT_EQ(db_.LastError().nativeError, JET_DUPLICATE_KEY);
  Run("DELETE FROM RegisteredServers WHERE IDName = 'SRV12' AND [Domain] = 'CORP'");
  Run("INSERT INTO RegisteredServers VALUES ('SRV12', 'CORP', 'SRV1', 2, 0, 0, 0, 0)");
  // A non-zero written by another writer still reads as true and is kept as -1.
  Run("UPDATE RegisteredServers SET DeleteMe = 1 WHERE IDName = 'SRV12'");
  // The row written with 1 matches a query against True, so the stored value equals Jet's True.
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE DeleteMe = True"), 1);
}

// Each duplicate differs from an existing row only in letter case, and each must fail with
// JET_DUPLICATE_KEY. Some of the rows they collide with are the SRV11 row and the two rows
// inserted just below. The others, the alarm group, custom notification, category and alarm, come
// from the shipped catalogue. Lookups in WHERE, LIKE and ORDER BY also ignore case.
TEST_F(ConfigStatementsTest, KeysAndLookupsIgnoreCase) {
  Run("INSERT INTO RegisteredServers VALUES ('SRV11', 'CORP', 'SRV1', 1, 0, 0, 0, 0)");
  struct Case {
    std::string sql;
  } duplicates[] = {
      {"INSERT INTO RegisteredServers VALUES ('srv11', 'Corp', 'srv1', 1, 0, 0, 0, 0)"},
      {"INSERT INTO SyslogDevices VALUES ('core switch', '10.0.0.3')"},
      {"INSERT INTO AlarmGroups (Name) VALUES ('disk and shutdown health nt4')"},
      {"INSERT INTO Notifications (Name) VALUES ('OPS')"},
      {"INSERT INTO CustomNotifications VALUES ('standard alert', 'x', 'y')"},
      {"INSERT INTO AlarmCategories VALUES ('logons and accounts_2', 'Logons and Accounts', 2, 3)"},
      // An alarm name is unique per operating system, not across the catalogue.
      {"INSERT INTO Alarms (Name, AlarmCategory) VALUES ('failed logon', 'Logons and Accounts_3')"},
  };
  // These two rows are inserted after the case table is built but before the loop, so the device
  // and notification cases collide with them.
  Run("INSERT INTO SyslogDevices VALUES ('Core Switch', '10.0.0.2')");
  Run("INSERT INTO Notifications (Name) VALUES ('Ops')");
  for (const auto& c : duplicates) {
    EXPECT_EQ(db_.Execute(c.sql), E_FAIL) << c.sql;
    EXPECT_EQ(db_.LastError().nativeError, JET_DUPLICATE_KEY) << c.sql;
  }
  // Windows NT 4.0 has a Failed Logon already, in another category; a new OS has none.
  EXPECT_EQ(db_.Execute("INSERT INTO Alarms (Name, AlarmCategory) VALUES ('FAILED LOGON', 'Custom_1')"), E_FAIL);
  Run("INSERT INTO Alarms (Name, AlarmCategory) VALUES ('Failed Logon', 'Custom_4')");

  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE IDName = 'srv11' AND [Domain] = 'corp'"), 1);
  EXPECT_EQ(Count("SELECT * FROM Notifications WHERE Name = 'OPS'"), 1);
  // LIKE uses Jet's * wildcard and ignores case. The four matches are the shipped Failed Logon
  // alarms for OS 1, 2 and 3 plus the one just added under Custom_4.
  EXPECT_EQ(Count("SELECT * FROM Alarms WHERE Name LIKE 'failed*'"), 4);
  Recordset ordered;
  Run("INSERT INTO SyslogDevices VALUES ('alpha', '10.0.0.4')");
  Run("INSERT INTO SyslogDevices VALUES ('Beta', '10.0.0.5')");
  ASSERT_EQ(ordered.Open("SELECT * FROM SyslogDevices ORDER BY DeviceName ASC", db_), S_OK);
  std::vector<std::string> names;
  for (; !ordered.IsEOF(); (void)ordered.MoveNext()) names.push_back(ordered.Field("DeviceName").Text());
  // ORDER BY ignores case, so lower-case alpha sorts before Beta and Core Switch instead of after
  // all capitalised names.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Core Switch"}));
}

TEST_F(ConfigStatementsTest, NamesWithQuotesAreData) {
  // Names from lists, files and the network reach the statement through SqlText or as
  // bound values; a quote in them neither breaks nor extends the statement.
  const std::string computer = "O'NEIL", domain = "CORP'; DELETE FROM Alarms; --", id = computer + "1";
  long alarmsBefore = Count("SELECT * FROM Alarms");
  // SqlText doubles each embedded quote, so the whole domain text is stored as one literal.
  Run("INSERT INTO RegisteredServers VALUES (" + SqlText(id) + ", " + SqlText(domain) + ", " + SqlText(computer) +
      ", 1, 0, 0, 0, 0)");
  // Bound parameters carry the same values with no quoting at all; AlarmID is bound as an integer.
  const Value link[] = {Value(id), Value(domain), Value(1)};
  ASSERT_EQ(db_.Execute("INSERT INTO AlarmsForLogs ([IDName], [Domain], AlarmID) VALUES (?, ?, ?)", link), S_OK);
  EXPECT_EQ(Count("SELECT * FROM Alarms"), alarmsBefore);
  // A lookup with the same quoted values finds exactly one row, so the stored text equals the
  // original, quotes included.
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE IDName = " + SqlText(id) + " AND [Domain] = " + SqlText(domain)), 1);
  Run("UPDATE RegisteredServers SET DeleteMe = True WHERE IDName = " + SqlText(id) + " AND [Domain] = " + SqlText(domain));
  const Value key[] = {Value(id), Value(domain)};
  ASSERT_EQ(db_.Execute("DELETE FROM AlarmsForLogs WHERE IDName = ? AND [Domain] = ?", key), S_OK);
  EXPECT_EQ(Count("SELECT * FROM AlarmsForLogs WHERE IDName = " + SqlText(id)), 0);

  // The pasted form the programs were first written with fails instead of running.
  EXPECT_NE(db_.Execute("SELECT * FROM RegisteredServers WHERE IDName = '" + id + "'"), S_OK);
}

}  // namespace
}  // namespace vardel
