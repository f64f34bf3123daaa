// The export and import dialogs on an installed site, by control name: choosing a file,
// adding alarms and bundles (by Add and by drag and drop), the refusals, writing the
// file and reading it back into the catalogue.
#include <QLabel>
#include <QLineEdit>

#include <fstream>

#include "admin/alarms/AlarmFileChooser.h"
#include "admin/alarms/frmAlarmExport.h"
#include "admin/alarms/frmAlarmImport.h"
#include "admin/alarms/tests/AlarmWindowSupport.h"

namespace vardel {
namespace {

using admin_testing::OnNextDialog;
using alarm_testing::AlarmWindowFixture;

// Each test here swaps in a file chooser that records every dialog title and returns `chosen`, so
// an empty `chosen` (as at the start of each test) plays a cancelled choice.
class AlarmFilesTest : public AlarmWindowFixture {
 protected:
  void SetUp() override {
    SetAlarmFileChooser([this](bool, const QString& title) {
      titles << title;
      return chosen;
    });
  }
  // The chooser lambda captures this fixture, so it is removed before the fixture dies; otherwise
  // a later chooser call would reach a destroyed object.
  void TearDown() override { SetAlarmFileChooser(nullptr); }
  // Binary mode keeps the \r\n line ends exactly as written, which the section checks in the
  // export test match byte for byte.
  std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  QString chosen;
  QStringList titles;
  // Both dialogs write or read this one path inside the test site's root.
  std::filesystem::path file = site_.root() / "alarms.txt";
};

// The file starts with "kept" so the test can show that neither a cancelled Browse nor a chosen
// file touches it; only OK overwrites it.
TEST_F(AlarmFilesTest, ExportWritesTheChosenAlarmsAndBundles) {
  {
    std::ofstream keep(file);
    keep << "kept\n";
  }
  frmAlarmExport d;
  Show(d);
  EXPECT_FALSE(Find<QWidget>(d, "cmdOK")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>(d, "txtFile")->text(), "Please select a file first.");
  // A cancelled file dialog leaves the file as it was.
  Click(d, "cmdBrowse");
  EXPECT_EQ(Read(file), "kept\n");
  EXPECT_FALSE(Find<QWidget>(d, "cmdOK")->isEnabled());

  chosen = QString::fromStdString(file.string());
  Click(d, "cmdBrowse");
  // Index 1 is the second Browse's title, since the cancelled one recorded index 0; value() yields
  // an empty string, not a crash, if the chooser was never called.
  EXPECT_EQ(titles.value(1), "Select File To Export To");
  // Choosing the file writes nothing yet: only OK does.
  EXPECT_EQ(Read(file), "kept\n");
  EXPECT_TRUE(Find<QWidget>(d, "cmdOK")->isEnabled());
  auto* tree = Find<CatalogueTree>(d, "tvAlarms");
  auto* selected = Find<CatalogueTree>(d, "tvSelectedAlarms");
  // Dropping a category node brings its alarms into the selected list; their count is kept to
  // measure the bundle row added next.
  Open(tree, {"Windows NT 4.0", "System", "Disks and File Systems"});
  DragAndDrop(tree, selected);
  const int alarms = selected->topLevelItemCount();
  EXPECT_GT(alarms, 0);
  auto* bundles = Find<QTreeWidget>(d, "lvwAlarmGroups");
  bundles->setCurrentItem(bundles->topLevelItem(0));
  // The second Add of the same bundle is refused with one message box, so the list grows by
  // exactly one row.
  Click(d, "cmdAdd");
  Click(d, "cmdAdd");
  EXPECT_EQ(boxes, QStringList{"You cannot add an alarm bundle twice!"});
  EXPECT_EQ(selected->topLevelItemCount(), alarms + 1);
  Screenshot(d, "frmAlarmExport");
  Click(d, "cmdOK");
  EXPECT_EQ(boxes.value(1), "The alarms and alarm bundles you selected were exported successfully.");
  const std::string text = Read(file);
  // GroupingInfo1=1|1 puts bundle 1 with alarm 1, the same layout the import test reads back;
  // category keys carry the _1 suffix.
  EXPECT_NE(text.find("[AlarmGroups]\r\nGroupName1=" + bundles->topLevelItem(0)->text(0).toStdString()), std::string::npos);
  EXPECT_NE(text.find("GroupingInfo1=1|1"), std::string::npos);
  EXPECT_NE(text.find("|Disks and File Systems_1|"), std::string::npos);
}

// A file chosen in the export dialog and then cancelled is not made.
TEST_F(AlarmFilesTest, CancelAfterChoosingAFileLeavesNoFile) {
  // Cancel after a chosen file proves the file is only created by OK.
  frmAlarmExport d;
  Show(d);
  chosen = QString::fromStdString(file.string());
  Click(d, "cmdBrowse");
  EXPECT_TRUE(Find<QWidget>(d, "cmdOK")->isEnabled());
  Click(d, "cmdCancel");
  EXPECT_FALSE(d.isVisible());
  EXPECT_FALSE(std::filesystem::exists(file));
}

// An empty file is named, not taken in silence.
TEST_F(AlarmFilesTest, ImportNamesAnEmptyFile) {
  { std::ofstream out(file); }
  // A zero-byte file is refused with a message at Browse time.
  frmAlarmImport d;
  Show(d);
  chosen = QString::fromStdString(file.string());
  Click(d, "cmdBrowse");
  EXPECT_EQ(boxes, QStringList{"The file " + chosen + " holds no alarms to import."});
}

// The file holds three alarms, one category, one bundle and one grouping; AlarmInfo3 has 13
// separators and so 14 fields, one more than the 13 of AlarmInfo1.
TEST_F(AlarmFilesTest, ImportListsViewsRemovesAndWrites) {
  {
    std::ofstream out(file, std::ios::binary);
    out << "[Alarms]\r\nAlarmInfo1=Night Logon|after <ESC>hours|After Hours_1|24|Security||||540|Logon|True|0|0\r\n"
           "AlarmInfo2=Failed Logon|Logon failure: unknown user name or bad password|Logons and Accounts_1|8|||||529||"
           "False|0|0\r\nAlarmInfo3=Dropped|||0||||||-1||False|0|0\r\n\r\n[AlarmCategories]\r\n"
           "CategoryInfo1=After Hours_1|After Hours|1|3\r\n\r\n[AlarmGroups]\r\nGroupName1=Night Watch\r\n\r\n"
           "[AlarmsInGroups]\r\nGroupingInfo1=1|1\r\n";
  }
  frmAlarmImport d;
  Show(d);
  auto* list = Find<QTreeWidget>(d, "lvwItemsToImport");
  // Before any file is chosen the list is disabled and holds a placeholder row, and View is off.
  EXPECT_FALSE(list->isEnabled());
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Please select a file, by clicking the browse button.");
  EXPECT_FALSE(Find<QWidget>(d, "cmdView")->isEnabled());
  chosen = QString::fromStdString(file.string());
  Click(d, "cmdBrowse");
  // The third entry is damaged (a field too many): it is named, and the others are listed.
  EXPECT_EQ(boxes.value(0), "These entries of the file " + chosen +
                                " cannot be imported and are not listed:\nAlarmInfo3 (Dropped): it does not hold the "
                                "13 fields of an alarm.");
  // Clearing here makes the no-selection message index 0 of the list.
  boxes.clear();
  Click(d, "cmdView");
  EXPECT_EQ(boxes.value(0), "You must select an item before performing this operation");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  QTreeWidgetItem* first = list->topLevelItem(0);
  EXPECT_EQ(QStringList({first->text(0), first->text(1), first->text(2), first->text(3), first->text(4)}),
            (QStringList{"Night Logon", "After Hours", "Security", "Windows NT 4.0", "Night Watch"}));
  list->setCurrentItem(first);
  Click(d, "cmdView");
  EXPECT_TRUE(Find<QWidget>(d, "fraAlarmProps")->isVisible());
  // Type 24 is 16 + 8, the two audit flags, listed as text; True in the match field shows as
  // EXACTLY.
  EXPECT_EQ(Find<QLabel>(d, "lblEventType")->text(), "Failure Audit, Success Audit");
  EXPECT_EQ(Find<QLabel>(d, "lblDescription")->text(), "EXACTLY Logon");
  EXPECT_EQ(Find<QLabel>(d, "lblAlarmDescription")->text(), "after <ESC>hours");
  Screenshot(d, "frmAlarmImport");
  // Esc on the details page goes back to the list, as its OK does; the dialog stays.
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(Find<QWidget>(d, "fraImport")->isVisible());
  EXPECT_FALSE(Find<QWidget>(d, "fraAlarmProps")->isVisible());

  // No declines overwriting the existing Failed Logon, so only Night Logon is written; mid(1)
  // skips the earlier no-selection message.
  answer = QMessageBox::No;
  Click(d, "cmdImport");
  EXPECT_EQ(boxes.mid(1), (QStringList{"The Alarm: Failed Logon already exists in the database. Do you wish to overwrite?",
                                       "Your alarms have been imported successfully."}));
  // The file's True is stored as -1.
  EXPECT_EQ(One("SELECT Source || '|' || EventDescription || '|' || MatchEntireDescription FROM Alarms WHERE Name = "
                "'Night Logon'"),
            "Security|Logon|-1");
  // The bundle link is made through the AlarmID the import assigned, not the file's number 1.
  EXPECT_EQ(One("SELECT COUNT(*) FROM AlarmsInGroups m, AlarmGroups g, Alarms a WHERE m.AlarmGroupID = g.[Index] AND "
                "g.Name = 'Night Watch' AND a.AlarmID = m.AlarmID AND a.Name = 'Night Logon'"),
            "1");
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace vardel
