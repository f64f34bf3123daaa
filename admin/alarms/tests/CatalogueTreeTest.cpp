// The catalogue tree over the shipped catalogue: lazy filling with dummies, filtering
// of log types by operating system, the eager fill and the selection trees' keys.
#include "admin/alarms/CatalogueTree.h"

#include "admin/alarms/tests/AlarmWindowSupport.h"

namespace vardel {
namespace {

using alarm_testing::AlarmWindowFixture;

QStringList Texts(QTreeWidgetItem* node) {
  QStringList texts;
  for (int i = 0; i < node->childCount(); ++i)
    if (!node->child(i)->isHidden()) texts << node->child(i)->text(0);
  return texts;
}

class CatalogueTreeTest : public AlarmWindowFixture {};

TEST_F(CatalogueTreeTest, ExpandsLevelByLevelAndFreesOnCollapse) {
  CatalogueTree tree(CatalogueTree::Mode::Lazy);
  tree.FillOSNodes();
  ASSERT_EQ(tree.topLevelItemCount(), 3);
  QTreeWidgetItem* nt4 = tree.topLevelItem(0);
  EXPECT_EQ(nt4->text(0), "Windows 2000/XP/2003");
  // Roots hold only their dummy until expanded, and stay collapsed over it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(tree.topLevelItem(i)->childCount(), 1);
    EXPECT_FALSE(tree.topLevelItem(i)->isExpanded());
    EXPECT_EQ(CatalogueTree::Key(tree.topLevelItem(i)->child(0)), CatalogueTree::Key(tree.topLevelItem(i)) + "\\DUMMYNODE");
  }
  // Windows NT 4.0 has only the three classic logs; the others have all six.
  QTreeWidgetItem* nt = tree.FindKey("OS\\1");
  ASSERT_NE(nt, nullptr);
  nt->setExpanded(true);
  EXPECT_EQ(Texts(nt), (QStringList{"Application", "Security", "System"}));
  QTreeWidgetItem* w2k = tree.FindKey("OS\\2");
  w2k->setExpanded(true);
  EXPECT_EQ(Texts(w2k).size(), 6);
  EXPECT_EQ(CatalogueTree::Key(w2k->child(0)), "LOGTYPE\\2\\1");

  QTreeWidgetItem* security = tree.FindKey("LOGTYPE\\1\\3");
  security->setExpanded(true);
  QTreeWidgetItem* logons = tree.FindKey("ALARMCAT\\1\\Logons and Accounts_1");
  ASSERT_NE(logons, nullptr);
  logons->setExpanded(true);
  EXPECT_TRUE(Texts(logons).contains("Failed Logon"));
  EXPECT_NE(tree.FindKey("ALARM\\1\\Logons and Accounts_1\\Failed Logon"), nullptr);
  EXPECT_EQ(CatalogueTree::CategoryIndexOf(tree.FindKey("ALARM\\1\\Logons and Accounts_1\\Failed Logon")),
            "Logons and Accounts_1");
  // Expanding again adds nothing twice.
  const int alarms = logons->childCount();
  tree.ExpandNode(logons);
  EXPECT_EQ(logons->childCount(), alarms);

  // Collapsing the OS frees everything below it; a category added meanwhile shows on the
  // next expansion.
  nt->setExpanded(false);
  EXPECT_EQ(nt->childCount(), 1);
  EXPECT_EQ(tree.FindKey("LOGTYPE\\1\\3"), nullptr);
  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO AlarmCategories ([Index], Name, OS, LogType) VALUES ('Empty_1', "
                                      "'Empty', 1, 3)"),
            0);
  nt->setExpanded(true);
  tree.FindKey("LOGTYPE\\1\\3")->setExpanded(true);
  QTreeWidgetItem* empty = tree.FindKey("ALARMCAT\\1\\Empty_1");
  ASSERT_NE(empty, nullptr);
  empty->setExpanded(true);
  EXPECT_EQ(empty->childCount(), 0);
  empty->setExpanded(false);
  EXPECT_EQ(empty->childCount(), 1);
}

