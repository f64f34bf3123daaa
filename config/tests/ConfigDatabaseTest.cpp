/*
 * Tests the configuration database layer against a newly created Jet file. The fixture makes the
 * file with CreateConfigDatabase and opens its own ADO connection with the Jet 4.0 provider, and
 * each test reads or writes through that connection. The free helpers (SQL quoting, flag and stamp
 * formatting, ForEachRow) are checked on their own. The tests then cover the shipped schema and
 * seed catalogue, column widths, the refusal to overwrite, and the settings-driven open that fills
 * the global ConfigConnection and SharedRecordset. TearDown resets those globals so one test's
 * open connection does not carry into the next.
 */
#include "config/ConfigDatabaseFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Settings.h"
#include "config/Stamps.h"
#include "config/modConfigDatabase.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;
using namespace platform::ado;

class ConfigDatabaseTest : public ::testing::Test {
 protected:
  // An ASSERT in SetUp stops the test before its body if the file cannot be made or opened, and
  // the text from CreateConfigDatabase is streamed into the failure message.
  void SetUp() override {
    path_ = site_.root() / "config.mdb";
    std::string error;
    ASSERT_TRUE(CreateConfigDatabase(path_, &error)) << error;
    ASSERT_EQ(db_.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_.string() + ";"), S_OK);
  }
  // OpensThroughTheSettingsPath leaves the global connection and recordset open and ConfigMDBPath
  // set. Clearing them here releases that state before the next test runs.
  void TearDown() override {
    ConfigConnection.reset();
    SharedRecordset.reset();
    ConfigMDBPath.clear();
  }

  // Runs sql on db_ and returns the text of one field for each row, in recordset order. A failed
  // Open is recorded as a nonfatal failure, and the IsOpen check then makes the result empty
  // instead of reading a closed recordset.
  std::vector<std::string> Column(const std::string& sql, const char* field) {
    Recordset rs;
    EXPECT_EQ(rs.Open(sql, db_), S_OK) << sql << ": " << rs.LastError().description;
    std::vector<std::string> out;
    while (rs.IsOpen() && !rs.IsEOF()) {
      out.push_back(rs.Field(field).Text());
      EXPECT_EQ(rs.MoveNext(), S_OK);
    }
    return out;
  }

  testing_support::TempSite site_;
  fs::path path_;
  Connection db_;
};

// Checks the helpers that need no database. SqlText wraps text in single quotes and doubles each
// embedded quote, so one quote becomes four characters. Empty text becomes the NULL keyword rather
// than an empty literal.
TEST(ConfigProceduresTest, EdgeCases) {
  struct TextCase {
    std::string given, sql;
  } texts[] = {{"", "NULL"}, {"O'Brien", "'O''Brien'"}, {"'", "''''"}, {"plain", "'plain'"}, {"''", "''''''"}};
  for (const auto& c : texts) EXPECT_EQ(SqlText(c.given), c.sql) << c.given;

  // BoolText gives the Jet literal spellings. NullToEmpty turns a null Value into empty text and
  // any other value into its text, so the integer 42 becomes "42".
  EXPECT_EQ(BoolText(true), "True");
  EXPECT_EQ(BoolText(false), "False");
  EXPECT_EQ(NullToEmpty(Value::Null()), "");
  EXPECT_EQ(NullToEmpty(Value(42)), "42");
  EXPECT_EQ(NullToEmpty(Value("abc")), "abc");

  // An in-memory recordset with one text column, built by AppendField and then Open, gives
  // FieldFlagX rows to read without a database. Before the first AddNew there is no current row,
  // so FieldFlagX returns no value.
  Recordset rs;
  ASSERT_EQ(rs.AppendField("Value", adVarChar, 255), S_OK);
  ASSERT_EQ(rs.Open(), S_OK);
  EXPECT_FALSE(FieldFlagX(rs, "Value").has_value()) << "no current row";
  struct FlagCase {
    Value value;
    const char* flag;
  } flags[] = {{Value::Null(), ""}, {Value(""), ""}, {Value("abc"), "X"}};
  // Each case appends a row, and FieldFlagX reads that new current row. Null and empty text both
  // give an empty flag; any other text gives X.
  for (const auto& c : flags) {
    ASSERT_EQ(rs.AddNew(), S_OK);
    ASSERT_EQ(rs.SetField("Value", c.value), S_OK);
    ASSERT_EQ(rs.Update(), S_OK);
    EXPECT_EQ(FieldFlagX(rs, "Value"), std::optional<std::string>(c.flag)) << c.value.Text();
  }
  // A field name that is not in the recordset gives no value and leaves adErrItemNotFound as the
  // recordset's last error.
  EXPECT_FALSE(FieldFlagX(rs, "Missing").has_value());
  EXPECT_EQ(rs.LastError().number, adErrItemNotFound);

  // The two stamps of the same moment, and the parse back.
  LocalTime moment = MakeLocalTime(2008, 3, 7, 9, 5, 0);
  // FormatConfigStamp writes year-month-day-hour-minute-second joined by dashes, with no zero
  // padding. FormatStamp writes month_day_year_hour_minute_second, and ParseStamp reads that
  // second form back to the same moment; empty text gives no value.
  EXPECT_EQ(FormatConfigStamp(moment), "2008-3-7-9-5-0");
  EXPECT_EQ(FormatStamp(moment), "3_7_2008_9_5_0");
  EXPECT_EQ(ParseStamp("3_7_2008_9_5_0"), moment);
  EXPECT_FALSE(ParseStamp("").has_value());
}

