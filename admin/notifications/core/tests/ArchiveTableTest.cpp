// Archive tables on real targets: an Access (SQLite) file and the PostgreSQL cluster the
// notification engine's tests start; the SQL Server and Oracle statements as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "admin/notifications/core/ArchiveTable.h"
#include "admin/notifications/core/TestSend.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/OdbcProvider.h"
#include "platform/ado/Recordset.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TempSite.h"

using namespace vardel;
using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::S_OK;

namespace {

// Fixes the time, zone bias and host name so that the test row's DateAndTime and Computer columns
// can be compared with exact texts in both the Access and the PostgreSQL tests below.
TextClock TestClock() {
  TextClock clock;
  clock.now = MakeLocalTime(2008, 3, 5, 14, 3, 9);
  clock.zoneBias = 300;
  clock.hostName = "VARDELHOST";
  return clock;
}

}  // namespace

// These statements are checked only as text. A plain name is written as it is, a name holding a
// blank is put in brackets for SQL Server and in double quotes for Oracle, and an empty tablespace
// adds nothing after the column list.
TEST(ArchiveTableTest, StatementsForSqlServerAndOracle) {
  EXPECT_EQ(SqlServerCreateStatement("EventArchive"),
            "CREATE TABLE EventArchive (RecordNum int IDENTITY (1, 1) NOT NULL ,DateAndTime datetime NOT NULL ,Source "
            "varchar (100) NOT NULL ,TypeOfEvent varchar (50) NOT NULL ,Category varchar (250) NOT NULL ,EventID int "
            "NOT NULL ,AccountInfo varchar (150) NOT NULL ,Computer varchar (100) NOT NULL ,Description text NOT NULL "
            ",LogType int NOT NULL)");
  // Only the head is compared, since the full column list was already checked above. The 26
  // characters run up to the opening parenthesis.
  EXPECT_EQ(SqlServerCreateStatement("Event Log").substr(0, 26), "CREATE TABLE [Event Log] (");
  EXPECT_EQ(OracleCreateStatement("VARDEL", "EVENTS", ""),
            "CREATE TABLE VARDEL.EVENTS (DATEANDTIME DATE NOT NULL, SOURCE VARCHAR2(100) NOT NULL, TYPEOFEVENT "
            "VARCHAR2(50) NOT NULL, CATEGORY VARCHAR2(255) NOT NULL, EVENTID NUMBER(6) NOT NULL, ACCOUNTINFO "
            "VARCHAR2(150) NOT NULL, COMPUTER VARCHAR2(100) NOT NULL, DESCRIPTION LONG, LOGTYPE NUMBER(4) NOT NULL)");
  std::string spaced = OracleCreateStatement("VARDEL", "Event Log", "USERS");
  EXPECT_EQ(spaced.substr(0, 35), "CREATE TABLE VARDEL.\"Event Log\" (DA");
  EXPECT_TRUE(spaced.ends_with("LOGTYPE NUMBER(4) NOT NULL) TABLESPACE USERS")) << spaced;
}

// A connection string that does not connect gives no target kind. The error still carries a
// failing number and a description, so the caller can say why.
TEST(ArchiveTableTest, ATargetThatDoesNotConnectHasNoKindAndSaysWhy) {
  platform::ado::Error error;
  EXPECT_EQ(ProviderTargetOf("Driver={None};", error), std::nullopt);
  EXPECT_NE(error.number, S_OK);
  EXPECT_FALSE(error.description.empty());
}

