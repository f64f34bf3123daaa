// The four wizard runs on a temporary site with several computers: tables of what each
// computer and log came to (registered, already registered, unreached, a Vista log
// from an older host, a failure half way through a log's rows), and what reached the
// database, the computers' registries and their audit policies.
#include "admin/wizards/core/WizardRuns.h"

#include <gtest/gtest.h>

#include "admin/core/modMain.h"
#include "admin/logs/core/AuditPolicy.h"
#include "admin/logs/core/LogLimits.h"
#include "admin/logs/core/LogRegistration.h"
#include "admin/logs/core/tests/LogSite.h"
#include "admin/wizards/core/modWizard.h"
#include "config/ConfigDatabaseFile.h"
#include "platform/ado/Recordset.h"

namespace vardel {
namespace {

using platform::ado::Value;

// Fixture for the four runs: LogSite's computers plus MIDSRV in CORP, a new configuration database
// for each test, the text of one alarm and the number of one bundle read from that database, and
// wizard state cleared down to the domain CORP.
class WizardRunsTest : public LogSite {
 protected:
  void SetUp() override {
    LogSite::SetUp();
    // Version 5.0 makes MIDSRV a computer whose logs a run from a non-Vista host still registers;
    // the expected table shows MIDSRV1 as registered.
    ASSERT_EQ(Site({"computer", "add", "MIDSRV", "--version", "5.0", "--product", "Windows 2000 Server", "--domain",
                    "CORP", "--address", "127.0.0.5"}),
              0);
    const auto path = site_.root() / "wizards.mdb";
    ASSERT_TRUE(CreateConfigDatabase(path));
    // The client cursor lets Count rely on RecordCount, which a server-side forward-only cursor
    // would not report.
    db_.cursorLocation = platform::ado::adUseClient;
    ASSERT_EQ(db_.Open("Provider=Microsoft.Jet.OLEDB.3.51;Data Source=" + path.string() + ";"), platform::ado::S_OK);
    // ChooseLinks links the notification 'Ops', so it must exist before any run.
    Run("INSERT INTO Notifications (Name, TypesSupported, EmailRecipient) VALUES ('Ops', 1, 'ops@example.org')");
    platform::ado::Recordset rs;
    ASSERT_EQ(rs.Open("SELECT Name, AlarmCategory FROM Alarms WHERE AlarmID = 20", db_), platform::ado::S_OK);
    ASSERT_FALSE(rs.IsEOF());
    // Alarm items take the form "Name|AlarmCategory", as the page lists them; the run resolves
    // this one back to AlarmID 20, which the edit test reads back as the link {20}.
    alarmItem_ = rs.Field("Name").Text() + "|" + rs.Field("AlarmCategory").Text();
    platform::ado::Recordset bundles;
    // Takes the lowest-numbered bundle that does not already hold alarm 20; if every bundle holds
    // it, SetUp fails at once.
    ASSERT_EQ(bundles.Open("SELECT [Index] AS v FROM AlarmGroups WHERE [Index] NOT IN (SELECT AlarmGroupID FROM "
                           "AlarmsInGroups WHERE AlarmID = 20) ORDER BY [Index]",
                           db_),
              platform::ado::S_OK);
    ASSERT_FALSE(bundles.IsEOF());
    bundle_ = static_cast<std::int32_t>(bundles.Field("v").Integer());
    // Clears choices that an earlier test left behind; the domain is set afterwards because the
    // reset empties it.
    ResetWizardState();
    WizardDomain = "CORP";
  }

  // Reports a failed statement with the database's error text, but the test keeps running.
  void Run(const std::string& sql) {
    EXPECT_EQ(db_.Execute(sql), platform::ado::S_OK) << sql << "\n" << db_.LastError().description;
  }

  // Read-only count of the rows that match, with the '?' markers bound in order from params.
  long Count(const std::string& sql, std::vector<Value> params) {
    platform::ado::Recordset rs;
    EXPECT_EQ(rs.Open(sql, db_, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params),
              platform::ado::S_OK);
    return rs.RecordCount();
  }

  /// Every row of a log in the registration and link tables.
  long RowsOf(const std::string& idName) {
    // Sums rows across all six tables. A log registered with one alarm, one bundle and one
    // notification gives 1 + 1 + 1 + 0 + 0 + 1 = 4.
    long n = 0;
    for (const char* t : {"RegisteredServers", "AlarmsForLogs", "AlarmGroupsForLogs", "DenyAlarmsForLogs",
                          "DenyAlarmGroupsForLogs", "NotificationsForLogs"})
      n += Count(std::string("SELECT * FROM ") + t + " WHERE IDName = ?", {Value(idName)});
    return n;
  }

