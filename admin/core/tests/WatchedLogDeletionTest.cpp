// Removing watched logs on the shipped database: marked or deleted by the service's
// state, the links with the row in one transaction, other domains and statistics kept.
#include "admin/core/WatchedLogDeletion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "admin/core/WatchedLogList.h"
#include "config/tests/ShippedDatabaseSite.h"

namespace vardel {
namespace {

using platform::ado::Recordset;
using platform::ado::S_OK;
using platform::ado::Value;

// The five link tables a watched log can have rows in. Watch adds one row to each, so AllLinks
// gives 5 for an untouched log and 0 once every link is gone; the cleanup loops empty each of them
// between cases.
constexpr const char* kLinkTables[] = {"AlarmsForLogs", "NotificationsForLogs", "AlarmGroupsForLogs",
                                       "DenyAlarmsForLogs", "DenyAlarmGroupsForLogs"};

// Builds on ShippedDatabaseSite, whose db_, registry_, Register, Run, Count and SetStatistic the
// helpers below rely on.
class WatchedLogDeletionTest : public ShippedDatabaseSite {
 protected:
  /// A log with one row in each link table and its statistics values.
  void Watch(const std::string& idName, const std::string& domain, const std::string& computer, int logType) {
    // Register adds the RegisteredServers row. The link rows bind idName and domain as parameters,
    // so names holding quotes are stored unchanged.
    Register(idName, domain, computer, logType);
    Run("INSERT INTO AlarmsForLogs ([IDName], [Domain], AlarmID) VALUES (?, ?, 1)", {idName, domain});
    Run("INSERT INTO NotificationsForLogs ([IDName], [Domain], NotificationName) VALUES (?, ?, 'Ops')",
        {idName, domain});
    Run("INSERT INTO AlarmGroupsForLogs ([IDName], [Domain], AlarmGroupID) VALUES (?, ?, 1)", {idName, domain});
    Run("INSERT INTO DenyAlarmsForLogs ([IDName], [Domain], AlarmID) VALUES (?, ?, 2)", {idName, domain});
    Run("INSERT INTO DenyAlarmGroupsForLogs ([IDName], [Domain], AlarmGroupID) VALUES (?, ?, 2)", {idName, domain});
    // The two statistics values are keyed by IDName plus a suffix. The removal tests check that
    // they survive.
    SetStatistic(idName + "_LastCheck", "3_7_2008_15_4_9", platform::REG_SZ);
    SetStatistic(idName + "_ScanTime", 12, platform::REG_DWORD);
  }

  long Links(const std::string& table, const std::string& idName, const std::string& domain) {
    // Filters on both IDName and Domain, so the same IDName registered in another domain is
    // counted separately.
    return Count("SELECT * FROM " + table + " WHERE IDName = ? AND [Domain] = ?", {idName, domain});
  }
  long AllLinks(const std::string& idName, const std::string& domain) {
    long n = 0;
    for (const char* table : kLinkTables) n += Links(table, idName, domain);
    return n;
  }

  /// The DeleteMe of the row: nullopt when the row is gone.
  std::optional<bool> Mark(const std::string& idName, const std::string& domain) {
    // Reads the row with parameters, forward-only and read-only, so the check never takes a lock
    // of its own.
    Recordset row;
    const Value params[] = {Value(idName), Value(domain)};
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(row.Open("SELECT * FROM RegisteredServers WHERE IDName = ? AND [Domain] = ?", db_,
                       platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params),
              S_OK);
    // An empty result means the row was deleted; nullopt keeps that case apart from a row whose
    // DeleteMe is false.
    if (row.IsEOF()) return std::nullopt;
    return row.Field("DeleteMe").Boolean();
  }

