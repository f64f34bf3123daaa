// The bundle editor on an installed site, by control name: a bundle filled by drag and
// drop and by Add, the refusals, and the screenshot.
#include "admin/alarms/frmAlarmGroups.h"

#include <QLineEdit>

#include "admin/alarms/tests/AlarmWindowSupport.h"

namespace vardel {
namespace {

using alarm_testing::AlarmWindowFixture;

class frmAlarmGroupsTest : public AlarmWindowFixture {
 protected:
  // The stamp starts at a known value, so a save can be shown to have changed it.
  void SetUp() override { SetStamp("2008-8-24-21-5-9"); }
  CatalogueTree* Tree(QWidget& d) { return Find<CatalogueTree>(d, "tvAlarms"); }
  QTreeWidget* Members(QWidget& d) { return Find<QTreeWidget>(d, "lvwAlarms"); }
  // Names come from the first column of each top-level row, in display order, so indexOf gives the
  // row to select.
  QStringList Bundles(QWidget& d) {
    QStringList names;
    QTreeWidget* list = Find<QTreeWidget>(d, "tvAlarmGroups");
    for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(0);
    return names;
  }
};

TEST_F(frmAlarmGroupsTest, ABundleIsFilledByDragAndDropAndSaved) {
  frmAlarmGroups d;
  Show(d);
  // The installed site ships six bundles. RefusalsOfSaveAndDelete counts six again after an
  // abandoned add.
  EXPECT_EQ(Bundles(d).size(), 6);
  // Add hides the bundle list's frame and shows the properties frame, as the next two checks show.
  Click(d, "cmdAdd");
  EXPECT_TRUE(Find<QWidget>(d, "fraAlarmGroupProps")->isVisible());
  EXPECT_FALSE(Find<QWidget>(d, "fraModifyAlarmGroups")->isVisible());
  Find<QLineEdit>(d, "txtGroupName")->setText("Night Watch");
  Open(Tree(d), {"Windows NT 4.0", "Security", "Logons and Accounts", "Failed Logon"});
  // The drag carries the tree's opened alarm. A member row lists the alarm, its category, its log
  // and its OS, in that order.
  DragAndDrop(Tree(d), Members(d));
  ASSERT_EQ(Members(d)->topLevelItemCount(), 1);
  QTreeWidgetItem* member = Members(d)->topLevelItem(0);
  EXPECT_EQ(QStringList({member->text(0), member->text(1), member->text(2), member->text(3)}),
            (QStringList{"Failed Logon", "Logons and Accounts", "Security", "Windows NT 4.0"}));
  // A whole category by Add: its other alarms join, the member already there is kept once.
  Open(Tree(d), {"Windows NT 4.0", "Security", "Logons and Accounts"});
  // Add with a category open brings in all its alarms. The row count is kept in members for the
  // save and edit checks below.
  Click(d, "cmdAlarmAdd");
  const int members = Members(d)->topLevelItemCount();
  EXPECT_GT(members, 1);
  // The same alarm again: warned once, then silently refused.
  Open(Tree(d), {"Windows NT 4.0", "Security", "Logons and Accounts", "Failed Logon"});
  // Two drags of a member already present: the warning shows only once and the row count is
  // unchanged.
  DragAndDrop(Tree(d), Members(d));
  DragAndDrop(Tree(d), Members(d));
  EXPECT_EQ(boxes, QStringList{"You cannot select the same alarm twice!"});
  EXPECT_EQ(Members(d)->topLevelItemCount(), members);
  // The pane under the pointer is shown wide.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(Members(d)->viewport(), &enter);
  d.layout()->activate();
  Find<QWidget>(d, "fraAlarmGroupProps")->layout()->activate();
  EXPECT_GT(Members(d)->width(), Tree(d)->width());
  Screenshot(d, "frmAlarmGroups");
  Click(d, "cmdSave");
  EXPECT_TRUE(Bundles(d).contains("Night Watch"));
  // Every member row is saved as one AlarmsInGroups row for the new bundle.
  EXPECT_EQ(One("SELECT COUNT(*) FROM AlarmsInGroups m, AlarmGroups g WHERE m.AlarmGroupID = g.[Index] AND g.Name = "
                "'Night Watch'"),
            std::to_string(members));
  EXPECT_NE(Stamp(), "2008-8-24-21-5-9");

  // Edit loads the members; removing several asks once with their count.
  Find<QTreeWidget>(d, "tvAlarmGroups")->setCurrentItem(Find<QTreeWidget>(d, "tvAlarmGroups")->topLevelItem(Bundles(d).indexOf("Night Watch")));
  Click(d, "cmdEdit");
  ASSERT_EQ(Members(d)->topLevelItemCount(), members);
  Members(d)->topLevelItem(0)->setSelected(true);
  Members(d)->topLevelItem(1)->setSelected(true);
  // The confirmation sits at index 1 because index 0 holds the duplicate warning. The count
  // falling by two shows the removal went ahead.
  Click(d, "cmdDown");
  EXPECT_EQ(boxes.value(1), "Are you sure you want to delete 2 alarms from this bundle?");
  EXPECT_EQ(Members(d)->topLevelItemCount(), members - 2);
}

TEST_F(frmAlarmGroupsTest, RefusalsOfSaveAndDelete) {
  frmAlarmGroups d;
  Show(d);
  // With no bundle selected, Edit and Delete each give the same message.
  Click(d, "cmdEdit");
  Click(d, "cmdDelete");
  EXPECT_EQ(boxes, (QStringList{"You must select an alarm bundle before performing this operation",
                                "You must select an alarm bundle before performing this operation"}));
  // Three refused saves follow: an empty name, a name with a hyphen, and a name matching an
  // existing bundle except in case. mid(2) skips the two earlier messages.
  Click(d, "cmdAdd");
  Click(d, "cmdSave");
  Find<QLineEdit>(d, "txtGroupName")->setText("Day-Watch");
  Click(d, "cmdSave");
  Find<QLineEdit>(d, "txtGroupName")->setText("security essentials nt4");
  Click(d, "cmdSave");
  EXPECT_EQ(boxes.mid(2), (QStringList{"You must enter an alarm bundle name!",
                                       "You cannot use the following characters in object names: ' \" -",
                                       "Another alarm bundle already has the name 'security essentials nt4'.  Please "
                                       "choose another name to continue."}));
  // A refused save keeps the properties frame open with its entries.
  EXPECT_TRUE(Find<QWidget>(d, "fraAlarmGroupProps")->isVisible());
  Click(d, "cmdAbandon");
  EXPECT_EQ(Bundles(d).size(), 6);

  // This row binds bundle 1 to a watched log, so the delete below is expected to be refused.
  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO AlarmGroupsForLogs (IDName, Domain, AlarmGroupID) VALUES ('SRV11', "
                                      "'CORP', 1)"),
            0);
  QTreeWidget* list = Find<QTreeWidget>(d, "tvAlarmGroups");
  list->setCurrentItem(list->topLevelItem(Bundles(d).indexOf("Security Essentials NT4")));
  Click(d, "cmdDelete");
  EXPECT_EQ(boxes.value(5), "You cannot delete an alarm bundle that is currently bound to a watched computer event log.  "
                            "Please remove all associations before deleting this alarm from the database.");
  list->setCurrentItem(list->topLevelItem(Bundles(d).indexOf("Disk and Shutdown Health NT4")));
  Click(d, "cmdDelete");
  // This delete is confirmed. The bundle leaves the list and its member rows in AlarmsInGroups are
  // removed too.
  EXPECT_EQ(boxes.value(6), "Are you sure you wish to delete the alarm bundle Disk and Shutdown Health NT4?");
  EXPECT_FALSE(Bundles(d).contains("Disk and Shutdown Health NT4"));
  EXPECT_EQ(One("SELECT COUNT(*) FROM AlarmsInGroups WHERE AlarmGroupID = 4"), "0");
}

}  // namespace
}  // namespace vardel