// Each name is refused with a description before anything is opened. The check is proved by the
// file never coming into existence.
TEST(ArchiveTableTest, NamesAreCheckedBeforeAnythingIsCreated) {
  testing_support::TempSite site{"VARDELHOST"};
  const std::string file = (site.root() / "refused.mdb").string();
  platform::ado::Error error;
  // The refused names are a bracket with a semicolon, the two placeholder texts, the empty name
  // and a double hyphen.
  for (const std::string_view name : {std::string_view("x]; DROP TABLE y"), kAccessTablePlaceholder,
                                      kOracleTablePlaceholder, std::string_view(""), std::string_view("a--b")}) {
    EXPECT_FALSE(CreateArchiveTable(ArchiveTarget::Access, file, name, "", "", error)) << name;
    EXPECT_FALSE(error.description.empty());
  }
  // The Oracle schema and the tablespace are checked as names too. The description says which of
  // the two was refused, even though the connection string given would not connect anyway.
  EXPECT_FALSE(CreateArchiveTable(ArchiveTarget::Oracle, "Driver={None};", "EVENTS", "A B", "", error));
  EXPECT_NE(error.description.find("schema"), std::string::npos);
  EXPECT_FALSE(CreateArchiveTable(ArchiveTarget::Oracle, "Driver={None};", "EVENTS", "VARDEL", "USERS; x", error));
  EXPECT_NE(error.description.find("tablespace"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Blanks, an underscore, digits, "$", "#", "." and a single "-" are all accepted in one name.
  // Only a run like "a--b" is refused.
  EXPECT_TRUE(ArchiveNameUsable("Event Log_2$#.-x"));
  // Only the PWD value is masked, always as eight asterisks. The other pairs, including the one
  // after it, keep their text.
  EXPECT_EQ(platform::ado::MaskSecrets("Driver={PostgreSQL Unicode};Uid=postgres;PWD=Secret123;Port=5"),
            "Driver={PostgreSQL Unicode};Uid=postgres;PWD=********;Port=5");
}

// Listing a file that does not exist creates an empty Access database there, as the exists check
// after it shows.
TEST(ArchiveTableTest, AccessFileIsCreatedListedAndTakesTheTestRow) {
  testing_support::TempSite site{"VARDELHOST"};
  const std::string file = (site.root() / "archive.mdb").string();
  TableListing empty = ListAccessTables(file);
  ASSERT_TRUE(empty.ok) << empty.error.description;
  EXPECT_TRUE(empty.names.empty());
  ASSERT_TRUE(std::filesystem::exists(file));

  platform::ado::Error error;
  ASSERT_TRUE(CreateArchiveTable(ArchiveTarget::Access, file, "Event Log", "", "", error)) << error.description;
  EXPECT_EQ(ListAccessTables(file).names, std::vector<std::string>{"Event Log"});
  // A second create of the same table fails. CreateTableErrorText turns that error into a report
  // holding a "Description:  " line.
  EXPECT_FALSE(CreateArchiveTable(ArchiveTarget::Access, file, "Event Log", "", "", error));
  EXPECT_NE(CreateTableErrorText(error).find("Description:  "), std::string::npos);

  // A library that never loaded is enough here, because the database step does not need it and
  // still succeeds.
  QuillpostLibrary none;
  NotificationTester tester(none, {}, TestClock());
  TestStepResult result = tester.TestDatabase(file, "Event Log");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text, "Record placed in Access database successfully...");

  // The row is read back through the Jet provider itself. This checks the column order, the
  // absence of a RecordNum column, the column types and the values that TestDatabase bound.
  Connection c;
  ASSERT_EQ(c.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";"), S_OK);
  Recordset rs;
  ASSERT_EQ(rs.Open("SELECT * FROM [Event Log]", c), S_OK) << rs.LastError().description;
  std::vector<std::string> columns;
  for (int i = 0; i < rs.FieldCount(); ++i) columns.push_back(rs.FieldName(i));
  EXPECT_EQ(columns, (std::vector<std::string>{"DateAndTime", "Source", "TypeOfEvent", "Category", "EventID",
                                               "AccountInfo", "Computer", "Description", "LogType"}));
  EXPECT_EQ(rs.FieldType(0), platform::ado::adDate);
  EXPECT_EQ(rs.FieldType(4), platform::ado::adInteger);
  EXPECT_EQ(rs.FieldType(7), platform::ado::adLongVarChar);
  // Exactly one row exists, so the insert ran once and the failed second create added nothing.
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.Field("DateAndTime").Text(), "2008-03-05 14:03:09");
  EXPECT_EQ(rs.Field("Source").Text(), "Vardel Service");
  EXPECT_EQ(rs.Field("EventID").Integer(), 10);
  EXPECT_EQ(rs.Field("Computer").Text(), "VARDELHOST");
  EXPECT_EQ(rs.Field("Description").Text(), "This is a test notification entry generated by the Vardel user.");
  EXPECT_EQ(rs.Field("LogType").Integer(), 1);

  // A table that is not there fails the step with its own text.
  EXPECT_EQ(tester.TestDatabase(file, "Missing").text, "Record could not be placed in Access database!");
}

// A file that is not a database is refused with kCannotCreateAccess. The file is not replaced,
// because its first line still reads as written.
TEST(ArchiveTableTest, AFileThatIsNoDatabaseIsRefusedAndKept) {
  testing_support::TempSite site{"VARDELHOST"};
  const std::filesystem::path file = site.root() / "notes.mdb";
  std::ofstream(file) << "not a database at all, just some text that is long enough to be no header";
  TableListing listing = ListAccessTables(file.string());
  EXPECT_FALSE(listing.ok);
  EXPECT_EQ(listing.error.description, kCannotCreateAccess);
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text.substr(0, 18), "not a database at ");
}

