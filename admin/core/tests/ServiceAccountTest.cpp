// The service-account flow over a site made by vardel-install, the real network-
// administration control and a real service registered as "Vardel Service".
#include "admin/core/ServiceAccount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "admin/core/ServiceControl.h"
#include "config/Settings.h"
#include "platform/core/Site.h"
#include "platform/directory/tests/SampleSite.h"
#include "platform/netapi/NetAdminControl.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "tests/support/RunAndWait.h"
#include "tests/support/TempSite.h"

namespace fs = std::filesystem;

namespace vardel {
namespace {

// vardel-install and vardel-test-service are run from this folder.
const std::string kBin = std::string(VARDEL_BINARY_DIR) + "/bin";
// Each Apply gets this password, and the tests end by checking that no file under the site holds
// it.
constexpr char kPassword[] = "Pa55-never-kept!";
// The service's registry key, read for ObjectName, the account it runs under, and Start.
constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\Vardel Service";

using testing_support::RunAndWait;

// Polls up to 1000 times, 10 ms apart, about ten seconds, and returns one last call's result, so a
// condition met during the final sleep still counts.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

using testing_support::AnyFileHolds;

class ServiceAccountTest : public ::testing::Test {
 protected:
  // The process the service manager runs the service in.
  long long ServicePid() const {
    // The first number in the service's status file under run/services; a missing or empty file
    // leaves 0.
    std::ifstream state(site_.root() / "run" / "services" / "vardel service.status");
    long long pid = 0;
    state >> pid;
    return pid;
  }

  // Installs a site for domain CORP and records a local account svc with its SID in the host's
  // profile. It then registers and starts a demand-start service whose command line passes the
  // marker path, and waits until the marker exists and ScmServiceState reports 1, the state each
  // test expects.
  void SetUp() override {
    ASSERT_EQ(RunAndWait({kBin + "/vardel-install", "--site", site_.root().string(), "--domain", "CORP"}), 0);
    // A local account of this computer to run the service under.
    ASSERT_TRUE(platform::WritePrivateProfileString("Accounts", "S-1-5-21-71-72-73-1001", "svc",
                                                    platform::ComputerPath("VARDELHOST") / "host.ini"));
    marker_ = site_.root() / "service-started";
    platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CREATE_SERVICE);
    ASSERT_NE(manager, 0u);
    platform::SC_HANDLE service = platform::CreateService(
        manager, "Vardel Service", "Vardel Service", platform::SERVICE_ALL_ACCESS, platform::SERVICE_WIN32_OWN_PROCESS,
        platform::SERVICE_DEMAND_START, platform::SERVICE_ERROR_NORMAL,
        "\"" + kBin + "/vardel-test-service\" \"" + marker_.string() + "\" \"Vardel Service\"");
    ASSERT_NE(service, 0u);
    ASSERT_TRUE(platform::StartService(service));
    platform::CloseServiceHandle(service);
    platform::CloseServiceHandle(manager);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(marker_); }));
    ASSERT_EQ(ScmServiceState(), 1);
  }
  // A service still starting refuses the stop, so it is asked until it takes it.
  void TearDown() override {
    // Repeats the stop until ScmStopService returns 1 or the state is no longer 1, then waits for
    // the state to change. The results are ignored, so a test that already stopped the service
    // still tears down.
    WaitFor([] { return ScmServiceState() != 1 || ScmStopService() == 1; });
    WaitFor([] { return ScmServiceState() != 1; });
  }

  // Declared before registry_, so the site exists when the Reghack is built.
  testing_support::TempSite site_;
  Reghack registry_;
  fs::path marker_;
};

