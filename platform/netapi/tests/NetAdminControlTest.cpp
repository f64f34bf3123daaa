/*
 * Tests NetAdminControl directly against a temporary site: the sample site, WS1 with three
 * accounts of its own, and versions recorded for DC1, WS1 and LABDC only. Drain runs an
 * enumeration through its one-name-per-call protocol to the end, so the enumeration tests can
 * compare whole lists. The other tests cover SID names, versions, the controller check, audit
 * policy kept in each computer's policy.ini, rights recorded by SID, and service logons that leave
 * no password behind.
 */
#include "platform/netapi/NetAdminControl.h"

#include <gtest/gtest.h>

#include "platform/directory/tests/SampleSite.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "tests/support/TempSite.h"

namespace platform {
namespace {

using directory_samples::WriteText;

// The registry key whose CurrentVersion value GetVersion reads, written in SetUp as "major.minor".
constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

class NetAdminControlTest : public testing::Test {
 protected:
  // The entry for SID 1001 is marked Alias, and EnumServerUsers leaves it out of WS1's users; DC2
  // gets no version, so its lookup fails.
  void SetUp() override {
    directory_samples::WriteSampleSite(site_.root());
    WriteText(site_.root() / "hosts" / "WS1" / "host.ini",
              "[Host]\nDomain=CORP\nAddress=127.0.2.55\n[Accounts]\n"
              "S-1-5-21-7-8-9-500=Administrator\nS-1-5-21-7-8-9-1001=Backup Team,Alias\nS-1-5-21-7-8-9-1003=svc\n");
    ASSERT_EQ(RegSetText("DC1", HKEY_LOCAL_MACHINE, kVersionKey, "CurrentVersion", "5.2"), 0);
    ASSERT_EQ(RegSetText("WS1", HKEY_LOCAL_MACHINE, kVersionKey, "CurrentVersion", "6.1"), 0);
    ASSERT_EQ(RegSetText("LABDC", HKEY_LOCAL_MACHINE, kVersionKey, "CurrentVersion", "4.0"), 0);
  }

  // Runs an enumeration to its end; the names delivered, in order.
  template <typename Call>
  static std::vector<std::string> Drain(Call call) {
    std::vector<std::string> names;
    std::string name;
    // Empty names are skipped, so an enumeration that finds nothing yields an empty list; the
    // guard stops after 100 further calls should the answer never turn false.
    bool more = call(&name, 1);
    if (!name.empty()) names.push_back(name);
    for (int guard = 0; more && guard < 100; ++guard) {
      more = call(&name, 0);
      if (!name.empty()) names.push_back(name);
    }
    return names;
  }

