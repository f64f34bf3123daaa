// The keys the catalogue trees, the selection trees and the rapid lists name their rows
// by: each key read back into what it was written from, and the hints of the tree.
#include "admin/alarms/core/CatalogueKeys.h"

#include <gtest/gtest.h>

namespace vardel {
namespace {

// Each row builds a key with one of the key makers, checks the exact text written, then reads it
// back with NodeKindOf, NodeOS and NodeIndex. A kind of None always comes with an empty OS and
// index. An alarm key reads back no index even when it was given a category. With an empty
// category, AlarmNodeKey leaves that segment out, so "ALARM\\2\\Disk Full" has three parts instead
// of four. CategoryNodeKeyOfIndex takes the system from the trailing number of the index, so
// "Disks_12" gives 12, not 2.
TEST(CatalogueKeysTest, NodeKeysReadBackIntoKindOSAndIndex) {
  struct Case {
    std::string key;
    const char* written;
    CatalogueNodeKind kind;
    const char* os;
    const char* index;
  } cases[] = {
      {OSNodeKey("1"), "OS\\1", CatalogueNodeKind::OS, "1", ""},
      {LogTypeNodeKey("2", "3"), "LOGTYPE\\2\\3", CatalogueNodeKind::LogType, "2", "3"},
      {CategoryNodeKey("1", "Logons and Accounts_1"), "ALARMCAT\\1\\Logons and Accounts_1",
       CatalogueNodeKind::Category, "1", "Logons and Accounts_1"},
      {CategoryNodeKeyOfIndex("Sign-ins_3"), "ALARMCAT\\3\\Sign-ins_3", CatalogueNodeKind::Category, "3",
       "Sign-ins_3"},
      // An operating system index of two digits stays whole.
      {CategoryNodeKeyOfIndex("Disks_12"), "ALARMCAT\\12\\Disks_12", CatalogueNodeKind::Category, "12",
       "Disks_12"},
      {AlarmNodeKey("2", "Disks_2", "Disk Full"), "ALARM\\2\\Disks_2\\Disk Full", CatalogueNodeKind::Alarm, "2",
       ""},
      {AlarmNodeKey("2", "", "Disk Full"), "ALARM\\2\\Disk Full", CatalogueNodeKind::Alarm, "2", ""},
      // A placeholder child reads as its node.
      {DummyNodeKey("LOGTYPE\\2\\1"), "LOGTYPE\\2\\1\\DUMMYNODE", CatalogueNodeKind::LogType, "2", "1"},
      {DummyNodeKey("ALARMCAT\\1\\Empty_1"), "ALARMCAT\\1\\Empty_1\\DUMMYNODE", CatalogueNodeKind::Category, "1",
       "Empty_1"},
      // The rapid lists' alarm rows read as their category.
      {RapidAlarmRowKey("ALARMCAT\\2\\Audit and Policy Changes_2", "Audit Log Cleared"),
       "ALARMCAT\\2\\Audit and Policy Changes_2\\Audit Log Cleared", CatalogueNodeKind::Category, "2",
       "Audit and Policy Changes_2"},
      // Selection keys and other text name no catalogue node.
      {"GROUP_1", "GROUP_1", CatalogueNodeKind::None, "", ""},
      {"0001_Disks_2", "0001_Disks_2", CatalogueNodeKind::None, "", ""},
      {"", "", CatalogueNodeKind::None, "", ""},
      {"ALARMCATALOGUE", "ALARMCATALOGUE", CatalogueNodeKind::None, "", ""},
  };
  // The key text is checked first, so a wrong writer shows up apart from a wrong reader; the key
  // streamed after each later check names the failing row.
  for (const Case& c : cases) {
    EXPECT_EQ(c.key, c.written);
    EXPECT_EQ(NodeKindOf(c.key), c.kind) << c.key;
    EXPECT_EQ(NodeOS(c.key), c.os) << c.key;
    EXPECT_EQ(NodeIndex(c.key), c.index) << c.key;
  }
}

// Only OS, LogType and Category nodes carry hint text; Alarm and None expect an empty string.
TEST(CatalogueKeysTest, EachKindOfNodeHasItsHint) {
  struct Case {
    CatalogueNodeKind kind;
    const char* hint;
  } cases[] = {
      {CatalogueNodeKind::OS, "Double click an OS to view log types."},
      {CatalogueNodeKind::LogType, "Double click a log type to view alarm categories."},
      {CatalogueNodeKind::Category, "Expand to view alarms, or click 'Edit' to change category name"},
      // An alarm shows its own comment instead.
      {CatalogueNodeKind::Alarm, ""},
      {CatalogueNodeKind::None, ""},
  };
  // The kind is streamed as its number so a failure names the row.
  for (const Case& c : cases) EXPECT_EQ(NodeHint(c.kind), c.hint) << static_cast<int>(c.kind);
}

// SingleSelectionKey pads the serial to at least four digits and joins it to the category index
// with "_", so 7 and "Disks_2" give "0007_Disks_2". Bundle keys depend on the style: LogEdit
// writes only "GROUP_4", while Export appends the name as "GROUP_4_Disk_Errors". The bundle index
// is read back as text and is not checked to be a number, as "GROUP_x" giving "x" shows. A serial
// with no category, such as "0001", yields an empty category index.
TEST(CatalogueKeysTest, SelectionKeysReadBackIntoBundleCategoryAndAlarm) {
  struct Case {
    std::string key;
    const char* written;
    bool bundle;
    const char* bundleIndex;
    const char* categoryIndex;
  } cases[] = {
      {SingleSelectionKey(7, "Disks_2"), "0007_Disks_2", false, "", "Disks_2"},
      // A serial past four digits still leaves the category whole.
      {SingleSelectionKey(12345, "Disks_2"), "12345_Disks_2", false, "", "Disks_2"},
      {BundleSelectionKey(4, "Disks", SelectionKeyStyle::LogEdit), "GROUP_4", true, "4", ""},
      {BundleSelectionKey(4, "Disk_Errors", SelectionKeyStyle::Export), "GROUP_4_Disk_Errors", true, "4", ""},
      {"0001", "0001", false, "", ""},
      {"GROUP_x", "GROUP_x", true, "x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.key, c.written);
    EXPECT_EQ(IsBundleSelectionKey(c.key), c.bundle) << c.key;
    EXPECT_EQ(BundleIndexOfSelectionKey(c.key), c.bundleIndex) << c.key;
    // A category index is only expected of single keys; bundle rows give no expectation for it.
    if (!c.bundle) {
      EXPECT_EQ(CategoryIndexOfSelectionKey(c.key), c.categoryIndex) << c.key;
    }
  }
}

// Member keys separate the bundle name from the alarm id with a backslash in the Export style and
// with "_" in the LogEdit style. The bundle list's row key "GROUP\\4" also counts as a member key.
// The "GROUP_" selection keys and the single keys must not.
TEST(CatalogueKeysTest, BundleMembersNameTheirAlarm) {
  EXPECT_EQ(BundleMemberKey("Disks", "17", SelectionKeyStyle::Export), "GROUP\\Disks\\17");
  EXPECT_EQ(BundleMemberKey("Disks", "17", SelectionKeyStyle::LogEdit), "GROUP\\Disks_17");
  EXPECT_EQ(BundleListRowKey("4"), "GROUP\\4");
  for (const std::string& key : {BundleMemberKey("Disks", "17", SelectionKeyStyle::Export),
                                  BundleMemberKey("Disks", "17", SelectionKeyStyle::LogEdit), BundleListRowKey("4")})
    EXPECT_TRUE(IsBundleMemberKey(key)) << key;
  for (const std::string& key : {BundleSelectionKey(4, "Disks", SelectionKeyStyle::Export),
                                 BundleSelectionKey(4, "Disks", SelectionKeyStyle::LogEdit),
                                 SingleSelectionKey(1, "Disks_2")})
    EXPECT_FALSE(IsBundleMemberKey(key)) << key;
  // AlarmIdOfMemberKey reads the number after the last backslash, so a name that itself holds
  // backslashes ("Disk\\Errors") still yields 9. A trailing part that is not a number, or is
  // empty, gives nullopt, and a bare number with no backslash reads as itself.
  struct Case {
    const char* key;
    std::optional<long long> alarmId;
  } cases[] = {
      {"GROUP\\Disks\\17", 17},
      {"GROUP\\Disk\\Errors\\9", 9},
      {"GROUP\\Disks\\x", std::nullopt},
      {"GROUP\\Disks\\", std::nullopt},
      {"17", 17},
  };
  for (const Case& c : cases) EXPECT_EQ(AlarmIdOfMemberKey(c.key), c.alarmId) << c.key;
}

}  // namespace
}  // namespace vardel
