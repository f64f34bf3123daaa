/*
 * Checks that connection strings without a Jet provider go to the ODBC provider, and that
 * Connection and Recordset work through it with the SQLite3 ODBC driver. Each test gets its own
 * temporary folder and a database path inside it in connection_. TearDown removes the folder.
 */
#include "platform/ado/OdbcProvider.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "tests/support/TempSite.h"

using namespace platform::ado;

namespace {

class OdbcProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_support::MakeTempFolder("vardel-odbc-");
    connection_ = "Driver=SQLite3;Database=" + (folder_ / "archive.db").string() + ";";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  std::string connection_;
};

}  // namespace

TEST_F(OdbcProviderTest, ConnectionStringsWithoutAJetProviderGoToOdbc) {
  // A Driver key or the MSDASQL provider selects ODBC; a Jet provider does not, and neither does
  // SQLOLEDB.
  EXPECT_TRUE(IsOdbcConnectionString("Driver={PostgreSQL Unicode};Server=127.0.0.1"));
  EXPECT_TRUE(IsOdbcConnectionString("Provider=MSDASQL;DSN=Events"));
  EXPECT_FALSE(IsOdbcConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"));
  EXPECT_FALSE(IsOdbcConnectionString("Provider=SQLOLEDB;Data Source=x"));
}

TEST_F(OdbcProviderTest, RunsStatementsWithBoundValuesAndReadsThemBack) {
  Connection c;
  ASSERT_EQ(c.Open(connection_), S_OK) << c.LastError().description;
  EXPECT_EQ(c.Property("DBMS Name"), "SQLite");
  // An unknown property name yields an empty string.
  EXPECT_EQ(c.Property("Other"), "");
  ASSERT_EQ(c.Execute("CREATE TABLE Events (Source VARCHAR(255), EventID INTEGER, Description TEXT)"), S_OK)
      << c.LastError().description;
  const std::string longText(6000, 'x');
  // Values travel as bound parameters. The quote and semicolon are stored as text instead of
  // changing the statement, a 6000-character string round-trips, and Null stores SQL NULL.
  const Value rows[][3] = {{Value("O'Brien; DROP TABLE Events"), Value(529), Value("a|b,c")},
                           {Value("Long"), Value(-1), Value(longText)},
                           {Value("Nothing"), Value(0), Value::Null()}};
  for (const auto& row : rows) {
    long affected = 0;
    ASSERT_EQ(c.Execute("INSERT INTO Events (Source, EventID, Description) VALUES (?, ?, ?)", row, &affected), S_OK)
        << c.LastError().description;
    EXPECT_EQ(affected, 1);
  }
  Recordset rs;
  ASSERT_EQ(rs.Open("SELECT Source, EventID, Description FROM Events ORDER BY EventID", c), S_OK)
      << rs.LastError().description;
  // ORDER BY EventID gives -1, 0, 529, so the Long row comes first and the row with the quote
  // comes last.
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_EQ(rs.Field("EventID").Integer(), -1);
  EXPECT_EQ(rs.Field("Description").Text(), longText);
  ASSERT_EQ(rs.MoveNext(), S_OK);
  EXPECT_TRUE(rs.Field("Description").IsNull());
  ASSERT_EQ(rs.MoveNext(), S_OK);
  EXPECT_EQ(rs.Field("Source").Text(), "O'Brien; DROP TABLE Events");
  EXPECT_EQ(rs.Field("Description").Text(), "a|b,c");
}

TEST_F(OdbcProviderTest, FailuresCarryTheDriversMessageButNeverTheConnectionString) {
  Connection c;
  // The driver's failure message is kept, but the password from the connection string must not
  // appear in it.
  EXPECT_EQ(c.Open("Driver={No Such Driver};Server=db;UID=sa;PWD=Secret123;"), E_FAIL);
  EXPECT_FALSE(c.IsOpen());
  EXPECT_FALSE(c.LastError().description.empty());
  EXPECT_EQ(c.LastError().description.find("Secret123"), std::string::npos) << c.LastError().description;
  // The same Connection object can still open after a failed Open.
  ASSERT_EQ(c.Open(connection_), S_OK);
  EXPECT_EQ(c.Execute("INSERT INTO Missing VALUES (1)"), E_FAIL);
  EXPECT_NE(c.LastError().description.find("Missing"), std::string::npos) << c.LastError().description;
}
