// Domain lists, custom domains and computer enumeration over a site installed by the
// real installer, with a two-domain directory, the real directory object and the real
// network-administration control.
#include "admin/core/Domains.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/core/AdsiQueries.h"
#include "admin/core/CustomDomains.h"
#include "admin/core/modMain.h"
#include "config/Settings.h"
#include "config/modConfigDatabase.h"
#include "tests/support/RunAndWait.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;

// The built programs, vardel-install and vardel-site, are run from this folder as separate
// processes.
const std::string kBin = std::string(VARDEL_BINARY_DIR) + "/bin";

using testing_support::RunAndWait;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps the order of the rows, so comparisons also check the order in which the enumeration
// returns computers.
std::vector<std::string> Names(const std::vector<ComputerRow>& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  return names;
}

// CORP (controller DC1, a workstation, a member with 0x10000 among its flags, an OU
// with one server) trusting LAB (controller LABDC); the local computer VARDELHOST is
// in CORP.
class DomainsTest : public ::testing::Test {
 protected:
  // Each step is checked in order. The real installer makes the site for CORP, the admin program
  // folder is set and the globals and the configuration database are opened. The site tool then
  // fills the directory and the registered computers, and the two objects are created. Each
  // external command must exit with 0.
  DomainsTest() {
    EXPECT_EQ(RunAndWait({kBin + "/vardel-install", "--site", site_.root().string(), "--domain", "CORP"}), 0);
    fs::create_directories(site_.root() / "admin");
    SetProgramFolder(site_.root() / "admin");
    InitGlobals();
    OpenConfigDatabase();
    // WS2's flags 69632 are 0x11000, which is at or above 8192. WS3's flags 8191 sit one below
    // that bound. Those two test the account filter. The --version values feed the Windows 2000
    // check of the remote-question test.
    const std::vector<std::vector<std::string>> commands = {
        {"directory", "add-domain", "CORP", "corp.example.com"},
        {"directory", "add-computer", "CORP", "DC1", "--controller"},
        {"directory", "add-computer", "CORP", "WS1"},
        {"directory", "add-computer", "CORP", "WS2", "--flags", "69632"},
        {"directory", "add-computer", "CORP", "WS3", "--flags", "8191"},
        {"directory", "add-trust", "CORP", "lab.example.com", "LAB"},
        {"directory", "add-domain", "LAB", "lab.example.com"},
        {"directory", "add-computer", "LAB", "LABDC", "--controller"},
        {"computer", "add", "DC1", "--version", "5.2", "--domain", "CORP"},
        {"computer", "add", "WS1", "--version", "5.0", "--domain", "CORP"},
        {"computer", "add", "NT4BOX", "--version", "4.0", "--domain", "CORP"},
        {"computer", "add", "LABDC", "--version", "5.2", "--domain", "LAB"},
    };
    // Every command is passed to vardel-site. A failure prints its first three words to show which
    // one broke.
    for (const auto& command : commands) {
      std::vector<std::string> argv = {kBin + "/vardel-site"};
      argv.insert(argv.end(), command.begin(), command.end());
      EXPECT_EQ(RunAndWait(argv), 0) << command[0] << " " << command[1] << " " << command[2];
    }
    // Organisational units, which the site tool does not write.
    std::ofstream(site_.root() / "directory" / "CORP.ldif", std::ios::app)
        << "\ndn: OU=Lab,DC=corp,DC=example,DC=com\nobjectClass: organizationalUnit\nou: Lab\n\n"
           "dn: OU=Servers,OU=Lab,DC=corp,DC=example,DC=com\nobjectClass: organizationalUnit\nou: Servers\n\n"
           "dn: CN=labsrv1,OU=Servers,OU=Lab,DC=corp,DC=example,DC=com\nobjectClass: computer\ncn: labsrv1\n";
    // DomainApi and NetApiControl are globals the code under test reads. The tests assume Windows
    // 2000 or later unless a test changes IsWin2000Host.
    EXPECT_EQ(platform::SUCCEEDED(platform::CreateObject("QUILLNET.Quillnet", &DomainApi)), true);
    EXPECT_EQ(platform::SUCCEEDED(platform::CreateObject("VBNETAPILib.VBNetAPI", &NetApiControl)), true);
    IsWin2000Host = true;
  }
  // The globals outlive the fixture, so they are reset here so that one test's objects and open
  // connection do not reach the next.
  ~DomainsTest() override {
    DomainApi.Reset();
    NetApiControl.Reset();
    SharedRecordset.reset();
    ConfigConnection.reset();
  }

