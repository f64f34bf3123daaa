/*
 * Tests account lookup against a sample site plus a WS1 host.ini written in SetUp, which puts WS1
 * in domain CORP and gives it three local accounts. The tests map SIDs to names, check the
 * LastError number of each failure, show that a broken directory file does not hide the other
 * domains, map names back to SIDs and read a computer's local account list.
 */
#include "platform/accounts/Accounts.h"

#include <gtest/gtest.h>

#include "platform/accounts/Sid.h"
#include "platform/core/LastError.h"
#include "platform/directory/tests/SampleSite.h"
#include "tests/support/TempSite.h"

namespace platform {
namespace {

using directory_samples::WriteText;

class AccountsTest : public testing::Test {
 protected:
  // The sample site is written first, so the host.ini text below is what WS1's file holds. Its
  // second entry has a lowercase SID and spaces around the name and kind. Its third entry has a
  // comma but no kind after it, and the tests expect the whole "Odd, Name" back as a User.
  void SetUp() override {
    directory_samples::WriteSampleSite(site_.root());
    WriteText(site_.root() / "hosts" / "WS1" / "host.ini",
              "[Host]\nDomain=CORP\nAddress=127.0.2.55\n"
              "[Accounts]\n"
              "S-1-5-21-7-8-9-500=Administrator\n"
              "s-1-5-21-7-8-9-1001 = Backup Team , Alias\n"
              "S-1-5-21-7-8-9-1002=Odd, Name\n");
  }
  testing_support::TempSite site_{"VARDELHOST"};
};

// One row of the SID-to-name table: the computer asked, the SID text, and the expected domain,
// name and use.
struct Case {
  const char* system;
  const char* sid;
  const char* domain;
  const char* name;
  SID_NAME_USE use;
};

TEST_F(AccountsTest, ResolvesWellKnownLocalAndDomainAccounts) {
  // "\\\\WS1", "ws1" and "WS1" all name the same computer. A domain's own SID, with no relative
  // identifier, maps to the domain with the domain's name as the account name.
  const Case cases[] = {
      {"", "S-1-5-18", "NT AUTHORITY", "SYSTEM", SidTypeWellKnownGroup},
      {"", "S-1-5-19", "NT AUTHORITY", "LOCAL SERVICE", SidTypeWellKnownGroup},
      {"", "S-1-5-20", "NT AUTHORITY", "NETWORK SERVICE", SidTypeWellKnownGroup},
      {"", "S-1-1-0", "", "Everyone", SidTypeWellKnownGroup},
      {"", "S-1-5-32-544", "BUILTIN", "Administrators", SidTypeAlias},
      {"", "S-1-5-32", "BUILTIN", "BUILTIN", SidTypeDomain},
      {"\\\\WS1", "S-1-5-21-7-8-9-500", "WS1", "Administrator", SidTypeUser},
      {"ws1", "S-1-5-21-7-8-9-1001", "WS1", "Backup Team", SidTypeAlias},
      {"WS1", "S-1-5-21-7-8-9-1002", "WS1", "Odd, Name", SidTypeUser},
      {"WS1", "S-1-5-21-1001-1002-1003-1105", "CORP", "jsmith", SidTypeUser},
      {"WS1", "S-1-5-21-1001-1002-1003-512", "CORP", "Domain Admins", SidTypeGroup},
      {"WS1", "S-1-5-21-1001-1002-1003-1000", "CORP", "DC1$", SidTypeUser},
      {"WS1", "S-1-5-21-1001-1002-1003", "CORP", "CORP", SidTypeDomain},
      // Through CORP's trust of LAB.
      {"WS1", "S-1-5-21-2001-2002-2003-1107", "LAB", "labop", SidTypeUser},
      {"WS1", "S-1-5-21-2001-2002-2003", "LAB", "LAB", SidTypeDomain},
      // LAB trusts CORP as well.
      {"LABDC", "S-1-5-21-1001-1002-1003-1105", "CORP", "jsmith", SidTypeUser},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> sid;
    ASSERT_TRUE(ConvertStringSidToSid(c.sid, &sid));
    // The outputs are prefilled so that each expected value, such as Everyone's empty domain, must
    // be written by the lookup itself.
    std::string name = "x", domain = "x";
    SID_NAME_USE use = SidTypeInvalid;
    ASSERT_TRUE(LookupAccountSid(c.system, sid, &name, &domain, &use)) << c.sid << " " << GetLastError();
    EXPECT_EQ(domain, c.domain) << c.sid;
    EXPECT_EQ(name, c.name) << c.sid;
    EXPECT_EQ(use, c.use) << c.sid;
  }
}

TEST_F(AccountsTest, FailuresCarryTheirNumbers) {
  std::string name, domain;
  SID_NAME_USE use;
  // LastError is cleared so that no earlier value is left before the first failing lookup.
  SetLastError(0);
  // Local accounts of WS1 are not known to this computer, nor CORP accounts (no domain).
  EXPECT_FALSE(LookupAccountSidText("", "S-1-5-21-7-8-9-500", &name, &domain, &use));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
  EXPECT_FALSE(LookupAccountSidText("", "S-1-5-21-1001-1002-1003-1105", &name, &domain, &use));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
  // The CORP domain is known, but no account in it has relative identifier 9999.
  EXPECT_FALSE(LookupAccountSidText("WS1", "S-1-5-21-1001-1002-1003-9999", &name, &domain, &use));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
  // The computer is checked before the well-known table, so even S-1-5-18 fails with
  // ERROR_BAD_NETPATH here.
  EXPECT_FALSE(LookupAccountSidText("NOSUCHPC", "S-1-5-18", &name, &domain, &use));
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
  EXPECT_FALSE(LookupAccountSidText("", "S-1-5-banana", &name, &domain, &use));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  // Byte 1 declares one subauthority, which needs 12 bytes, but only 8 are given.
  std::vector<std::uint8_t> truncated = {1, 1, 0, 0, 0, 0, 0, 5};
  EXPECT_FALSE(LookupAccountSid("", truncated, &name, &domain, &use));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
}

// LAB.ldif is broken, yet CORP accounts still resolve. LAB accounts then report ERROR_NONE_MAPPED
// rather than some other error.
TEST_F(AccountsTest, AMalformedDirectoryFileLeavesTheOthersResolvable) {
  WriteText(site_.root() / "directory" / "LAB.ldif", "dn: DC=lab\nthis is not ldif\n");
  std::string name, domain;
  SID_NAME_USE use;
  EXPECT_TRUE(LookupAccountSidText("WS1", "S-1-5-21-1001-1002-1003-1105", &name, &domain, &use));
  EXPECT_FALSE(LookupAccountSidText("WS1", "S-1-5-21-2001-2002-2003-1107", &name, &domain, &use));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
}

// Names match without regard to case. Administrators belongs to BUILTIN, not NT AUTHORITY. The DNS
// name corp.example.com reports CORP as its domain. "CORP\\" names the domain itself. jsmith
// exists in CORP but not in LAB. This computer has no domain, and an empty name maps to nothing.
TEST_F(AccountsTest, LookupAccountNameTable) {
  struct {
    const char* system;
    const char* account;
    const char* sid;  // null: not mapped
    const char* domain;
    SID_NAME_USE use;
  } cases[] = {
      {"", "NT AUTHORITY\\SYSTEM", "S-1-5-18", "NT AUTHORITY", SidTypeWellKnownGroup},
      {"", "system", "S-1-5-18", "NT AUTHORITY", SidTypeWellKnownGroup},
      {"", "BUILTIN\\administrators", "S-1-5-32-544", "BUILTIN", SidTypeAlias},
      {"", "NT AUTHORITY\\Administrators", nullptr, "", SidTypeUnknown},
      {"WS1", "WS1\\Administrator", "S-1-5-21-7-8-9-500", "WS1", SidTypeUser},
      {"WS1", ".\\backup team", "S-1-5-21-7-8-9-1001", "WS1", SidTypeAlias},
      {"WS1", "Administrator", "S-1-5-21-7-8-9-500", "WS1", SidTypeUser},
      {"WS1", "CORP\\jsmith", "S-1-5-21-1001-1002-1003-1105", "CORP", SidTypeUser},
      {"WS1", "corp.example.com\\Domain Admins", "S-1-5-21-1001-1002-1003-512", "CORP", SidTypeGroup},
      {"WS1", "jsmith", "S-1-5-21-1001-1002-1003-1105", "CORP", SidTypeUser},
      {"WS1", "LAB\\labop", "S-1-5-21-2001-2002-2003-1107", "LAB", SidTypeUser},
      {"WS1", "CORP\\", "S-1-5-21-1001-1002-1003", "CORP", SidTypeDomain},
      {"WS1", "CORP\\nobody", nullptr, "", SidTypeUnknown},
      {"WS1", "LAB\\jsmith", nullptr, "", SidTypeUnknown},
      {"", "CORP\\jsmith", nullptr, "", SidTypeUnknown},
      {"WS1", "", nullptr, "", SidTypeUnknown},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> sid;
    std::string domain;
    SID_NAME_USE use = SidTypeUnknown;
    bool ok = LookupAccountName(c.system, c.account, &sid, &domain, &use);
    // Success must match whether the row expects a SID; every failure must carry
    // ERROR_NONE_MAPPED.
    ASSERT_EQ(ok, c.sid != nullptr) << c.account;
    if (!ok) {
      EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED) << c.account;
      continue;
    }
    std::string text;
    ASSERT_TRUE(ConvertSidToStringSid(sid, &text));
    EXPECT_EQ(text, c.sid) << c.account;
    EXPECT_EQ(domain, c.domain) << c.account;
    EXPECT_EQ(use, c.use) << c.account;
  }
  // Null output pointers are passed, and the unreachable computer is still reported as
  // ERROR_BAD_NETPATH.
  EXPECT_FALSE(LookupAccountName("NOSUCHPC", "SYSTEM", nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
}

// The "\\\\WS1" form is accepted, entries come back in file order, and the lowercase key is
// returned in canonical form. DC1 and the unreachable NOSUCHPC both give an empty list.
TEST_F(AccountsTest, ReadsTheLocalAccountsOfAComputer) {
  auto accounts = ReadLocalAccounts("\\\\WS1");
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_EQ(accounts[0].name, "Administrator");
  EXPECT_EQ(accounts[1].sid, "S-1-5-21-7-8-9-1001");
  EXPECT_EQ(accounts[1].use, SidTypeAlias);
  EXPECT_EQ(accounts[2].name, "Odd, Name");
  EXPECT_TRUE(ReadLocalAccounts("DC1").empty());
  EXPECT_TRUE(ReadLocalAccounts("NOSUCHPC").empty());
}

}  // namespace
}  // namespace platform
