// A computer's log size and retention in its own registry, and its audit policy through
// the network-administration control: the conversions as tables, the reads and writes
// on real computers of a site.
#include <gtest/gtest.h>

#include "admin/core/modMain.h"
#include "admin/logs/core/AuditPolicy.h"
#include "admin/logs/core/LogComputerNames.h"
#include "admin/logs/core/LogLimits.h"
#include "admin/logs/core/tests/LogSite.h"

namespace vardel {
namespace {

// Log appends a log's name to this key to form the key that holds that log's values.
const std::string kEventLog = "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\";

// Adds a helper that gives a computer's log its three registry values through the site tool.
class LogSettingsTest : public LogSite {
 protected:
  // maxSize and retention are passed as text and stored as REG_DWORD. A failed set stops this
  // helper and marks the test failed. The test's own remaining steps still run.
  void Log(const std::string& computer, const std::string& log, const std::string& maxSize,
           const std::string& retention) {
    ASSERT_EQ(Site({"reg", "set", computer, kEventLog + log, "File", "%SystemRoot%\\system32\\config\\x.evt"}), 0);
    ASSERT_EQ(Site({"reg", "set", computer, kEventLog + log, "MaxSize", maxSize, "--type", "REG_DWORD"}), 0);
    ASSERT_EQ(Site({"reg", "set", computer, kEventLog + log, "Retention", retention, "--type", "REG_DWORD"}), 0);
  }
};

// The conversions between stored registry values and the dialog's fields, and the text the size
// and days boxes settle on when focus leaves them.
TEST(LogLimitRules, ValuesAndBoxes) {
  struct Case {
    std::int32_t maxSize, retention;
    LogLimits limits;
  };
  // Each row converts both ways. 512 * 1024 bytes is 512 KB, and 7 * 86400 seconds is 7 days kept
  // by age. -65536 is 0xFFFF0000 read as signed, which is 4294901760 bytes or 4194240 KB. A
  // retention of -1 never overwrites and 0 overwrites as needed, and both carry a days value of 1.
  const Case cases[] = {
      {512 * 1024, 7 * 86400, {512, LogRetention::ByAge, 7}},
      {-65536, -1, {4194240, LogRetention::NeverOverwrite, 1}},
      {65536, 0, {64, LogRetention::OverwriteAsNeeded, 1}},
      {-65536, 30 * 86400, {4194240, LogRetention::ByAge, 30}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LimitsFromValues(c.maxSize, c.retention), c.limits) << c.maxSize;
    // The casts compare the results as signed 32-bit values, the form the table holds, so a large
    // size or an all-ones retention matches its negative entry.
    EXPECT_EQ(static_cast<std::int32_t>(MaxSizeValue(c.limits)), c.maxSize);
    EXPECT_EQ(static_cast<std::int32_t>(RetentionValue(c.limits)), c.retention);
  }
  // Typed sizes settle on a multiple of 64 from 64 to 4194240. 100 falls to 64, 200 falls to 192,
  // 63 rises to 64, and 5000000 falls to the top. Empty or non-numeric text settles on nothing.
  const std::pair<const char*, std::optional<std::string>> sizes[] = {
      {"100", "64"}, {"200", "192"}, {"5000000", "4194240"}, {"63", "64"}, {"512", "512"}, {"abc", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [typed, left] : sizes) EXPECT_EQ(SizeTextOnLeave(typed), left) << typed;
  // Days outside 1 to 365, empty or not a number all become 7, while the two ends stay as typed.
  const std::pair<const char*, const char*> days[] = {{"0", "7"}, {"366", "7"}, {"", "7"}, {"x", "7"}, {"1", "1"},
                                                      {"365", "365"}};
  for (const auto& [typed, left] : days) EXPECT_EQ(DaysTextOnLeave(typed), left) << typed;
}

TEST(LogLimitRules, TheLogsTheDialogOffers) {
  const std::vector<std::string> classic = {LogNames[0], LogNames[1], LogNames[2]};
  const std::vector<std::string> all(LogNames.begin(), LogNames.end());
  // Builds the message for an asked type the computer lacks; types are one-based, so LogNames[type
  // - 1] names the log.
  auto missing = [](std::size_t type) {
    return "The " + LogNames[type - 1] + " event log does not exist on NT4BOX.  This can occur if you are trying to "
           "view Windows 2000 log settings (e.g. DNS Server, Directory Service, File Replication Service) on an NT "
           "4.0 machine.";
  };
  // existing holds the types a computer has and asked the type wanted. The offered names follow
  // LogNames order whatever order existing has, and asked 0 or beyond 6 means type 1. An asked
  // type missing from existing offers nothing, still chooses that log's name, and gives the
  // missing-log message.
  struct Case {
    const char* what;
    std::vector<std::int32_t> existing;
    std::int32_t asked;
    SettingsLogChoice choice;
  } cases[] = {
      {"the first asked", {1, 2, 3}, 1, {classic, LogNames[0], std::nullopt}},
      {"the security log asked", {1, 2, 3}, 3, {classic, LogNames[2], std::nullopt}},
      {"all six", {1, 2, 3, 4, 5, 6}, 6, {all, LogNames[5], std::nullopt}},
      {"out of order", {6, 1, 4}, 4, {{LogNames[0], LogNames[3], LogNames[5]}, LogNames[3], std::nullopt}},
      {"nothing asked means the first", {1, 2}, 0, {{LogNames[0], LogNames[1]}, LogNames[0], std::nullopt}},
      {"beyond six means the first", {1}, 7, {{LogNames[0]}, LogNames[0], std::nullopt}},
      {"a newer log on an old computer", {1, 2, 3}, 5, {{}, LogNames[4], missing(5)}},
      {"no logs at all", {}, 2, {{}, LogNames[1], missing(2)}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseSettingsLog(c.existing, c.asked, "NT4BOX"), c.choice) << c.what;
}

// Reads and writes real registry values on OLDSRV through the functions the log settings dialog
// uses.
TEST_F(LogSettingsTest, ReadsAndWritesTheComputersRegistry) {
  Log("OLDSRV", "Application", "524288", "604800");
  // 4294901760 and 4294967295 are the unsigned forms of -65536 and -1 in the table above, so this
  // log reads as the top size and never overwritten.
  Log("OLDSRV", "System", "4294901760", "4294967295");
  Log("OLDSRV", "Security", "65536", "0");
  Log("OLDSRV", "Directory Service", "65536", "0");
  Log("OLDSRV", "File Replication Service", "65536", "0");
  // Only the five logs given a key are listed, so the one type left without a key is absent.
  EXPECT_EQ(ExistingLogTypes("OLDSRV"), (std::vector<std::int32_t>{1, 2, 3, 5, 6}));
  EXPECT_EQ(ReadLogLimits("OLDSRV", "Application"), (LogLimits{512, LogRetention::ByAge, 7}));
  EXPECT_EQ(ReadLogLimits("OLDSRV", "System"), (LogLimits{4194240, LogRetention::NeverOverwrite, 1}));
  // A log with no key and a computer the site lacks both read as no limits.
  EXPECT_FALSE(ReadLogLimits("OLDSRV", "DNS Server"));
  EXPECT_FALSE(ReadLogLimits("GONE", "System"));

  std::string failure;
  // The log was set up to overwrite as needed, so reading back the new by-age limits proves the
  // write replaced both values.
  ASSERT_TRUE(WriteLogLimits("OLDSRV", "Directory Service", {4194240, LogRetention::ByAge, 30}, &failure)) << failure;
  EXPECT_EQ(ReadLogLimits("OLDSRV", "Directory Service"), (LogLimits{4194240, LogRetention::ByAge, 30}));
  // A write that cannot be done is reported, not passed over.
  EXPECT_FALSE(WriteLogLimits("GONE", "System", {64, LogRetention::OverwriteAsNeeded, 1}, &failure));
  // The failure text names the computer the write was meant for.
  EXPECT_NE(failure.find("GONE"), std::string::npos);
  // A log with no key on a known computer is refused as well.
  EXPECT_FALSE(WriteLogLimits("OLDSRV", "DNS Server", {64, LogRetention::OverwriteAsNeeded, 1}, &failure));
}

// The packing between an audit policy and its three words, in both directions.
TEST(AuditPolicyRules, PackingTable) {
  // Category 0 is in the low byte of the first word and category 1 in the next. Here 0x01 reads as
  // success only, 0x03 as both, and the bytes of 4 as neither.
  AuditPolicy read = UnpackAuditPolicy(true, {0x00000301, 0x04040404, 0x04});
  EXPECT_TRUE(read.success[0]);
  EXPECT_FALSE(read.failure[0]);
  EXPECT_TRUE(read.success[1] && read.failure[1]);
  for (int i = 4; i < 9; ++i) EXPECT_FALSE(read.success[i] || read.failure[i]) << i;

  AuditPolicy systemOnly;
  systemOnly.success[0] = systemOnly.failure[0] = true;
  // With 9 categories, category 0 packs as 3 and every other byte as 4. With 7 categories, the
  // bytes for categories 7 and 8 are 0 instead.
  EXPECT_EQ(PackAuditPolicy(systemOnly, 9), (AuditPolicyWords{0x04040403, 0x04040404, 0x04}));
  EXPECT_EQ(PackAuditPolicy(systemOnly, 7), (AuditPolicyWords{0x04040403, 0x00040404, 0}));
  // Packing and then unpacking gives back the policy that was read.
  EXPECT_EQ(UnpackAuditPolicy(true, PackAuditPolicy(read, 9)), read);
}

// The wizard's words: every byte starts at 4 (none) and takes the success and failure
// flags on top; the unused bytes and the categories a computer lacks stay 4.
TEST(AuditPolicyRules, OptionFlagsTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> boxes;  // category, 1 success / 2 failure / 3 both
    int categories;
    AuditPolicyWords words;
  };
  // Category 1 success makes byte 1 into 0x05, and category 2 failure makes byte 2 into 0x06. With
  // 7 categories the boxes of categories 7 and 8 are not packed, so the third word stays all 4s,
  // while category 6 still lands in byte 2 of the second word.
  const Case cases[] = {
      {"nothing chosen", {}, 9, {0x04040404, 0x04040404, 0x04040404}},
      {"system both", {{0, 3}}, 9, {0x04040407, 0x04040404, 0x04040404}},
      {"logon success, object failure", {{1, 1}, {2, 2}}, 9, {0x04060504, 0x04040404, 0x04040404}},
      {"account logons on Windows 2000", {{8, 3}}, 9, {0x04040404, 0x04040404, 0x04040407}},
      {"account logons before Windows 2000", {{7, 1}, {8, 3}}, 7, {0x04040404, 0x04040404, 0x04040404}},
      {"account management before Windows 2000", {{6, 2}}, 7, {0x04040404, 0x04060404, 0x04040404}},
  };
  for (const Case& c : cases) {
    AuditPolicy policy;
    for (auto [category, flags] : c.boxes) {
      // The masks convert to bool, so 3 sets both flags.
      policy.success[static_cast<std::size_t>(category)] = flags & 1;
      policy.failure[static_cast<std::size_t>(category)] = flags & 2;
    }
    EXPECT_EQ(PackAuditOptionFlags(policy, c.categories), c.words) << c.name;
  }
}

// Looks up audit targets in a directory domain and writes a policy that must read back unchanged.
TEST_F(LogSettingsTest, AuditPolicyOfAComputerAndOfADomainsControllers) {
  ASSERT_EQ(Site({"directory", "add-domain", "CORP", "corp.example"}), 0);
  ASSERT_EQ(Site({"directory", "add-computer", "CORP", "NEWSRV", "--controller"}), 0);
  ASSERT_EQ(Site({"directory", "add-computer", "CORP", "OLDSRV", "--flags", "4096"}), 0);

  AuditTarget workstation = FindAuditTarget(netApi_, "CORP", "OLDSRV");
  EXPECT_EQ(workstation.name, "OLDSRV");
  EXPECT_FALSE(workstation.isDomainController);
  EXPECT_TRUE(workstation.isWin2000);
  // The look-up matches the name in any case and returns it as the directory spells it.
  AuditTarget controller = FindAuditTarget(netApi_, "CORP", "newsrv");
  EXPECT_TRUE(controller.isDomainController);
  EXPECT_EQ(controller.name, "NEWSRV");

  bool on = true;
  AuditPolicyWords before{};
  // The state and words read here are the before values the write takes.
  ASSERT_TRUE(ReadAuditPolicy(netApi_, "OLDSRV", &on, &before));
  AuditPolicy wanted;
  wanted.auditingOn = true;
  wanted.success[0] = wanted.failure[0] = true;
  wanted.failure[8] = true;
  EXPECT_EQ(WriteAuditPolicy(netApi_, workstation, wanted, on, before), AuditWrite::Written);
  AuditPolicyWords after{};
  ASSERT_TRUE(ReadAuditPolicy(netApi_, "OLDSRV", &on, &after));
  EXPECT_TRUE(on);
  // The written policy, including failure auditing for category 8, reads back whole.
  EXPECT_EQ(UnpackAuditPolicy(on, after), wanted);

  // An unreachable target: nothing was changed, and the dialog says so.
  AuditTarget gone{"GONE", false, true};
  // A target the site lacks reports that nothing changed, and the outcome has a message to show.
  EXPECT_EQ(WriteAuditPolicy(netApi_, gone, wanted, on, after), AuditWrite::NothingChanged);
  EXPECT_FALSE(AuditWriteText(AuditWrite::NothingChanged, "GONE").empty());
  EXPECT_FALSE(ReadAuditPolicy(netApi_, "GONE", &on, &after));
}

// Checks the computer names offered for a watched log under each source setting.
TEST_F(LogSettingsTest, ComputerNamesComeOnceFromEachSource) {
  ASSERT_EQ(Site({"directory", "add-domain", "CORP", "corp.example"}), 0);
  ASSERT_EQ(Site({"directory", "add-computer", "CORP", "NEWSRV"}), 0);
  ASSERT_EQ(Site({"directory", "add-computer", "CORP", "OLDSRV"}), 0);
  // One Reghack serves every call, and values set after it was made are still seen, so the source
  // number is read at each call.
  Reghack registry;
  const std::string settings = "HKLM\\Software\\QuillonSoft\\Vardel";
  int pumps = 0;
  // The callback is counted to show how often the listing lets the interface run.
  auto names = WatchedLogComputerNames(netApi_, "CORP", registry, [&] { ++pumps; });
  // The browse list (the installed local computer is in CORP too) ends after its last
  // name; it is asked once per name.
  EXPECT_EQ(names, (std::vector<std::string>{"NEWSRV", "OLDSRV", "VARDELHOST"}));
  EXPECT_EQ(pumps, 3);
  // A domain nobody knows, and a source number that names no source: the local computer.
  EXPECT_EQ(WatchedLogComputerNames(netApi_, "NOWHERE", registry), std::vector<std::string>{"VARDELHOST"});
  ASSERT_EQ(Site({"reg", "set", "VARDELHOST", settings, "ComputerEnum", "7", "--type", "REG_DWORD"}), 0);
  // Source number 7 lists only the local computer, as an unknown domain does.
  EXPECT_EQ(WatchedLogComputerNames(netApi_, "CORP", registry), std::vector<std::string>{"VARDELHOST"});
  ASSERT_EQ(Site({"reg", "set", "VARDELHOST", settings, "ComputerEnum", "1", "--type", "REG_DWORD"}), 0);
  // With source 1 the test only checks that OLDSRV is among the names, not their order or count.
  auto winnt = WatchedLogComputerNames(netApi_, "CORP", registry);
  EXPECT_NE(std::find(winnt.begin(), winnt.end(), "OLDSRV"), winnt.end()) << ::testing::PrintToString(winnt);
}

}  // namespace
}  // namespace vardel