  // Writes a value through Settings on the registry. The tests use it to choose the computer
  // source (ComputerEnum), the unit (OUPath) and the default domain.
  void SetSetting(std::string_view name, const RegValue& value) { Settings(RegistryAccess).Write(name, value); }

  // The member is built before the constructor body runs, so root() is usable for the installer
  // there.
  testing_support::TempSite site_;
};

// Both system paths must give the same list: the default domain and then its trusted domain.
// GetDCName prefixes two backslashes to the flat controller name and gives an empty string for an
// unknown domain.
TEST_F(DomainsTest, DomainListHoldsTheDefaultDomainAndItsTrustsOnBothSystemPaths) {
  for (bool win2000 : {true, false}) {
    IsWin2000Host = win2000;
    EXPECT_EQ(TrustingDomainEntries(), (std::vector<std::string>{"CORP", "LAB"})) << "Windows 2000: " << win2000;
    EXPECT_EQ(GetFlatDCName("CORP"), std::optional<std::string>("DC1")) << win2000;
    EXPECT_EQ(GetDCName("CORP"), "\\\\DC1") << win2000;
    EXPECT_EQ(GetDCName("NOWHERE"), "") << win2000;
  }
}

// With the shared directory object reset, these functions work through objects they create
// themselves. An empty controller answers CORP, the domain of the local computer.
TEST_F(DomainsTest, NewDirectoryObjectsNameControllersAndPrimaryDomains) {
  DomainApi.Reset();
  EXPECT_EQ(NewObjectFlatDCName("corp.example.com"), "\\\\DC1");
  EXPECT_EQ(NewObjectFlatDCName("nowhere.example.com"), "");
  EXPECT_EQ(NewObjectPrimaryDomain("\\\\LABDC"), "LAB");
  EXPECT_EQ(NewObjectPrimaryDomain(""), "CORP");
}

// With an unreachable default domain, the earlier path still lists the default name, while the
// Windows 2000 path lists one empty entry. Without a directory object at all the list is empty and
// no flat controller name is found.
TEST_F(DomainsTest, DomainListWithoutAReachableControllerKeepsWhatEachPathFinds) {
  SetSetting("DefaultDomain", "NOWHERE");
  IsWin2000Host = false;
  EXPECT_EQ(TrustingDomainEntries(), std::vector<std::string>{"NOWHERE"});
  IsWin2000Host = true;
  EXPECT_EQ(TrustingDomainEntries(), std::vector<std::string>{""});
  DomainApi.Reset();
  EXPECT_TRUE(TrustingDomainEntries().empty());
  EXPECT_EQ(GetFlatDCName("CORP"), std::nullopt);
}

// "corp" and "CORP" collapse into one entry and "Lab" becomes "LAB", while "CUSTOM: LAB" is kept
// as its text. The result is sorted first, because only its contents are checked, not their order.
TEST_F(DomainsTest, DatabaseDomainsAreTheRegisteredDomainsInUpperCase) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"SRV11", "corp"}, {"SRV12", "CORP"}, {"SRV13", "CUSTOM: LAB"}, {"SRV21", "Lab"}};
  // The shipped template rows, which the service renames at its first start.
  ASSERT_EQ(ConfigConnection->Execute("DELETE FROM RegisteredServers"), platform::S_OK);
  for (const auto& [idName, domain] : rows) {
    // The third column takes the first four characters of the id name, for example "SRV1" from
    // "SRV11". The remaining columns are fixed in the statement.
    const platform::ado::Value params[] = {idName, domain, idName.substr(0, 4)};
    ASSERT_EQ(ConfigConnection->Execute("INSERT INTO RegisteredServers VALUES (?, ?, ?, 1, 0, 0, 0, 0)", params),
              platform::S_OK);
  }
  auto domains = DatabaseDomains();
  std::sort(domains.begin(), domains.end());
  EXPECT_EQ(domains, (std::vector<std::string>{"CORP", "CUSTOM: LAB", "LAB"}));
}