// A user opens an unfilled node as any other: by the arrow key or by its branch mark.
TEST_F(CatalogueTreeTest, AUserOpensAnUnfilledNodeByKeyOrByItsBranchMark) {
  CatalogueTree tree(CatalogueTree::Mode::Lazy);
  tree.FillOSNodes();
  tree.resize(400, 300);
  tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  QTreeWidgetItem* w2k = tree.FindKey("OS\\2");
  ASSERT_NE(w2k, nullptr);
  tree.setCurrentItem(w2k);
  QTest::keyClick(&tree, Qt::Key_Right);
  EXPECT_TRUE(w2k->isExpanded());
  EXPECT_EQ(Texts(w2k).size(), 6);

  QTreeWidgetItem* application = tree.FindKey("LOGTYPE\\2\\1");
  ASSERT_NE(application, nullptr);
  const QRect row = tree.visualItemRect(application);
  // The branch mark sits in the indentation left of the row's text.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                    QPoint(row.left() - tree.indentation() / 2, row.center().y()));
  EXPECT_TRUE(application->isExpanded());
  EXPECT_EQ(tree.FindKey("LOGTYPE\\2\\1\\DUMMYNODE"), nullptr) << "opened but not filled";
}

TEST_F(CatalogueTreeTest, TheEagerTreeHoldsTheWholeCatalogue) {
  CatalogueTree tree(CatalogueTree::Mode::Eager);
  tree.FillOSNodes();
  EXPECT_NE(tree.FindKey("ALARM\\1\\Failed Logon"), nullptr);
  EXPECT_EQ(tree.FindKey("OS\\1\\DUMMYNODE"), nullptr);
  int alarms = 0;
  for (QTreeWidgetItemIterator it(&tree); *it; ++it) alarms += tree.IsAlarmNode(*it);
  // Windows NT 4.0 shows only its three classic logs, so alarms filed under its other
  // logs do not show.
  EXPECT_EQ(std::to_string(alarms), One("SELECT COUNT(*) FROM Alarms a, AlarmCategories c WHERE c.[Index] = "
                                        "a.AlarmCategory AND NOT (c.OS = 1 AND c.LogType > 3)"));
}

TEST_F(CatalogueTreeTest, SelectionKeysNeverRepeatAndDuplicatesAreRefused) {
  CatalogueTree tree(CatalogueTree::Mode::Selection);
  std::vector<CatalogueTree::Refusal> refusals;
  tree.SetRefusalHandler([&](CatalogueTree::Refusal r) { refusals.push_back(r); });
  ASSERT_TRUE(tree.AddAlarm("Failed Logon", "Windows NT 4.0"));
  ASSERT_TRUE(tree.AddAlarm("Account Locked Out", "Windows NT 4.0"));
  EXPECT_EQ(CatalogueTree::Key(tree.topLevelItem(0)), "0000_Logons and Accounts_1");
  EXPECT_EQ(CatalogueTree::Key(tree.topLevelItem(1)), "0001_Logons and Accounts_1");
  EXPECT_FALSE(tree.AddAlarm("FAILED LOGON", "Windows NT 4.0"));
  // After a removal the next key is new, so the third alarm is not lost.
  tree.setCurrentItem(tree.topLevelItem(0));
  tree.RemoveSelected();
  ASSERT_TRUE(tree.AddAlarm("Logon to Disabled Account", "Windows NT 4.0"));
  EXPECT_EQ(tree.topLevelItemCount(), 2);
  EXPECT_EQ(CatalogueTree::Key(tree.topLevelItem(1)), "0002_Logons and Accounts_1");
  // The name under the OS asked for: the same alarm name under Windows 2000.
  ASSERT_TRUE(tree.AddAlarm("Failed Logon", "Windows 2000/XP/2003"));
  EXPECT_TRUE(CatalogueTree::Key(tree.topLevelItem(2)).endsWith("_2"));

  ASSERT_TRUE(tree.AddBundle("Security Essentials NT4", 1));
  QTreeWidgetItem* bundle = tree.topLevelItem(3);
  EXPECT_EQ(CatalogueTree::Key(bundle), "GROUP_1_Security Essentials NT4");
  ASSERT_GT(bundle->childCount(), 0);
  EXPECT_TRUE(CatalogueTree::Key(bundle->child(0)).startsWith("GROUP\\Security Essentials NT4\\"));
  EXPECT_FALSE(tree.AddBundle("security essentials nt4", 1));
  EXPECT_EQ(refusals, (std::vector<CatalogueTree::Refusal>{CatalogueTree::Refusal::Alarm, CatalogueTree::Refusal::Bundle}));

  CatalogueTree logEdit(CatalogueTree::Mode::Selection);
  logEdit.SetSelectionKeys(SelectionKeyStyle::LogEdit);
  ASSERT_TRUE(logEdit.AddBundle("Security Essentials NT4", 1));
  EXPECT_EQ(CatalogueTree::Key(logEdit.topLevelItem(0)), "GROUP_1");
  EXPECT_TRUE(CatalogueTree::Key(logEdit.topLevelItem(0)->child(0)).startsWith("GROUP\\Security Essentials NT4_"));
}

}  // namespace
}  // namespace vardel
