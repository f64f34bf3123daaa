// Bundles on a real database: saving with members, unique names, deleting with the
// links that name the bundle, and the change stamp.
#include "admin/alarms/core/AlarmBundles.h"

#include <gtest/gtest.h>

#include "admin/alarms/core/tests/CatalogueSite.h"

namespace vardel {
namespace {

using catalogue_testing::CatalogueSite;
using platform::ado::Value;

// Each case pairs a name with the refusal CheckBundleName must give, or nullptr where it must
// accept; value_or lets an unexpected acceptance show as "(accepted)" in the failure message.
TEST(BundleChecksTest, NamesAndLogTypes) {
  struct Case {
    const char* name;
    const char* refusal;
  } cases[] = {
      {"Servers", nullptr},
      {"", "You must enter an alarm bundle name!"},
      {"Web-Servers", "You cannot use the following characters in object names: ' \" -"},
      {"O'Hara", "You cannot use the following characters in object names: ' \" -"},
      {"\"x\"", "You cannot use the following characters in object names: ' \" -"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> refusal = CheckBundleName(c.name);
    if (c.refusal)
      EXPECT_EQ(refusal.value_or("(accepted)"), c.refusal) << c.name;
    else
      EXPECT_FALSE(refusal) << c.name;
  }
  // 0 and 7 lie outside the numbers ConvNumToLogType names and give empty text.
  EXPECT_EQ(ConvNumToLogType("1"), "Application");
  EXPECT_EQ(ConvNumToLogType("5"), "Directory Service");
  EXPECT_EQ(ConvNumToLogType("6"), "File Replication Service");
  EXPECT_EQ(ConvNumToLogType("0"), "");
  EXPECT_EQ(ConvNumToLogType("7"), "");
}

// The database, registry and the stamp, count and SQL helpers come from CatalogueSite; bundles
// works on that same database.
class AlarmBundlesTest : public CatalogueSite {
 protected:
  AlarmBundles bundles{db, registry};
};

TEST_F(AlarmBundlesTest, SaveWritesTheBundleWithItsMembersAndStamps) {
  // MemberOf finds an alarm by name and OS name and fills in its category and log names, checked
  // here against the seeded data.
  std::optional<BundleMember> a = bundles.MemberOf("Failed Logon", "Windows NT 4.0");
  std::optional<BundleMember> b = bundles.MemberOf("Account Locked Out", "Windows NT 4.0");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->categoryName, "Logons and Accounts");
  EXPECT_EQ(a->logName, "Security");
  long long index = 0;
  // A nullopt index creates a new bundle, whose index comes back through the last argument.
  ASSERT_EQ(bundles.Save(std::nullopt, "Lockouts", {a->alarmId, b->alarmId}, &index), BundleOutcome::Done);
  EXPECT_TRUE(Stamped());
  std::vector<BundleMember> members = bundles.Members(index);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].osName, "Windows NT 4.0");

  // Renamed with one member: the index stays, the members are written anew.
  ResetStamp();
  // An existing index renames that bundle and replaces its members; the later Find with a
  // lower-case name shows that the lookup ignores case.
  ASSERT_EQ(bundles.Save(index, "Lockouts NT", {b->alarmId}), BundleOutcome::Done);
  EXPECT_TRUE(Stamped());
  ASSERT_EQ(bundles.Find("lockouts nt")->index, index);
  ASSERT_EQ(bundles.Members(index).size(), 1u);
  EXPECT_EQ(bundles.Members(index)[0].name, "Account Locked Out");

  // An empty bundle is a bundle.
  long long empty = 0;
  ASSERT_EQ(bundles.Save(std::nullopt, "Nothing Yet", {}, &empty), BundleOutcome::Done);
  EXPECT_TRUE(bundles.Members(empty).empty());
}