// The first read creates a missing file with a count of zero. After the rewrite, only keys 1 to
// NumComputers are read, so Computer6 is never seen. Computer3, which has no separator, adds no
// domain. Domains are upper-cased, merged ("lab", "LAB") and kept in file order. A third field, as
// in "PC2|LAB|extra", still places PC2 under LAB.
TEST_F(DomainsTest, CustomDomainsAreMergedFromTheFileAndCreatedWhenMissing) {
  const fs::path file = CustomDomainsPath();
  EXPECT_TRUE(CustomDomainEntries().empty());
  EXPECT_NE(ReadAll(file).find("NumComputers=0"), std::string::npos);
  std::ofstream(file) << "[General]\nNumComputers=5\n[Computers]\nComputer1=pc1|lab\nComputer2=PC2|LAB|extra\n"
                         "Computer3=PC3\nComputer4=pc4|Corp\nComputer5=PC5|Test\nComputer6=PC6|LATE\n";
  EXPECT_EQ(CustomDomainEntries(), (std::vector<std::string>{"CUSTOM: LAB", "CUSTOM: CORP", "CUSTOM: TEST"}));
  EXPECT_EQ(CustomDomainComputers("CUSTOM: LAB"), (std::vector<std::string>{"PC1", "PC2"}));
  // A mapping that names a real domain adds to that domain's computers as well.
  EXPECT_EQ(CustomDomainComputers("CORP"), std::vector<std::string>{"PC4"});
  // LATE exists only under a key above the count, so it has no computers.
  EXPECT_TRUE(CustomDomainComputers("CUSTOM: LATE").empty());
}

TEST_F(DomainsTest, CustomDomainsRoundTripThroughTheFile) {
  std::ofstream(CustomDomainsPath()) << "[General]\nNumComputers=5\n[Computers]\nComputer1=A|X\nComputer2=B|X\n"
                                        "Computer3=C|Y\nComputer4=D|Y\nComputer5=E|Z\n";
  CustomDomainsFile file;
  ASSERT_TRUE(file.EnsureExists());
  // Each mapping holds a computer, a domain and whether a separator was present. The third row
  // keeps the separator with an empty domain.
  std::vector<CustomDomainMapping> rows = {{"pc1", "lab", true}, {"10.0.0.7", "Lab", true}, {"PC3", "", true}};
  // On a failed save, the reason from LastError is printed.
  ASSERT_TRUE(file.Save(rows)) << file.LastError();
  auto read = file.ReadEntries();
  ASSERT_EQ(read.size(), 3u);
  // Reading back upper-cases names: "pc1" and "lab" return as PC1 and LAB.
  EXPECT_EQ(read[0].computer, "PC1");
  EXPECT_EQ(read[0].domain, "LAB");
  EXPECT_EQ(read[1].computer, "10.0.0.7");
  EXPECT_EQ(read[2].computer, "PC3");
  EXPECT_EQ(read[2].domain, "");
  EXPECT_TRUE(read[2].separated);
  const std::string text = ReadAll(CustomDomainsPath());
  EXPECT_NE(text.find("NumComputers=3"), std::string::npos);
  // A save rewrites the count and its own keys but leaves higher keys in place. Here Computer4 and
  // Computer5 survive and are hidden only by NumComputers=3.
  EXPECT_NE(text.find("Computer4=D|Y"), std::string::npos) << "keys above the count stay";
  // "lab" and "Lab" become one custom domain. The separated row with an empty domain yields
  // "CUSTOM: " with nothing after it.
  EXPECT_EQ(CustomDomainEntries(), (std::vector<std::string>{"CUSTOM: LAB", "CUSTOM: "}));
  ASSERT_TRUE(file.Save({}));
  // Saving no rows leaves a count of zero, both in memory and in the file.
  EXPECT_EQ(file.Count(), 0);
  EXPECT_NE(ReadAll(CustomDomainsPath()).find("NumComputers=0"), std::string::npos);
}