// Each refused case fails before anything changes: mismatched confirmation, a name with no domain
// part, an empty name, and accounts unknown locally or in CORP. The last, a local account typed in
// lower case, succeeds.
TEST_F(ServiceAccountTest, OkPressesAsATableOfOutcomes) {
  struct Case {
    const char* account;
    const char* password2;
    bool askedAnswer;
    AccountOutcome outcome;
    const char* firstMessage;
  } cases[] = {
      // Each refused press leaves the service running under its old account.
      {"VARDELHOST\\svc", "other", false, AccountOutcome::Stay, "The passwords you have entered do not match."},
      {"svc", kPassword, false, AccountOutcome::Stay, "You must type in a valid service account name"},
      {"", kPassword, false, AccountOutcome::Stay, "You must type in a valid service account name"},
      {"VARDELHOST\\nobody", kPassword, false, AccountOutcome::Stay,
       "There was an error configuring the Vardel Service to run under account VARDELHOST\\nobody."},
      {"CORP\\nobody", kPassword, true, AccountOutcome::Stay,
       "There was an error configuring the Vardel Service to run under account CORP\\nobody."},
      // A local account in lower case still counts as local.
      {"vardelhost\\svc", kPassword, false, AccountOutcome::Close,
       "The vardelhost\\svc account has been granted two user rights on \\\\VARDELHOST"},
  };
  // One flow serves every case, so FirstRun staying true shows the refused presses recorded
  // nothing before the successful last one.
  ServiceAccount flow(registry_, NetAdministrationControl({}));
  const long long pid = ServicePid();
  ASSERT_GT(pid, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    std::vector<AccountNotice> notices;
    int questions = 0;
    // Apply takes the account, the password, its confirmation, a yes-or-no question callback and a
    // notice sink, and returns whether the dialog closes or stays.
    const AccountOutcome outcome = flow.Apply(
        c.account, kPassword, c.password2,
        [&](const std::string&) {
          ++questions;
          return c.askedAnswer;
        },
        [&](const AccountNotice& notice) { notices.push_back(notice); });
    EXPECT_EQ(outcome, c.outcome);
    ASSERT_FALSE(notices.empty());
    // rfind from position 0 returning 0 means the first notice starts with the expected text.
    EXPECT_EQ(notices.front().text.rfind(c.firstMessage, 0), 0u) << notices.front().text;
    // No case reaches the domain-level question, not even the unknown CORP account whose answer
    // would be yes.
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(ScmServiceState(), 1);
    if (c.outcome == AccountOutcome::Stay) {
      EXPECT_EQ(notices.size(), 1u);
      EXPECT_EQ(ServicePid(), pid);  // never stopped, never restarted
      EXPECT_EQ(platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, kServiceKey, "ObjectName"), "LocalSystem");
      EXPECT_EQ(Settings(registry_).Text("ServiceAccount"), "");
      EXPECT_TRUE(flow.FirstRun());
    }
  }
  // The last press set everything up and restarted the service under the account.
  EXPECT_EQ(platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, kServiceKey, "ObjectName"), "vardelhost\\svc");
  // Both rights are held by the SID given to svc in SetUp, and by no other account.
  for (const char* right : {"SeServiceLogonRight", "SeTcbPrivilege"})
    EXPECT_EQ(platform::NetAdminControl::AccountsWithRight("VARDELHOST", right),
              std::vector<std::string>{"S-1-5-21-71-72-73-1001"})
        << right;
  EXPECT_EQ(Settings(registry_).Text("ServiceAccount"), "vardelhost\\svc");
  // Created becomes "1" and FirstRun turns false, while Start is switched to automatic.
  EXPECT_EQ(Settings(registry_).Text("Created"), "1");
  EXPECT_FALSE(flow.FirstRun());
  EXPECT_EQ(platform::RegGetDword("", platform::HKEY_LOCAL_MACHINE, kServiceKey, "Start"),
            platform::SERVICE_AUTO_START);
  EXPECT_EQ(ScmServiceState(), 1);
  EXPECT_NE(ServicePid(), pid);  // restarted under the account
  // The password went to the service manager and nowhere else.
  EXPECT_FALSE(AnyFileHolds(site_.root(), kPassword));
}