TEST_F(AlarmBundlesTest, ANameInUseIsRefusedWhateverItsCase) {
  // "Security Essentials NT4" is a seeded bundle; the count taken first shows that, across all the
  // saves below, only "Mine" is added.
  const long before = Count("AlarmGroups");
  EXPECT_EQ(bundles.Save(std::nullopt, "security essentials nt4", {}), BundleOutcome::NameTaken);
  long long index = 0;
  ASSERT_EQ(bundles.Save(std::nullopt, "Mine", {}, &index), BundleOutcome::Done);
  // Renaming onto another bundle's name clashes as well, in any case.
  EXPECT_EQ(bundles.Save(index, "Security Essentials NT4", {}), BundleOutcome::NameTaken);
  // Its own name, in another case, is no clash.
  EXPECT_EQ(bundles.Save(index, "MINE", {}), BundleOutcome::Done);
  EXPECT_EQ(Count("AlarmGroups"), before + 1);
}

TEST_F(AlarmBundlesTest, NamesByIndexAndTheWatchLinks) {
  std::optional<Bundle> bundle = bundles.Find("Security Essentials NT4");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundles.NameOf(bundle->index), "Security Essentials NT4");
  // 999 is an index no bundle has.
  EXPECT_EQ(bundles.NameOf(999), "");
  EXPECT_FALSE(bundles.IsWatchedOnALog(bundle->index));
  const Value index[] = {Value(bundle->index)};
  // Ignoring a bundle on a log is no watch.
  Sql("INSERT INTO DenyAlarmGroupsForLogs (IDName, Domain, AlarmGroupID) VALUES ('SRV11', 'CORP', ?)", index);
  EXPECT_FALSE(bundles.IsWatchedOnALog(bundle->index));
  Sql("INSERT INTO AlarmGroupsForLogs (IDName, Domain, AlarmGroupID) VALUES ('SRV11', 'CORP', ?)", index);
  EXPECT_TRUE(bundles.IsWatchedOnALog(bundle->index));
  // Number 0 shows that the checks ran without a database error.
  EXPECT_EQ(bundles.LastError().number, 0);
  EXPECT_FALSE(bundles.IsWatchedOnALog(999));
}

TEST_F(AlarmBundlesTest, DeleteTakesTheMembershipsAndIgnoreLinksButNotAWatchedBundle) {
  std::optional<Bundle> bundle = bundles.Find("Security Essentials NT4");
  ASSERT_TRUE(bundle);
  const Value index[] = {Value(bundle->index)};
  Sql("INSERT INTO AlarmGroupsForLogs (IDName, Domain, AlarmGroupID) VALUES ('SRV11', 'CORP', ?)", index);
  // A bundle watched on a log is refused, and the stamp is left untouched.
  EXPECT_EQ(bundles.Delete("Security Essentials NT4"), BundleOutcome::BoundToLog);
  EXPECT_FALSE(Stamped());
  Sql("DELETE FROM AlarmGroupsForLogs");
  Sql("INSERT INTO DenyAlarmGroupsForLogs (IDName, Domain, AlarmGroupID) VALUES ('SRV11', 'CORP', ?)", index);
  const long alarms = Count("Alarms");
  // With only an ignore link left, the delete goes through: the bundle row, its memberships and
  // its ignore links all go, while the Alarms table keeps its count.
  EXPECT_EQ(bundles.Delete("Security Essentials NT4"), BundleOutcome::Done);
  EXPECT_TRUE(Stamped());
  EXPECT_EQ(Count("AlarmGroups WHERE [Index] = ?", index), 0);
  EXPECT_EQ(Count("AlarmsInGroups WHERE AlarmGroupID = ?", index), 0);
  EXPECT_EQ(Count("DenyAlarmGroupsForLogs WHERE AlarmGroupID = ?", index), 0);
  EXPECT_EQ(Count("Alarms"), alarms);
  // A second delete of the same name finds nothing.
  EXPECT_EQ(bundles.Delete("Security Essentials NT4"), BundleOutcome::NotFound);
}

}  // namespace
}  // namespace vardel