// A save that cannot be written to its end (here a full disk) leaves the old mappings as
// they were: never some new ones beside old ones.
TEST_F(DomainsTest, ASaveThatFailsPartWayLeavesTheOldMappingsWhole) {
  const fs::path disk = site_.root() / "disk";
  std::string why;
  // The body runs inside RunOnSmallDisk and returns an empty string when every check holds, or a
  // description of the first check that failed.
  const std::function<std::string()> body = [&]() -> std::string {
    CustomDomainsFile file(disk / "cdomain.ini");
    // The two short mappings fit. Each of the 300 long ones is about eighty characters, so
    // together they run to tens of kilobytes on a 64 KiB disk that is already filled.
    std::vector<CustomDomainMapping> few(2), many(300);
    for (std::size_t i = 0; i < few.size(); ++i) few[i] = SplitMapping("PC" + std::to_string(i) + "|LAB");
    for (std::size_t i = 0; i < many.size(); ++i)
      many[i] = SplitMapping("WORKSTATION-" + std::string(60, 'W') + std::to_string(i) + "|SITE");
    if (!file.EnsureExists() || !file.Save(few)) return "the first save failed";
    const std::string before = ReadAll(disk / "cdomain.ini");
    if (!testing_support::FillDisk(disk, 8192)) return "the disk never filled";
    if (file.Save(many)) return "a save larger than the disk passed";
    if (file.LastError().empty()) return "the failed save gave no reason";
    if (ReadAll(disk / "cdomain.ini") != before) return "the file holds a mixture:\n" + ReadAll(disk / "cdomain.ini");
    // Only the mappings file and the filler may remain, so any working file of the failed save
    // must have been removed.
    for (const auto& entry : fs::directory_iterator(disk)) {
      const std::string name = entry.path().filename().string();
      if (name != "cdomain.ini" && name != "filler") return "left behind: " + name;
    }
    return "";
  };
  // The disk is 64 KiB. When none can be mounted the result is empty and the test is skipped with
  // the reason in why.
  auto failure = testing_support::RunOnSmallDisk(64 * 1024, disk, body, &why);
  if (!failure) GTEST_SKIP() << "no small disk can be mounted here: " << why;
  EXPECT_EQ(*failure, "");
}

// MappingProblem returns an empty string for an accepted pair. Computers are refused when empty,
// when they hold a pipe, or when they look like paths ("..", "../x", "x/y", "C:\\x"). Domains are
// refused only when empty or holding a pipe, so "../x" passes as a domain.
TEST_F(DomainsTest, NamesHoldingTheSeparatorOrEmptyOrNoComputersAreRefused) {
  struct Case {
    std::string computer, domain;
    bool refused;
  };
  const Case cases[] = {{"PC1", "LAB", false},  {"", "LAB", true},      {"PC1", "", true},
                        {"PC|1", "LAB", true},  {"PC1", "L|AB", true},  {"PC1", "|", true},
                        {"10.0.0.7", "LAB", false}, {"../x", "LAB", true}, {"x/y", "LAB", true},
                        {"..", "LAB", true},    {"C:\\x", "LAB", true}, {"PC1", "../x", false}};
  for (const auto& c : cases)
    EXPECT_EQ(!MappingProblem(c.computer, c.domain).empty(), c.refused) << c.computer << " / " << c.domain;

  CustomDomainsFile file;
  ASSERT_TRUE(file.Save({{"PC1", "LAB", true}}));
  const std::string before = ReadAll(CustomDomainsPath());
  // One bad row refuses the whole save. The reason quotes the "|" character, and the file keeps
  // its earlier bytes.
  EXPECT_FALSE(file.Save({{"PC2", "LAB", true}, {"PC|3", "LAB", true}}));
  EXPECT_NE(file.LastError().find("\"|\""), std::string::npos) << file.LastError();
  EXPECT_EQ(ReadAll(CustomDomainsPath()), before) << "a refused save writes nothing";
}

TEST_F(DomainsTest, BrowseListGivesTheDomainsComputersOnce) {
  // With source 0, the browse list gives each computer once in name order, the local VARDELHOST
  // among them. The callback passed in runs at least four times while the list is built.
  SetSetting("ComputerEnum", 0);
  int pumps = 0;
  auto rows = EnumerateComputerRows("CORP", false, [&pumps] { ++pumps; });
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"DC1", "NT4BOX", "VARDELHOST", "WS1"}));
  EXPECT_TRUE(rows.front().tickable);
  EXPECT_GE(pumps, 4);
  // A domain without computers: the local computer, tickable.
  rows = EnumerateComputerRows("EMPTYDOMAIN", false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "VARDELHOST");
  EXPECT_TRUE(rows[0].tickable);
}

TEST_F(DomainsTest, ComputerAccountsLeaveOutFlagsOf8192AndAbove) {
  // With source 1, the accounts are filtered unless the second argument is true. DC1 and WS2 carry
  // flags of 8192 or more and drop out, while WS3 with 8191 stays. labsrv1 comes from the unit
  // under CORP. The local computer is not listed for a known domain.
  SetSetting("ComputerEnum", 1);
  // DC1 carries 0x2000 (server trust), WS2 0x10000 beside its workstation bit; WS3 8191.
  EXPECT_EQ(Names(EnumerateComputerRows("CORP", false)), (std::vector<std::string>{"WS1", "WS3", "labsrv1"}));
  EXPECT_EQ(Names(EnumerateComputerRows("CORP", true)),
            (std::vector<std::string>{"DC1", "WS1", "WS2", "WS3", "labsrv1"}));
  // Accounts are looked up with a trailing "$". 0x11000 is the 69632 the fixture gave WS2.
  EXPECT_EQ(WinNTUserFlags("CORP", "WS2$"), std::optional<std::int64_t>(0x11000));
  // For an unknown domain, only the local computer is returned, and it cannot be ticked.
  auto unknown = EnumerateComputerRows("NOWHERE", true);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].name, "VARDELHOST");
  EXPECT_FALSE(unknown[0].tickable);
}