  testing_support::TempSite site_{"VARDELHOST"};
  NetAdminControl control_;
};

TEST_F(NetAdminControlTest, ServersOfADomainOnePerCall) {
  struct {
    const char* domain;
    std::int32_t type;
    std::vector<std::string> names;
  } cases[] = {{"CORP", 4096, {"DC1", "DC2", "WS1"}},
               {"corp.example.com", 8, {"DC1"}},
               {"LAB", 8, {"LABDC"}},
               {"NOWHERE", 4096, {}}};
  for (const auto& c : cases)
    EXPECT_EQ(Drain([&](std::string* n, int first) { return control_.EnumServers(c.domain, n, c.type, first); }),
              c.names)
        << c.domain;
  // The protocol itself: True while names follow, the last with False.
  std::string name;
  // Traced for CORP: DC1 and DC2 come with true, WS1 with false, and a call past the end gives
  // false with an empty name; passing 1 with type 8 starts a new enumeration.
  EXPECT_TRUE(control_.EnumServers("CORP", &name, 4096, 1));
  EXPECT_EQ(name, "DC1");
  EXPECT_TRUE(control_.EnumServers("CORP", &name, 4096, 0));
  EXPECT_FALSE(control_.EnumServers("CORP", &name, 4096, 0));
  EXPECT_EQ(name, "WS1");
  EXPECT_FALSE(control_.EnumServers("CORP", &name, 4096, 0));
  EXPECT_EQ(name, "");
  EXPECT_FALSE(control_.EnumServers("CORP", &name, 8, 1));  // one controller: False with it
  EXPECT_EQ(name, "DC1");
}

TEST_F(NetAdminControlTest, AccountsOfAServer) {
  // DC1 is a controller and lists CORP's users; WS1 lists its own, without the Alias entry.
  EXPECT_EQ(Drain([&](std::string* n, int first) { return control_.EnumServerUsers("\\\\DC1", n, first); }),
            (std::vector<std::string>{"jsmith"}));
  EXPECT_EQ(Drain([&](std::string* n, int first) { return control_.EnumServerUsers("\\\\WS1", n, first); }),
            (std::vector<std::string>{"Administrator", "svc"}));
  EXPECT_EQ(Drain([&](std::string* n, int first) { return control_.EnumServerUsers("\\\\NOSUCHPC", n, first); }),
            (std::vector<std::string>{}));
}

TEST_F(NetAdminControlTest, TrustsBeforeWindows2000EndInOneExtraCharacter) {
  std::string name;
  EXPECT_FALSE(control_.EnumTrustedDomains("\\\\DC1", &name, 1));
  ASSERT_EQ(name.size(), 4u);
  EXPECT_EQ(name.substr(0, 3), "LAB");
  EXPECT_EQ(name[3], '\0');
  // A server argument of only the backslashes names no computer: false with an empty name.
  EXPECT_FALSE(control_.EnumTrustedDomains("\\\\", &name, 1));
  EXPECT_EQ(name, "");
}

TEST_F(NetAdminControlTest, AccountNameOfASid) {
  struct {
    const char* computer;
    std::int32_t authority, count;
    std::array<std::int32_t, 8> subs;
    bool ok;
    const char* account;
  } cases[] = {
      {"", 5, 1, {18}, true, "NT AUTHORITY\\SYSTEM"},
      {"", 1, 1, {0}, true, "Everyone"},
      {"", 5, 2, {32, 544}, true, "BUILTIN\\Administrators"},
      {"\\\\WS1", 5, 5, {21, 1001, 1002, 1003, 1105}, true, "CORP\\jsmith"},
      {"WS1", 5, 5, {21, 7, 8, 9, 500}, true, "WS1\\Administrator"},
      // A subauthority above 2147483647 arrives as its negative 32-bit pattern.
      {"WS1", 5, 5, {21, 7, 8, 9, -1}, false, ""},
      {"", 5, 5, {21, 1001, 1002, 1003, 1105}, false, ""},
      {"", 5, 9, {}, false, ""},
  };
  for (const auto& c : cases) {
    std::string account = "untouched";
    EXPECT_EQ(control_.LookupSidName(c.computer, &account, c.authority, c.count, c.subs), c.ok) << c.account;
    if (c.ok) EXPECT_EQ(account, c.account);
    else EXPECT_EQ(account, "untouched");
  }
  // Once WS1 records the subauthority 4294967295, the same -1 resolves, showing how negative
  // values are taken.
  WriteText(site_.root() / "hosts" / "WS1" / "host.ini", "[Host]\nDomain=CORP\n[Accounts]\nS-1-5-21-7-8-9-4294967295=Top\n");
  std::string account;
  EXPECT_TRUE(control_.LookupSidName("WS1", &account, 5, 5, {21, 7, 8, 9, -1}));
  EXPECT_EQ(account, "WS1\\Top");
}

TEST_F(NetAdminControlTest, VersionOfAComputer) {
  struct {
    const char* computer;
    bool ok;
    std::int32_t major, minor;
  } cases[] = {{"\\\\DC1", true, 5, 2}, {"WS1", true, 6, 1}, {"LABDC", true, 4, 0},
               {"DC2", false, 0, 0},  // no version recorded
               {"\\\\NOSUCHPC", false, 0, 0}};
  for (const auto& c : cases) {
    // Both start at 0, so the failing cases prove the outputs were left untouched.
    std::int32_t major = 0, minor = 0;
    EXPECT_EQ(control_.GetVersion(c.computer, &major, &minor), c.ok) << c.computer;
    EXPECT_EQ(major, c.major) << c.computer;
    EXPECT_EQ(minor, c.minor) << c.computer;
  }
}

TEST_F(NetAdminControlTest, NoLocalAccountsOnControllers) {
  struct {
    const char* computer;
    const char* account;
    bool answer;
  } cases[] = {{"DC1", "DC1$", true},     // 532480: the server-trust bit among others
               {"DC2", "DC2$", true},     // 8192
               {"WS1", "WS1$", false},    // 4096
               {"VARDELHOST", "VARDELHOST$", false},
               {"NOSUCHPC", "NOSUCHPC$", false}};
  for (const auto& c : cases) {
    // The answer starts opposite to the expected value, so every case proves it was written.
    bool answer = !c.answer;
    EXPECT_EQ(control_.HasNoLocalAccounts(c.computer, c.account, &answer), c.answer) << c.computer;
    EXPECT_EQ(answer, c.answer) << c.computer;
  }
}

TEST_F(NetAdminControlTest, AuditPolicyIsStoredWithTheComputer) {
  bool on = true;
  std::array<std::int32_t, 3> words{};
  ASSERT_TRUE(control_.GetAuditPolicy("\\\\WS1", &on, &words));
  EXPECT_FALSE(on);
  // With no stored policy every category audits nothing (4) and auditing is off; word 2 holds only
  // category 8, in byte 0.
  EXPECT_EQ(words, (std::array<std::int32_t, 3>{0x04040404, 0x04040404, 0x04}));

  // Clear, then apply: System both, Logon successes, Account Logon failures.
  ASSERT_TRUE(control_.SetAuditPolicy("\\\\WS1", false, {0x04040404, 0x04040404, 0x04040404}, true));
  // 0x04040103 puts 3 (both) in category 0 and 1 (successes) in category 1; word 2's 0x02 sets
  // category 8 to failures.
  ASSERT_TRUE(control_.SetAuditPolicy("\\\\WS1", true, {0x04040103, 0x04040404, 0x02}, true));
  ASSERT_TRUE(control_.GetAuditPolicy("WS1", &on, &words));
  EXPECT_TRUE(on);
  EXPECT_EQ(words, (std::array<std::int32_t, 3>{0x04040103, 0x04040404, 0x02}));
  EXPECT_TRUE(std::filesystem::exists(site_.root() / "hosts" / "WS1" / "policy.ini"));

  // 0 leaves a category alone; a Windows NT 4.0 write leaves categories 7 and 8 alone.
  ASSERT_TRUE(control_.SetAuditPolicy("WS1", true, {0x00000002, 0x04000000, 0x04}, false));
  ASSERT_TRUE(control_.GetAuditPolicy("WS1", &on, &words));
  EXPECT_EQ(words, (std::array<std::int32_t, 3>{0x04040102, 0x04040404, 0x02}));

  // A byte that is no policy writes nothing.
  EXPECT_FALSE(control_.SetAuditPolicy("WS1", false, {0x00000010, 0, 0}, true));
  ASSERT_TRUE(control_.GetAuditPolicy("WS1", &on, &words));
  EXPECT_TRUE(on);
  EXPECT_FALSE(control_.SetAuditPolicy("NOSUCHPC", true, {0, 0, 0}, true));
  EXPECT_FALSE(control_.GetAuditPolicy("NOSUCHPC", &on, &words));
}

TEST_F(NetAdminControlTest, UserRightsAreRecordedBySid) {
  EXPECT_TRUE(control_.GrantUserRight("WS1", "CORP\\jsmith", "SeServiceLogonRight"));
  // The second grant of the same right to the same account is accepted but recorded only once.
  EXPECT_TRUE(control_.GrantUserRight("\\\\WS1", "CORP\\jsmith", "SeServiceLogonRight"));  // once only
  EXPECT_TRUE(control_.GrantUserRight("WS1", "WS1\\svc", "SeServiceLogonRight"));
  // The right name matches without regard to case; the grant is listed under SeTcbPrivilege.
  EXPECT_TRUE(control_.GrantUserRight("WS1", "WS1\\svc", "setcbprivilege"));
  EXPECT_EQ(NetAdminControl::AccountsWithRight("WS1", "SeServiceLogonRight"),
            (std::vector<std::string>{"S-1-5-21-1001-1002-1003-1105", "S-1-5-21-7-8-9-1003"}));
  EXPECT_EQ(NetAdminControl::AccountsWithRight("WS1", "SeTcbPrivilege"),
            (std::vector<std::string>{"S-1-5-21-7-8-9-1003"}));
  // At the domain level: the server is the domain, its primary controller keeps the grant.
  EXPECT_TRUE(control_.GrantUserRight("CORP", "CORP\\jsmith", "SeTcbPrivilege"));
  EXPECT_EQ(NetAdminControl::AccountsWithRight("DC1", "SeTcbPrivilege"),
            (std::vector<std::string>{"S-1-5-21-1001-1002-1003-1105"}));
  // An unknown account, an unknown right and an unreachable computer each make the grant fail.
  EXPECT_FALSE(control_.GrantUserRight("WS1", "CORP\\nobody", "SeTcbPrivilege"));
  EXPECT_FALSE(control_.GrantUserRight("WS1", "CORP\\jsmith", "SeMakeMeAdminPrivilege"));
  EXPECT_FALSE(control_.GrantUserRight("NOSUCHPC", "CORP\\jsmith", "SeTcbPrivilege"));
}

TEST_F(NetAdminControlTest, ServiceLogonAccountWithoutStoringThePassword) {
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, 0u);
  SC_HANDLE service = CreateService(manager, "Vardel Service", "Vardel Service", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    "/usr/bin/true");
  ASSERT_NE(service, 0u);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // Puts VARDELHOST in CORP so that CORP\jsmith can be resolved there.
  WriteText(site_.root() / "hosts" / "VARDELHOST" / "host.ini", "[Host]\nDomain=CORP\n");

  EXPECT_TRUE(control_.SetServiceLogon("\\\\VARDELHOST", "Vardel Service", "CORP\\jsmith", "Secret-Pa55"));
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Vardel Service", "ObjectName"),
            "CORP\\jsmith");
  EXPECT_FALSE(control_.SetServiceLogon("\\\\VARDELHOST", "Vardel Service", "CORP\\nobody", "x"));
  EXPECT_FALSE(control_.SetServiceLogon("\\\\VARDELHOST", "No Such Service", "CORP\\jsmith", "x"));
  EXPECT_FALSE(control_.SetServiceLogon("\\\\NOSUCHPC", "Vardel Service", "CORP\\jsmith", "x"));
  // The password is nowhere in the computer's folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site_.root())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("Secret-Pa55"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace platform
