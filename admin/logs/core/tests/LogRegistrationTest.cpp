// Registering a watched log on the shipped database: the row with its bookmark and five
// kinds of links in one go, the rewrite of links on edit, the change stamp, and the
// refusals that leave the database as it was.
#include "admin/logs/core/LogRegistration.h"

#include <gtest/gtest.h>

#include "config/Stamps.h"
#include "config/tests/ShippedDatabaseSite.h"
#include "platform/core/Site.h"

namespace vardel {
namespace {

using platform::ado::Recordset;
using platform::ado::Value;

// Adds two notifications, one whose name contains an apostrophe. It also picks three rows from the
// shipped data: a bundle with members, one of those members, and an alarm outside that bundle.
class LogRegistrationTest : public ShippedDatabaseSite {
 protected:
  void SetUp() override {
    ShippedDatabaseSite::SetUp();
    Run("INSERT INTO Notifications (Name, TypesSupported, EmailRecipient) VALUES ('Ops', 1, 'ops@example.org')");
    // The doubled quote stores the name O'Brien, which registrations later link by name.
    Run("INSERT INTO Notifications (Name, TypesSupported, EmailRecipient) VALUES ('O''Brien', 1, 'ob@example.org')");
    // Takes the lowest-indexed bundle that has members, its lowest member, and the lowest alarm
    // not in it. First returns 0 when no row matches, so the assertions require the shipped
    // database to hold such rows.
    bundle_ = First("SELECT [Index] AS v FROM AlarmGroups WHERE [Index] IN (SELECT AlarmGroupID FROM AlarmsInGroups) "
                    "ORDER BY [Index]");
    member_ = First("SELECT AlarmID AS v FROM AlarmsInGroups WHERE AlarmGroupID = ? ORDER BY AlarmID", {bundle_});
    loner_ = First("SELECT AlarmID AS v FROM Alarms WHERE AlarmID NOT IN (SELECT AlarmID FROM AlarmsInGroups WHERE "
                   "AlarmGroupID = ?) ORDER BY AlarmID",
                   {bundle_});
    ASSERT_GT(bundle_, 0);
    ASSERT_GT(member_, 0);
    ASSERT_GT(loner_, 0);
  }

  // Runs the query with its parameters and returns column v of the first row as an integer, or 0
  // when there is no row.
  std::int32_t First(const std::string& sql, std::initializer_list<Value> params = {}) {
    Recordset rs;
    EXPECT_EQ(rs.Open(sql, db_, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly,
                      std::span(params.begin(), params.size())),
              platform::ado::S_OK);
    return rs.IsEOF() ? 0 : static_cast<std::int32_t>(rs.Field("v").Integer());
  }

  // Sums the rows of the registration table and the five link tables, so any row left behind by a
  // refused or failed call changes the total.
  long AllRows() {
    long n = Count("SELECT * FROM RegisteredServers");
    for (const char* t : {"AlarmsForLogs", "AlarmGroupsForLogs", "DenyAlarmsForLogs", "DenyAlarmGroupsForLogs",
                          "NotificationsForLogs"})
      n += Count(std::string("SELECT * FROM ") + t);
    return n;
  }

  // Reads the change stamp and strips one trailing NUL.
  std::string Stamp() {
    std::string s = registry_.GetKeyValue("Software\\QuillonSoft\\Vardel", "LastDBUpdate");
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }

  // The registration is read back under IDName "FILESRV3", the computer name followed by the log
  // type. The domain contains an apostrophe and a colon.
  LogRegistration Sample() {
    LogRegistration r;
    r.computerName = "FILESRV";
    r.logType = 3;
    r.domain = "CUSTOM: Lab's";
    r.bookmark = {2261, 1};
    // The member alarm chosen alone beside its bundle gets no row of its own.
    r.links.watchedAlarms = {loner_, member_};
    r.links.watchedBundles = {bundle_};
    // The member is ignored on its own while its bundle is watched.
    r.links.ignoredAlarms = {member_};
    r.links.notifications = {"Ops", "O'Brien"};
    return r;
  }

