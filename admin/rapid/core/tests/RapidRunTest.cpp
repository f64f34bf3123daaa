// The rapid configuration run on an installed site: registrations replaced in every
// domain, bundles found by name, the template saved and moved on rename, rows marked for
// a running service which is restarted, and a Vista-format computer driven from an
// older one left as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "admin/core/ServiceControl.h"
#include "admin/core/modMain.h"
#include "admin/logs/core/tests/LogSite.h"
#include "admin/rapid/core/RapidRun.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/Recordset.h"
#include "platform/service/Service.h"

namespace vardel {
namespace {

using platform::ado::Recordset;
using platform::ado::Value;

// Each run starts with notification Ops and three records in OLDSRV's System log, which later show
// as that log's LastRecordCount of 3.
class RapidRunTest : public LogSite {
 protected:
  void SetUp() override {
    LogSite::SetUp();
    SetProgramFolder(site_.root() / "admin");
    InitGlobals();
    ASSERT_TRUE(OpenConfigDatabase());
    Sql("INSERT INTO Notifications (Name, TypesSupported, EmailRecipient) VALUES ('Ops', 1, 'ops@example.org')");
    for (int i = 0; i < 3; ++i) WriteRecord("OLDSRV", "System");
  }
  // When a test installed the Vardel service, it is stopped and waited for before the database is
  // released.
  void TearDown() override {
    platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_ALL_ACCESS);
    if (manager && platform::OpenService(manager, std::string(kVardelServiceName), platform::SERVICE_ALL_ACCESS))
      ScmStopServiceAndWait();
    if (manager) platform::CloseServiceHandle(manager);
    SharedRecordset.reset();
    ConfigConnection.reset();
  }

  void Sql(const std::string& sql, std::vector<Value> params = {}) {
    EXPECT_EQ(ConfigConnection->Execute(sql, params), platform::ado::S_OK) << sql;
  }
  /// The rows of a query, each as its columns' texts joined by "|".
  std::vector<std::string> Rows(const std::string& sql, std::vector<Value> params = {}) {
    Recordset rs;
    std::vector<std::string> rows;
    EXPECT_EQ(rs.Open(sql, *ConfigConnection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params),
              platform::ado::S_OK)
        << sql;
    for (; !rs.IsEOF(); (void)rs.MoveNext()) {
      std::string row;
      for (int i = 0; i < rs.FieldCount(); ++i) row += (i ? "|" : "") + rs.Field(rs.FieldName(i)).Text();
      rows.push_back(row);
    }
    return rows;
  }

  // The same computer named twice in different case, the first three log types, one Security alarm
  // and two alarms of the other logs.
  RapidRunInput Branch() {
    RapidRunInput in;
    in.name = "Branch";
    in.choices.domainName = "CORP";
    in.choices.computers = {"OLDSRV", "oldsrv"};
    in.choices.logs = {true, true, true, false, false, false};
    in.choices.notifications = {"Ops"};
    in.choices.securityAlarms = {24};
    in.choices.otherAlarms = {37, 38};
    in.choices.basicChoices = {"Any error is logged"};
    return in;
  }

  // Progress reports are kept as "text=value" and the third value is dropped; vistaHost tells the
  // run whether the host is of the Vista format.
  RapidRunResult Apply(const RapidRunInput& in, bool vistaHost = true) {
    RapidRunServices services{
        *ConfigConnection,
        RegistryAccess,
        netApi_,
        channelReader_,
        vistaHost,
        [this](const std::string& text, int value, int) { steps_.push_back(text + "=" + std::to_string(value)); }};
    return ApplyRapidConfiguration(in, services);
  }

