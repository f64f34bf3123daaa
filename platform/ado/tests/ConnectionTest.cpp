/*
 * Exercises Connection against a SQLite file that the test support header creates and opens
 * through Jet-style connection strings. The tests cover opening files and refusing providers, how
 * Execute errors map to result codes, bound parameters, Jet expression rules, transactions, and a
 * write lock held by a second process. Each test gets a fresh folder and an empty schema from the
 * fixture's SetUp. Recordset is used only to read back what Execute wrote.
 */
#include "platform/ado/Connection.h"

#include <gtest/gtest.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ado/Recordset.h"
#include "platform/ado/tests/AdoTestSupport.h"
#include "tests/support/TempSite.h"

namespace platform::ado {
namespace {

namespace fs = std::filesystem;
using testing::CreateDatabase;
using testing::JetString;

class ConnectionTest : public ::testing::Test {
 protected:
  // Each test starts from a new file with the empty schema, inside the fixture's own temporary
  // site.
  void SetUp() override {
    path_ = site_.root() / "config.mdb";
    CreateDatabase(path_, testing::kServersSchema);
  }
  testing_support::TempSite site_;
  fs::path path_;
};

TEST_F(ConnectionTest, OpensBothJetProvidersOnTheSameFile) {
  // Both Jet provider versions are accepted and open the same SQLite file.
  for (const char* version : {"3.51", "4.0"}) {
    Connection c;
    ASSERT_EQ(c.Open(JetString(path_, version)), S_OK) << version << c.LastError().description;
    EXPECT_TRUE(c.IsOpen());
  }
}

TEST_F(ConnectionTest, MissingFileFailsAndIsNeverCreated) {
  fs::path missing = site_.root() / "nowhere.mdb";
  Connection c;
  EXPECT_EQ(c.Open(JetString(missing)), E_FAIL);
  EXPECT_EQ(c.LastError().nativeError, JET_FILE_NOT_FOUND);
  EXPECT_FALSE(c.IsOpen());
  // The file must not exist afterwards: opening a missing database fails instead of creating one.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ConnectionTest, RefusesUnknownProvidersAndForeignFiles) {
  Connection c;
  // A provider other than Jet is refused outright; the same object then tries a file that exists
  // but is not a database.
  EXPECT_EQ(c.Open("Provider=SQLOLEDB;Data Source=" + path_.string()), adErrProviderNotFound);
  fs::path text = site_.root() / "notes.mdb";
  { std::ofstream(text) << "this is not a database file, only some words in it\n"; }
  EXPECT_EQ(c.Open(JetString(text)), E_FAIL);
  EXPECT_EQ(c.LastError().nativeError, JET_UNRECOGNIZED_FORMAT);
}

TEST_F(ConnectionTest, ExecuteReportsJetErrors) {
  Connection c;
  ASSERT_EQ(c.Open(JetString(path_)), S_OK);
  EXPECT_EQ(c.Execute("INSERT INTO RegisteredServers VALUES ('SRV11', 'CORP', 'SRV1', 1, 0, 0, 0, 0)"), S_OK);
  // Keys ignore case, as Jet's do.
  EXPECT_EQ(c.Execute("INSERT INTO RegisteredServers VALUES ('srv11', 'corp', 'SRV1', 1, 0, 0, 0, 0)"), E_FAIL);
  // The two rows differ only in case, so they clash on the NOCASE unique pair and give Jet's
  // duplicate-key native error.
  EXPECT_EQ(c.LastError().nativeError, JET_DUPLICATE_KEY);
  // An unknown table and a syntax error map to distinct OLE DB codes.
  EXPECT_EQ(c.Execute("SELECT * FROM NoSuchTable"), DB_E_NOTABLE);
  EXPECT_EQ(c.Execute("SELEKT nothing"), DB_E_ERRORSINCOMMAND);
  // One statement per call: what follows it is refused, never run.
  EXPECT_EQ(c.Execute("DELETE FROM Alarms WHERE Name = 'x'; DELETE FROM RegisteredServers"), DB_E_ERRORSINCOMMAND);
  // Text after the first statement makes the whole call fail with this native error, and neither
  // DELETE runs.
  EXPECT_EQ(c.LastError().nativeError, 3142);
  // A trailing -- comment is refused the same way, while a single trailing semicolon, as in the
  // next call, is accepted.
  EXPECT_EQ(c.Execute("SELECT * FROM RegisteredServers WHERE IDName = 'x' -- AND [Domain] = 'y'"), DB_E_ERRORSINCOMMAND);
  EXPECT_EQ(c.Execute("UPDATE Alarms SET Name = 'y' WHERE Name = 'x';"), S_OK);
  EXPECT_EQ(c.Execute("UPDATE RegisteredServers SET CurrentStatus = 0 WHERE CurrentStatus = 1"), S_OK);
  // An UPDATE that matches no row still succeeds, and the success leaves LastError at S_OK after
  // the earlier failures.
  EXPECT_EQ(c.LastError().number, S_OK);
  c.Close();
  // After Close, Execute reports a closed object.
  EXPECT_EQ(c.Execute("SELECT 1"), adErrObjectClosed);
}

TEST_F(ConnectionTest, BoundValuesCarryQuotesAndNulls) {
  Connection c;
  ASSERT_EQ(c.Open(JetString(path_)), S_OK);
  // The quotes travel as bound values rather than SQL text, and Value::Null puts NULL into
  // LastRecordCount.
  const Value values[] = {Value("O'BRIEN1"), Value("CORP"), Value("O'BRIEN"), Value::Null()};
  long affected = 0;
  ASSERT_EQ(c.Execute("INSERT INTO RegisteredServers VALUES (?, ?, ?, 1, 0, False, ?, 0)", values, &affected), S_OK)
      << c.LastError().description;
  EXPECT_EQ(affected, 1);
  Recordset rs;
  const Value key[] = {Value("o'brien1")};
  // The lower-case key finds the row through the NOCASE collation.
  ASSERT_EQ(rs.Open("SELECT * FROM RegisteredServers WHERE IDName = ?", c, adOpenStatic, adLockReadOnly, key), S_OK);
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.Field("ComputerName").Text(), "O'BRIEN");
  EXPECT_TRUE(rs.Field("LastRecordCount").IsNull());
  // False was written as a literal in the SQL and reads back as a false Boolean.
  EXPECT_FALSE(rs.Field("DeleteMe").Boolean());
}

TEST_F(ConnectionTest, ConcatenationTreatsNullAsEmpty) {
  Connection c;
  ASSERT_EQ(c.Open(JetString(path_)), S_OK);
  ASSERT_EQ(c.Execute("INSERT INTO Alarms (Name, Source) VALUES ('Disk', NULL)"), S_OK);
  Recordset rs;
  ASSERT_EQ(rs.Open("SELECT Name & ' (' & Source & ')' AS Shown, IIF(Source IS NULL, 'none', 'some') AS Kind FROM Alarms", c),
            S_OK)
      << rs.LastError().description;
  // Jet's & joins a NULL as an empty string, where SQLite's || would give NULL.
  EXPECT_EQ(rs.Field("Shown").Text(), "Disk ()");
  EXPECT_EQ(rs.Field("Kind").Text(), "none");
}

TEST_F(ConnectionTest, TransactionsCommitAndRollBack) {
  Connection c;
  ASSERT_EQ(c.Open(JetString(path_)), S_OK);
  ASSERT_EQ(c.BeginTrans(), S_OK);
  ASSERT_EQ(c.Execute("INSERT INTO Alarms (Name) VALUES ('Kept')"), S_OK);
  ASSERT_EQ(c.CommitTrans(), S_OK);
  ASSERT_EQ(c.BeginTrans(), S_OK);
  ASSERT_EQ(c.Execute("INSERT INTO Alarms (Name) VALUES ('Dropped')"), S_OK);
  ASSERT_EQ(c.RollbackTrans(), S_OK);
  // After the rollback no transaction is open, so a commit fails.
  EXPECT_NE(c.CommitTrans(), S_OK);
  Recordset rs;
  ASSERT_EQ(rs.Open("SELECT * FROM Alarms", c), S_OK);
  // Only the committed row is there.
  EXPECT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.Field("Name").Text(), "Kept");
}