// ForEachRow calls the callback once per row in query order. It returns true when it reached the
// end of the rows, even when there are no rows. A query that cannot run gives false and no
// callbacks.
TEST_F(ConfigDatabaseTest, EachRowOfAReadOnlyQueryIsReadInOrder) {
  struct Case {
    const char* name;
    std::string sql;
    std::vector<Value> params;
    std::vector<std::string> names;
    bool whole;
  } cases[] = {
      {"every row", "SELECT OSName FROM OSTypes ORDER BY [Index]", {},
       {"Windows NT 4.0", "Windows 2000/XP/2003", "Windows Vista/Windows Server 2008"}, true},
      {"with a parameter", "SELECT OSName FROM OSTypes WHERE [Index] = ?", {Value(2)}, {"Windows 2000/XP/2003"}, true},
      {"no row", "SELECT OSName FROM OSTypes WHERE [Index] = ?", {Value(9)}, {}, true},
      {"a query that cannot run", "SELECT OSName FROM NoSuchTable", {}, {}, false},
  };
  // The parameter cases bind one Value to the ? placeholder. Index 9 matches none of the three OS
  // rows, so that case expects true with no names.
  for (const Case& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(ForEachRow(db_, c.sql, c.params, [&](Recordset& rs) { names.push_back(rs.Field("OSName").Text()); }),
              c.whole)
        << c.name;
    EXPECT_EQ(names, c.names) << c.name;
  }
  // A closed connection is an error of ADO's own, a positive number: no end of the rows.
  db_.Close();
  // The callback fails the test if it is ever reached, so this check proves that no row is read as
  // well as that the result is false.
  EXPECT_FALSE(ForEachRow(db_, "SELECT OSName FROM OSTypes", {}, [](Recordset&) { ADD_FAILURE() << "a row read"; }));
}