  std::int32_t bundle_ = 0, member_ = 0, loner_ = 0;
};

TEST_F(LogRegistrationTest, RegistersTheRowItsBookmarkAndItsLinksAndStampsTheChange) {
  ASSERT_TRUE(RegisterWatchedLog(db_, Sample(), registry_));

  // Besides the row, the check covers the dropped member alarm, a CurrentStatus and DeleteMe of 0,
  // and a stamp that parses.
  auto read = ReadLogRegistration(db_, "FILESRV3", "CUSTOM: Lab's");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->computerName, "FILESRV");
  EXPECT_EQ(read->logType, 3);
  EXPECT_EQ(read->bookmark, (Bookmark{2261, 1}));
  LogLinks expected;
  expected.watchedAlarms = {loner_};
  expected.watchedBundles = {bundle_};
  expected.ignoredAlarms = {member_};
  expected.notifications = {"Ops", "O'Brien"};
  EXPECT_EQ(read->links, expected);
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE IDName = 'FILESRV3' AND CurrentStatus = 0 AND DeleteMe = 0"),
            1);
  EXPECT_TRUE(ParseConfigStamp(Stamp()));
}

TEST_F(LogRegistrationTest, EditRewritesOnlyThisDomainsLinksAndKeepsTheBookmark) {
  ASSERT_TRUE(RegisterWatchedLog(db_, Sample(), registry_));
  // The same IDName is registered in a second domain. The stamp is then set to an old value so
  // that the rewrite's new stamp can be seen.
  LogRegistration other = Sample();
  other.domain = "CORP";
  other.bookmark = {7, 1};
  ASSERT_TRUE(RegisterWatchedLog(db_, other, registry_));
  registry_.SetKeyValue("Software\\QuillonSoft\\Vardel", "LastDBUpdate", RegValue("1990-1-1-0-0-0"), 1);

  LogLinks changed;
  changed.watchedAlarms = {member_};
  changed.notifications = {"Ops"};
  ASSERT_TRUE(RewriteLogLinks(db_, "FILESRV3", "CUSTOM: Lab's", changed, registry_));
  EXPECT_EQ(ReadLogRegistration(db_, "FILESRV3", "CUSTOM: Lab's")->links, changed);
  EXPECT_EQ(ReadLogRegistration(db_, "FILESRV3", "CUSTOM: Lab's")->bookmark, (Bookmark{2261, 1}));
  // The same IDName in the other domain keeps its own links.
  EXPECT_EQ(ReadLogRegistration(db_, "FILESRV3", "CORP")->links.notifications,
            (std::vector<std::string>{"Ops", "O'Brien"}));
  // The rewrite has replaced the old stamp.
  EXPECT_NE(Stamp(), "1990-1-1-0-0-0");

  // Saving again without a change writes the same links again.
  ASSERT_TRUE(RewriteLogLinks(db_, "FILESRV3", "CUSTOM: Lab's", changed, registry_));
  EXPECT_EQ(ReadLogRegistration(db_, "FILESRV3", "CUSTOM: Lab's")->links, changed);

  // Re-registering a log that the service has deleted works again.
  Run("DELETE FROM RegisteredServers WHERE IDName = 'FILESRV3' AND [Domain] = 'CORP'");
  Run("DELETE FROM NotificationsForLogs WHERE IDName = 'FILESRV3' AND [Domain] = 'CORP'");
  EXPECT_TRUE(RegisterWatchedLog(db_, other, registry_));
}

