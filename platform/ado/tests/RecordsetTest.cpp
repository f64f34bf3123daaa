/*
 * Checks Recordset against a SQLite file seeded with three RegisteredServers rows: A1 plain, B1
 * with DeleteMe set, and C1 with CurrentStatus 1. Two connections share the file. service_ uses
 * the default cursor, whose dynamic walks see other writers and report RecordCount -1. admin_ uses
 * a client cursor, whose recordsets report their full count. Tests cover reading, joins, walking
 * and deleting under concurrent writes, rows vanishing under a cursor, adding table rows, and a
 * disconnected recordset with filters.
 */
#include "platform/ado/Recordset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ado/Connection.h"
#include "platform/ado/tests/AdoTestSupport.h"
#include "tests/support/TempSite.h"

namespace platform::ado {
namespace {

namespace fs = std::filesystem;

class RecordsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = site_.root() / "config.mdb";
    testing::CreateDatabase(path_, std::string(testing::kServersSchema) +
                                       "INSERT INTO RegisteredServers VALUES ('A1','D','A',1,0,0,0,0);"
                                       "INSERT INTO RegisteredServers VALUES ('B1','D','B',1,0,-1,0,0);"
                                       "INSERT INTO RegisteredServers VALUES ('C1','D','C',1,1,0,0,0);");
    ASSERT_EQ(service_.Open(testing::JetString(path_)), S_OK);
    ASSERT_EQ(admin_.Open(testing::JetString(path_, "3.51")), S_OK);
    admin_.cursorLocation = adUseClient;
  }

  // Reads IDName from each row up to EOF and leaves the recordset at EOF, so a caller must
  // MoveFirst before reading it again.
  std::vector<std::string> Names(Recordset& rs) {
    std::vector<std::string> names;
    while (!rs.IsEOF()) {
      names.push_back(rs.Field("IDName").Text());
      EXPECT_EQ(rs.MoveNext(), S_OK);
    }
    return names;
  }

  testing_support::TempSite site_;
  fs::path path_;
  Connection service_, admin_;
};

TEST_F(RecordsetTest, SnapshotReadsRowsAndReportsNoCurrentRecord) {
  Recordset rs;
  // A dynamic cursor is asked for, yet admin_'s client cursor gives the count of 3 up front.
  ASSERT_EQ(rs.Open("SELECT * FROM RegisteredServers ORDER BY IDName DESC", admin_, adOpenDynamic, adLockOptimistic), S_OK);
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_FALSE(rs.IsBOF());
  EXPECT_TRUE(rs.Field("DeleteMe").kind() == Value::Kind::Boolean);
  EXPECT_EQ(Names(rs), (std::vector<std::string>{"C1", "B1", "A1"}));
  Value v;
  // Past the last row, reads and moves report no current record, while an unknown field name is
  // still reported as not found.
  EXPECT_EQ(rs.GetField("IDName", v), adErrNoCurrentRecord);
  EXPECT_EQ(rs.MoveNext(), adErrNoCurrentRecord);
  EXPECT_EQ(rs.GetField("NoSuchField", v), adErrItemNotFound);

  Recordset empty;
  ASSERT_EQ(empty.Open("SELECT * FROM RegisteredServers WHERE LogType = 9", admin_), S_OK);
  // An empty result is both BOF and EOF.
  EXPECT_TRUE(empty.IsBOF() && empty.IsEOF());
}

TEST_F(RecordsetTest, JoinedColumnsOfTheSameNameAreQualified) {
  // Alarms starts empty, so the alarm added gets AlarmID 1 and joins the group row (1, 4).
  ASSERT_EQ(admin_.Execute("INSERT INTO AlarmCategories VALUES ('Logons_2', 'Logons', 2, 3)"), S_OK);
  ASSERT_EQ(admin_.Execute("INSERT INTO Alarms (Name, AlarmCategory) VALUES ('Failed Logon', 'Logons_2')"), S_OK);
  ASSERT_EQ(admin_.Execute("INSERT INTO AlarmsInGroups VALUES (1, 4)"), S_OK);
  Recordset rs;
  ASSERT_EQ(rs.Open("SELECT * FROM AlarmsInGroups, Alarms, AlarmCategories WHERE AlarmGroupID = 4 AND "
                    "Alarms.AlarmID = AlarmsInGroups.AlarmID AND AlarmCategories.Index = Alarms.AlarmCategory",
                    admin_, adOpenDynamic, adLockOptimistic),
            S_OK)
      << rs.LastError().description;
  ASSERT_FALSE(rs.IsEOF());
  // AlarmID and Name appear in two tables, so they are read with a table prefix and a bare Name is
  // not found. AlarmGroupID is unique and needs no prefix. A joined result refuses writes.
  EXPECT_EQ(rs.Field("Alarms.AlarmID").Integer(), 1);
  EXPECT_EQ(rs.Field("Alarms.Name").Text(), "Failed Logon");
  EXPECT_EQ(rs.Field("AlarmCategories.Name").Text(), "Logons");
  EXPECT_EQ(rs.Field("AlarmGroupID").Integer(), 4);
  Value v;
  EXPECT_EQ(rs.GetField("Name", v), adErrItemNotFound);
  EXPECT_EQ(rs.SetField("AlarmGroupID", Value(5)), adErrFeatureNotAvailable);
}

