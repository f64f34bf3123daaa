/*
 * Exercises the domain directory: parsing one domain's LDIF into a DomainDirectory, classifying
 * controllers, reporting semantic errors with their line, and converting GUID text and
 * distinguished names. The later tests build a temporary site and check that LoadDirectory reads
 * every .ldif file under its directory folder. They also check that a malformed or duplicate file
 * becomes a problem entry without dropping the other domains, and that FindDomain reflects a file
 * rewritten on disk without any explicit reload call.
 */
#include "platform/directory/Directory.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/core/Text.h"
#include "platform/directory/tests/SampleSite.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempSite.h"

namespace platform {
namespace {

using directory_samples::WriteSampleSite;
using directory_samples::WriteText;

TEST(DirectoryTest, BuildsTheDomainFromItsFile) {
  DomainDirectory d;
  LdifError error;
  ASSERT_TRUE(ParseDomainDirectory(directory_samples::kCorpLdif, &d, &error)) << error.line << error.message;
  EXPECT_EQ(d.netbiosName, "CORP");
  EXPECT_EQ(d.dnsName, "corp.example.com");
  EXPECT_EQ(d.sid, "S-1-5-21-1001-1002-1003");
  // A trailing dot and a different case still match the DNS name.
  EXPECT_TRUE(d.IsNamed("corp"));
  EXPECT_TRUE(d.IsNamed("CORP.EXAMPLE.COM."));
  ASSERT_EQ(d.trusts.size(), 2u);
  EXPECT_EQ(d.trusts[0].flatName, "LAB");
  EXPECT_EQ(d.trusts[0].attributes, 4u);
  EXPECT_EQ(d.trusts[1].type, TRUST_TYPE_DOWNLEVEL);
  EXPECT_EQ(d.trusts[1].direction, TRUST_DIRECTION_INBOUND);
  ASSERT_EQ(d.sites.size(), 2u);
  EXPECT_EQ(d.SiteOfAddress("127.0.2.55"), "Branch");
  EXPECT_EQ(d.SiteOfAddress("127.0.9.1"), "");
  ASSERT_EQ(d.schema.size(), 5u);
  // The GUID comes back as lowercase text without braces, whatever form the file used.
  EXPECT_EQ(FormatGuidText(d.schema[0].guid), "bf967aba-0de6-11d0-a285-00aa003049e2");
  EXPECT_EQ(d.schema[0].kind, DS_SCHEMA_GUID_CLASS);
  EXPECT_EQ(d.schema[2].kind, DS_SCHEMA_GUID_ATTR);
  EXPECT_EQ(d.schema[3].kind, DS_SCHEMA_GUID_ATTR_SET);
  EXPECT_EQ(d.schema[4].kind, DS_SCHEMA_GUID_CONTROL_RIGHT);
  const DirectoryAccount* group = d.FindAccountByName("domain admins");
  ASSERT_NE(group, nullptr);
  // groupType is read as a signed 32-bit value, so a value with the top bit set comes out
  // negative.
  EXPECT_EQ(group->groupType, -2147483646);
  EXPECT_EQ(d.FindAccountBySid("s-1-5-21-1001-1002-1003-1105")->samAccountName, "jsmith");
  // FindComputer accepts a leading "\\", a DNS name (first label used) and a trailing "$", but
  // finds only computer accounts: the user jsmith gives nullptr.
  EXPECT_EQ(d.FindComputer("\\\\dc2.corp.example.com")->name, "DC2");
  EXPECT_EQ(d.FindComputer("ws1$")->name, "WS1");
  EXPECT_EQ(d.FindComputer("jsmith"), nullptr);
}

TEST(DirectoryTest, ControllersAreTheAccountsWithTheServerTrustBit) {
  // 532480 is SERVER_TRUST_ACCOUNT with TRUSTED_FOR_DELEGATION: a controller although its
  // value is not 8192; 12288 carries both trust bits; 16384 (above 8192) is not one.
  struct {
    DWORD flags;
    bool controller;
  } cases[] = {{4096, false}, {8191, false}, {8192, true}, {532480, true}, {12288, true}, {16384, false},
               {4096 | 0x80000, false}};
  for (const auto& c : cases) {
    DirectoryAccount a;
    a.kind = DirectoryAccountKind::Computer;
    a.userAccountControl = c.flags;
    EXPECT_EQ(a.IsDomainController(), c.controller) << c.flags;
  }
  DomainDirectory d;
  LdifError error;
  ASSERT_TRUE(ParseDomainDirectory(directory_samples::kCorpLdif, &d, &error));
  auto dcs = d.DomainControllers();
  ASSERT_EQ(dcs.size(), 2u);
  // Controllers come back in file order, so DC1 is first.
  EXPECT_EQ(dcs[0]->name, "DC1");
  EXPECT_EQ(dcs[1]->name, "DC2");
}

// One malformed directory text, the 1-based line the error must name, and a fragment its message
// must contain.
struct SemanticCase {
  const char* text;
  int line;
  const char* fragment;
};

class DirectoryErrorTest : public testing::TestWithParam<SemanticCase> {};

TEST_P(DirectoryErrorTest, ReportsTheLine) {
  DomainDirectory d;
  LdifError error;
  ASSERT_FALSE(ParseDomainDirectory(GetParam().text, &d, &error));
  EXPECT_EQ(error.line, GetParam().line);
  EXPECT_NE(error.message.find(GetParam().fragment), std::string::npos) << error.message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryErrorTest,
    testing::Values(
        SemanticCase{"dn: CN=x\nobjectClass: user\nsAMAccountName: x\n", 1, "no domainDNS"},
        SemanticCase{"dn: DC=a\nobjectClass: domainDNS\n", 1, "nETBIOSName"},
        SemanticCase{"dn: DC=a\nobjectClass: domainDNS\nnETBIOSName: A\n\n"
                     "dn: CN=PC,DC=a\nobjectClass: computer\ncn: PC\nuserAccountControl: lots\n",
                     8, "userAccountControl"},
        SemanticCase{"dn: DC=a\nobjectClass: domainDNS\nnETBIOSName: A\nobjectSid: S-1-x\n", 4, "SID"},
        SemanticCase{"dn: DC=a\nobjectClass: domainDNS\nnETBIOSName: A\n\n"
                     "dn: CN=s,DC=a\nobjectClass: classSchema\nlDAPDisplayName: s\nschemaIDGUID: 12\n",
                     8, "GUID"},
        SemanticCase{"dn: DC=a\nobjectClass: domainDNS\nnETBIOSName: A\n\n"
                     "dn: CN=t,DC=a\nobjectClass: trustedDomain\nflatName: T\n",
                     5, "trustPartner"},
        SemanticCase{"dn: DC=a\nobjectClass: domainDNS\nnETBIOSName: A\n\n"
                     "dn: CN=n,DC=a\nobjectClass: subnet\ncn: 10.0.0.0/33\nsiteObject: CN=S\n",
                     7, "IPv4"},
        SemanticCase{"dn: DC=a\nobjectClass: domainDNS\nnETBIOSName: A\n\n"
                     "dn: CN=n,DC=a\nobjectClass: subnet\ncn: 10.0.0.0/8\nsiteObject: CN=Nowhere\n",
                     5, "unknown site"},
        SemanticCase{"dn: DC=a\nobjectClass: domainDNS\nnETBIOSName: A\n\ndn: DC=b\nobjectClass: domainDNS\n", 5,
                     "second domainDNS"}),
    [](const auto& info) { return testing_support::CaseName(info.param.fragment); });

TEST(DirectoryTest, GuidTextRoundTrips) {
  GuidBytes g{};
  // The first four bytes are stored little-endian, so text "BF967ABA" gives g[0] == 0xBA; the next
  // group "0DE6" likewise puts 0xE6 at g[4].
  ASSERT_TRUE(ParseGuidText("{BF967ABA-0DE6-11D0-A285-00AA003049E2}", &g));
  EXPECT_EQ(g[0], 0xBA);
  EXPECT_EQ(g[4], 0xE6);
  EXPECT_EQ(FormatGuidText(g), "bf967aba-0de6-11d0-a285-00aa003049e2");
  // Rejected: empty text, no dashes, a non-hex digit, a wrong separator and an unclosed brace.
  for (const char* bad : {"", "bf967aba0de611d0a28500aa003049e2", "bf967aba-0de6-11d0-a285-00aa003049eg",
                          "bf967aba-0de6-11d0-a285_00aa003049e2", "{bf967aba-0de6-11d0-a285-00aa003049e2"})
    EXPECT_FALSE(ParseGuidText(bad, &g)) << bad;
}

TEST(DirectoryTest, DistinguishedNames) {
  EXPECT_EQ(DnToDnsName("CN=x,DC=corp,DC=example,DC=com"), "corp.example.com");
  EXPECT_EQ(DnToCanonicalName("CN=John Smith,CN=Users,DC=corp,DC=example,DC=com"),
            "corp.example.com/Users/John Smith");
  // An escaped comma stays inside its value and comes back unescaped.
  auto parts = SplitDn("CN=Smith\\, John,OU=Staff,DC=corp");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].second, "Smith, John");
}