TEST_F(LogRegistrationTest, RefusalsWriteNothing) {
  ASSERT_TRUE(RegisterWatchedLog(db_, Sample(), registry_));
  // This directly inserted GONE1 row in CORP is what the "pending deletion" case meets.
  Run("INSERT INTO RegisteredServers VALUES ('GONE1', 'CORP', 'GONE', 1, 0, -1, 0, 0)");
  struct Case {
    const char* name;
    std::function<void(LogRegistration&)> change;
    RegistrationRefusal refusal;
  };
  // Each case starts from Sample, which is already registered in its domain. Cases meant to reach
  // the link checks move to CORP so they are not refused as AlreadyWatched first. "filesrv" shows
  // that the comparison ignores letter case. A notification name holding quotes must match no row.
  const Case cases[] = {
      {"empty computer", [](LogRegistration& r) { r.computerName = ""; }, RegistrationRefusal::NoComputer},
      {"log type 0", [](LogRegistration& r) { r.logType = 0; }, RegistrationRefusal::BadLogType},
      {"log type 7", [](LogRegistration& r) { r.logType = 7; }, RegistrationRefusal::BadLogType},
      {"no alarm", [](LogRegistration& r) { r.links.watchedAlarms.clear(), r.links.watchedBundles.clear(); },
       RegistrationRefusal::NoAlarm},
      {"already watched, other letter case", [](LogRegistration& r) { r.computerName = "filesrv"; },
       RegistrationRefusal::AlreadyWatched},
      {"pending deletion",
       [](LogRegistration& r) { r.computerName = "GONE", r.logType = 1, r.domain = "CORP"; },
       RegistrationRefusal::PendingDeletion},
      {"unknown alarm", [](LogRegistration& r) { r.domain = "CORP", r.links.ignoredAlarms = {999999}; },
       RegistrationRefusal::UnknownAlarm},
      {"unknown bundle", [](LogRegistration& r) { r.domain = "CORP", r.links.watchedBundles = {999999}; },
       RegistrationRefusal::UnknownBundle},
      {"unknown notification",
       [](LogRegistration& r) { r.domain = "CORP", r.links.notifications = {"Ops", "x' OR '1'='1"}; },
       RegistrationRefusal::UnknownNotification},
  };
  // The total is taken once, and every refusal must leave it unchanged and have a non-empty
  // message.
  const long before = AllRows();
  for (const Case& c : cases) {
    LogRegistration r = Sample();
    c.change(r);
    RegistrationResult result = RegisterWatchedLog(db_, r, registry_);
    EXPECT_EQ(result.refusal, c.refusal) << c.name;
    EXPECT_FALSE(RefusalText(result, "Security", r.computerName).empty()) << c.name;
    EXPECT_EQ(AllRows(), before) << c.name;
  }
  // Rewriting the links of an IDName that is not registered is refused.
  EXPECT_EQ(RewriteLogLinks(db_, "NOSUCH1", "CORP", Sample().links, registry_).refusal,
            RegistrationRefusal::NotRegistered);
  // The message names the computer as it was typed.
  EXPECT_EQ(RefusalText({RegistrationRefusal::AlreadyWatched, {}, {}}, "Security", "filesrv"),
            "The Security log is already being monitored on filesrv.  Please choose a computer and log which are not "
            "already being monitored by Vardel.");
}

// Names that lead out of the site's computers are refused with a message naming them,
// whether a log is registered alone or a computer's registrations are replaced (the
// rapid configuration); the database stays as it was.
TEST_F(LogRegistrationTest, NamesNoComputerCanHaveAreRefused) {
  ASSERT_TRUE(RegisterWatchedLog(db_, Sample(), registry_));
  const long before = AllRows();
  // Path separators, dot names, a drive, a UNC prefix and a space are all refused, both for a
  // single registration and for a replacement. The message is InvalidComputerNameText followed by
  // a fixed sentence.
  for (const std::string name : {"../x", "x/y", "..", "C:\\x", "\\\\SRV\\x", "SRV 2", "../../evil"}) {
    SCOPED_TRACE(name);
    LogRegistration r = Sample();
    r.computerName = name;
    RegistrationResult result = RegisterWatchedLog(db_, r, registry_);
    EXPECT_EQ(result.refusal, RegistrationRefusal::BadComputerName);
    EXPECT_EQ(RefusalText(result, "Security", name),
              platform::InvalidComputerNameText(name) + "  Please type the name of a computer.");
    EXPECT_EQ(ReplaceComputerRegistrations(db_, name, {r}, false, registry_).refusal,
              RegistrationRefusal::BadComputerName);
    EXPECT_EQ(AllRows(), before);
  }
}