TEST_F(RecordsetTest, DynamicWalkSeesOtherWritersAndDeletesThroughTheCursor) {
  Recordset walk;
  ASSERT_EQ(walk.Open("SELECT * FROM RegisteredServers", service_, adOpenDynamic, adLockOptimistic), S_OK);
  // A dynamic cursor on service_ does not know its count and reports -1.
  EXPECT_EQ(walk.RecordCount(), -1);
  ASSERT_EQ(walk.Field("IDName").Text(), "A1");
  // Another writer marks C1 and adds D1 while the walk stands on A1.
  ASSERT_EQ(admin_.Execute("UPDATE RegisteredServers SET DeleteMe = True WHERE IDName = 'C1'"), S_OK);
  ASSERT_EQ(admin_.Execute("INSERT INTO RegisteredServers VALUES ('D1','D','D',1,0,0,0,0)"), S_OK);
  // This change to A1 is held pending; the final check shows it was written when the walk moved
  // on.
  ASSERT_EQ(walk.SetField("CurrentStatus", Value(1)), S_OK);
  std::vector<std::string> deleted, seen;
  while (!walk.IsEOF()) {
    seen.push_back(walk.Field("IDName").Text());
    // B1 was flagged in SetUp and C1 by admin_ after the walk opened, so both are deleted. The
    // walk sees that later update and also D1, inserted after it began.
    if (walk.Field("DeleteMe").Boolean()) {
      ASSERT_EQ(walk.Delete(), S_OK) << walk.LastError().description;
      deleted.push_back(seen.back());
      Value v;
      // The deleted row stays current, but reading it reports a deleted row, and MoveNext still
      // succeeds.
      EXPECT_EQ(walk.GetField("IDName", v), DB_E_DELETEDROW);
    }
    ASSERT_EQ(walk.MoveNext(), S_OK) << walk.LastError().description;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B1", "C1", "D1"}));
  EXPECT_EQ(deleted, (std::vector<std::string>{"B1", "C1"}));

  Recordset check;
  ASSERT_EQ(check.Open("SELECT * FROM RegisteredServers ORDER BY IDName", admin_), S_OK);
  EXPECT_EQ(Names(check), (std::vector<std::string>{"A1", "D1"}));
  // Names left check at EOF, and A1 sorts first.
  ASSERT_EQ(check.MoveFirst(), S_OK);
  EXPECT_EQ(check.Field("CurrentStatus").Integer(), 1);  // written when the walk moved on
}

TEST_F(RecordsetTest, RowGoneUnderTheCursorReportsDeletedRow) {
  Recordset walk;
  ASSERT_EQ(walk.Open("SELECT * FROM RegisteredServers WHERE LogType = ?", service_, adOpenDynamic, adLockOptimistic,
                      std::vector<Value>{Value(1)}),
            S_OK);
  ASSERT_EQ(admin_.Execute("DELETE FROM RegisteredServers WHERE IDName = 'A1'"), S_OK);
  // A new row that takes the deleted row's place is not mistaken for it.
  ASSERT_EQ(admin_.Execute("INSERT INTO RegisteredServers VALUES ('E1','D','E',1,0,0,0,0)"), S_OK);
  // A1, the current row, was deleted by admin_, and E1 inserted after it must not be taken for A1,
  // so deleting through the cursor reports a deleted row.
  EXPECT_EQ(walk.Delete(), DB_E_DELETEDROW);
  // The edit to the vanished row is accepted but held. MoveNext tries to write it and fails, and
  // the walk moves on to B1 only after CancelUpdate drops the edit.
  ASSERT_EQ(walk.SetField("CurrentStatus", Value(1)), S_OK);
  EXPECT_EQ(walk.MoveNext(), DB_E_DELETEDROW);
  walk.CancelUpdate();
  ASSERT_EQ(walk.MoveNext(), S_OK);
  EXPECT_EQ(walk.Field("IDName").Text(), "B1");
  // The service releases its connection at the end of its loop: the walk then fails
  // with the closed-object error rather than reading a released database.
  service_.Close();
  // Closing the connection makes the still-open walk answer both calls with the closed-object
  // error.
  EXPECT_EQ(walk.MoveNext(), adErrObjectClosed);
  EXPECT_EQ(walk.Delete(), adErrObjectClosed);
}

TEST_F(RecordsetTest, TableOpenedForWritingNumbersNewRows) {
  Recordset rs;
  // Opening a bare table name with a keyset cursor allows AddNew, and Update fills the
  // autoincrement AlarmID.
  ASSERT_EQ(rs.Open("Alarms", admin_, adOpenKeyset, adLockOptimistic), S_OK);
  ASSERT_EQ(rs.AddNew(), S_OK);
  ASSERT_EQ(rs.SetField("Name", Value("Disk Errors")), S_OK);
  ASSERT_EQ(rs.SetField("Source", Value("disk")), S_OK);
  ASSERT_EQ(rs.Update(), S_OK) << rs.LastError().description;
  EXPECT_GT(rs.Field("AlarmID").Integer(), 0);
  // Name is VARCHAR(250), so 251 characters are refused and the earlier value stays. The next
  // Update changes the row just added.
  EXPECT_EQ(rs.SetField("Name", Value(std::string(251, 'x'))), DB_E_ERRORSOCCURRED);
  ASSERT_EQ(rs.SetField("Name", Value("Disk Failures")), S_OK);
  ASSERT_EQ(rs.Update(), S_OK);
  rs.Close();

  Recordset check;
  // The lower-case name matches through NOCASE, and the Source set before the first Update is
  // still there.
  ASSERT_EQ(check.Open("SELECT * FROM Alarms WHERE Name = 'disk failures'", admin_), S_OK);
  EXPECT_EQ(check.RecordCount(), 1);
  EXPECT_EQ(check.Field("Source").Text(), "disk");
}

TEST_F(RecordsetTest, DisconnectedCopyFiltersAndKeepsWidths) {
  Recordset copy;
  // Fields declared before an Open without a connection make a disconnected recordset that starts
  // empty. SetField enforces the widths given here.
  ASSERT_EQ(copy.AppendField("AlarmID", adInteger), S_OK);
  ASSERT_EQ(copy.AppendField("IDName", adVarChar, 255), S_OK);
  ASSERT_EQ(copy.AppendField("Domain", adVarChar, 255), S_OK);
  ASSERT_EQ(copy.Open(), S_OK);
  EXPECT_TRUE(copy.IsBOF() && copy.IsEOF());
  struct Link { int alarm; const char* id; const char* domain; };
  for (Link link : {Link{5, "SRV11", "CORP"}, Link{7, "SRV11", "CORP"}, Link{7, "SRV12", "CORP"}, Link{9, "SRV11", "CORP"},
                    Link{7, "SRV11", "CORP"}}) {
    ASSERT_EQ(copy.AddNew(), S_OK);
    ASSERT_EQ(copy.SetField("AlarmID", Value(link.alarm)), S_OK);
    ASSERT_EQ(copy.SetField("IDName", Value(link.id)), S_OK);
    ASSERT_EQ(copy.SetField("Domain", Value(link.domain)), S_OK);
    ASSERT_EQ(copy.Update(), S_OK);
  }
  ASSERT_EQ(copy.AddNew(), S_OK);
  // The 256-character name exceeds the width of 255, and text cannot go into the integer field.
  // CancelUpdate then drops the unfinished row, leaving five.
  EXPECT_EQ(copy.SetField("IDName", Value(std::string(256, 'n'))), DB_E_ERRORSOCCURRED);
  EXPECT_EQ(copy.SetField("AlarmID", Value("seven")), DB_E_ERRORSOCCURRED);
  copy.CancelUpdate();

  // Text compares without regard to case, so both copies of (7, SRV11, CORP) match; the cursor
  // moves to the second copy and deletes it.
  ASSERT_EQ(copy.SetFilter("AlarmID = 7 AND IDName = 'srv11' AND Domain = 'corp'"), S_OK);
  EXPECT_EQ(copy.RecordCount(), 2);
  ASSERT_EQ(copy.MoveNext(), S_OK);
  ASSERT_EQ(copy.Delete(), S_OK);  // the second copy of the same link
  ASSERT_EQ(copy.SetFilter(""), S_OK);
  EXPECT_EQ(copy.RecordCount(), 4);
  ASSERT_EQ(copy.SetFilter("AlarmID = 0"), S_OK);
  EXPECT_TRUE(copy.IsEOF());
  // A malformed filter and one naming an unknown field are both refused with the invalid-argument
  // error.
  EXPECT_EQ(copy.SetFilter("IDName = 'O'Brien'"), adErrInvalidArgument);
  EXPECT_EQ(copy.SetFilter("Nothing = 1"), adErrInvalidArgument);
}

}  // namespace
}  // namespace platform::ado