// The test is skipped only when no PostgreSQL is installed. A server that is installed but not
// running fails the test instead.
TEST(ArchiveTableTest, PostgreSqlTargetIsListedAndTakesTheTableAndTheTestRow) {
  testing_support::PostgresServer server;
  if (!server.installed()) GTEST_SKIP() << "PostgreSQL is not installed here (no /usr/lib/postgresql/*/bin/initdb)";
  // Installed but not starting is a fault of this machine's set-up, not a reason to skip.
  ASSERT_TRUE(server.running()) << "PostgreSQL did not start: " << server.Log();
  const std::string connection = server.ConnectionString();
  platform::ado::Error probeError;
  // A connecting ODBC target that is not Oracle is classed as the SqlServer kind, and its listing
  // reports oracle as false.
  EXPECT_EQ(ProviderTargetOf(connection, probeError), std::optional<ArchiveTarget>(ArchiveTarget::SqlServer));
  TableListing before = ListProviderTables(connection);
  ASSERT_TRUE(before.ok) << before.error.description;
  EXPECT_FALSE(before.oracle);
  EXPECT_TRUE(before.names.empty());

  // Neither the SQL Server nor the Oracle statement fits PostgreSQL (IDENTITY, datetime;
  // VARCHAR2, NUMBER, LONG): the server's refusal comes back as the error report.
  platform::ado::Error error;
  EXPECT_FALSE(CreateArchiveTable(ArchiveTarget::SqlServer, connection, "eventarchive", "", "", error));
  std::string report = CreateTableErrorText(error);
  // The report must begin with the fixed heading followed by a "Source:  " line, and it must not
  // contain the text "NotReallyNeeded".
  EXPECT_EQ(report.rfind("The following error occured when attempting to add your table:  \nSource:  ", 0), 0u);
  EXPECT_EQ(report.find("NotReallyNeeded"), std::string::npos) << report;
  EXPECT_FALSE(CreateArchiveTable(ArchiveTarget::Oracle, connection, "events", "public", "", error));
  EXPECT_FALSE(error.description.empty());
  // Both refused creates leave the database without tables.
  EXPECT_TRUE(ListProviderTables(connection).names.empty());

  // A table of the same columns in PostgreSQL's own types is listed and takes the row.
  Connection c;
  ASSERT_EQ(c.Open(connection), S_OK);
  // The table is made by hand in PostgreSQL's own types, so that the ODBC insert path of
  // TestDatabase can be checked on a real server.
  ASSERT_EQ(c.Execute("CREATE TABLE eventarchive (DateAndTime TIMESTAMP NOT NULL, Source VARCHAR(100) NOT NULL, "
                      "TypeOfEvent VARCHAR(50) NOT NULL, Category VARCHAR(250) NOT NULL, EventID INTEGER NOT NULL, "
                      "AccountInfo VARCHAR(150) NOT NULL, Computer VARCHAR(100) NOT NULL, Description TEXT NOT NULL, "
                      "LogType INTEGER NOT NULL)"),
            S_OK);
  EXPECT_EQ(ListProviderTables(connection).names, std::vector<std::string>{"eventarchive"});

  QuillpostLibrary none;
  NotificationTester tester(none, {}, TestClock());
  EXPECT_EQ(tester.TestDatabase(connection, "eventarchive").text, "Record placed in ODBC source successfully...");
  Recordset rs;
  ASSERT_EQ(rs.Open("SELECT DateAndTime, Source, EventID, LogType FROM eventarchive", c), S_OK);
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.Field("DateAndTime").Text(), "2008-03-05 14:03:09");
  EXPECT_EQ(rs.Field("Source").Text(), "Vardel Service");
  EXPECT_EQ(rs.Field("EventID").Integer(), 10);
  // A missing table gives the ODBC failure text, not the Access one.
  EXPECT_EQ(tester.TestDatabase(connection, "missing").text, "Record could not be placed in ODBC source!");
}

// ODBCINI is pointed at a temporary file that names a SQLite3 data source. Every step that needs
// the variable runs before the old value is restored.
TEST(ArchiveTableTest, DataSourcesOfTheDriverManagerAreOfferedAndListed) {
  testing_support::TempSite site{"VARDELHOST"};
  const std::filesystem::path ini = site.root() / "odbc.ini";
  const std::filesystem::path database = site.root() / "dsn.db";
  std::ofstream(ini) << "[VardelArchive]\nDriver=SQLite3\nDatabase=" << database.string() << "\n";
  const char* previous = std::getenv("ODBCINI");
  // The previous value is copied now, because getenv's pointer may not stay valid after the setenv
  // below.
  const std::string saved = previous ? previous : "";
  setenv("ODBCINI", ini.c_str(), 1);
  auto names = platform::ado::OdbcDataSources();
  const bool offered = std::find(names.begin(), names.end(), "VardelArchive") != names.end();
  TableListing before = ListProviderTables("DSN=VardelArchive;");
  Connection c;
  const bool created =
      c.Open("DSN=VardelArchive;") == S_OK && c.Execute("CREATE TABLE Events (EventID INTEGER)") == S_OK;
  c.Close();
  TableListing listing = ListProviderTables("DSN=VardelArchive;");
  // The variable is restored or removed before any assertion or skip, so a failing test does not
  // leave it set for later tests.
  if (previous)
    setenv("ODBCINI", saved.c_str(), 1);
  else
    unsetenv("ODBCINI");
  // The skip is decided only after the restore, from whether the driver manager offered the data
  // source at all.
  if (!offered) GTEST_SKIP() << "the driver manager does not read ODBCINI here";
  ASSERT_TRUE(before.ok) << before.error.description;
  EXPECT_TRUE(before.names.empty());
  ASSERT_TRUE(created);
  ASSERT_TRUE(listing.ok) << listing.error.description;
  EXPECT_FALSE(listing.oracle);
  EXPECT_EQ(listing.names, std::vector<std::string>{"Events"});
}
