// Notification rows against the shipped configuration database: saves, renames with
// their links, deletes and their refusals.
#include <gtest/gtest.h>

#include "admin/notifications/core/NotificationRows.h"
#include "admin/notifications/core/tests/CoreSite.h"
#include "config/Stamps.h"

using namespace vardel;
using notifications_test::CoreSite;

namespace {

// Has a recipient and a syslog host, which gives 17 as its type set in the case table below, with
// port 6260 and priority 13.
NotificationFields Ops() {
  NotificationFields f;
  f.name = "Ops";
  f.recipient = "ops@corp.example";
  f.syslogServer = "127.0.0.1";
  f.syslogPort = 6260;
  f.syslogPriority = 13;
  return f;
}

}  // namespace

// Only recipient, phone, network, connection and syslogServer count. Because of this, a pager
// string alone gives 0, a phone alone gives 2, all five give 31 and Ops gives 17.
TEST(NotificationRowsTest, TypesFollowTheKeyFieldsOnly) {
  struct Case {
    NotificationFields fields;
    std::int32_t types;
  };
  NotificationFields pagerStringOnly;
  pagerStringOnly.pagerString = ",,911";
  NotificationFields all;
  all.recipient = "a@b";
  all.phone = "555";
  all.network = "OPS";
  all.connection = "C:\\a.mdb";
  all.syslogServer = "h";
  NotificationFields phone;
  phone.phone = "555";
  for (const Case& c : std::vector<Case>{{{}, 0}, {pagerStringOnly, 0}, {phone, 2}, {all, 31}, {Ops(), 17}})
    EXPECT_EQ(TypesSupported(c.fields), c.types);
}

// ReadSyslogPort takes the leading number of a list entry such as "514 (Standard Syslog Port)". It
// refuses a leading blank and non-digits. ReadWholeNumber refuses fractions and empty text.
TEST(NotificationRowsTest, PortAndPriorityTexts) {
  EXPECT_EQ(ReadSyslogPort("514 (Standard Syslog Port)"), 514);
  EXPECT_EQ(ReadSyslogPort("6260 (Default Vardel Listener Console Port)"), 6260);
  EXPECT_EQ(ReadSyslogPort("1514"), 1514);
  EXPECT_EQ(ReadSyslogPort(" 514"), std::nullopt);
  EXPECT_EQ(ReadSyslogPort("abc"), std::nullopt);
  EXPECT_EQ(ReadWholeNumber("13"), 13);
  EXPECT_EQ(ReadWholeNumber("1.5"), std::nullopt);
  EXPECT_EQ(ReadWholeNumber(""), std::nullopt);
}

// An empty name has its own message. Any single quote, double quote or hyphen gives the shared
// one, while a name of only blanks passes this check.
TEST(NotificationRowsTest, NamesWithQuotesOrHyphensAreRefused) {
  EXPECT_EQ(NotificationNameProblem(""), "You must type a name for this notification before continuing.");
  for (const char* name : {"a-b", "O'Brien", "say \"x\""})
    EXPECT_EQ(NotificationNameProblem(name), "You cannot use the following characters in the notification name: ' \" -")
        << name;
  EXPECT_EQ(NotificationNameProblem("   "), "");
}

