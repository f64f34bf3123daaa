// The shared list searches and pictures of the configuration program's windows.
#include "admin/AdminUi.h"

#include <gtest/gtest.h>

#include "admin/tests/AdminTestSupport.h"

namespace vardel {
namespace {

TEST(AdminUiTest, ListContainsTextComparesTheFirstColumnIgnoringCase) {
  admin_testing::App();
  QTreeWidget list;
  list.setColumnCount(2);
  auto* row = new QTreeWidgetItem(&list, QStringList{"Server1", "Application"});
  (void)row;
  EXPECT_TRUE(ListContainsText(&list, "SERVER1"));
  EXPECT_TRUE(ListContainsText(&list, "server1"));
  EXPECT_FALSE(ListContainsText(&list, "Application"));  // a sub-item is not searched
  EXPECT_FALSE(ListContainsText(&list, "Server"));
  QTreeWidget empty;
  EXPECT_FALSE(ListContainsText(&empty, "x"));
}

TEST(AdminUiTest, TreeContainsTextSearchesDescendantsAndLaterSiblingsOnly) {
  admin_testing::App();
  QTreeWidget tree;
  auto* first = new QTreeWidgetItem(&tree, QStringList{"Windows 2000"});
  auto* category = new QTreeWidgetItem(first, QStringList{"Logon"});
  auto* alarm = new QTreeWidgetItem(category, QStringList{"Failed logon"});
  auto* laterCategory = new QTreeWidgetItem(first, QStringList{"Disk"});
  new QTreeWidgetItem(laterCategory, QStringList{"Disk full"});
  auto* second = new QTreeWidgetItem(&tree, QStringList{"Windows Server 2003"});
  new QTreeWidgetItem(second, QStringList{"Account lockout"});

  EXPECT_TRUE(TreeContainsText(first, "ACCOUNT LOCKOUT"));  // from the first root: the whole tree
  EXPECT_TRUE(TreeContainsText(first, "failed logon"));
  EXPECT_TRUE(TreeContainsText(category, "Disk full"));     // a later sibling's descendant
  EXPECT_FALSE(TreeContainsText(alarm, "Logon"));           // never the parent
  EXPECT_FALSE(TreeContainsText(laterCategory, "Logon"));   // never an earlier sibling
  EXPECT_FALSE(TreeContainsText(nullptr, "Logon"));
}

TEST(AdminUiTest, EveryPictureOfTheImageListExistsByIndexAndKey) {
  admin_testing::App();
  for (int index = 1; index <= 46; ++index) EXPECT_FALSE(AdminImage(index).isNull()) << index;
  EXPECT_TRUE(AdminImage(47).isNull());
  for (const char* key : {"computer", "os", "editlog", "alarmcat", "alarm", "alarmgroup", "notification",
                          "syslogdevice", "viewlogentries", "ALARM"})
    EXPECT_FALSE(AdminImage(QString::fromLatin1(key)).isNull()) << key;
  EXPECT_TRUE(AdminImage(QStringLiteral("nosuchpicture")).isNull());
}

// Real pictures from the program's own resources, each one its own: no two of the 46 and
// neither of the two service pictures look the same.
TEST(AdminUiTest, EachPictureIsADistinctSixteenPixelImage) {
  admin_testing::App();
  std::vector<QImage> seen;
  auto distinct = [&seen](const QIcon& icon, const std::string& what) {
    const QImage image = icon.pixmap(16, 16).toImage();
    EXPECT_EQ(image.size(), QSize(16, 16)) << what;
    for (const QImage& other : seen) EXPECT_NE(image, other) << what;
    seen.push_back(image);
  };
  for (int index = 1; index <= 46; ++index) distinct(AdminImage(index), "picture " + std::to_string(index));
  distinct(ServicePicture(0), "running");
  distinct(ServicePicture(1), "stopped");
}

}  // namespace
}  // namespace vardel