  // The tests pass CREATE TRIGGER statements that RAISE(ABORT, ...), so one chosen statement fails
  // with a known message.
  void FailWith(const std::string& trigger) { Run(trigger); }
};

TEST_F(WatchedLogDeletionTest, MarkedWhileTheServiceRunsDeletedWhenStopped) {
  struct Case {
    // True makes the removal mark the row; false makes it delete the row.
    bool serviceNotStopped;
    LogRemoval expected;
    std::optional<bool> rowAfter;
  } cases[] = {
      {true, LogRemoval::Marked, true},
      {false, LogRemoval::Deleted, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serviceNotStopped ? "service not stopped" : "service stopped");
    // Three logs: the target, the same IDName in another domain, and another log in the same
    // domain.
    Watch("SRV11", "CORP", "SRV1", 1);
    Watch("SRV11", "CUSTOM: LAB", "SRV1", 1);
    Watch("SRV12", "CORP", "SRV1", 2);

    // When the service is not stopped, the row stays with DeleteMe set and the result is Marked.
    // Otherwise the row is deleted and the result is Deleted. Either way all five link rows for
    // that IDName and domain go.
    EXPECT_EQ(RemoveWatchedLog(db_, "SRV11", "CORP", c.serviceNotStopped), c.expected);
    EXPECT_EQ(Mark("SRV11", "CORP"), c.rowAfter);
    EXPECT_EQ(AllLinks("SRV11", "CORP"), 0);
    // The same log in another domain, and the other log, keep their rows and links.
    EXPECT_EQ(Mark("SRV11", "CUSTOM: LAB"), std::optional<bool>(false));
    EXPECT_EQ(AllLinks("SRV11", "CUSTOM: LAB"), 5);
    EXPECT_EQ(AllLinks("SRV12", "CORP"), 5);
    // The statistics stay; the list no longer shows the log.
    EXPECT_EQ(Reghack::DeNullString(registry_.GetKeyValue(kStatisticsKey, "SRV11_LastCheck")), "3_7_2008_15_4_9");
    // The DWORD 12 comes back from the registry as the text "12".
    EXPECT_EQ(registry_.GetKeyValue(kStatisticsKey, "SRV11_ScanTime"), "12");
    // ReadWatchedLogs leaves out both the marked row and the deleted row, so only SRV12 remains in
    // CORP.
    auto rows = ReadWatchedLogs(db_, registry_, "CORP", false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].idName, "SRV12");

    // Empties the tables so the next case starts from the same three logs. The statistics are
    // simply rewritten with the same values.
    Run("DELETE FROM RegisteredServers");
    for (const char* table : kLinkTables) Run(std::string("DELETE FROM ") + table);
  }
}

TEST_F(WatchedLogDeletionTest, NamesHoldingQuotesAreData) {
  Watch("O'BRIEN1", "O'NEIL'S LAB", "O'BRIEN", 1);
  Watch("O'BRIEN2", "O'NEIL'S LAB", "O'BRIEN", 2);
  // One removal marks and one deletes, so quoted names are checked on both paths.
  EXPECT_EQ(RemoveWatchedLog(db_, "O'BRIEN1", "O'NEIL'S LAB", true), LogRemoval::Marked);
  EXPECT_EQ(RemoveWatchedLog(db_, "O'BRIEN2", "O'NEIL'S LAB", false), LogRemoval::Deleted);
  EXPECT_EQ(Mark("O'BRIEN1", "O'NEIL'S LAB"), std::optional<bool>(true));
  EXPECT_EQ(Mark("O'BRIEN2", "O'NEIL'S LAB"), std::nullopt);
  EXPECT_EQ(AllLinks("O'BRIEN1", "O'NEIL'S LAB"), 0);
  EXPECT_EQ(AllLinks("O'BRIEN2", "O'NEIL'S LAB"), 0);
}

TEST_F(WatchedLogDeletionTest, AFailingLinkDeletionChangesNothing) {
  // Both paths must leave everything unchanged when a link deletion fails. The row and its links
  // are restored together, so they are changed in one transaction.
  for (bool serviceNotStopped : {true, false}) {
    SCOPED_TRACE(serviceNotStopped ? "service not stopped" : "service stopped");
    Watch("SRV11", "CORP", "SRV1", 1);
    // The last of the five link deletions fails.
    FailWith("CREATE TRIGGER KeepDenyBundles BEFORE DELETE ON DenyAlarmGroupsForLogs "
             "BEGIN SELECT RAISE(ABORT, 'deny bundle links are locked'); END");
    platform::ado::Error failure;
    // A 1 ms pause keeps any retry short. The failing statement's error description is copied into
    // failure.
    EXPECT_EQ(RemoveWatchedLog(db_, "SRV11", "CORP", serviceNotStopped, std::chrono::milliseconds(1), &failure),
              LogRemoval::Failed);
    EXPECT_NE(failure.description.find("deny bundle links are locked"), std::string::npos) << failure.description;
    // DeleteMe is still false and all five links are back, so the earlier link deletions were
    // rolled back too.
    EXPECT_EQ(Mark("SRV11", "CORP"), std::optional<bool>(false));
    EXPECT_EQ(AllLinks("SRV11", "CORP"), 5);

    // Dropped before the cleanup, because the trigger would also abort the DELETE FROM
    // DenyAlarmGroupsForLogs below. The next iteration's CREATE TRIGGER would also find it still
    // there.
    Run("DROP TRIGGER KeepDenyBundles");
    Run("DELETE FROM RegisteredServers");
    for (const char* table : kLinkTables) Run(std::string("DELETE FROM ") + table);
  }
}

TEST_F(WatchedLogDeletionTest, AMarkThatAlwaysFailsGivesUpAfter51AttemptsAndChangesNothing) {
  Watch("SRV11", "CORP", "SRV1", 1);
  // Every UPDATE of RegisteredServers aborts, so each attempt to mark the row fails.
  FailWith("CREATE TRIGGER HoldRow BEFORE UPDATE ON RegisteredServers "
           "BEGIN SELECT RAISE(ABORT, 'row is locked'); END");
  int failures = 0;
  platform::ado::Error failure;
  // The callback receives the running count of failed attempts. Its last value shows how many
  // attempts were made before the removal gave up with Locked.
  EXPECT_EQ(RemoveWatchedLog(db_, "SRV11", "CORP", true, std::chrono::milliseconds(1), &failure,
                             [&](int n) { failures = n; }),
            LogRemoval::Locked);
  EXPECT_EQ(failures, 51);
  EXPECT_NE(failure.description.find("row is locked"), std::string::npos) << failure.description;
  // Giving up leaves the row unmarked and keeps its links, and the list still shows the log.
  EXPECT_EQ(Mark("SRV11", "CORP"), std::optional<bool>(false));
  EXPECT_EQ(AllLinks("SRV11", "CORP"), 5);
  EXPECT_EQ(ReadWatchedLogs(db_, registry_, "CORP", false).size(), 1u);
}

TEST_F(WatchedLogDeletionTest, TheFiftyFirstAttemptStillMarks) {
  Watch("SRV11", "CORP", "SRV1", 1);
  FailWith("CREATE TRIGGER HoldRow BEFORE UPDATE ON RegisteredServers "
           "BEGIN SELECT RAISE(ABORT, 'row is locked'); END");
  int failures = 0;
  EXPECT_EQ(RemoveWatchedLog(db_, "SRV11", "CORP", true, std::chrono::milliseconds(1), nullptr,
                             [&](int n) {
                               failures = n;
                               // Dropping the trigger after the 50th failure lets the next attempt
                               // succeed, so the final attempt still counts.
                               if (n == 50) Run("DROP TRIGGER HoldRow");
                             }),
            LogRemoval::Marked);
  // The callback ran only for failures, so it stopped at 50 once the 51st attempt marked the row.
  EXPECT_EQ(failures, 50);
  EXPECT_EQ(Mark("SRV11", "CORP"), std::optional<bool>(true));
  EXPECT_EQ(AllLinks("SRV11", "CORP"), 0);
}

// A row held by another writer (the service walking the table, here a second connection
// inside a transaction): each attempt waits at most one pause for the lock, not the
// connection's 2 s busy timeout, so the row is given up after about five seconds.
TEST_F(WatchedLogDeletionTest, ARowLockedElsewhereIsGivenUpAfterAboutFiveSeconds) {
  Watch("SRV11", "CORP", "SRV1", 1);
  // A second connection to the same config.mdb under the site root stands in for the service.
  platform::ado::Connection service;
  ASSERT_EQ(service.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (site_.root() / "config.mdb").string() + ";"),
            S_OK);
  // The open transaction's UPDATE holds a write lock on RegisteredServers until it is rolled back.
  ASSERT_EQ(service.BeginTrans(), S_OK);
  ASSERT_EQ(service.Execute("UPDATE RegisteredServers SET CurrentStatus = 1"), S_OK);
  // Precondition: a lock wait governed by this 2000 ms timeout would make the run far longer than
  // the bound checked below.
  ASSERT_EQ(db_.BusyTimeout(), 2000);