TEST_F(ConnectionTest, LockedDatabaseFailsWithTheRetryableError) {
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  // A forked child holds a write transaction open. One pipe tells the parent that the child is
  // ready, and the other tells the child to commit.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Connection holder;
    char go = 0;
    bool ok = holder.Open(JetString(path_)) == S_OK && holder.BeginTrans() == S_OK &&
              holder.Execute("INSERT INTO Alarms (Name) VALUES ('Holder')") == S_OK;
    char ready = ok ? 'y' : 'n';
    (void)!write(toParent[1], &ready, 1);
    (void)!read(toChild[0], &go, 1);
    // _exit skips the atexit handlers and test framework teardown inherited from the parent; the
    // exit code reports whether the child's work and its commit succeeded.
    _exit(ok && holder.CommitTrans() == S_OK ? 0 : 1);
  }
  char ready = 0;
  ASSERT_EQ(read(toParent[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'y');

  Connection c;
  // A short busy timeout makes the write below give up quickly while the child still holds its
  // transaction.
  c.SetBusyTimeout(100);
  ASSERT_EQ(c.Open(JetString(path_)), S_OK);
  // The insert fails, and IsLockedError marks the failure as the lock error that a caller can
  // retry.
  EXPECT_EQ(c.Execute("INSERT INTO Alarms (Name) VALUES ('Waiting')"), E_FAIL);
  EXPECT_TRUE(IsLockedError(c.LastError()));
  // Readers are not held up by the writer.
  Recordset reader;
  ASSERT_EQ(reader.Open("SELECT * FROM Alarms", c), S_OK);

  char go = 'g';
  ASSERT_EQ(write(toChild[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once the child has committed and exited, the same write succeeds.
  EXPECT_EQ(c.Execute("INSERT INTO Alarms (Name) VALUES ('Waiting')"), S_OK);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

}  // namespace
}  // namespace platform::ado