  std::vector<std::string> steps_;
};

TEST_F(RapidRunTest, ReplacesTheChosenComputersRegistrationsInEveryDomainAndSavesTheTemplate) {
  // OLDSRV watched before under another domain, with an ignored alarm; another computer
  // that is not chosen.
  Sql("INSERT INTO RegisteredServers VALUES ('OLDSRV4', 'LAB', 'OLDSRV', 4, 0, 0, 7, 1)");
  Sql("INSERT INTO DenyAlarmsForLogs (IDName, [Domain], AlarmID) VALUES ('OLDSRV4', 'LAB', 41)");
  Sql("INSERT INTO AlarmsForLogs (IDName, [Domain], AlarmID) VALUES ('OLDSRV4', 'LAB', 41)");
  Sql("INSERT INTO RegisteredServers VALUES ('KEEPER2', 'CORP', 'KEEPER', 2, 0, 0, 0, 0)");

  const RapidRunResult r = Apply(Branch());
  ASSERT_TRUE(r.applied) << r.failure;
  // OLDSRV and oldsrv count as one computer, so 1 × 3 logs gives 3.
  EXPECT_EQ(r.progressMaximum, 3) << "one computer, named twice, and three logs";
  EXPECT_NE(r.securityBundleId, 0);
  EXPECT_NE(r.otherBundleId, 0);
  EXPECT_FALSE(r.vistaTargetSkipped);
  EXPECT_TRUE(r.templateSaved);
  EXPECT_EQ(r.serviceProblem,
            "The Vardel Service is not installed on this computer, so the new configuration is not being monitored.");
  // Stopping is reported though no service is installed, and no starting step follows.
  EXPECT_EQ(steps_, (std::vector<std::string>{
                        "Preparing configuration...=0", "Configuring the Application log on OLDSRV...=1",
                        "Configuring the System log on OLDSRV...=2", "Configuring the Security log on OLDSRV...=3",
                        "Storing configuration...=3", "Stopping the Vardel Service...=3"}));

  // IDName is the computer name with the log type; only the System log, the one given records, has
  // LastRecordCount 3; OLDSRV4 in LAB is gone, KEEPER2 is untouched, and _TEMPLATE rows are left
  // out of every comparison.
  EXPECT_EQ(Rows("SELECT IDName, [Domain], LogType, DeleteMe, LastRecordCount, OldestRecord FROM RegisteredServers "
                 "WHERE [Domain] <> '_TEMPLATE' ORDER BY IDName"),
            (std::vector<std::string>{"KEEPER2|CORP|2|False|0|0", "OLDSRV1|CORP|1|False|0|1",
                                      "OLDSRV2|CORP|2|False|3|1", "OLDSRV3|CORP|3|False|0|1"}));
  const std::string sec = std::to_string(r.securityBundleId), other = std::to_string(r.otherBundleId);
  // The Application and System logs link to the other bundle, the Security log to the Security
  // bundle.
  EXPECT_EQ(Rows("SELECT IDName, AlarmGroupID FROM AlarmGroupsForLogs WHERE [Domain] <> '_TEMPLATE' ORDER BY IDName"),
            (std::vector<std::string>{"OLDSRV1|" + other, "OLDSRV2|" + other, "OLDSRV3|" + sec}));
  EXPECT_EQ(
      Rows("SELECT IDName, NotificationName FROM NotificationsForLogs WHERE [Domain] <> '_TEMPLATE' ORDER BY IDName"),
      (std::vector<std::string>{"OLDSRV1|Ops", "OLDSRV2|Ops", "OLDSRV3|Ops"}));
  // The deny and direct alarm rows of OLDSRV4 go with it, and the run adds none.
  EXPECT_TRUE(Rows("SELECT * FROM DenyAlarmsForLogs WHERE [Domain] <> '_TEMPLATE'").empty());
  EXPECT_TRUE(Rows("SELECT * FROM AlarmsForLogs WHERE [Domain] <> '_TEMPLATE'").empty());
  EXPECT_EQ(Rows("SELECT AlarmID FROM AlarmsInGroups WHERE AlarmGroupID = ?", {Value(r.securityBundleId)}),
            std::vector<std::string>{"24"});
  EXPECT_EQ(
      Rows("SELECT AlarmID FROM AlarmsInGroups WHERE AlarmGroupID = ? ORDER BY AlarmID", {Value(r.otherBundleId)}),
      (std::vector<std::string>{"37", "38"}));

  RapidTemplate saved = ReadRapidTemplate(RapidTemplatePath("Branch"));
  // The template holds the computer once, in the spelling first named.
  EXPECT_EQ(saved.computers, std::vector<std::string>{"OLDSRV"});
  EXPECT_EQ(saved.securityBundleId, r.securityBundleId);
  EXPECT_EQ(saved.basicChoices, std::vector<std::string>{"Any error is logged"});
  EXPECT_TRUE(WizardDomain.empty());
}

TEST_F(RapidRunTest, FindsItsBundlesByNameAndARenameMovesTheTemplate) {
  // The second run edits Branch through configName and finds its bundles by name, keeping their
  // indexes and replacing their members.
  const auto first = Apply(Branch());
  ASSERT_TRUE(first.applied) << first.failure;
  RapidRunInput again = Branch();
  again.configName = "Branch";
  again.choices.otherAlarms = {37};
  const auto second = Apply(again);
  ASSERT_TRUE(second.applied) << second.failure;
  EXPECT_EQ(second.securityBundleId, first.securityBundleId);
  EXPECT_EQ(
      Rows("SELECT [Index] FROM AlarmGroups WHERE Name IN ('Branch_SecurityAlarms', 'Branch_OtherAlarms')").size(), 2u)
      << "no name twice";
  EXPECT_EQ(Rows("SELECT AlarmID FROM AlarmsInGroups WHERE AlarmGroupID = ?", {Value(second.otherBundleId)}),
            std::vector<std::string>{"37"});
  EXPECT_EQ(Rows("SELECT IDName FROM RegisteredServers WHERE ComputerName = 'OLDSRV'").size(), 3u)
      << "a log registered again keeps its one row";

  // A run under a new name with configName still Branch moves the template rather than adding a
  // second one.
  RapidRunInput renamed = again;
  renamed.name = "Branch 2";
  ASSERT_TRUE(Apply(renamed).applied);
  EXPECT_EQ(ListRapidTemplates(), std::vector<std::string>{"Branch 2"});
}

TEST_F(RapidRunTest, WhileTheServiceRunsRemovedRowsAreMarkedAndTheServiceIsRestarted) {
  // Installs the test service program as the Vardel service, with a marker file and the service
  // name as its arguments, and starts it.
  platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CREATE_SERVICE);
  const std::string name(kVardelServiceName);
  platform::SC_HANDLE service = platform::CreateService(
      manager, name, name, platform::SERVICE_ALL_ACCESS, platform::SERVICE_WIN32_OWN_PROCESS,
      platform::SERVICE_DEMAND_START, platform::SERVICE_ERROR_NORMAL,
      "\"" + kBin + "/vardel-test-service\" \"" + (site_.root() / "marker").string() + "\" \"" + name + "\"");
  ASSERT_NE(service, 0u);
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
  ASSERT_EQ(ScmStartService(), 1);
  // Log type 5 of OLDSRV is not among the chosen logs.
  Sql("INSERT INTO RegisteredServers VALUES ('OLDSRV5', 'CORP', 'OLDSRV', 5, 0, 0, 0, 0)");
  Sql("INSERT INTO AlarmGroupsForLogs (IDName, [Domain], AlarmGroupID) VALUES ('OLDSRV5', 'CORP', 2)");