TEST(DirectoryTest, SiteLoadsDomainsAndReportsAMalformedFileWithItsLine) {
  testing_support::TempSite site;
  WriteSampleSite(site.root());
  WriteText(site.root() / "directory" / "BROKEN.ldif",
            "dn: DC=broken\nobjectClass: domainDNS\nnETBIOSName: BROKEN\nbad line here\n");
  WriteText(site.root() / "directory" / "notes.txt", "not a domain file");
  std::vector<DirectoryProblem> problems;
  auto domains = LoadDirectory(&problems);
  ASSERT_EQ(domains.size(), 2u);
  EXPECT_EQ(domains[0]->netbiosName, "CORP");
  EXPECT_EQ(domains[1]->netbiosName, "LAB");
  // notes.txt produces neither a domain nor a problem; only the broken .ldif counts.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].file.filename(), "BROKEN.ldif");
  EXPECT_EQ(problems[0].line, 4);
  EXPECT_NE(FindDomain("lab.example.com"), nullptr);
  // A domain whose file fails to parse cannot be found at all.
  EXPECT_EQ(FindDomain("BROKEN"), nullptr);
  EXPECT_EQ(FindDomainOfComputerAccount("labdc")->netbiosName, "LAB");
}

TEST(DirectoryTest, ReadsFilesWithAByteOrderMarkInUtf8AndUtf16) {
  testing_support::TempSite site;
  // One file starts with a UTF-8 byte-order mark and the other is UTF-16LE with its FF FE mark;
  // both must load without problems.
  WriteText(site.root() / "directory" / "CORP.ldif", "\xEF\xBB\xBF" + std::string(directory_samples::kCorpLdif));
  WriteText(site.root() / "directory" / "LAB.ldif", "\xFF\xFE" + Utf8ToUtf16LeBytes(directory_samples::kLabLdif));
  std::vector<DirectoryProblem> problems;
  auto domains = LoadDirectory(&problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(domains.size(), 2u);
  EXPECT_EQ(domains[0]->netbiosName, "CORP");
  EXPECT_EQ(domains[1]->netbiosName, "LAB");
  EXPECT_EQ(domains[1]->DomainControllers().size(), 1u);
}

TEST(DirectoryTest, AChangedFileIsReadAgain) {
  testing_support::TempSite site;
  WriteSampleSite(site.root());
  ASSERT_EQ(FindDomain("LAB")->DomainControllers().size(), 1u);
  std::string more(directory_samples::kLabLdif);
  more += "\ndn: CN=LABDC2,DC=lab,DC=example,DC=com\nobjectClass: computer\ncn: LABDC2\nuserAccountControl: 8192\n";
  WriteText(site.root() / "directory" / "LAB.ldif", more);
  // Appending a record to the file is visible on the next FindDomain without reloading.
  EXPECT_EQ(FindDomain("LAB")->DomainControllers().size(), 2u);
  // Breaking the file drops the domain and keeps the others; mending it brings it back.
  WriteText(site.root() / "directory" / "LAB.ldif", "dn: DC=lab\nnonsense\n");
  EXPECT_EQ(FindDomain("LAB"), nullptr);
  EXPECT_NE(FindDomain("CORP"), nullptr);
  WriteText(site.root() / "directory" / "LAB.ldif", directory_samples::kLabLdif);
  EXPECT_EQ(FindDomain("LAB")->DomainControllers().size(), 1u);
}

TEST(DirectoryTest, ASecondFileOfOneDomainIsAProblem) {
  testing_support::TempSite site;
  WriteSampleSite(site.root());
  WriteText(site.root() / "directory" / "LAB2.ldif", directory_samples::kLabLdif);
  std::vector<DirectoryProblem> problems;
  auto domains = LoadDirectory(&problems);
  EXPECT_EQ(domains.size(), 2u);
  ASSERT_EQ(problems.size(), 1u);
  // A second file defining the same domain is a problem naming the file that defined it first, and
  // the domain count stays at two.
  EXPECT_NE(problems[0].message.find("already defined in LAB.ldif"), std::string::npos);
}

}  // namespace
}  // namespace platform