// Reads each table's field names by position from SELECT * and compares them with the expected
// list, so a missing column and a moved column both fail. The positional RegisteredServers inserts
// in ConfigStatementsTest rely on this order.
TEST_F(ConfigDatabaseTest, ShipsEveryTableWithItsColumnsInOrder) {
  struct Table {
    const char* name;
    std::vector<std::string> columns;
  } tables[] = {
      {"RegisteredServers", {"IDName", "Domain", "ComputerName", "LogType", "CurrentStatus", "DeleteMe",
                             "LastRecordCount", "OldestRecord"}},
      {"AlarmsForLogs", {"ID", "IDName", "Domain", "AlarmID"}},
      {"AlarmGroupsForLogs", {"ID", "IDName", "Domain", "AlarmGroupID"}},
      {"DenyAlarmsForLogs", {"ID", "IDName", "Domain", "AlarmID"}},
      {"DenyAlarmGroupsForLogs", {"ID", "IDName", "Domain", "AlarmGroupID"}},
      {"NotificationsForLogs", {"ID", "IDName", "Domain", "NotificationName"}},
      {"Alarms", {"AlarmID", "Name", "Description", "AlarmCategory", "TypeMask", "Source", "Category", "User",
                  "Computer", "EventID", "EventDescription", "MatchEntireDescription", "ThresholdCount",
                  "ThresholdTimeout", "NotificationName"}},
      {"AlarmCategories", {"Index", "Name", "OS", "LogType"}},
      {"AlarmGroups", {"Index", "Name"}},
      {"AlarmsInGroups", {"AlarmID", "AlarmGroupID"}},
      {"OSTypes", {"Index", "OSName"}},
      {"LogTypes", {"Index", "Name"}},
      {"Notifications", {"Name", "TypesSupported", "EmailRecipient", "PhoneNumber", "PagerString", "NetworkName",
                         "DataConnectionString", "TableName", "SyslogServer", "SyslogUDPPort", "SyslogPriority"}},
      {"CustomNotifications", {"Name", "Subject", "MessageBody"}},
      {"CustomNotsForNots", {"NotificationName", "CustomNotificationName"}},
      {"SyslogDevices", {"DeviceName", "DeviceIP"}},
  };
  for (const auto& table : tables) {
    Recordset rs;
    ASSERT_EQ(rs.Open(std::string("SELECT * FROM ") + table.name, db_), S_OK) << table.name;
    std::vector<std::string> names;
    for (int i = 0; i < rs.FieldCount(); ++i) names.push_back(rs.FieldName(i));
    EXPECT_EQ(names, table.columns) << table.name;
  }
}

// Checks the seed data: the OS and log type lists in Index order, at least 20 categories keyed as
// Name_OS, alarms that each point to an existing category, group links to real alarms, empty
// notification tables, and three template logs.
TEST_F(ConfigDatabaseTest, ShipsTheFixedRowsAndACatalogue) {
  EXPECT_EQ(Column("SELECT * FROM OSTypes ORDER BY Index", "OSName"),
            (std::vector<std::string>{"Windows NT 4.0", "Windows 2000/XP/2003", "Windows Vista/Windows Server 2008"}));
  EXPECT_EQ(Column("SELECT * FROM LogTypes ORDER BY Index", "Name"),
            (std::vector<std::string>{"Application", "System", "Security", "DNS Server", "Directory Service",
                                      "File Replication Service"}));
  // Every category key is its name, "_" and its OS; every alarm names a category.
  Recordset categories;
  ASSERT_EQ(categories.Open("SELECT * FROM AlarmCategories", db_), S_OK);
  EXPECT_GE(categories.RecordCount(), 20);
  for (; !categories.IsEOF(); (void)categories.MoveNext()) {
    std::string index = categories.Field("Index").Text(), name = categories.Field("Name").Text();
    // This key form lets one category name repeat across operating systems; a category named
    // Logons and Accounts on OS 3 has the key Logons and Accounts_3.
    EXPECT_EQ(index, name + "_" + categories.Field("OS").Text());
    EXPECT_EQ(name.find_first_of("'\"\\"), std::string::npos) << name;
  }
  // NOT IN against the category keys finds any alarm whose AlarmCategory names no category, so the
  // list must be empty.
  EXPECT_TRUE(Column("SELECT * FROM Alarms WHERE AlarmCategory NOT IN (SELECT [Index] FROM AlarmCategories)", "Name").empty());
  for (const std::string& name : Column("SELECT * FROM Alarms", "Name"))
    EXPECT_EQ(name.find_first_of("'\"-"), std::string::npos) << name;

  // The same well-known alarm carries each generation's event ID.
  struct Known {
    const char* name;
    int os;
    int eventId;
  } known[] = {{"Failed Logon", 1, 529},        {"Failed Logon", 2, 529},        {"Failed Logon", 3, 4625},
               {"Account Locked Out", 2, 644},  {"Account Locked Out", 3, 4740}, {"Audit Log Cleared", 2, 517},
               {"Audit Log Cleared", 3, 1102},  {"Service Installed", 3, 7045},  {"Unexpected Shutdown", 3, 6008},
               {"Disk Bad Block", 2, 7},        {"NTFS Corruption", 3, 55},      {"All Errors", 2, -1}};
  // Each case joins an alarm by name through its category to the OS and expects exactly one row,
  // so an alarm name occurs once per OS. The EventID differs by OS: Failed Logon is 529 on OS 1
  // and 2 but 4625 on OS 3, and All Errors is stored as -1.
  for (const auto& k : known) {
    Recordset rs;
    const Value params[] = {Value(k.name), Value(static_cast<long long>(k.os))};
    ASSERT_EQ(rs.Open("SELECT * FROM Alarms, AlarmCategories, OSTypes WHERE Alarms.Name = ? AND "
                      "AlarmCategories.Index = Alarms.AlarmCategory AND OSTypes.Index = AlarmCategories.OS AND OS = ?",
                      db_, adOpenForwardOnly, adLockReadOnly, params),
              S_OK)
        << rs.LastError().description;
    ASSERT_EQ(rs.RecordCount(), 1) << k.name << " " << k.os;
    EXPECT_EQ(rs.Field("EventID").Integer(), k.eventId) << k.name << " " << k.os;
  }
  EXPECT_GE(Column("SELECT * FROM AlarmGroups", "Name").size(), 3u);
  EXPECT_TRUE(Column("SELECT * FROM AlarmsInGroups WHERE AlarmID NOT IN (SELECT AlarmID FROM Alarms)", "AlarmID").empty());
  // Nothing is sent before the administrator defines a notification.
  EXPECT_TRUE(Column("SELECT * FROM Notifications", "Name").empty());
  EXPECT_TRUE(Column("SELECT * FROM NotificationsForLogs", "NotificationName").empty());
  // Template logs of the local computer, with alarms linked.
  EXPECT_EQ(Column("SELECT * FROM RegisteredServers ORDER BY IDName", "IDName"),
            (std::vector<std::string>{"_TEMPLATE1", "_TEMPLATE2", "_TEMPLATE3"}));
  EXPECT_FALSE(Column("SELECT * FROM AlarmsForLogs WHERE IDName = '_TEMPLATE3'", "AlarmID").empty());
}