  const RapidRunResult r = Apply(Branch());
  ASSERT_TRUE(r.applied) << r.failure;
  EXPECT_EQ(r.serviceProblem, "") << "stopped, then started again";
  EXPECT_EQ(steps_.back(), "Starting the Vardel Service...=3");
  EXPECT_EQ(ScmServiceState(), 1);
  // While the service runs, the removed row is only marked DeleteMe and its bundle link removed;
  // the service is stopped and started again, so the last step is Starting.
  EXPECT_EQ(Rows("SELECT IDName, DeleteMe FROM RegisteredServers WHERE IDName = 'OLDSRV5'"),
            std::vector<std::string>{"OLDSRV5|True"})
      << "left for the service to delete";
  EXPECT_TRUE(Rows("SELECT * FROM AlarmGroupsForLogs WHERE IDName = 'OLDSRV5'").empty());
  EXPECT_EQ(Rows("SELECT IDName FROM RegisteredServers WHERE DeleteMe = 0 AND ComputerName = 'OLDSRV'").size(), 3u);
}

TEST_F(RapidRunTest, AVistaFormatComputerDrivenFromAnOlderOneKeepsItsRegistrations) {
  // NEWSRV's Security log, with a LastRecordCount of 9 and a direct alarm.
  Sql("INSERT INTO RegisteredServers VALUES ('NEWSRV3', 'CORP', 'NEWSRV', 3, 0, 0, 9, 1)");
  Sql("INSERT INTO AlarmsForLogs (IDName, [Domain], AlarmID) VALUES ('NEWSRV3', 'CORP', 49)");
  RapidRunInput in = Branch();
  in.choices.computers = {"NEWSRV", "OLDSRV"};
  // Run from an older host, NEWSRV keeps its row and alarm and vistaTargetSkipped is set, yet
  // progressMaximum still counts both computers: 2 × 3 = 6.
  const RapidRunResult r = Apply(in, false);
  ASSERT_TRUE(r.applied) << r.failure;
  EXPECT_TRUE(r.vistaTargetSkipped);
  EXPECT_EQ(Rows("SELECT IDName, LastRecordCount FROM RegisteredServers WHERE ComputerName = 'NEWSRV'"),
            std::vector<std::string>{"NEWSRV3|9"});
  EXPECT_EQ(Rows("SELECT AlarmID FROM AlarmsForLogs WHERE IDName = 'NEWSRV3'"), std::vector<std::string>{"49"});
  EXPECT_EQ(Rows("SELECT IDName FROM RegisteredServers WHERE ComputerName = 'OLDSRV'").size(), 3u);
  EXPECT_EQ(r.progressMaximum, 6);
}

