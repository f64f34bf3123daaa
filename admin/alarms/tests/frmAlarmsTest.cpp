// The alarm editor and its information dialog on an installed site, by control name:
// adding, editing, the refusals, deleting, renaming a category, and the screenshot.
#include "admin/alarms/frmAlarms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include "admin/alarms/tests/AlarmWindowSupport.h"

namespace vardel {
namespace {

using admin_testing::OnNextDialog;
using alarm_testing::AlarmWindowFixture;

class frmAlarmsTest : public AlarmWindowFixture {
 protected:
  void SetUp() override { SetStamp("2008-8-24-21-5-9"); }
  CatalogueTree* Tree(frmAlarms& d) { return Find<CatalogueTree>(d, "tvAlarms"); }
  /// Edit on a category, then the label typed over and Enter, as a user renames it.
  void RenameTo(frmAlarms& d, const QString& text) {
    Click(d, "cmdEdit");
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(admin_testing::RunUntil([&] { return (editor = Tree(d)->viewport()->findChild<QLineEdit*>()) != nullptr; }));
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(admin_testing::RunUntil([&] { return Tree(d)->viewport()->findChild<QLineEdit*>() == nullptr; }));
  }
  void Type(QWidget& w, const char* name, const QString& text) { Find<QLineEdit>(w, name)->setText(text); }
  /// Answers the information dialog with a name, and optionally a category typed in.
  void AnswerInformation(const QString& name, const QString& category = {}, QStringList* seen = nullptr) {
    OnNextDialog([=, this](QWidget* dialog) {
      // The NOTE shows whole at the size the dialog opens.
      auto* note = Find<QLabel>(*dialog, "lblInfo");
      EXPECT_GE(note->height(), note->heightForWidth(note->width()));
      if (seen) {
        *seen << Find<QComboBox>(*dialog, "lstOS")->currentText() << Find<QComboBox>(*dialog, "lstLogType")->currentText()
              << Find<QComboBox>(*dialog, "lstCategory")->currentText();
        // Windows NT 4.0 offers only its three classic logs.
        auto* logs = Find<QComboBox>(*dialog, "lstLogType");
        QStringList offered;
        for (int i = 0; i < logs->count(); ++i) offered << logs->itemText(i);
        *seen << offered.join(",");
        Screenshot(*dialog, "frmAlarmInformation");
      }
      Type(*dialog, "txtName", name);
      if (!category.isEmpty()) Find<QComboBox>(*dialog, "lstCategory")->setEditText(category);
      Click(*dialog, "cmdOK");
      // A refused entry keeps the dialog open: leave it by Cancel.
      if (dialog->isVisible()) Click(*dialog, "cmdCancel");
    });
  }
};

TEST_F(frmAlarmsTest, AddSavesTheAlarmWhereTheTreeStands) {
  frmAlarms d;
  Show(d);
  EXPECT_FALSE(Find<QWidget>(d, "fraAlarmProps")->isVisible());
  QTreeWidgetItem* category = Open(Tree(d), {"Windows NT 4.0", "Security", "Logons and Accounts"});
  ASSERT_NE(category, nullptr);
  EXPECT_EQ(Find<QLineEdit>(d, "txtDescription")->text(), "Expand to view alarms, or click 'Edit' to change category name");
  Click(d, "cmdAdd");
  EXPECT_TRUE(Find<QWidget>(d, "fraAlarmProps")->isVisible());
  EXPECT_EQ(Find<QComboBox>(d, "lstSpecificNotification")->currentText(), "<NONE>");
  Type(d, "txtSource", "Security");
  Type(d, "txtEventID", "540");
  Find<QCheckBox>(d, "chkType_3")->setChecked(true);
  Find<QPlainTextEdit>(d, "txtEventDesc")->setPlainText("  Logon Failed  ");
  Find<QPlainTextEdit>(d, "txtEventDesc")->moveCursor(QTextCursor::End);
  Click(d, "cmdCRLF");
  Type(d, "txtThreshold", "3");
  Type(d, "txtTimeout", "60");
  Screenshot(d, "frmAlarms");
  QStringList seen;
  AnswerInformation("Night Logon", {}, &seen);
  Click(d, "cmdSave");
  EXPECT_EQ(seen, (QStringList{"Windows NT 4.0", "Security", "Logons and Accounts", "Application,Security,System"}));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
  EXPECT_EQ(One("SELECT Source || '|' || EventID || '|' || TypeMask || '|' || EventDescription || '|' || ThresholdCount "
                "|| '|' || ThresholdTimeout || '|' || COALESCE(NotificationName, 'NULL') FROM Alarms WHERE Name = "
                "'Night Logon' AND AlarmCategory = 'Logons and Accounts_1'"),
            "Security|540|8|Logon Failed  <CRLF>|3|60|NULL");
  EXPECT_NE(Stamp(), "2008-8-24-21-5-9");
  // The new alarm shows at once, selected.
  EXPECT_EQ(Tree(d)->SelectedNode()->text(0), "Night Logon");
  EXPECT_TRUE(Find<QWidget>(d, "fraModifyAlarms")->isVisible());

  // Edit loads the fields back; an empty event ID stays empty.
  Click(d, "cmdEdit");
  EXPECT_EQ(Find<QLineEdit>(d, "txtEventID")->text(), "540");
  EXPECT_EQ(Find<QLineEdit>(d, "txtThreshold")->text(), "3");
  EXPECT_TRUE(Find<QCheckBox>(d, "chkType_3")->isChecked());
  Type(d, "txtEventID", "");
  AnswerInformation("Night Logon", "After Hours");
  Click(d, "cmdSave");
  EXPECT_EQ(One("SELECT EventID || '|' || AlarmCategory FROM Alarms WHERE Name = 'Night Logon'"), "-1|After Hours_1");
  EXPECT_EQ(One("SELECT Name || '|' || OS || '|' || LogType FROM AlarmCategories WHERE [Index] = 'After Hours_1'"),
            "After Hours|1|3");
}

TEST_F(frmAlarmsTest, RefusalsKeepTheEntries) {
  frmAlarms d;
  Show(d);
  Click(d, "cmdEdit");
  EXPECT_EQ(boxes.value(0), "You must select an alarm before performing this operation.");
  Open(Tree(d), {"Windows NT 4.0", "Security", "Logons and Accounts"});
  Click(d, "cmdAdd");
  Type(d, "txtThreshold", "1");
  Type(d, "txtTimeout", "60");
  Click(d, "cmdSave");
  EXPECT_TRUE(boxes.value(1).startsWith("Your threshold limit and timeout must be greater than 1."));
  EXPECT_TRUE(Find<QWidget>(d, "fraAlarmProps")->isVisible());
  Type(d, "txtThreshold", "");
  Type(d, "txtTimeout", "");
  const std::string before = One("SELECT COUNT(*) FROM Alarms");
  // The information dialog's refusals: a hyphen, a name taken under the OS.
  AnswerInformation("Night-Logon");
  Click(d, "cmdSave");
  EXPECT_EQ(boxes.value(2), "You cannot use the following characters in the alarm name: ' \" -");
  AnswerInformation("failed logon");
  Click(d, "cmdSave");
  EXPECT_EQ(boxes.value(3), "Another alarm already has the name 'failed logon' under the Windows NT 4.0 operating "
                            "system .. Please choose another name to continue.");
  // Closing the information dialog by its title bar saves nothing.
  OnNextDialog([](QWidget* dialog) { dialog->close(); });
  Click(d, "cmdSave");
  EXPECT_EQ(One("SELECT COUNT(*) FROM Alarms"), before);
  EXPECT_TRUE(Find<QWidget>(d, "fraAlarmProps")->isVisible());
  EXPECT_EQ(boxes.size(), 4);
  Click(d, "cmdAbandon");
  EXPECT_TRUE(Find<QWidget>(d, "fraModifyAlarms")->isVisible());
}

// Esc while an alarm is open abandons the edit, not the dialog; a threshold that the
// columns cannot hold is refused before the save and what was typed stays; an alarm
// deleted by another administrator meanwhile is reported, and the typed edit stays.
TEST_F(frmAlarmsTest, EscAbandonsTheEditAndAnUnsavableEditKeepsWhatWasTyped) {
  frmAlarms d;
  Show(d);
  Open(Tree(d), {"Windows NT 4.0", "Security", "Logons and Accounts", "Account Locked Out"});
  Click(d, "cmdEdit");
  EXPECT_EQ(Find<QGroupBox>(d, "fraAlarmProps")->title(), "Alarm Properties: Account Locked Out");
  EXPECT_EQ(Find<QGroupBox>(d, "fraModifyAlarms")->title(), "Add, Edit, and Delete Alarms");
  Screenshot(d, "frmAlarms-edit");
  // A dialog opened by Save here would mean the refusal did not come: it is closed, so
  // that the test goes on to fail rather than wait.
  QTimer unexpected;
  unexpected.setInterval(50);
  QObject::connect(&unexpected, &QTimer::timeout, [] {
    if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
  });
  unexpected.start();
  for (const char* threshold : {"2.5", "1e3", "0x10", "nan"}) {
    boxes.clear();
    Find<QLineEdit>(d, "txtThreshold")->clear();
    QTest::keyClicks(Find<QLineEdit>(d, "txtThreshold"), threshold);
    Type(d, "txtTimeout", "60");
    Click(d, "cmdSave");
    EXPECT_EQ(boxes, QStringList{"Your threshold limit and threshold timeouts must be whole numbers."}) << threshold;
    EXPECT_TRUE(Find<QWidget>(d, "fraAlarmProps")->isVisible()) << threshold;
    EXPECT_EQ(Find<QLineEdit>(d, "txtThreshold")->text(), threshold);
  }
  unexpected.stop();
  QTest::keyClick(&d, Qt::Key_Escape);
  ASSERT_TRUE(d.isVisible()) << "Esc closed the dialog with the edit";
  EXPECT_TRUE(Find<QWidget>(d, "fraModifyAlarms")->isVisible());
  EXPECT_FALSE(Find<QWidget>(d, "fraAlarmProps")->isVisible());

  Click(d, "cmdEdit");
  Type(d, "txtSource", "Security Typed");
  ASSERT_EQ(ConfigConnection->Execute("DELETE FROM AlarmsInGroups WHERE AlarmID IN (SELECT AlarmID FROM Alarms WHERE "
                                      "Name = 'Account Locked Out' AND AlarmCategory = 'Logons and Accounts_1')"),
            platform::ado::S_OK);
  ASSERT_EQ(ConfigConnection->Execute("DELETE FROM Alarms WHERE Name = 'Account Locked Out' AND AlarmCategory = "
                                      "'Logons and Accounts_1'"),
            platform::ado::S_OK);
  boxes.clear();
  AnswerInformation("Account Locked Out");
  Click(d, "cmdSave");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains("The alarm Account Locked Out no longer exists")) << boxes[0].toStdString();
  EXPECT_TRUE(Find<QWidget>(d, "fraAlarmProps")->isVisible());
  EXPECT_EQ(Find<QLineEdit>(d, "txtSource")->text(), "Security Typed");
  EXPECT_EQ(One("SELECT COUNT(*) FROM Alarms WHERE Name = 'Account Locked Out' AND AlarmCategory = 'Logons and "
                "Accounts_1'"),
            "0");
  // The close box, like Esc, abandons the open edit first; a second one closes.
  d.close();
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(Find<QWidget>(d, "fraModifyAlarms")->isVisible());
  d.close();
  EXPECT_FALSE(d.isVisible());
}

TEST_F(frmAlarmsTest, DeleteRefusesWatchedAlarmsAndFullCategoriesAndRenameMovesAlarms) {
  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', 1)"), 0);
  frmAlarms d;
  Show(d);
  Open(Tree(d), {"Windows NT 4.0", "Security", "Logons and Accounts", "Failed Logon"});
  Click(d, "cmdDelete");
  EXPECT_EQ(boxes.value(0), "You cannot delete an alarm that is currently bound to a watched computer event log.  "
                            "Please remove all associations before deleting this alarm from the database.");
  Open(Tree(d), {"Windows NT 4.0", "Security", "Logons and Accounts", "Account Locked Out"});
  Click(d, "cmdDelete");
  EXPECT_EQ(boxes.value(1), "Are you sure you wish to delete alarm or alarm category Account Locked Out?");
  EXPECT_EQ(One("SELECT COUNT(*) FROM Alarms WHERE Name = 'Account Locked Out' AND AlarmCategory = 'Logons and "
                "Accounts_1'"),
            "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM AlarmsInGroups WHERE AlarmID = 3"), "0");
  EXPECT_EQ(Tree(d)->FindKey("ALARM\\1\\Logons and Accounts_1\\Account Locked Out"), nullptr);
  EXPECT_NE(Stamp(), "2008-8-24-21-5-9");

  QTreeWidgetItem* category = Open(Tree(d), {"Windows NT 4.0", "Security", "Logons and Accounts"});
  Click(d, "cmdDelete");
  EXPECT_EQ(boxes.value(3), "All child alarms must be deleted before removing an alarm category.");

  // Rename through Edit: refused characters put the label back; a good name moves the alarms.
  SetStamp("2008-8-24-21-5-9");
  RenameTo(d, "Log\\ons");
  EXPECT_EQ(boxes.value(4), "You cannot use the following characters in the category name: ' \" \\");
  EXPECT_EQ(category->text(0), "Logons and Accounts");
  RenameTo(d, "Sign-ins");
  EXPECT_EQ(CatalogueTree::Key(category), "ALARMCAT\\1\\Sign-ins_1");
  EXPECT_EQ(One("SELECT AlarmCategory FROM Alarms WHERE AlarmID = 1"), "Sign-ins_1");
  EXPECT_NE(Stamp(), "2008-8-24-21-5-9");
  EXPECT_NE(Tree(d)->FindKey("ALARM\\1\\Sign-ins_1\\Failed Logon"), nullptr);
}

}  // namespace
}  // namespace vardel