TEST_F(LogRegistrationTest, AFailingStatementLeavesNothingBehind) {
  // A link table that refuses its rows fails the registration half way.
  Run("CREATE TRIGGER refuse BEFORE INSERT ON AlarmsForLogs BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const long before = AllRows();
  RegistrationResult result = RegisterWatchedLog(db_, Sample(), registry_);
  EXPECT_EQ(result.refusal, RegistrationRefusal::DatabaseError);
  EXPECT_EQ(AllRows(), before);
  Run("DROP TRIGGER refuse");
  // A rerun is not refused as "already registered".
  EXPECT_TRUE(RegisterWatchedLog(db_, Sample(), registry_));
}

// A computer's registrations replaced together: a log registered again keeps its row and
// bookmark and loses a pending deletion mark; a log not registered again is marked for a
// running service, or deleted when it is stopped; a new log is inserted.
TEST_F(LogRegistrationTest, ReplacingAComputersRegistrationsKeepsRowsMarksOrDeletesTheRest) {
  // FILESRV3 in CORP is marked for deletion with a record count of 40. FILESRV4 in LAB gets a deny
  // link, and FILESRV5 stays in CORP.
  Register("FILESRV3", "CORP", "FILESRV", 3);
  Run("UPDATE RegisteredServers SET DeleteMe = -1, LastRecordCount = 40 WHERE IDName = 'FILESRV3'");
  Register("FILESRV4", "LAB", "FILESRV", 4);
  Register("FILESRV5", "CORP", "FILESRV", 5);
  Run("INSERT INTO DenyAlarmsForLogs (IDName, [Domain], AlarmID) VALUES ('FILESRV4', 'LAB', ?)", {loner_});

  LogRegistration security = Sample();
  security.domain = "CORP";
  security.links = {{}, {bundle_}, {}, {}, {"Ops"}};
  LogRegistration application = security;
  application.logType = 1;
  application.bookmark = {5, 1};
  // The second pass runs over the first pass's result, showing that the replacement can be
  // repeated. The lowercase computer name matches FILESRV.
  for (bool serviceNotStopped : {true, false}) {
    SCOPED_TRACE(serviceNotStopped ? "service running" : "service stopped");
    ASSERT_TRUE(ReplaceComputerRegistrations(db_, "filesrv", {security, application}, serviceNotStopped, registry_));
    auto kept = ReadLogRegistration(db_, "FILESRV3", "CORP");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->bookmark.lastRecordCount, 40);
    EXPECT_EQ(kept->links, security.links);
    EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE IDName = 'FILESRV3' AND DeleteMe = 0"), 1);
    // The application log is new, so it is inserted as FILESRV1 with its own bookmark.
    EXPECT_EQ(ReadLogRegistration(db_, "FILESRV1", "CORP")->bookmark, (Bookmark{5, 1}));
    EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE IDName IN ('FILESRV4', 'FILESRV5') AND DeleteMe <> 0"),
              serviceNotStopped ? 2 : 0);
    // FILESRV4's deny link is removed in both passes, even when its row is only marked.
    EXPECT_EQ(Count("SELECT * FROM DenyAlarmsForLogs WHERE IDName = 'FILESRV4'"), 0);
  }
  // After the stopped-service pass, only FILESRV1 and FILESRV3 remain.
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE ComputerName = 'FILESRV'"), 2);

  LogRegistration unknown = security;
  unknown.links.notifications = {"Nobody"};
  // A single unknown notification refuses the whole replacement, and the two rows stay as they
  // were.
  EXPECT_EQ(ReplaceComputerRegistrations(db_, "FILESRV", {unknown}, false, registry_).refusal,
            RegistrationRefusal::UnknownNotification);
  EXPECT_EQ(Count("SELECT * FROM RegisteredServers WHERE ComputerName = 'FILESRV'"), 2) << "nothing changed";
}

}  // namespace
}  // namespace vardel
