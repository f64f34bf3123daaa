/*
 * Drives the vardel-site tool's "directory" verbs against a temporary site and checks the result
 * both through the tool's own "directory check" output and through the platform directory calls
 * FindDomain, DsGetDcName and DsEnumerateDomainTrusts. The fixture owns a TempSite and runs every
 * command against that site's root. The first test builds a domain step by step, and the order
 * matters because later verbs name the domain, site and computer made earlier. The second test
 * checks that refused input leaves the domain's LDIF file byte for byte as it was, and that a
 * malformed LDIF file is reported with its line. The third writes local accounts into a computer's
 * host.ini.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/directory/DsApi.h"
#include "platform/profile/Profile.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempSite.h"

using namespace vardel::site::testing;
namespace fs = std::filesystem;

namespace {

class DirectoryCommandsTest : public ::testing::Test {
 protected:
  testing_support::TempSite site{"HOMEPC"};
  ToolResult Site(std::vector<std::string> args) {
    // Puts "--site <root>" ahead of the verb; args is taken by value, so the caller's vector is
    // not changed.
    args.insert(args.begin(), {"--site", site.root().string()});
    return RunTool("vardel-site", args);
  }
};

TEST_F(DirectoryCommandsTest, BuildsADomainThatTheDirectoryCallsServe) {
  // The flat name is given in lower case here, yet every later command names it "CORP" and check
  // prints "CORP".
  ASSERT_EQ(Site({"directory", "add-domain", "corp", "corp.example.com", "--sid", "S-1-5-21-1-2-3"}).status, 0);
  ASSERT_EQ(Site({"directory", "add-site", "CORP", "HQ"}).status, 0);
  // The subnet names the site HQ added just before; a subnet naming a site that does not exist
  // ("Nowhere" in the next test) is refused.
  ASSERT_EQ(Site({"directory", "add-subnet", "CORP", "127.0.1.0/24", "HQ"}).status, 0);
  ASSERT_EQ(Site({"directory", "add-computer", "CORP", "dc1", "--controller", "--dns", "dc1.corp.example.com"}).status, 0);
  ASSERT_EQ(Site({"directory", "add-computer", "CORP", "ws1", "--coverage", "HQ"}).status, 0);
  // The user is added under the DNS name rather than the flat name; the comma in the display name
  // must come back escaped in the DN, as checked below.
  ASSERT_EQ(Site({"directory", "add-user", "corp.example.com", "jsmith", "--display", "Smith, John", "--sid",
                  "S-1-5-21-1-2-3-1105"}).status,
            0);
  ASSERT_EQ(Site({"directory", "add-group", "CORP", "Domain Admins", "--sid", "S-1-5-21-1-2-3-512"}).status, 0);
  ASSERT_EQ(Site({"directory", "add-trust", "CORP", "lab.example.com", "LAB", "--direction", "2"}).status, 0);
  ASSERT_EQ(Site({"directory", "add-schema", "CORP", "bf967aba-0de6-11d0-a285-00aa003049e2", "user", "--kind",
                  "class"}).status,
            0);
  ASSERT_EQ(Site({"computer", "add", "DC1", "--domain", "CORP", "--address", "127.0.1.10"}).status, 0);

  ToolResult check = Site({"directory", "check"});
  EXPECT_EQ(check.status, 0) << check.err;
  // check prints one tab-separated line per domain: flat name, DNS name and file name.
  EXPECT_EQ(check.out, "CORP\tcorp.example.com\tCORP.ldif\n");

  auto domain = platform::FindDomain("CORP");
  ASSERT_NE(domain, nullptr);
  // The DN is built from the DNS name, label by label: corp.example.com gives
  // DC=corp,DC=example,DC=com.
  EXPECT_EQ(domain->dn, "DC=corp,DC=example,DC=com");
  EXPECT_EQ(domain->sid, "S-1-5-21-1-2-3");
  EXPECT_EQ(domain->FindAccountByName("jsmith")->dn, "CN=Smith\\, John,CN=Users,DC=corp,DC=example,DC=com");
  EXPECT_EQ(domain->FindAccountByName("jsmith")->displayName, "Smith, John");
  EXPECT_EQ(domain->subnets.at(0).site, "HQ");
  platform::DomainControllerInfo info;
  // A return of 0 means success; the controller name comes back with two leading backslashes.
  ASSERT_EQ(platform::DsGetDcName("", "CORP", nullptr, "", platform::DS_RETURN_FLAT_NAME, &info), 0u);
  EXPECT_EQ(info.DomainControllerName, "\\\\DC1");
  EXPECT_EQ(info.DcSiteName, "HQ");
  std::vector<platform::DsDomainTrust> trusts;
  // The one trust added above is the only one listed when enumerating DC1's direct outbound
  // trusts.
  ASSERT_EQ(platform::DsEnumerateDomainTrusts("DC1", platform::DS_DOMAIN_DIRECT_OUTBOUND, &trusts), 0u);
  ASSERT_EQ(trusts.size(), 1u);
  EXPECT_EQ(trusts[0].NetbiosDomainName, "LAB");
}

TEST_F(DirectoryCommandsTest, RefusesWhatWouldBreakTheFileAndReportsBrokenFiles) {
  ASSERT_EQ(Site({"directory", "add-domain", "CORP", "corp.example.com"}).status, 0);
  std::string before;
  {
    // The file is read whole, so that any change by a refused command shows up in the comparison
    // below.
    std::ifstream in(site.root() / "directory" / "CORP.ldif");
    before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // "many" is not a number, and the error names the userAccountControl attribute it would have
  // gone into.
  ToolResult bad = Site({"directory", "add-computer", "CORP", "PC", "--flags", "many"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("userAccountControl"), std::string::npos) << bad.err;
  // Each line is a different refusal: a malformed SID, an unknown site, a malformed GUID, an
  // unknown domain, a domain differing only in case from CORP, a flat name leading out of the
  // folder, and a DNS name with a space.
  EXPECT_EQ(Site({"directory", "add-user", "CORP", "x", "--sid", "S-1-banana"}).status, 1);
  EXPECT_EQ(Site({"directory", "add-subnet", "CORP", "127.0.0.0/8", "Nowhere"}).status, 1);
  EXPECT_EQ(Site({"directory", "add-schema", "CORP", "not-a-guid", "x"}).status, 1);
  EXPECT_EQ(Site({"directory", "add-user", "NOSUCH", "x"}).status, 1);
  EXPECT_EQ(Site({"directory", "add-domain", "corp", "other.example.com"}).status, 1);
  EXPECT_EQ(Site({"directory", "add-domain", "../etc", "x.example.com"}).status, 1);
  EXPECT_EQ(Site({"directory", "add-domain", "NEW", "bad name"}).status, 1);
  std::string after;
  {
    std::ifstream in(site.root() / "directory" / "CORP.ldif");
    after.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(after, before);

  std::ofstream(site.root() / "directory" / "BROKEN.ldif") << "dn: DC=x\nobjectClass: domainDNS\n\nnot ldif\n";
  ToolResult check = Site({"directory", "check"});
  EXPECT_EQ(check.status, 1);
  // The well-formed CORP domain is still listed even though another file is broken and the status
  // is 1.
  EXPECT_EQ(check.out, "CORP\tcorp.example.com\tCORP.ldif\n");
  EXPECT_EQ(check.err, "BROKEN.ldif:4: expected \"name: value\"\n");
}

TEST_F(DirectoryCommandsTest, LocalAccounts) {
  ASSERT_EQ(Site({"computer", "add", "WS1"}).status, 0);
  // The SID is given with a lower-case "s", yet it is stored under an upper-case key, as the read
  // below shows.
  EXPECT_EQ(Site({"directory", "add-local-account", "WS1", "s-1-5-21-7-8-9-500", "Administrator"}).status, 0);
  EXPECT_EQ(Site({"directory", "add-local-account", "WS1", "S-1-5-21-7-8-9-1001", "Backup Team", "--kind", "Alias"}).status, 0);
  EXPECT_EQ(platform::ReadProfileValue(site.root() / "hosts" / "WS1" / "host.ini", "Accounts", "S-1-5-21-7-8-9-500"),
            "Administrator");
  // With --kind, the kind follows the name after a comma; without it, the value is the name alone.
  EXPECT_EQ(platform::ReadProfileValue(site.root() / "hosts" / "WS1" / "host.ini", "Accounts", "S-1-5-21-7-8-9-1001"),
            "Backup Team,Alias");
  // Both an unknown computer and a string that is no SID are refused with status 1.
  EXPECT_EQ(Site({"directory", "add-local-account", "NOSUCHPC", "S-1-5-21-7-8-9-500", "x"}).status, 1);
  EXPECT_EQ(Site({"directory", "add-local-account", "WS1", "banana", "x"}).status, 1);
}

}  // namespace
