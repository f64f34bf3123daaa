// A saved rapid configuration: the file as written key by key, read back, rewritten
// without stale keys, and the domain question.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/core/modMain.h"
#include "admin/rapid/core/RapidTemplate.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

// Checks the rapid configuration file rules inside a temporary site whose program folder is set
// for each test, so every path falls under that site's admin folder. Sample builds one
// configuration with every section filled. Text reads a file back byte for byte so line ends can
// be compared. The tests cover the exact written layout, a write-and-read round trip, lenient
// reading of a hand-made file, the case-sensitive domain check and its question, and the listing
// of saved names.
class RapidTemplateTest : public ::testing::Test {
 protected:
  // The program folder is set before any test asks for a path, so RapidTemplatePath and
  // RapidConfigFolder resolve under the site's admin folder.
  RapidTemplateTest() { SetProgramFolder(site_.root() / "admin"); }

  // Binary mode keeps each \r\n pair intact, so the expected text can spell them out.
  static std::string Text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static RapidTemplate Sample() {
    RapidTemplate t;
    t.domainName = "CUSTOM: Lab";
    t.securityBundleId = 12;
    t.otherBundleId = 13;
    t.computers = {"SRV1", "srv2", "OLD PC"};
    // Six flags, one per key of the [Logs] section, in the order the first test expects.
    t.logs = {true, false, true, false, false, true};
    t.securityAlarms = {49, 46};
    t.otherAlarms = {62};
    t.basicChoices = {"Someone fails to log on"};
    return t;
  }

  testing_support::TempSite site_;
};

TEST_F(RapidTemplateTest, WritesEverySectionInOrderWithItsCountLast) {
  const auto path = RapidTemplatePath("Branch");
  EXPECT_EQ(path, site_.root() / "admin" / "RapidConfigs" / "Branch.ini");
  ASSERT_TRUE(WriteRapidTemplate(path, Sample())) << "the missing folder is made";
  // Each list section writes its numbered keys first and its count key last. An empty list such as
  // Notifications still writes a count of 0, and a blank line separates the sections.
  EXPECT_EQ(Text(path),
            "[Globals]\r\nDomainName=CUSTOM: Lab\r\nSecAlarmGroupID=12\r\nOtherAlarmGroupID=13\r\n\r\n"
            "[Computers]\r\nComputer1=SRV1\r\nComputer2=srv2\r\nComputer3=OLD PC\r\nComputerCount=3\r\n\r\n"
            "[Logs]\r\nApplication=1\r\nSystem=0\r\nSecurity=1\r\nDNS Server=0\r\nDirectory Service=0\r\n"
            "File Replication Service=1\r\n\r\n"
            "[Notifications]\r\nNotificationCount=0\r\n\r\n"
            "[SecurityAlarms]\r\nAlarm1=49\r\nAlarm2=46\r\nAlarmCount=2\r\n\r\n"
            "[OtherAlarms]\r\nAlarm1=62\r\nAlarmCount=1\r\n\r\n"
            "[BasicAlarms]\r\nAlarm1=Someone fails to log on\r\nAlarmCount=1\r\n");
}

TEST_F(RapidTemplateTest, ReadsBackWhatWasSavedAndASecondSaveLeavesNoStaleKey) {
  const auto path = RapidTemplatePath("Branch");
  RapidTemplate t = Sample();
  t.notifications = {"Ops", "Night shift"};
  ASSERT_TRUE(WriteRapidTemplate(path, t));
  EXPECT_EQ(ReadRapidTemplate(path), t);

  // After dropping the third computer and saving again, no Computer3 key may remain from the first
  // save.
  t.computers.pop_back();
  ASSERT_TRUE(WriteRapidTemplate(path, t));
  EXPECT_EQ(ReadRapidTemplate(path), t);
  EXPECT_EQ(Text(path).find("Computer3"), std::string::npos);
  EXPECT_EQ(ListRapidTemplates(), std::vector<std::string>{"Branch"});
}

TEST_F(RapidTemplateTest, AMissingFileOrKeyReadsEmptyAndOnlyOneChecksALog) {
  EXPECT_EQ(ReadRapidTemplate(RapidTemplatePath("Nothing")), RapidTemplate{});
  const auto path = RapidTemplatePath("Hand made");
  std::filesystem::create_directories(path.parent_path());
  // Only the value 1 checks a log: yes and 2 both read as false. AlarmCount says 3, but Alarm1 is
  // a word and Alarm3 is absent, so only 46 survives.
  std::ofstream(path, std::ios::binary) << "[Logs]\r\nApplication=yes\r\nSystem=1\r\nSecurity=2\r\n"
                                           "[SecurityAlarms]\r\nAlarm1=x\r\nAlarm2=46\r\nAlarmCount=3\r\n";
  const RapidTemplate t = ReadRapidTemplate(path);
  EXPECT_EQ(t.logs, (std::array<bool, 6>{false, true, false, false, false, false}));
  EXPECT_EQ(t.securityAlarms, std::vector<std::int32_t>{46}) << "a word and a missing key are passed over";
  EXPECT_TRUE(t.computers.empty());
}

TEST_F(RapidTemplateTest, TheDomainQuestionComparesExactly) {
  EXPECT_FALSE(RapidDomainDiffers("CORP", "CORP"));
  EXPECT_TRUE(RapidDomainDiffers("corp", "CORP"));
  EXPECT_TRUE(RapidDomainDiffers("", "CORP")) << "a missing file asks";
  EXPECT_EQ(RapidDomainQuestion("LAB", "CORP"),
            "The domain associated with this rapid configuration (LAB) is not the same as the current domain selected "
            "in Vardel (CORP).  Choose 'Yes' if you would like to retrieve computers from the CORP domain, choose 'No' "
            "if you would like to retrieve computers from the LAB domain.");
}

TEST_F(RapidTemplateTest, ListsSavedConfigurationsWithoutTheirExtension) {
  std::filesystem::create_directories(RapidConfigFolder() / "folder.ini");
  std::ofstream(RapidConfigFolder() / "Zeta.INI") << "";
  std::ofstream(RapidConfigFolder() / "alpha.ini") << "";
  std::ofstream(RapidConfigFolder() / "notes.txt") << "";
  // The directory named folder.ini and the .txt file are left out and the upper-case .INI counts.
  // alpha sorts before Zeta, which plain byte order would reverse.
  EXPECT_EQ(ListRapidTemplates(), (std::vector<std::string>{"alpha", "Zeta"}));
}

}  // namespace
}  // namespace vardel