TEST_F(DomainsTest, OrganisationalUnitGivesTheComputersBelowIt) {
  // With source 2, the OUPath setting decides and the domain argument LAB does not. A unit lists
  // the computers below it, nested units included, in upper case. A path without a server and in
  // lower case still works. An empty or missing unit falls back to the local computer.
  SetSetting("ComputerEnum", 2);
  struct Case {
    std::string ouPath;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"LDAP://DC1/OU=Lab,DC=corp,DC=example,DC=com", {"LABSRV1"}},
      {"LDAP://ou=servers,ou=lab,dc=corp,dc=example,dc=com", {"LABSRV1"}},
      {"LDAP://DC1/CN=Computers,DC=corp,DC=example,DC=com", {"WS1", "WS2", "WS3"}},
      {"", {"VARDELHOST"}},
      {"LDAP://DC1/OU=Gone,DC=corp,DC=example,DC=com", {"VARDELHOST"}},
  };
  for (const auto& c : cases) {
    SetSetting("OUPath", c.ouPath);
    EXPECT_EQ(Names(EnumerateComputerRows("LAB", false)), c.names) << c.ouPath;
  }
  // A source value of 3, outside the three tested, yields only the local computer.
  SetSetting("ComputerEnum", 3);
  EXPECT_EQ(Names(EnumerateComputerRows("CORP", true)), std::vector<std::string>{"VARDELHOST"});
}

TEST_F(DomainsTest, OrganisationalUnitsFormATree) {
  // The root is the domain itself, shown by its DNS name. Each unit's display name joins its
  // parent's with "/". Child DNs are full distinguished names. An unknown domain gives no tree.
  auto root = DomainContainers("CORP");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->displayName, "corp.example.com");
  EXPECT_EQ(root->dn, "DC=corp,DC=example,DC=com");
  ASSERT_EQ(root->children.size(), 1u);
  const auto& lab = root->children[0];
  EXPECT_EQ(lab.name, "Lab");
  EXPECT_EQ(lab.displayName, "corp.example.com/Lab");
  ASSERT_EQ(lab.children.size(), 1u);
  EXPECT_EQ(lab.children[0].dn, "OU=Servers,OU=Lab,DC=corp,DC=example,DC=com");
  EXPECT_EQ(LdapPath("DC1", "OU=Lab,DC=corp"), "LDAP://DC1/OU=Lab,DC=corp");
  EXPECT_FALSE(DomainContainers("NOWHERE"));
}

// Computers registered at version 5.0 or later count as Windows 2000 or later, 4.0 does not, and
// an unregistered computer answers false. A log exists only when its File value under the Eventlog
// key is non-empty. An empty File value, a missing key or an unknown computer answers false.
TEST_F(DomainsTest, RemoteQuestionsAnswerFromTheComputersRegistry) {
  EXPECT_TRUE(IsRemoteWin2000OrLater("WS1"));
  EXPECT_FALSE(IsRemoteWin2000OrLater("NT4BOX"));
  EXPECT_FALSE(IsRemoteWin2000OrLater("NOSUCHBOX"));
  ASSERT_EQ(RunAndWait({kBin + "/vardel-site", "reg", "set", "WS1",
                 "HKLM\\System\\CurrentControlSet\\Services\\Eventlog\\Application", "File",
                 "%SystemRoot%\\system32\\config\\AppEvent.Evt"}),
            0);
  ASSERT_EQ(RunAndWait({kBin + "/vardel-site", "reg", "set", "WS1",
                 "HKLM\\System\\CurrentControlSet\\Services\\Eventlog\\System", "File", ""}),
            0);
  EXPECT_TRUE(RemoteLogExists("WS1", "Application"));
  EXPECT_FALSE(RemoteLogExists("WS1", "System"));
  EXPECT_FALSE(RemoteLogExists("WS1", "DNS Server"));
  EXPECT_FALSE(RemoteLogExists("NOSUCHBOX", "Application"));
}

}  // namespace
}  // namespace vardel