  // Stores what steps 3 to 5 would leave behind. The deny lists are set to empty vectors rather
  // than left unset, because a reset leaves every list without a value.
  void ChooseLinks() {
    WizardAlarms = std::vector<std::string>{alarmItem_};
    WizardAlarmGroups = std::vector<std::string>{std::to_string(bundle_)};
    WizardDenyAlarms = std::vector<std::string>{};
    WizardDenyAlarmGroups = std::vector<std::string>{};
    WizardNotifications = std::vector<std::string>{"Ops"};
  }

  platform::ado::Connection db_;
  // Given to RegisterWatchedLog and to the runs, so registry writes go through one object.
  Reghack registry_;
  std::string alarmItem_;
  std::int32_t bundle_ = 0;
};

TEST_F(WizardRunsTest, AddRunReportsEachComputersLogsAndWritesEachLogWholeOrNotAtAll) {
  // OLDSRV's Application log already exists, with bookmark {5, 1} and only the bundle link; the
  // run must report it and leave it as it is.
  ASSERT_TRUE(RegisterWatchedLog(db_, {"OLDSRV", 1, "CORP", {5, 1}, {{}, {bundle_}, {}, {}, {}}}, registry_));
  // A failure half way through MIDSRV's Security rows: its notification link is refused.
  Run("CREATE TRIGGER HalfWay BEFORE INSERT ON NotificationsForLogs WHEN NEW.IDName = 'MIDSRV3' "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  // Outcomes follow this order, one computer after another, each with its Application log (1)
  // before its Security log (3). That gives 4 × 2 = 8 rows.
  ASSERT_TRUE(StoreComputers(WizardComputers, {"OLDSRV", "NEWSRV", "GONE", "MIDSRV"}) == std::nullopt);
  ASSERT_TRUE(StoreDomainAndLogs({true, false, true, false, false, false}, "CORP", std::nullopt) == std::nullopt);
  ChooseLinks();

  std::vector<std::string> reported;
  // The callback is given each outcome as it is produced; reported must match the returned vector
  // item for item.
  auto outcomes = RunAddWizard(db_, registry_, netApi_, channelReader_, /*isVistaHost=*/false,
                               [&](const WizardOutcome& o) { reported.push_back(o.computer + std::to_string(o.logType)); });
  struct Row {
    const char* idName;
    int code;
    const char* status;  // the start of the reported status
  };
  const Row expected[] = {
      {"OLDSRV1", 1, "already registered"},
      {"OLDSRV3", 0, "registered"},
      {"NEWSRV1", 4, "You cannot monitor Microsoft Windows Vista"},
      {"NEWSRV3", 4, "You cannot monitor Microsoft Windows Vista"},
      {"GONE1", 0, "The computer GONE could not be reached now; its Application log was registered all the same."},
      {"GONE3", 0, "The computer GONE could not be reached now; its Security log was registered all the same."},
      {"MIDSRV1", 0, "registered"},
      {"MIDSRV3", 4, ""},
  };
  ASSERT_EQ(outcomes.size(), std::size(expected));
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const WizardOutcome& o = outcomes[i];
    EXPECT_EQ(o.computer + std::to_string(o.logType), expected[i].idName);
    EXPECT_EQ(reported[i], expected[i].idName);
    EXPECT_EQ(o.code, expected[i].code) << expected[i].idName << ": " << o.status;
    // rfind with position 0 is 0 only when the status starts with the expected text.
    EXPECT_EQ(o.status.rfind(expected[i].status, 0), 0u) << expected[i].idName << ": " << o.status;
  }
  EXPECT_NE(outcomes[7].status.find("injected failure"), std::string::npos) << outcomes[7].status;
  // The registered logs have their row and links; nothing of the others was written.
  EXPECT_EQ(RowsOf("OLDSRV3"), 4);  // row, alarm, bundle, notification
  EXPECT_EQ(RowsOf("MIDSRV1"), 4);
  // MIDSRV3 failed at its notification link, yet its registration row and earlier links are gone
  // as well, so each log is written whole or not at all.
  for (const char* none : {"NEWSRV1", "NEWSRV3", "MIDSRV3"}) EXPECT_EQ(RowsOf(none), 0) << none;
  // A computer that could not be reached is registered as the watched-log dialog
  // registers it: nothing read yet, so its first scan takes the newest records.
  for (const char* unreached : {"GONE1", "GONE3"}) {
    EXPECT_EQ(RowsOf(unreached), 4) << unreached;
    EXPECT_EQ(ReadLogRegistration(db_, unreached, "CORP")->bookmark, (Bookmark{0, 0})) << unreached;
  }
  EXPECT_NE(outcomes[4].status.find("reads the newest 1000 records"), std::string::npos) << outcomes[4].status;
  // The log that was there keeps its links as they were.
  EXPECT_EQ(ReadLogRegistration(db_, "OLDSRV1", "CORP")->links, (LogLinks{{}, {bundle_}, {}, {}, {}}));

  // From a Vista host the Vista logs register; the already-registered ones stay.
  Run("DROP TRIGGER HalfWay");
  ASSERT_TRUE(StoreComputers(WizardComputers, {"NEWSRV", "OLDSRV"}) == std::nullopt);
  // WizardComputers is replaced, while the logs and links stay from the first run. Order: NEWSRV 1
  // and 3, which now register from the Vista host, then OLDSRV 1 and 3, which both exist since the
  // first run.
  outcomes = RunAddWizard(db_, registry_, netApi_, channelReader_, true);
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0].status, "registered");
  EXPECT_EQ(outcomes[1].status, "registered");
  EXPECT_EQ(outcomes[2].status, "already registered");
  EXPECT_EQ(outcomes[3].status, "already registered");
  EXPECT_EQ(RowsOf("NEWSRV3"), 4);
}

