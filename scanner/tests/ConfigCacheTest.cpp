// The configuration copies loaded from a real configuration database.
#include "scanner/ConfigCache.h"

#include <gtest/gtest.h>

#include "tests/support/ScanSite.h"

namespace vardel {
namespace {

// Alarm pointers become their IDs so lists compare by value and in order.
std::vector<std::int32_t> Ids(const std::vector<const CachedAlarm*>& alarms) {
  std::vector<std::int32_t> ids;
  for (const CachedAlarm* a : alarms) ids.push_back(a->AlarmID);
  return ids;
}

class ConfigCacheTest : public ::testing::Test {
 protected:
  // SRV11 on CORP gets three direct links, one to missing alarm 999, and two bundles that overlap
  // on 909, one linked in lower case; SRV12 gets a deny list, and the notification links include a
  // lower-case name and one with no Notifications row.
  void SetUp() override {
    site.Sql("INSERT INTO Alarms (AlarmID, Name, TypeMask, Source, EventID, EventDescription, "
             "MatchEntireDescription, ThresholdCount, NotificationName) VALUES "
             "(905, 'Five', 4, NULL, 7, 'a<CRLF>b<CRLF>c<TAB>d <crlf>', True, 3, 'Pager')");
    // These alarms get only an ID and a name, so the other columns take their defaults, such as
    // EventID -1.
    for (int id : {907, 909, 911}) site.Sql("INSERT INTO Alarms (AlarmID, Name) VALUES (" + std::to_string(id) + ", 'A" + std::to_string(id) + "')");
    site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', 905)");
    site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', 907)");
    site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', 999)");
    site.Sql("INSERT INTO AlarmGroups (\"Index\", Name) VALUES (902, 'Disks')");
    site.Sql("INSERT INTO AlarmGroups (\"Index\", Name) VALUES (903, 'More disks')");
    site.Sql("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (907, 902)");
    site.Sql("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (909, 902)");
    site.Sql("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (909, 903)");
    site.Sql("INSERT INTO AlarmGroupsForLogs (IDName, Domain, AlarmGroupID) VALUES ('SRV11', 'CORP', 902)");
    site.Sql("INSERT INTO AlarmGroupsForLogs (IDName, Domain, AlarmGroupID) VALUES ('srv11', 'corp', 903)");
    site.Sql("INSERT INTO DenyAlarmGroupsForLogs (IDName, Domain, AlarmGroupID) VALUES ('SRV12', 'CORP', 903)");
    site.Sql("INSERT INTO Notifications (Name) VALUES ('Mail')");
    site.Sql("INSERT INTO Notifications (Name) VALUES ('Pager')");
    site.Sql("INSERT INTO Notifications (Name) VALUES ('Syslog')");
    site.Sql("INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('SRV11', 'CORP', 'syslog')");
    site.Sql("INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('SRV11', 'CORP', 'Mail')");
    site.Sql("INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('SRV11', 'CORP', 'Gone')");
  }
  scan_test::ScanSite site;
  ConfigCache cache;
};

TEST_F(ConfigCacheTest, LoadsCopiesAndExpandsBundlesOnce) {
  // Message 0 means the load succeeded.
  ASSERT_EQ(cache.Load((site.root() / "config.mdb").string()).Message, 0);
  EXPECT_TRUE(cache.Loaded());
  // Directly 905, 907 and a link to a missing alarm; bundle 902 brings 907 again and 909,
  // bundle 903 brings 909 again: each alarm is watched once.
  EXPECT_EQ(Ids(cache.AllowedAlarms("SRV11", "CORP")), (std::vector<std::int32_t>{905, 907, 909}));
  EXPECT_EQ(Ids(cache.AllowedAlarms("Srv11", "corp")), (std::vector<std::int32_t>{905, 907, 909}));
  // Counts the rows for both spellings of the log: 907, linked directly and through 902, and 909,
  // through both bundles, must each appear once in the expanded links.
  int rowsOf907 = 0, rowsOf909 = 0;
  for (const AlarmLink& link : cache.AlarmsForLogs()) {
    if (link.IDName == "SRV11" || link.IDName == "srv11") {
      rowsOf907 += link.AlarmID == 907;
      rowsOf909 += link.AlarmID == 909;
    }
  }
  EXPECT_EQ(rowsOf907, 1);
  EXPECT_EQ(rowsOf909, 1);
  // A deny list applies only to the log it names.
  EXPECT_TRUE(cache.DeniedAlarms("SRV11", "CORP").empty());
  EXPECT_EQ(Ids(cache.DeniedAlarms("SRV12", "CORP")), (std::vector<std::int32_t>{909}));
  EXPECT_TRUE(cache.AllowedAlarms("NOLOG", "CORP").empty());
}

TEST_F(ConfigCacheTest, KeepsTheColumnsTheMatcherReads) {
  ASSERT_EQ(cache.Load((site.root() / "config.mdb").string()).Message, 0);
  // The first allowed alarm is 905; the allowed list follows ID order.
  const CachedAlarm* five = cache.AllowedAlarms("SRV11", "CORP").front();
  EXPECT_EQ(five->TypeMask, 4);
  EXPECT_EQ(five->Source, "");
  EXPECT_EQ(five->EventID, 7);
  EXPECT_TRUE(five->MatchEntireDescription);
  EXPECT_EQ(five->ThresholdCount, 3);
  EXPECT_EQ(five->NotificationName, "Pager");
  // Capital tokens expand; the lower-case token stays, with the blank before it.
  EXPECT_EQ(five->Description, "a\r\nb\r\nc\td <crlf>");
  const CachedAlarm* seven = cache.AllowedAlarms("SRV11", "CORP")[1];
  EXPECT_EQ(seven->EventID, -1);  // the column's default
  EXPECT_FALSE(seven->MatchEntireDescription);
}

TEST_F(ConfigCacheTest, NotificationsOfALogInTableOrder) {
  ASSERT_EQ(cache.Load((site.root() / "config.mdb").string()).Message, 0);
  // Names take the Notifications table's spelling and order, so "syslog" becomes "Syslog" after
  // "Mail" even though its link came first, and "Gone", which has no row, is left out.
  EXPECT_EQ(cache.LogNotifications("SRV11", "CORP"), (std::vector<std::string>{"Mail", "Syslog"}));
  EXPECT_TRUE(cache.LogNotifications("SRV12", "CORP").empty());
  // NotificationNamed ignores case and answers empty for a name with no row.
  EXPECT_EQ(cache.NotificationNamed("pager"), (std::vector<std::string>{"Pager"}));
  EXPECT_TRUE(cache.NotificationNamed("Gone").empty());
}

TEST_F(ConfigCacheTest, ReloadReplacesEveryCopy) {
  ASSERT_EQ(cache.Load((site.root() / "config.mdb").string()).Message, 0);
  // After the bundle links and the Mail link are deleted, a second Load must replace the copies
  // rather than add to them.
  site.Sql("DELETE FROM AlarmGroupsForLogs");
  site.Sql("DELETE FROM NotificationsForLogs WHERE NotificationName = 'Mail'");
  ASSERT_EQ(cache.Load((site.root() / "config.mdb").string()).Message, 0);
  EXPECT_EQ(Ids(cache.AllowedAlarms("SRV11", "CORP")), (std::vector<std::int32_t>{905, 907}));
  EXPECT_EQ(cache.LogNotifications("SRV11", "CORP"), (std::vector<std::string>{"Syslog"}));
}

TEST_F(ConfigCacheTest, FailuresNameTheirMessage) {
  // A missing database file gives message 102 and leaves the cache unloaded.
  EXPECT_EQ(cache.Load((site.root() / "missing.mdb").string()).Message, 102);
  EXPECT_FALSE(cache.Loaded());
  site.Sql("DROP TABLE AlarmsInGroups");
  // Shortens the table retries so the dropped table fails fast; the result then names that table
  // with message 110.
  cache.SetTableTries(3, std::chrono::milliseconds(1));
  ConfigCache::LoadResult result = cache.Load((site.root() / "config.mdb").string());
  EXPECT_EQ(result.Message, 110);
  EXPECT_EQ(result.FailedTable, "AlarmsInGroups");
}

}  // namespace
}  // namespace vardel