// A bundle that has the name a configuration would give its own, whoever made it, is
// never taken over by a configuration whose saved template does not own it: its members
// and the logs linked to it stay as they are.
TEST_F(RapidRunTest, ABundleItsTemplateDoesNotOwnIsNeverTakenOver) {
  struct Case {
    const char* name;
    const char* existing;  // the bundle there before
    bool savedBefore;      // a configuration of the same name was applied (and saved) first
  };
  // The second name differs from Branch_OtherAlarms only in case; the third bundle has the right
  // name but is not the bundle Branch's saved template records.
  const Case cases[] = {
      {"HandMadeSecurityBundle", "Branch_SecurityAlarms", false},
      {"HandMadeOtherBundleInOtherCase", "BRANCH_otheralarms", false},
      {"BundleMadeAgainAfterItsConfigurationsWasDeleted", "Branch_SecurityAlarms", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("DELETE FROM AlarmsInGroups");
    // Each case starts with no Branch bundles, no bundle members and no saved templates.
    Sql("DELETE FROM AlarmGroups WHERE Name LIKE 'Branch*'");
    std::error_code ec;
    std::filesystem::remove_all(RapidConfigFolder(), ec);
    if (c.savedBefore) {
      ASSERT_TRUE(Apply(Branch()).applied);
      // The bundle is deleted and made again, so the bundle of that name is no longer the one the
      // saved template records.
      Sql("DELETE FROM AlarmGroups WHERE Name = 'Branch_SecurityAlarms'");
    }
    Sql("INSERT INTO AlarmGroups (Name) VALUES (?)", {Value(std::string(c.existing))});
    const std::string index = Rows("SELECT [Index] FROM AlarmGroups WHERE Name = ?", {Value(std::string(c.existing))})[0];
    Sql("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (41, " + index + ")");
    const auto templates = ListRapidTemplates();

    RapidRunInput in = Branch();
    // Only the saved case runs as an edit of Branch.
    in.configName = c.savedBefore ? "Branch" : "";
    const RapidRunResult r = Apply(in);
    EXPECT_FALSE(r.applied);
    // The failure names the bundle in its configuration's own spelling, whichever case the
    // existing bundle has.
    EXPECT_EQ(r.failure, "The alarm bundle Branch_" + std::string(std::string(c.existing).find("ther") != std::string::npos
                                                                 ? "OtherAlarms"
                                                                 : "SecurityAlarms") +
                             " already exists and does not belong to the rapid configuration Branch.  Please choose "
                             "another name for this rapid configuration.");
    // The bundle keeps its member 41, and the set of saved templates stays the same.
    EXPECT_EQ(Rows("SELECT AlarmID FROM AlarmsInGroups WHERE AlarmGroupID = " + index), std::vector<std::string>{"41"});
    EXPECT_EQ(ListRapidTemplates(), templates);
  }
  // Its own bundles a saved configuration keeps and fills again.
  Sql("DELETE FROM AlarmGroups WHERE Name LIKE 'Branch*'");
  // Once a run of Branch has made the bundles, an edit of Branch takes them again.
  const auto first = Apply(Branch());
  ASSERT_TRUE(first.applied) << first.failure;
  RapidRunInput again = Branch();
  again.configName = "Branch";
  const auto second = Apply(again);
  ASSERT_TRUE(second.applied) << second.failure;
  EXPECT_EQ(second.securityBundleId, first.securityBundleId);
}

TEST_F(RapidRunTest, ANameThatIsNoFileNameChangesNothing) {
  RapidRunInput in = Branch();
  // A name with path separators is refused before any bundle or registration is made.
  in.name = "..\\..\\Branch";
  const RapidRunResult r = Apply(in);
  EXPECT_FALSE(r.applied);
  EXPECT_EQ(r.failure, "The name ..\\..\\Branch cannot be used as the name of a rapid configuration.");
  EXPECT_TRUE(Rows("SELECT * FROM AlarmGroups WHERE Name LIKE '*Branch*'").empty());
  EXPECT_TRUE(Rows("SELECT * FROM RegisteredServers WHERE ComputerName = 'OLDSRV'").empty());
}

TEST_F(RapidRunTest, ARefusedComputerStopsTheRunAndKeepsWhatItHad) {
  Sql("INSERT INTO RegisteredServers VALUES ('OLDSRV5', 'CORP', 'OLDSRV', 5, 0, 0, 0, 0)");
  RapidRunInput in = Branch();
  // A notification the database does not hold stops the run: the failure names it, OLDSRV5 stays,
  // and no template is saved.
  in.choices.notifications = {"Nobody"};
  const RapidRunResult r = Apply(in);
  EXPECT_FALSE(r.applied);
  EXPECT_NE(r.failure.find("Nobody"), std::string::npos) << r.failure;
  EXPECT_EQ(Rows("SELECT IDName FROM RegisteredServers WHERE ComputerName = 'OLDSRV'"),
            std::vector<std::string>{"OLDSRV5"});
  EXPECT_TRUE(ListRapidTemplates().empty());
}

}  // namespace
}  // namespace vardel