// Ops is saved without its syslog host, so the stored port and priority become 0 even though 6260
// and 13 were given.
TEST(NotificationRowsTest, CreateStoresTheRowTheBindingAndTheStamp) {
  CoreSite site;
  NotificationFields f = Ops();
  f.syslogServer.clear();
  // The quote in this value comes back unchanged from LoadNotification.
  f.network = "O'Neil PC";  // quotes in values are bound, not pasted
  RowChange saved = SaveNotification(site.connection, site.registry, "", f, "Short Alert");
  ASSERT_TRUE(saved.ok) << saved.message;
  auto row = LoadNotification(site.connection, "Ops");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->storedTypes, kNotifyEmail | kNotifyPopup);
  EXPECT_EQ(row->network, "O'Neil PC");
  EXPECT_EQ(row->syslogPort, 0);  // no hosts: port and priority 0
  EXPECT_EQ(row->syslogPriority, 0);
  // An empty phone is stored as NULL, not as empty text.
  EXPECT_EQ(site.Column("SELECT PhoneNumber IS NULL FROM Notifications WHERE Name = 'Ops'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(BoundTemplate(site.connection, "Ops"), "Short Alert");
  EXPECT_FALSE(site.Setting("LastDBUpdate").empty());
  auto list = ListNotifications(site.connection);
  auto it = std::find_if(list.begin(), list.end(), [](auto& r) { return r.name == "Ops"; });
  ASSERT_NE(it, list.end());
  EXPECT_TRUE(it->email && it->popup && !it->pager && !it->database && !it->syslog);

  // A second row of the same name is refused and nothing of it is kept.
  RowChange twice = SaveNotification(site.connection, site.registry, "", Ops(), "");
  EXPECT_FALSE(twice.ok);
  EXPECT_EQ(twice.message.rfind("The following error has occured:  ", 0), 0u) << twice.message;
  EXPECT_EQ(BoundTemplate(site.connection, "Ops"), "Short Alert");
}

// A rename must carry every reference to the old name: log links, alarms, the template binding and
// the PingNotification setting.
TEST(NotificationRowsTest, RenameCarriesLinksAlarmsBindingAndPingSetting) {
  CoreSite site;
  ASSERT_TRUE(SaveNotification(site.connection, site.registry, "", Ops(), "Short Alert").ok);
  site.Run("INSERT INTO NotificationsForLogs (IDName, [Domain], NotificationName) VALUES ('SRV1', 'CORP', 'Ops')");
  site.Run("UPDATE Alarms SET NotificationName = 'Ops' WHERE AlarmID = 1");
  // The setting is stored in upper case yet still renamed, so the match ignores case. LastDBUpdate
  // is cleared first so that the check after the rename shows the save stamped it.
  site.SetText("PingNotification", "OPS");
  site.SetText("LastDBUpdate", "");
  NotificationFields renamed = Ops();
  renamed.name = "Operators";
  // The rename also switches the binding to another template in the same save.
  RowChange saved = SaveNotification(site.connection, site.registry, "Ops", renamed, "Standard Alert");
  ASSERT_TRUE(saved.ok) << saved.message;
  EXPECT_FALSE(LoadNotification(site.connection, "Ops"));
  EXPECT_TRUE(LoadNotification(site.connection, "Operators"));
  EXPECT_EQ(site.Column("SELECT NotificationName FROM NotificationsForLogs WHERE IDName = 'SRV1'"),
            std::vector<std::string>{"Operators"});
  EXPECT_EQ(site.Column("SELECT NotificationName FROM Alarms WHERE AlarmID = 1"),
            std::vector<std::string>{"Operators"});
  EXPECT_EQ(site.Column("SELECT NotificationName || '=' || CustomNotificationName FROM CustomNotsForNots"),
            std::vector<std::string>{"Operators=Standard Alert"});
  EXPECT_EQ(site.Setting("PingNotification"), "Operators");
  EXPECT_FALSE(site.Setting("LastDBUpdate").empty());
}

// A rename onto an existing name fails as a whole. The log link still names Ops and the old row is
// kept.
TEST(NotificationRowsTest, ARenameOntoATakenNameChangesNothing) {
  CoreSite site;
  ASSERT_TRUE(SaveNotification(site.connection, site.registry, "", Ops(), "").ok);
  NotificationFields other = Ops();
  other.name = "Other";
  ASSERT_TRUE(SaveNotification(site.connection, site.registry, "", other, "").ok);
  site.Run("INSERT INTO NotificationsForLogs (IDName, [Domain], NotificationName) VALUES ('SRV1', 'CORP', 'Ops')");
  NotificationFields clash = Ops();
  clash.name = "Other";
  EXPECT_FALSE(SaveNotification(site.connection, site.registry, "Ops", clash, "").ok);
  EXPECT_EQ(site.Column("SELECT NotificationName FROM NotificationsForLogs"), std::vector<std::string>{"Ops"});
  EXPECT_TRUE(LoadNotification(site.connection, "Ops"));
}

// Delete refusals come in two kinds. The first is a link to a watched event log.
TEST(NotificationRowsTest, DeleteIsRefusedWhileLinkedOrThePingNotification) {
  CoreSite site;
  ASSERT_TRUE(SaveNotification(site.connection, site.registry, "", Ops(), "").ok);
  site.Run("INSERT INTO NotificationsForLogs (IDName, [Domain], NotificationName) VALUES ('SRV1', 'CORP', 'Ops')");
  EXPECT_NE(DeleteRefusal(site.connection, site.registry, "Ops").find("bound to a watched computer event log"),
            std::string::npos);
  site.Run("DELETE FROM NotificationsForLogs");
  // The second is the ping setting, which matches in any case and with surrounding blanks: "ops"
  // matches " Ops ". An empty result means the delete is allowed.
  site.SetText("PingNotification", "ops");
  EXPECT_NE(DeleteRefusal(site.connection, site.registry, " Ops ").find("servers go offline/online"),
            std::string::npos);
  site.SetText("PingNotification", "Someone else");
  EXPECT_EQ(DeleteRefusal(site.connection, site.registry, "Ops"), "");
}

// Deleting removes the row and its template binding, and leaves no alarm naming a notification.
// Both alarms given Ops are cleared.
TEST(NotificationRowsTest, DeleteClearsTheBindingAndTheAlarmsAndStamps) {
  CoreSite site;
  ASSERT_TRUE(SaveNotification(site.connection, site.registry, "", Ops(), "Short Alert").ok);
  site.Run("UPDATE Alarms SET NotificationName = 'Ops' WHERE AlarmID IN (1, 2)");
  // Cleared first, so the later check proves that the delete itself stamped it.
  site.SetText("LastDBUpdate", "");
  RowChange deleted = DeleteNotification(site.connection, site.registry, "Ops");
  ASSERT_TRUE(deleted.ok) << deleted.message;
  EXPECT_FALSE(LoadNotification(site.connection, "Ops"));
  EXPECT_EQ(BoundTemplate(site.connection, "Ops"), "");
  EXPECT_EQ(site.Column("SELECT COUNT(*) FROM Alarms WHERE NotificationName IS NOT NULL"),
            std::vector<std::string>{"0"});
  EXPECT_FALSE(site.Setting("LastDBUpdate").empty());
}