  int failures = 0;
  const auto started = std::chrono::steady_clock::now();
  // With a 100 ms pause, 51 attempts take about 51 × 100 ms = 5.1 s. This lands between the 5000
  // ms and 8000 ms bounds.
  EXPECT_EQ(RemoveWatchedLog(db_, "SRV11", "CORP", true, std::chrono::milliseconds(100), nullptr,
                             [&](int n) { failures = n; }),
            LogRemoval::Locked);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(failures, 51);
  EXPECT_GE(took, std::chrono::milliseconds(5000));
  EXPECT_LT(took, std::chrono::milliseconds(8000)) << "51 attempts of one pause each";
  EXPECT_EQ(db_.BusyTimeout(), 2000) << "the connection's own busy timeout is back";

  // Once the other writer is done, the same removal marks the row at its first attempt.
  ASSERT_EQ(service.RollbackTrans(), S_OK);
  // Called with the default pause and no failure or callback arguments.
  EXPECT_EQ(RemoveWatchedLog(db_, "SRV11", "CORP", true), LogRemoval::Marked);
  EXPECT_EQ(Mark("SRV11", "CORP"), std::optional<bool>(true));
  EXPECT_EQ(AllLinks("SRV11", "CORP"), 0);
}

TEST_F(WatchedLogDeletionTest, ADirectDeleteThatFailsIsNotRetried) {
  Watch("SRV11", "CORP", "SRV1", 1);
  // With the service stopped the row is deleted directly, so the trigger is placed on DELETE.
  FailWith("CREATE TRIGGER HoldRow BEFORE DELETE ON RegisteredServers "
           "BEGIN SELECT RAISE(ABORT, 'row is locked'); END");
  int failures = 0;
  EXPECT_EQ(RemoveWatchedLog(db_, "SRV11", "CORP", false, std::chrono::milliseconds(1), nullptr,
                             [&](int n) { failures = n; }),
            LogRemoval::Failed);
  // The callback never ran, so a failed direct delete is reported as Failed at once, with no
  // retries.
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Mark("SRV11", "CORP"), std::optional<bool>(false));
  EXPECT_EQ(AllLinks("SRV11", "CORP"), 5);
}