// The settings key is gone, so the account cannot be recorded: the press says so and the
// dialog stays open, with the service neither stopped nor restarted.
TEST_F(ServiceAccountTest, ASettingsWriteThatFailsIsShownAndTheDialogStays) {
  // Deleting the settings key must succeed, so both writes a successful press makes then fail.
  platform::HKEY root = 0;
  ASSERT_EQ(platform::RegConnectRegistry("", platform::HKEY_LOCAL_MACHINE, &root), 0);
  platform::RegDeleteKey(root, kStatisticsKey);  // a key with a subkey is not deleted
  ASSERT_EQ(platform::RegDeleteKey(root, kSettingsKey), 0);
  platform::RegCloseKey(root);
  ServiceAccount flow(registry_, NetAdministrationControl({}));
  const long long pid = ServicePid();
  ASSERT_NE(pid, 0) << "the running service's process is not known, so a restart could not be seen";
  std::vector<AccountNotice> notices;
  EXPECT_EQ(flow.Apply("vardelhost\\svc", kPassword, kPassword, [](const std::string&) { return false; },
                       [&](const AccountNotice& notice) { notices.push_back(notice); }),
            AccountOutcome::Stay);
  ASSERT_FALSE(notices.empty());
  // Both failed names are listed, ServiceAccount before Created, in the last notice.
  EXPECT_EQ(notices.back().text, "These settings could not be saved: ServiceAccount, Created.");
  EXPECT_EQ(ServicePid(), pid);
}

// A service that is still starting refuses the stop control; the restart under the new
// account must wait for it rather than leave the old process running.
TEST_F(ServiceAccountTest, AServiceStillStartingIsRestartedUnderTheAccount) {
  // Stops SetUp's service and waits for state 0, then changes only the command line, adding a
  // trailing 400, before starting it again.
  ASSERT_EQ(ScmStopService(), 1);
  ASSERT_TRUE(WaitFor([] { return ScmServiceState() == 0; }));
  platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CONNECT);
  platform::SC_HANDLE service = platform::OpenService(manager, "Vardel Service", platform::SERVICE_ALL_ACCESS);
  const std::string slowStart = "\"" + kBin + "/vardel-test-service\" \"" + marker_.string() + "\" \"Vardel Service\" 400";
  ASSERT_TRUE(platform::ChangeServiceConfig(service, platform::SERVICE_NO_CHANGE, platform::SERVICE_NO_CHANGE,
                                            platform::SERVICE_NO_CHANGE, &slowStart, nullptr, nullptr, nullptr));
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
  ASSERT_EQ(ScmStartService(), 1);  // accepted while the service is still starting
  // The id of the process still starting, so a restart under the account shows as a different one.
  const long long starting = ServicePid();

  ServiceAccount flow(registry_, NetAdministrationControl({}));
  std::vector<AccountNotice> notices;
  EXPECT_EQ(flow.Apply(
                "VARDELHOST\\svc", kPassword, kPassword, [](const std::string&) { return false; },
                [&](const AccountNotice& notice) { notices.push_back(notice); }),
            AccountOutcome::Close);
  ASSERT_EQ(notices.size(), 1u) << notices.back().text;  // the rights, and no start failure
  EXPECT_EQ(ScmServiceState(), 1);
  // A different process id shows Apply waited out the start and restarted the service under the
  // account.
  EXPECT_NE(ServicePid(), starting);
}