// One unknown alarm in the list fails the whole log with code 4. Even the registration row and the
// valid alarm 20 link are left unwritten.
TEST_F(WizardRunsTest, AddRunWithAnAlarmThatNoLongerExistsRegistersNothing) {
  ASSERT_TRUE(StoreComputers(WizardComputers, {"OLDSRV"}) == std::nullopt);
  ASSERT_TRUE(StoreDomainAndLogs({true, false, false, false, false, false}, "CORP", std::nullopt) == std::nullopt);
  ChooseLinks();
  WizardAlarms->push_back("No Such Alarm|Nothing_2");
  auto outcomes = RunAddWizard(db_, registry_, netApi_, channelReader_, true);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].code, 4);
  EXPECT_NE(outcomes[0].status.find("No Such Alarm"), std::string::npos);
  EXPECT_EQ(RowsOf("OLDSRV1"), 0);
}

TEST_F(WizardRunsTest, EditRunReplacesLinksPerLogAndLeavesAFailedLogWithItsOldLinks) {
  // Every log begins with the bundle and 'Ops'; the run replaces them with alarm 20 and 'Desk',
  // with no bundle.
  const LogLinks old{{}, {bundle_}, {}, {}, {"Ops"}};
  for (const char* computer : {"OLDSRV", "MIDSRV", "NEWSRV"})
    ASSERT_TRUE(RegisterWatchedLog(db_, {computer, 3, "CORP", {}, old}, registry_));
  Run("INSERT INTO Notifications (Name, TypesSupported, EmailRecipient) VALUES ('Desk', 1, 'desk@example.org')");
  // The insert of MIDSRV's new notification link fails after its old links were deleted.
  Run("CREATE TRIGGER HalfWay BEFORE INSERT ON NotificationsForLogs WHEN NEW.IDName = 'MIDSRV3' "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  ASSERT_TRUE(StoreEditLogType(db_, 3, "CORP", std::nullopt) == std::nullopt);
  ASSERT_TRUE(StoreComputers(WizardComputers, {"OLDSRV", "MIDSRV", "GONE", "NEWSRV"}) == std::nullopt);
  ChooseLinks();
  // Clears the bundle ChooseLinks set, so the new links hold no bundle: {{20}, {}, {}, {},
  // {"Desk"}}.
  WizardAlarmGroups = std::vector<std::string>{};
  WizardNotifications = std::vector<std::string>{"Desk"};

  auto outcomes = RunEditWizard(db_, registry_);
  ASSERT_EQ(outcomes.size(), 4u);
  const std::pair<int, const char*> expected[] = {{0, "re-linked"}, {4, ""}, {4, ""}, {0, "re-linked"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(outcomes[i].code, expected[i].first) << outcomes[i].computer << ": " << outcomes[i].status;
    EXPECT_EQ(outcomes[i].log, "Security");
    if (*expected[i].second) {
      EXPECT_EQ(outcomes[i].status, expected[i].second);
    }
  }
  EXPECT_NE(outcomes[1].status.find("injected failure"), std::string::npos) << outcomes[1].status;
  const LogLinks relinked{{20}, {}, {}, {}, {"Desk"}};
  EXPECT_EQ(ReadLogRegistration(db_, "OLDSRV3", "CORP")->links, relinked);
  EXPECT_EQ(ReadLogRegistration(db_, "NEWSRV3", "CORP")->links, relinked);
  // The failed log was never without links: it keeps the old ones.
  EXPECT_EQ(ReadLogRegistration(db_, "MIDSRV3", "CORP")->links, old);
  EXPECT_FALSE(ReadLogRegistration(db_, "GONE3", "CORP"));
}

TEST_F(WizardRunsTest, LogSettingsRunWritesEachLogThatExistsAndReportsTheOthers) {
  const std::string key = "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\";
  for (const char* computer : {"OLDSRV", "MIDSRV"})
    for (const char* log : {"System", "Security"}) {
      // Deleting this key leaves MIDSRV without a Security log; the run must report that log
      // rather than write it.
      if (std::string(computer) == "MIDSRV" && std::string(log) == "Security") {  // a missing log
        ASSERT_EQ(Site({"reg", "delete", computer, key + log}), 0);
        continue;
      }
      ASSERT_EQ(Site({"reg", "set", computer, key + log, "File", "x.evt"}), 0);
      ASSERT_EQ(Site({"reg", "set", computer, key + log, "MaxSize", "65536", "--type", "REG_DWORD"}), 0);
      ASSERT_EQ(Site({"reg", "set", computer, key + log, "Retention", "0", "--type", "REG_DWORD"}), 0);
    }
  // Boxes 2 and 3 choose System (2) and Security (3), so each computer yields two outcomes.
  ASSERT_TRUE(StoreDomainAndLogs({false, true, true, false, false, false}, "CORP", std::nullopt) == std::nullopt);
  ASSERT_TRUE(StoreComputers(SettingsComputers, {"OLDSRV", "GONE", "MIDSRV"}) == std::nullopt);
  // Option 1 with "30" is read back as LogRetention::ByAge with 30 days, next to the size 4194240.
  StoreLogSettings("4194240", 1, "30");
  auto outcomes = RunLogSettingsWizard();
  // Code 1 marks a log that was not written: both logs of the unreachable GONE and MIDSRV's
  // deleted Security log.
  const std::pair<const char*, int> expected[] = {{"OLDSRV2", 0}, {"OLDSRV3", 0}, {"GONE2", 1},
                                                  {"GONE3", 1},   {"MIDSRV2", 0}, {"MIDSRV3", 1}};
  ASSERT_EQ(outcomes.size(), std::size(expected));
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].computer + std::to_string(outcomes[i].logType), expected[i].first);
    EXPECT_EQ(outcomes[i].code, expected[i].second) << expected[i].first << ": " << outcomes[i].status;
    EXPECT_FALSE(outcomes[i].status.empty());
  }
  EXPECT_EQ(ReadLogLimits("OLDSRV", "Security"), (LogLimits{4194240, LogRetention::ByAge, 30}));
  EXPECT_EQ(ReadLogLimits("MIDSRV", "System"), (LogLimits{4194240, LogRetention::ByAge, 30}));

  // A size that cannot be written is reported for every log and nothing is written.
  StoreLogSettings("99999999999", 2, "");
  // With option 2 and no days, the oversized value fails every log, and the limits written before
  // are kept.
  for (const WizardOutcome& o : RunLogSettingsWizard()) EXPECT_EQ(o.code, 1) << o.computer;
  EXPECT_EQ(ReadLogLimits("OLDSRV", "Security"), (LogLimits{4194240, LogRetention::ByAge, 30}));
}