// Each insert probes one declared width. Alarms.Source takes 255 characters but not 256.
// Alarms.Name rejects 251, PhoneNumber rejects 101, SyslogServer rejects 251, and
// NotificationsForLogs.Domain rejects 256. A 1000-character message body is accepted.
TEST_F(ConfigDatabaseTest, WidthsTheEnginesCopyAreEnforced) {
  std::string wide(256, 'w');
  struct Case {
    std::string sql;
    bool ok;
  } cases[] = {
      {"INSERT INTO Alarms ([Name], [Source]) VALUES ('A', '" + wide + "')", false},
      {"INSERT INTO Alarms ([Name], [Source]) VALUES ('A', '" + wide.substr(1) + "')", true},
      {"INSERT INTO Alarms ([Name]) VALUES ('" + std::string(251, 'n') + "')", false},
      {"INSERT INTO Notifications (Name, PhoneNumber) VALUES ('P', '" + std::string(101, '5') + "')", false},
      {"INSERT INTO Notifications (Name, SyslogServer) VALUES ('S', '" + std::string(251, 'h') + "')", false},
      {"INSERT INTO NotificationsForLogs ([IDName], [Domain], NotificationName) VALUES ('X1', '" + wide + "', 'N')", false},
      // Template bodies are kept whole by the notification engine.
      {"INSERT INTO CustomNotifications VALUES ('Long', 'Subject', '" + std::string(1000, 'b') + "')", true},
  };
  for (const auto& c : cases) {
    HRESULT hr = db_.Execute(c.sql);
    EXPECT_EQ(hr == S_OK, c.ok) << c.sql.substr(0, 80) << ": " << db_.LastError().description;
    if (!c.ok) {
      // A rejected insert must fail with Jet's field-too-small native error in particular, not
      // with some other error such as an unknown column.
      EXPECT_EQ(db_.LastError().nativeError, JET_FIELD_TOO_SMALL) << c.sql.substr(0, 80);
    }
  }
}