TEST_F(WatchedLogDeletionTest, LinkDeletionsStopAtTheFirstFailure) {
  Watch("SRV11", "CORP", "SRV1", 1);
  Watch("SRV11", "OTHER", "SRV1", 1);
  // DeleteDenyAlarms empties only the two deny tables, and only for this IDName and domain. The
  // OTHER domain keeps all five links.
  EXPECT_TRUE(DeleteDenyAlarms(db_, "SRV11", "CORP"));
  EXPECT_EQ(Links("DenyAlarmsForLogs", "SRV11", "CORP"), 0);
  EXPECT_EQ(Links("DenyAlarmGroupsForLogs", "SRV11", "CORP"), 0);
  EXPECT_EQ(Links("AlarmsForLogs", "SRV11", "CORP"), 1);
  EXPECT_EQ(AllLinks("SRV11", "OTHER"), 5);

  FailWith("CREATE TRIGGER KeepNotifications BEFORE DELETE ON NotificationsForLogs "
           "BEGIN SELECT RAISE(ABORT, 'notification links are locked'); END");
  // DeleteAlarmsAndNots runs its deletes in order and returns false at the first failure. The
  // error stays readable through db_.LastError().
  EXPECT_FALSE(DeleteAlarmsAndNots(db_, "SRV11", "CORP"));
  EXPECT_NE(db_.LastError().description.find("notification links are locked"), std::string::npos);
  // The statement before the failure stays done; the one after it never ran.
  EXPECT_EQ(Links("AlarmsForLogs", "SRV11", "CORP"), 0);
  EXPECT_EQ(Links("NotificationsForLogs", "SRV11", "CORP"), 1);
  EXPECT_EQ(Links("AlarmGroupsForLogs", "SRV11", "CORP"), 1);

  Run("DROP TRIGGER KeepNotifications");
  // Running it again finishes the remaining deletes. The deny tables were already empty, so every
  // link is now gone.
  EXPECT_TRUE(DeleteAlarmsAndNots(db_, "SRV11", "CORP"));
  EXPECT_EQ(AllLinks("SRV11", "CORP"), 0);
  EXPECT_EQ(AllLinks("SRV11", "OTHER"), 5);
}

}  // namespace
}  // namespace vardel