TEST_F(WizardRunsTest, AuditRunAppliesThePolicyPerComputerAndWithoutAChoiceChangesNothing) {
  bool on = false;
  // Snapshot that the refused run is compared against.
  AuditPolicyWords before{};
  ASSERT_TRUE(ReadAuditPolicy(netApi_, "OLDSRV", &on, &before));
  ASSERT_TRUE(StoreComputers(AuditComputers, {"OLDSRV", "GONE", "MIDSRV"}) == std::nullopt);
  std::array<std::array<bool, 2>, 9> boxes{};
  boxes[0] = {true, true};
  boxes[8] = {false, true};

  // No option chosen (refused by the page): no computer is touched.
  EXPECT_TRUE(StoreAuditChoice(std::nullopt, boxes));
  EXPECT_TRUE(RunAuditWizard(netApi_).empty());
  AuditPolicyWords after{};
  ASSERT_TRUE(ReadAuditPolicy(netApi_, "OLDSRV", &on, &after));
  EXPECT_EQ(after, before);

  StoreAuditChoice(true, boxes);
  auto outcomes = RunAuditWizard(netApi_);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].code, 0);
  // The unreachable computer fails by itself and is named in its status; the computers on either
  // side still get the policy.
  EXPECT_EQ(outcomes[1].code, 1);
  EXPECT_NE(outcomes[1].status.find("GONE"), std::string::npos);
  EXPECT_EQ(outcomes[2].code, 0);
  for (const char* computer : {"OLDSRV", "MIDSRV"}) {
    ASSERT_TRUE(ReadAuditPolicy(netApi_, computer, &on, &after));
    EXPECT_TRUE(on) << computer;
    AuditPolicy read = UnpackAuditPolicy(on, after);
    EXPECT_TRUE(read.success[0] && read.failure[0]) << computer;
    EXPECT_TRUE(read.failure[8]) << computer;
  }
}

}  // namespace
}  // namespace vardel