// ManagingADomain 1 selects option 0 and 0 selects option 1; the option texts name CORP and
// VARDELHOST.
TEST_F(ServiceAccountTest, LaterOpeningsShowTheStoredAccountOfTheDomain) {
  Settings settings(registry_);
  settings.Write("DefaultDomain", RegValue("CORP"));
  settings.Write("ManagingADomain", RegValue(1));
  ServiceAccount flow(registry_, NetAdministrationControl({}));
  ServiceAccountForm form = flow.Load();
  EXPECT_EQ(form.selectedOption, 0);
  EXPECT_TRUE(form.localOptionEnabled);
  EXPECT_EQ(form.domainOption, "&I want to choose a domain account from domain CORP");
  EXPECT_EQ(form.localOption, "I &want to choose a local account from computer VARDELHOST");
  EXPECT_NE(form.info.find("the Vardel service to run under"), std::string::npos);
  EXPECT_NE(form.info.find("in the form CORP\\Account."), std::string::npos);
  EXPECT_NE(form.info.find("in the form VARDELHOST\\Account."), std::string::npos);
  EXPECT_EQ(form.accountText, "");  // the first run shows none

  settings.Write("Created", RegValue("1"));
  settings.Write("ServiceAccount", RegValue("CORP\\svc"));
  // Once Created is set, a stored account of the default domain is shown, while a VARDELHOST
  // account is not.
  EXPECT_EQ(flow.Load().accountText, "CORP\\svc");
  settings.Write("ServiceAccount", RegValue("VARDELHOST\\svc"));
  EXPECT_EQ(flow.Load().accountText, "");
  settings.Write("ManagingADomain", RegValue(0));
  EXPECT_EQ(flow.Load().selectedOption, 1);

  // The local list comes from the host profile, giving SetUp's svc account as VARDELHOST\svc.
  const AccountList local = flow.FillAccountList(true);
  EXPECT_FALSE(local.noneFound);
  EXPECT_EQ(local.accounts, std::vector<std::string>{"VARDELHOST\\svc"});
  // CORP has no reachable controller in this site: nothing listed, the user types.
  EXPECT_TRUE(flow.FillAccountList(false).noneFound);
}

TEST_F(ServiceAccountTest, DomainAccountsWithAndWithoutTheDomainLevel) {
  // The sample directory adds controller DC1 for CORP, with CORP\jsmith among its accounts.
  directory_samples::WriteSampleSite(site_.root());
  Settings(registry_).Write("DefaultDomain", RegValue("CORP"));
  ServiceAccount flow(registry_, NetAdministrationControl({}));
  const AccountList domain = flow.FillAccountList(false);  // from the controller DC1
  EXPECT_FALSE(domain.noneFound);
  EXPECT_NE(std::find(domain.accounts.begin(), domain.accounts.end(), "CORP\\jsmith"), domain.accounts.end());

  struct Case {
    bool domainLevel;
    std::vector<std::string> tcbHoldersOnDc1;
    std::size_t notices;
  } cases[] = {
      // No: the account is set and the service restarted without a word.
      {false, {}, 0},
      {true, {"S-1-5-21-1001-1002-1003-1105"}, 1},
  };
  // The same flow presses twice with the same account. Each press asks exactly one domain-level
  // question; a yes adds SeTcbPrivilege on DC1 for jsmith's SID and one notice, a no adds neither,
  // and the local logon right goes to jsmith either way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domainLevel);
    std::vector<std::string> questions;
    std::vector<AccountNotice> notices;
    EXPECT_EQ(flow.Apply(
                  "CORP\\jsmith", kPassword, kPassword,
                  [&](const std::string& question) {
                    questions.push_back(question);
                    return c.domainLevel;
                  },
                  [&](const AccountNotice& notice) { notices.push_back(notice); }),
              AccountOutcome::Close);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.front(),
              "Vardel has added the 'Act as part of the operating system' and 'Logon as a Service' user rights to the "
              "CORP\\jsmith account on this local system (\\\\VARDELHOST).  Would you also like to add these user "
              "rights to CORP\\jsmith at the domain level (If Vardel will ever be running on domain controllers, this "
              "is recommended.)");
    EXPECT_EQ(notices.size(), c.notices);
    if (!notices.empty()) {
      EXPECT_EQ(notices.front().text.rfind("The CORP\\jsmith account has been granted two user rights at the domain "
                                           "level", 0),
                0u);
    }
    EXPECT_EQ(platform::NetAdminControl::AccountsWithRight("DC1", "SeTcbPrivilege"), c.tcbHoldersOnDc1);
    EXPECT_EQ(platform::NetAdminControl::AccountsWithRight("VARDELHOST", "SeServiceLogonRight"),
              std::vector<std::string>{"S-1-5-21-1001-1002-1003-1105"});
    EXPECT_EQ(platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, kServiceKey, "ObjectName"), "CORP\\jsmith");
    EXPECT_EQ(ScmServiceState(), 1);
  }
  // After both presses, no file under the site holds the password.
  EXPECT_FALSE(AnyFileHolds(site_.root(), kPassword));
}

}  // namespace
}  // namespace vardel