// After a row is inserted, CreateConfigDatabase on the same path must return false with an error
// message. Reopening the file must still find the row, so the file was left as it was. A path
// whose folders do not exist also fails.
TEST_F(ConfigDatabaseTest, CreateNeverOverwritesADatabase) {
  ASSERT_EQ(db_.Execute("INSERT INTO SyslogDevices VALUES ('Router', '10.0.0.1')"), S_OK);
  db_.Close();
  std::string error;
  EXPECT_FALSE(CreateConfigDatabase(path_, &error));
  EXPECT_FALSE(error.empty());
  // The reopen uses the Jet 3.51 provider, so the created file is readable through both providers.
  ASSERT_EQ(db_.Open("Provider=Microsoft.Jet.OLEDB.3.51;Data Source=" + path_.string() + ";"), S_OK);
  EXPECT_EQ(Column("SELECT * FROM SyslogDevices", "DeviceName"), std::vector<std::string>{"Router"});
  EXPECT_FALSE(CreateConfigDatabase(site_.root() / "no" / "such" / "folder" / "config.mdb", &error));
}

// Writes the database path under kSettingsKey in HKEY_LOCAL_MACHINE and loads it into
// ConfigMDBPath. OpenConfigDatabase then opens ConfigConnection with a client-side cursor and
// makes SharedRecordset usable on it. The path must be loaded first, because the later part shows
// OpenConfigDatabase following whatever ConfigMDBPath holds.
TEST_F(ConfigDatabaseTest, OpensThroughTheSettingsPath) {
  Reghack registry;
  ASSERT_EQ(registry.CreateNewKey(kSettingsKey, platform::HKEY_LOCAL_MACHINE), 1);
  Settings(registry).Write("ConfigMDBPath", RegValue(path_.string()));
  LoadConfigMDBPath(registry);
  EXPECT_EQ(ConfigMDBPath, path_.string());
  ASSERT_TRUE(OpenConfigDatabase());
  EXPECT_EQ(ConfigConnection->cursorLocation, adUseClient);
  EXPECT_EQ(ConfigConnection->LastError().number, S_OK);
  ASSERT_EQ(SharedRecordset->Open("SELECT * FROM OSTypes WHERE Index=3", *ConfigConnection), S_OK);
  EXPECT_EQ(SharedRecordset->RecordCount(), 1);
  SharedRecordset->Close();

  // A missing database leaves the connection closed, creates nothing, and every later
  // statement fails in its caller.
  ConfigMDBPath = (site_.root() / "missing.mdb").string();
  // ConfigConnection stays non-null after the failed open, so the dereferences below are valid;
  // only its open state changes.
  EXPECT_FALSE(OpenConfigDatabase());
  EXPECT_FALSE(ConfigConnection->IsOpen());
  EXPECT_FALSE(fs::exists(ConfigMDBPath));
  EXPECT_EQ(ConfigConnection->Execute("UPDATE RegisteredServers SET CurrentStatus = 0"), adErrObjectClosed);

  // OpenConfigDatabaseJet4 opens a caller-supplied connection with the Jet 4.0 provider string for
  // the given path, and it returns false when the file is absent.
  Connection other;
  EXPECT_TRUE(OpenConfigDatabaseJet4(other, path_.string()));
  EXPECT_EQ(other.ConnectionString(), "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_.string() + ";");
  EXPECT_FALSE(OpenConfigDatabaseJet4(other, ConfigMDBPath));

  // SetActiveConnectionJet4 leaves the pointer null when the open fails and fills it with an open
  // connection when the open succeeds.
  std::shared_ptr<Connection> active;
  EXPECT_FALSE(SetActiveConnectionJet4(active, ConfigMDBPath));
  EXPECT_EQ(active, nullptr);
  ASSERT_TRUE(SetActiveConnectionJet4(active, path_.string()));
  ASSERT_TRUE(active && active->IsOpen());
}

}  // namespace
}  // namespace vardel
