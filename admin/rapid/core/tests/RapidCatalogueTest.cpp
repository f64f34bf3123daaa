// What the rapid configuration window lists from the shipped database: categories by
// operating system with their alarms, the rule for empty categories, and lists that
// end when the database cannot be read.
#include <gtest/gtest.h>

#include "admin/rapid/core/RapidCatalogue.h"
#include "config/tests/ShippedDatabaseSite.h"

namespace vardel {
namespace {

// Each test reads the shipped database through db_ and changes it with Run.
class RapidCatalogueTest : public ShippedDatabaseSite {};

TEST_F(RapidCatalogueTest, CategoriesComeByOperatingSystemNameWithTheirAlarmsByName) {
  // Of these three names the NT 4.0 one comes back unchanged.
  EXPECT_EQ(OsShortName("Windows 2000/XP/2003"), "Win 2000/XP/2003");
  EXPECT_EQ(OsShortName("Windows Vista/Windows Server 2008"), "Win Vista/2008");
  EXPECT_EQ(OsShortName("Windows NT 4.0"), "Windows NT 4.0");
  // Two categories of operating system 2 with no alarms, to show that an empty category is kept in
  // the Security list but left out of the other list.
  Run("INSERT INTO AlarmCategories VALUES ('Quiet_2', 'Quiet', 2, 2)");
  Run("INSERT INTO AlarmCategories VALUES ('Quiet Security_2', 'Quiet Security', 2, 3)");

  const auto security = ReadAlarmCategories(db_, true);
  ASSERT_FALSE(security.empty());
  EXPECT_EQ(security[0].text, "Win 2000/XP/2003 :: Audit and Policy Changes");
  // A category key is ALARMCAT, the operating system number and the category's own key; an alarm
  // key adds the alarm name below it, and the text is the short operating system name, " :: " and
  // the category name.
  EXPECT_EQ(security[0].key, "ALARMCAT\\2\\Audit and Policy Changes_2");
  ASSERT_FALSE(security[0].alarms.empty());
  EXPECT_EQ(security[0].alarms[0].name, "Audit Log Cleared");
  EXPECT_EQ(security[0].alarms[0].key, "ALARMCAT\\2\\Audit and Policy Changes_2\\Audit Log Cleared");
  EXPECT_EQ(security[0].alarms[0].eventId, "517");
  EXPECT_EQ(security[0].alarms[0].typeMask, "16");
  EXPECT_EQ(security.back().text, "Win Vista/2008 :: Logons and Accounts");
  auto named = [](const std::vector<CatalogueCategory>& list, const std::string& text) {
    return std::count_if(list.begin(), list.end(), [&](const CatalogueCategory& c) { return c.text == text; });
  };
  EXPECT_EQ(named(security, "Win 2000/XP/2003 :: Quiet Security"), 1) << "kept without alarms";
  const auto other = ReadAlarmCategories(db_, false);
  EXPECT_EQ(named(other, "Win 2000/XP/2003 :: Quiet"), 0) << "left out without alarms";
  EXPECT_EQ(named(other, "Windows NT 4.0 :: System Health"), 1);
  Run("INSERT INTO Notifications (Name, TypesSupported) VALUES ('b', 1)");
  Run("INSERT INTO Notifications (Name, TypesSupported) VALUES ('A', 1)");
  // Notification names come back sorted ignoring case: A before b, though b was inserted first.
  EXPECT_EQ(ReadNotificationNames(db_), (std::vector<std::string>{"A", "b"}));
}

TEST_F(RapidCatalogueTest, AnUnreadableTableEndsTheListInsteadOfHangingIt) {
  // With the Alarms table unreadable every category reads as empty, so the Security list keeps its
  // categories without alarms and the other list drops all of them.
  Run("ALTER TABLE Alarms RENAME TO GoneAlarms");
  const auto security = ReadAlarmCategories(db_, true);
  EXPECT_FALSE(security.empty());
  for (const auto& category : security) EXPECT_TRUE(category.alarms.empty());
  EXPECT_TRUE(ReadAlarmCategories(db_, false).empty());
  // An unreadable Notifications table likewise gives an empty list rather than an error.
  Run("ALTER TABLE Notifications RENAME TO GoneNotifications");
  EXPECT_TRUE(ReadNotificationNames(db_).empty());
}

}  // namespace
}  // namespace vardel
