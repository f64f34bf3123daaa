// The notification editors offscreen on an installed site: the editor's six tabs by
// control name, the priority builder, the database tab against a real Access file, the
// stand-alone table dialog, the template editor, the test send against real peers and
// the main window's commands.
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <fstream>

#include "admin/frmVDMain.h"
#include "admin/notifications/NotificationWindows.h"
#include "admin/notifications/core/ArchiveTable.h"
#include "admin/notifications/core/NotificationRows.h"
#include "admin/notifications/frmCreateTable.h"
#include "admin/notifications/frmCustomNotifications.h"
#include "admin/notifications/frmNotifications.h"
#include "admin/notifications/frmNotificationsTest.h"
#include "admin/tests/AdminTestSupport.h"
#include "config/Settings.h"
#include "messaging/tests/TestServers.h"
#include "platform/ado/Recordset.h"
#include "platform/registry/Registry.h"
#include "tests/support/PostgresServer.h"

namespace vardel {
namespace {

using namespace admin_testing;
using platform::ado::Value;

// Finds a child by object name. If it is absent, a non-fatal failure naming the control is
// recorded and null is returned. The default type QWidget is enough for checks of visibility and
// enabled state.
template <typename W = QWidget>
W* Control(QWidget* form, const char* name) {
  W* widget = form->findChild<W*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// QAbstractButton::click emits clicked just as a user's click does. That lets one helper press
// push buttons and also toggle check boxes and radio buttons.
void Click(QWidget* form, const char* name) { Control<QAbstractButton>(form, name)->click(); }

// Writes the grab as a PNG into a screenshots folder under the build directory, creating that
// folder if needed. A failed save is recorded but does not stop the test.
void SaveGrab(QWidget* form, const QString& name) {
  const QString folder = QStringLiteral(VARDEL_BINARY_DIR) + QStringLiteral("/screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(form->grab().save(folder + "/" + name + ".png"));
}

// Chooses file in the next file dialog.
void ChooseFile(const std::string& file) {
  // The handler runs when the next dialog appears. It opens the parent folder, types the file name
  // into the dialog's name box and accepts. An ASSERT inside the lambda ends only the lambda, not
  // the test.
  OnNextDialog([file](QWidget* dialog) {
    auto* chooser = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(chooser, nullptr) << dialog->metaObject()->className();
    const std::filesystem::path path(file);
    chooser->setDirectory(QString::fromStdString(path.parent_path().string()));
    // The open dialog's name box has the focus, so selectFile would leave it alone: type.
    auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(path.filename().string()));
    static_cast<QDialog*>(chooser)->accept();
  });
}

// Keeps only the names from the listing, so they can be compared with a plain vector.
std::vector<std::string> ListAccessTablesOf(const std::string& file) { return ListAccessTables(file, false).names; }

class NotificationWindowsTest : public AdminFixture {
 protected:
  NotificationWindowsTest() {
    // DataModemIndex 0 means no modem for every test. The editor then disables the pager box, and
    // the test dialog creates no cvbTAPI.
    platform::RegSetDword("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "DataModemIndex", 0);
  }
  // Returns the first column of every row as text, in result order. It stops at EOF or at the
  // first failing MoveNext. If the open fails, the ADO error is reported and an empty vector comes
  // back.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> values;
    platform::ado::Recordset rs;
    EXPECT_EQ(rs.Open(sql, *ConfigConnection), platform::ado::S_OK) << rs.LastError().description;
    while (rs.IsOpen() && !rs.IsEOF()) {
      values.push_back(rs.Field(rs.FieldName(0)).Text());
      if (rs.MoveNext() != platform::ado::S_OK) break;
    }
    return values;
  }
};

TEST_F(NotificationWindowsTest, SixTabsByNameAndASaveWithThePriorityBuilder) {
  frmNotifications form;
  form.show();
  auto* list = Control<QTreeWidget>(&form, "lvwNotifications");
  // The list layout is checked first: six columns, the Database header in column 4, and the list
  // frame shown instead of the properties frame.
  ASSERT_EQ(list->columnCount(), 6);
  EXPECT_EQ(list->headerItem()->text(4), "Database");
  EXPECT_TRUE(Control(&form, "fraModifyNotification")->isVisible());
  EXPECT_FALSE(Control(&form, "fraNotificationProps")->isVisible());
  // Add switches to mode 1 and the properties frame. Cancel is hidden, leaving Abandon as the way
  // out.
  Click(&form, "cmdAdd");
  EXPECT_EQ(form.EditMode(), 1);
  EXPECT_TRUE(Control(&form, "fraNotificationProps")->isVisible());
  EXPECT_FALSE(Control(&form, "cmdCancel")->isVisible());
  auto* tabs = Control<QTabWidget>(&form, "tabNotifications");
  ASSERT_EQ(tabs->count(), 6);
  // Each tab's title is paired with the controls it must hold. isAncestorOf checks placement
  // through the parent chain, so a control on a hidden tab still counts.
  const std::vector<std::pair<QString, std::vector<const char*>>> tabControls = {
      {"General", {"txtName", "chkCustom", "cmbCustom"}},
      {"E-Mail", {"chkEmail", "txtRecipient"}},
      {"Pager", {"chkPager", "txtPhone", "txtPagerString"}},
      {"Popup", {"chkPopup", "txtNetwork"}},
      {"Syslog/Listener Console", {"chkSysLog", "txtSyslogServer", "txtUDPPort", "txtPriority", "cmdPriority"}},
      {"Database",
       {"chkDB", "optDatabaseType_0", "optDatabaseType_1", "txtDBConnection", "cmdDataODBCBrowse", "lstTableName"}}};
  auto* info = Control<QLabel>(&form, "lblInfo");
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(tabs->tabText(t), tabControls[std::size_t(t)].first);
    tabs->setCurrentIndex(t);
    for (const char* name : tabControls[std::size_t(t)].second)
      EXPECT_TRUE(tabs->widget(t)->isAncestorOf(Control(&form, name))) << name;
    // Changing tabs must always leave a hint in lblInfo. The E-Mail hint is then checked word for
    // word.
    EXPECT_FALSE(info->text().isEmpty());
  }
  tabs->setCurrentIndex(1);
  EXPECT_EQ(info->text(), "Separate multiple email addresses with commas (no spaces in between).");
  // No modem: the pager cannot be ticked; an unticked method's fields are disabled.
  EXPECT_FALSE(Control(&form, "chkPager")->isEnabled());
  EXPECT_FALSE(Control(&form, "txtRecipient")->isEnabled());

  Control<QLineEdit>(&form, "txtName")->setText("Night Shift");
  Click(&form, "chkEmail");
  EXPECT_TRUE(Control(&form, "txtRecipient")->isEnabled());
  Control<QLineEdit>(&form, "txtRecipient")->setText("night@corp.example");
  // Ticking Syslog shows port 514 first. Index 1, chosen later, is the 6260 entry that the edit
  // check reads back.
  Click(&form, "chkSysLog");
  EXPECT_EQ(Control<QComboBox>(&form, "txtUDPPort")->currentText(), "514 (Standard Syslog Port)");
  Control<QLineEdit>(&form, "txtSyslogServer")->setText("127.0.0.1,syslog.corp.example");
  Control<QLineEdit>(&form, "txtPriority")->setText("13");
  tabs->setCurrentIndex(4);
  // Because "13" was typed, the builder must open on User and Notice. Choosing 20 and 5 must then
  // write 165 back into txtPriority.
  OnNextDialog([](QWidget* builder) {
    EXPECT_EQ(builder->windowTitle(), "Build Priority Code from Facility and Level");
    EXPECT_EQ(builder->findChild<QComboBox*>("lstFacility")->currentText(), "User");
    EXPECT_EQ(builder->findChild<QComboBox*>("lstLevel")->currentText(), "Notice");
    builder->findChild<QComboBox*>("lstFacility")->setCurrentIndex(20);
    builder->findChild<QComboBox*>("lstLevel")->setCurrentIndex(5);
    QTest::mouseClick(builder->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
  });
  Click(&form, "cmdPriority");
  EXPECT_EQ(Control<QLineEdit>(&form, "txtPriority")->text(), "165");
  Control<QComboBox>(&form, "txtUDPPort")->setCurrentIndex(1);
  SaveGrab(&form, "frmNotifications");
  Click(&form, "cmdSave");
  // Every message box is recorded in boxes, so an empty list means the save went through without a
  // refusal.
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
  // The SQL concatenation joins the stored type mask, the port number and the priority into one
  // string per row. The port is stored as the number 6260, not as the combo's text.
  EXPECT_EQ(Column("SELECT TypesSupported || '/' || SyslogUDPPort || '/' || SyslogPriority FROM Notifications WHERE "
                   "Name = 'Night Shift'"),
            std::vector<std::string>{"17/6260/165"});
  ASSERT_FALSE(list->findItems("Night Shift", Qt::MatchExactly).isEmpty());
  EXPECT_EQ(list->findItems("Night Shift", Qt::MatchExactly).front()->text(5), "X");
  SaveGrab(&form, "frmNotifications_list");

  // Editing shows the row again; a renamed save keeps its watched-log link.
  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO NotificationsForLogs (IDName, [Domain], NotificationName) VALUES "
                                      "('SRV1', 'CORP', 'Night Shift')"),
            platform::ado::S_OK);
  list->setCurrentItem(list->findItems("Night Shift", Qt::MatchExactly).front());
  Click(&form, "cmdEdit");
  EXPECT_EQ(form.EditMode(), 2);
  EXPECT_EQ(Control<QComboBox>(&form, "txtUDPPort")->currentText(), "6260 (Default Vardel Listener Console Port)");
  EXPECT_EQ(Control<QLineEdit>(&form, "txtPriority")->text(), "165");
  EXPECT_TRUE(Control<QCheckBox>(&form, "chkEmail")->isChecked());
  // Saving under a new name while editing must rewrite the link row, not leave it pointing at the
  // old name.
  Control<QLineEdit>(&form, "txtName")->setText("Late Shift");
  Click(&form, "cmdSave");
  EXPECT_EQ(Column("SELECT NotificationName FROM NotificationsForLogs WHERE IDName = 'SRV1'"),
            std::vector<std::string>{"Late Shift"});
  // Now bound to a log, it cannot be deleted.
  list->setCurrentItem(list->findItems("Late Shift", Qt::MatchExactly).front());
  // While the notification is bound to a log, Delete raises one box and removes nothing.
  Click(&form, "cmdDelete");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("You cannot delete a notification that is currently bound"));
}

TEST_F(NotificationWindowsTest, WithoutModemOrTemplatesThoseChoicesStayOffYetStoredValuesSurvive) {
  // With every template row gone, chkCustom and cmbCustom are expected to be disabled.
  ASSERT_EQ(ConfigConnection->Execute("DELETE FROM CustomNotifications"), platform::ado::S_OK);
  NotificationFields pager;
  pager.name = "Pager";
  pager.phone = "5551234";
  pager.pagerString = ",,911";
  // The pager row is saved through the core function, bypassing the editor, which offers no pager
  // while there is no modem.
  ASSERT_TRUE(SaveNotification(*ConfigConnection, RegistryAccess, "", pager, "").ok);
  frmNotifications form;
  form.show();
  auto* list = Control<QTreeWidget>(&form, "lvwNotifications");
  list->setCurrentItem(list->findItems("Pager", Qt::MatchExactly).front());
  Click(&form, "cmdEdit");
  EXPECT_FALSE(Control(&form, "chkCustom")->isEnabled());
  EXPECT_FALSE(Control(&form, "cmbCustom")->isEnabled());
  auto* chkPager = Control<QCheckBox>(&form, "chkPager");
  // The pager box is off and unticked, yet the stored phone number still fills its field.
  EXPECT_FALSE(chkPager->isEnabled());
  EXPECT_FALSE(chkPager->isChecked());
  EXPECT_EQ(Control<QLineEdit>(&form, "txtPhone")->text(), "5551234");
  Control<QLineEdit>(&form, "txtNetwork")->setText("typed but abandoned");
  // Abandon drops the typed network name. The following Edit reloads the row, so the save stores
  // NetworkName as NULL while the stored type mask, phone and pager string come back unchanged.
  Click(&form, "cmdAbandon");
  EXPECT_TRUE(Control(&form, "fraModifyNotification")->isVisible());
  Click(&form, "cmdEdit");
  Click(&form, "cmdSave");
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
  EXPECT_EQ(Column("SELECT TypesSupported || '|' || PhoneNumber || '|' || PagerString || '|' || (NetworkName IS "
                   "NULL) FROM Notifications WHERE Name = 'Pager'"),
            std::vector<std::string>{"2|5551234|,,911|1"});
}

TEST_F(NotificationWindowsTest, RefusalsComeBeforeAnyTableIsCreated) {
  frmNotifications form;
  form.show();
  Click(&form, "cmdAdd");
  // The file does not exist yet; choosing it through the browse makes it an empty Access database.
  const std::string file = (site_.root() / "refused.mdb").string();
  Control<QTabWidget>(&form, "tabNotifications")->setCurrentIndex(5);
  Click(&form, "chkDB");
  ChooseFile(file);
  Click(&form, "cmdDataODBCBrowse");
  auto* table = Control<QComboBox>(&form, "lstTableName");
  // A fresh database has no tables, so the box shows only its placeholder text.
  EXPECT_EQ(table->currentText(), "<Type in new name or choose from existing tables below>");
  ASSERT_TRUE(std::filesystem::exists(file));  // the browse created the empty database
  SaveGrab(&form, "frmNotifications_database");

  // A '-' in the name is refused before any table is made. The empty table listing afterwards
  // proves nothing was created.
  Control<QLineEdit>(&form, "txtName")->setText("Bad-Name");
  table->setEditText("Events");
  Click(&form, "cmdSave");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], "You cannot use the following characters in the notification name: ' \" -");
  EXPECT_TRUE(ListAccessTablesOf(file).empty());

  // The placeholder left in the box is no table name.
  Control<QLineEdit>(&form, "txtName")->setText("Archive");
  table->setEditText("<Type in new name or choose from existing tables below>");
  // The placeholder gives two boxes, the angle-bracket refusal and then the generic creation
  // failure. No row is saved.
  Click(&form, "cmdSave");
  ASSERT_EQ(boxes.size(), 3);
  EXPECT_TRUE(boxes[1].contains("angle brackets")) << boxes[1].toStdString();
  EXPECT_EQ(boxes[2], "Your new table could not be created.  Are you using a valid database connection string?");
  EXPECT_TRUE(Column("SELECT Name FROM Notifications WHERE Name = 'Archive'").empty());

  // A valid table name adds no box. The row stores type 8, the file path as its connection and the
  // table, and the table now exists in the file.
  table->setEditText("Event Log");
  Click(&form, "cmdSave");
  EXPECT_EQ(boxes.size(), 3) << boxes.join("|").toStdString();
  EXPECT_EQ(Column("SELECT TypesSupported || '|' || DataConnectionString || '|' || TableName FROM Notifications WHERE "
                   "Name = 'Archive'"),
            std::vector<std::string>{"8|" + file + "|Event Log"});
  EXPECT_EQ(ListAccessTablesOf(file), std::vector<std::string>{"Event Log"});
}

TEST_F(NotificationWindowsTest, ProviderTargetThroughOurPromptKeepsItsPasswordOutOfSight) {
  testing_support::PostgresServer server;
  // The test is skipped only when the server binaries are absent.
  if (!server.installed()) GTEST_SKIP() << "PostgreSQL is not installed here (no /usr/lib/postgresql/*/bin/initdb)";
  // Installed but not starting is a fault of this machine's set-up, not a reason to skip.
  ASSERT_TRUE(server.running()) << "PostgreSQL did not start: " << server.Log();
  const std::string connection = server.ConnectionString();
  frmNotifications form;
  form.show();
  Click(&form, "cmdAdd");
  Control<QLineEdit>(&form, "txtName")->setText("Archive");
  Control<QTabWidget>(&form, "tabNotifications")->setCurrentIndex(5);
  Click(&form, "chkDB");
  Click(&form, "optDatabaseType_1");
  // For the provider choice, the browse opens frmDataSource instead of a file dialog. The handler
  // types the server's connection string and presses OK.
  OnNextDialog([connection](QWidget* prompt) {
    EXPECT_EQ(prompt->objectName(), "frmDataSource");
    prompt->findChild<QLineEdit*>("txtConnectionString")->setText(QString::fromStdString(connection));
    prompt->findChild<QPushButton*>("cmdOK")->click();
  });
  Click(&form, "cmdDataODBCBrowse");
  auto* shown = Control<QLineEdit>(&form, "txtDBConnection");
  // The shown connection must not contain "NotReallyNeeded" and must show Pwd masked.
  EXPECT_FALSE(shown->text().contains("NotReallyNeeded"));
  EXPECT_TRUE(shown->text().contains("Pwd=********"));
  auto* table = Control<QComboBox>(&form, "lstTableName");
  EXPECT_EQ(table->currentText(), "<Type in new name or choose from existing tables below>");
  // The server has no tables yet, so the list is empty and only the placeholder shows.
  EXPECT_EQ(table->count(), 0);

  // PostgreSQL is no SQL Server: the statement is refused and the save says so.
  table->setEditText("eventarchive");
  Click(&form, "cmdSave");
  ASSERT_EQ(boxes.size(), 2) << boxes.join("|").toStdString();
  EXPECT_TRUE(boxes[0].startsWith("The following error occured when attempting to add your table:  \nSource:  "));
  EXPECT_EQ(boxes[1], "Your new table could not be created.  Are you using a valid database connection string?");
  // Neither refusal box may reveal the unmasked text.
  for (const QString& box : boxes) EXPECT_FALSE(box.contains("NotReallyNeeded"));

  // A table made in the server's own types is listed and chosen; the row keeps the
  // whole connection string, which the engine needs.
  platform::ado::Connection c;
  ASSERT_EQ(c.Open(connection), platform::ado::S_OK);
  ASSERT_EQ(c.Execute("CREATE TABLE eventarchive (DateAndTime TIMESTAMP, Source VARCHAR(100))"), platform::ado::S_OK);
  c.Close();
  // Browsing again re-reads the server's tables, so the table made outside the editor is listed.
  // Choosing it saves without creating anything.
  OnNextDialog([connection](QWidget* prompt) {
    prompt->findChild<QLineEdit*>("txtConnectionString")->setText(QString::fromStdString(connection));
    prompt->findChild<QPushButton*>("cmdOK")->click();
  });
  Click(&form, "cmdDataODBCBrowse");
  ASSERT_EQ(table->count(), 1);
  table->setCurrentIndex(0);
  Click(&form, "cmdSave");
  EXPECT_EQ(boxes.size(), 2) << boxes.join("|").toStdString();
  EXPECT_EQ(Column("SELECT DataConnectionString || '|' || TableName FROM Notifications WHERE Name = 'Archive'"),
            std::vector<std::string>{connection + "|eventarchive"});
}

// The editor shows a stored connection string with its password masked; a user who
// changes another part of it and saves keeps the password the mask stands for.
TEST_F(NotificationWindowsTest, AnEditBesideTheMaskedPasswordKeepsThePassword) {
  NotificationFields f;
  f.name = "Archive";
  // The braced password contains ';'. Masking must treat "{se;cret}" as one value, so all of it
  // becomes "********" and no part of it shows.
  f.connection = "Driver={NoSuchDriver};Server=db1;Uid=ann;Pwd={se;cret};";
  f.table = "events";
  ASSERT_TRUE(SaveNotification(*ConfigConnection, RegistryAccess, "", f, "").ok);
  frmNotifications form;
  form.show();
  auto* list = Control<QTreeWidget>(&form, "lvwNotifications");
  list->setCurrentItem(list->findItems("Archive", Qt::MatchExactly).front());
  Click(&form, "cmdEdit");
  Control<QTabWidget>(&form, "tabNotifications")->setCurrentIndex(5);
  auto* shown = Control<QLineEdit>(&form, "txtDBConnection");
  EXPECT_EQ(shown->text(), "Driver={NoSuchDriver};Server=db1;Uid=ann;Pwd=********;");
  EXPECT_FALSE(shown->text().contains("cret"));
  // The user puts the cursor on the server's name and types another.
  shown->setFocus();
  // The cursor goes just after "db1"; Backspace removes the "1" and typing "2" gives "db2", with
  // the mask left untouched.
  shown->setCursorPosition(shown->text().indexOf("db1") + 3);
  QTest::keyClick(shown, Qt::Key_Backspace);
  QTest::keyClicks(shown, "2");
  ASSERT_EQ(shown->text(), "Driver={NoSuchDriver};Server=db2;Uid=ann;Pwd=********;");
  SaveGrab(&form, "frmNotifications_masked");
  Click(&form, "cmdSave");
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
  // The saved string keeps the edited server and puts back the original braced password in place
  // of the mask.
  EXPECT_EQ(Column("SELECT DataConnectionString FROM Notifications WHERE Name = 'Archive'"),
            std::vector<std::string>{"Driver={NoSuchDriver};Server=db2;Uid=ann;Pwd={se;cret};"});
  for (const QString& box : boxes) EXPECT_FALSE(box.contains("cret"));
}

TEST_F(NotificationWindowsTest, TestSendReportsEachMethod) {
  messaging_test::SmtpSink smtp;
  messaging_test::UdpReceiver syslog;
  // The registry's SMTP settings point at the local sink, so the email step has somewhere to
  // deliver.
  platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "SMTPServer", "127.0.0.1");
  platform::RegSetDword("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "SMTPPort", std::uint32_t(smtp.port()));
  platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "NotifySenderEmail", "vardel@corp.example");
  NotificationFields f;
  f.name = "Tested";
  f.recipient = "admin@corp.example";
  f.syslogServer = "127.0.0.1";
  f.syslogPort = syslog.port();
  // The Access target names a file that was never created, so the database step must report
  // failure.
  f.connection = (site_.root() / "none.mdb").string();
  f.table = "Missing";
  ASSERT_TRUE(SaveNotification(*ConfigConnection, RegistryAccess, "", f, "").ok);
  // This static path affects every test dialog created afterwards in this process.
  frmNotificationsTest::SetQuillpostFile(std::filesystem::path(VARDEL_BINARY_DIR) / "lib" / "Quillpost.so");
  frmNotificationsTest dialog;
  // A missing notification returns false. The same dialog can still be initialised afterwards with
  // a real name.
  EXPECT_FALSE(dialog.InitForm("No Such Notification"));
  ASSERT_TRUE(dialog.InitForm("Tested"));
  dialog.show();
  auto* details = Control<QLabel>(&dialog, "lblTestDetails");
  // The timer fires 1.5 s after InitForm. The test waits for the Access line, which is the last
  // step of this run.
  ASSERT_TRUE(RunUntil([&] { return details->text().contains("Access"); })) << details->text().toStdString();
  // Each step's text is wrapped in newlines, so the steps are separated by blank lines. The
  // label's own prefix stays at the front.
  EXPECT_EQ(details->text(),
            "Test Details:  \nEmail message was sent...\n\nSyslog or Listener Console message was "
            "sent...\n\nRecord could not be placed in Access database!\n");
  EXPECT_EQ(Control<QLabel>(&dialog, "lblNotificationName")->text(), "Notification Name:  Tested");
  auto mails = smtp.WaitFor(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].data.find("Subject: Alarm (Notification Test) tripped.  Details follow."), std::string::npos);
  // The datagram carries priority 0, since this notification sets none.
  EXPECT_EQ(syslog.Receive(), "<0> Vardel Syslog Notification Test Message:");
  SaveGrab(&dialog, "frmNotificationsTest");
}

TEST_F(NotificationWindowsTest, StandAloneTableDialogCreatesAccessTables) {
  // CreateTableDbType picks the dialog's kind: 3 gives the Oracle form with schema and tablespace
  // fields, and 1 gives the Access form. The inner block destroys the Oracle dialog before the
  // Access one is built.
  CreateTableDbType = 3;
  {
    frmCreateTable oracle;
    oracle.show();
    EXPECT_EQ(oracle.windowTitle(), "Create Vardel Table on Oracle");
    EXPECT_TRUE(Control(&oracle, "txtSchema")->isVisible());
    EXPECT_TRUE(Control(&oracle, "txtTableSpace")->isVisible());
    SaveGrab(&oracle, "frmCreateTable_oracle");
  }
  CreateTableDbType = 1;
  frmCreateTable form;
  form.show();
  EXPECT_EQ(form.windowTitle(), "Create Vardel Table in Access");
  EXPECT_FALSE(Control(&form, "txtSchema")->isVisible());
  // The tables frame stays disabled until a database file has been chosen.
  EXPECT_FALSE(Control(&form, "fraTables")->isEnabled());
  const std::string file = (site_.root() / "tables.mdb").string();
  ChooseFile(file);
  Click(&form, "cmdDataODBCBrowse");
  EXPECT_TRUE(Control(&form, "fraTables")->isEnabled());
  EXPECT_EQ(Control<QLineEdit>(&form, "txtDataODBC")->text().toStdString(), file);
  // Add is enabled only while a new name is typed. After an add it is disabled again.
  EXPECT_FALSE(Control(&form, "cmdAdd")->isEnabled());
  QTest::keyClicks(Control(&form, "txtNewTable"), "EventArchive");
  EXPECT_TRUE(Control(&form, "cmdAdd")->isEnabled());
  Click(&form, "cmdAdd");
  auto* tables = Control<QListWidget>(&form, "lstTableName");
  ASSERT_EQ(tables->count(), 1);
  EXPECT_EQ(tables->item(0)->text(), "EventArchive");
  EXPECT_FALSE(Control(&form, "cmdAdd")->isEnabled());
  // "eventarchive" differs from the existing "EventArchive" only in case, yet it is refused as not
  // unique.
  QTest::keyClicks(Control(&form, "txtNewTable"), "eventarchive");
  Click(&form, "cmdAdd");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], "eventarchive is not a unique table name.  Please create a new table name and try again.");
  Control<QLineEdit>(&form, "txtNewTable")->setText("Second Table");
  SaveGrab(&form, "frmCreateTable");

  // A file that is no database is refused and left as it was.
  const std::filesystem::path text = site_.root() / "notes.mdb";
  // A text file with an .mdb name is refused with a box rather than being overwritten.
  std::ofstream(text) << "plain text, not a database, long enough to be no header at all.....";
  ChooseFile(text.string());
  Click(&form, "cmdDataODBCBrowse");
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes[1].startsWith("Vardel could not create a Microsoft Access database on disk."));
}

TEST_F(NotificationWindowsTest, TemplateEditorInsertsPreviewsAndGuardsBoundTemplates) {
  frmCustomNotifications form;
  form.show();
  auto* list = Control<QTreeWidget>(&form, "lvwCustomNotifications");
  // The fixture site provides two templates. The first shows its subject with its placeholders
  // expanded.
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(Control<QLineEdit>(&form, "txtSubjectExpanded")->text(), "[Alarm Name] on [Computer]");
  Click(&form, "cmdAdd");
  EXPECT_TRUE(Control(&form, "fraCustomNotificationProps")->isVisible());
  auto* placeholders = Control<QComboBox>(&form, "cmbPlaceholders");
  // The ten placeholders insert "%" followed by their index. Index 8 and then 0 give "%8%0",
  // because the second insert lands at the cursor after the first.
  ASSERT_EQ(placeholders->count(), 10);
  placeholders->setCurrentIndex(8);
  Click(&form, "cmdInsert");  // nothing typed yet: into the body at its start
  EXPECT_EQ(Control<QPlainTextEdit>(&form, "txtBody")->toPlainText(), "%8");
  placeholders->setCurrentIndex(0);
  Click(&form, "cmdInsert");
  EXPECT_EQ(Control<QPlainTextEdit>(&form, "txtBody")->toPlainText(), "%8%0");
  Control<QLineEdit>(&form, "txtName")->setText("Pager Text");
  // A template with no subject is refused with one box.
  Click(&form, "cmdSave");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], "You must enter a valid subject line for this notification!");
  // Once the subject has been typed into, the next insert goes there: "Alarm " plus index 9 gives
  // "Alarm %9".
  QTest::keyClicks(Control(&form, "txtSubject"), "Alarm ");
  placeholders->setCurrentIndex(9);
  Click(&form, "cmdInsert");
  EXPECT_EQ(Control<QLineEdit>(&form, "txtSubject")->text(), "Alarm %9");
  SaveGrab(&form, "frmCustomNotifications");
  Click(&form, "cmdSave");
  EXPECT_EQ(boxes.size(), 1);
  // The new template appears as the first row. Column 2 shows the body "%8%0" expanded as
  // "[Computer][Alarm Name]".
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Pager Text");
  EXPECT_EQ(list->topLevelItem(0)->text(2), "[Computer][Alarm Name]");

  NotificationFields f;
  f.name = "Bound";
  f.recipient = "a@corp.example";
  // The last argument binds the new notification to the template "Pager Text". Deleting that
  // template is then refused and the row count stays at 3.
  ASSERT_TRUE(SaveNotification(*ConfigConnection, RegistryAccess, "", f, "Pager Text").ok);
  list->setCurrentItem(list->topLevelItem(0));
  Click(&form, "cmdDelete");
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes[1].startsWith("You cannot delete a custom notification that is currently associated"));
  EXPECT_EQ(list->topLevelItemCount(), 3);
}

// Esc in the edit layout abandons the entry as Abandon does, and the dialog stays; in
// the list layout it closes the dialog.
TEST_F(NotificationWindowsTest, EscAbandonsAnOpenEntryBeforeItClosesTheDialog) {
  frmNotifications notifications;
  frmCustomNotifications templates;
  // Each case names a dialog's edit frame and its list frame, so one loop checks both editors.
  struct Case {
    QDialog* form;
    const char* editFrame;
    const char* listFrame;
  } cases[] = {{&notifications, "fraNotificationProps", "fraModifyNotification"},
               {&templates, "fraCustomNotificationProps", "fraModifyCustomNotifications"}};
  for (const Case& c : cases) {
    const std::string name = c.form->objectName().toStdString();
    c.form->show();
    Click(c.form, "cmdAdd");
    ASSERT_TRUE(Control(c.form, c.editFrame)->isVisible()) << name;
    QTest::keyClicks(Control(c.form, "txtName"), "Typed");
    // Esc in the name box goes through reject. With an entry open it only abandons the entry, and
    // the dialog stays visible.
    QTest::keyClick(Control(c.form, "txtName"), Qt::Key_Escape);
    EXPECT_TRUE(c.form->isVisible()) << name;
    EXPECT_FALSE(Control(c.form, c.editFrame)->isVisible()) << name;
    EXPECT_TRUE(Control(c.form, c.listFrame)->isVisible()) << name;
    // A second Esc, now in the list layout, closes the dialog.
    QTest::keyClick(c.form, Qt::Key_Escape);
    EXPECT_FALSE(c.form->isVisible()) << name;
  }
  // Abandoning by Esc must raise no message box in either editor.
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
}

// Every template row is one line high, whatever its body holds.
TEST_F(NotificationWindowsTest, TemplateRowsKeepOneHeight) {
  // The body is made five lines long with CR LF pairs, to check that row height does not grow with
  // the body.
  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO CustomNotifications (Name, Subject, MessageBody) VALUES ('Tall', "
                                      "'S', replace('one|two|three|four|five', '|', char(13) || char(10)))"),
            platform::ado::S_OK);
  frmCustomNotifications form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* list = Control<QTreeWidget>(&form, "lvwCustomNotifications");
  ASSERT_GE(list->topLevelItemCount(), 3);
  const int height = list->visualItemRect(list->topLevelItem(0)).height();
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    EXPECT_EQ(list->visualItemRect(list->topLevelItem(i)).height(), height) << i;
  // A row must stay below a third of the viewport's height, not just match its neighbours.
  EXPECT_LT(height, list->viewport()->height() / 3);
  SaveGrab(&form, "frmCustomNotifications-list");
}

TEST_F(NotificationWindowsTest, MainWindowCommandsOpenTheEditors) {
  frmVDMain window;
  // The main window is registered so that the menu commands can open their dialogs. It is reset to
  // null at the end.
  SetMainWindow(&window);
  struct Case {
    const char* item;
    QString title;
  };
  for (const Case& c : std::vector<Case>{{"mnuEditDefineNotifications", "Define Notifications"},
                                         {"mnuEditCustomNotifications", "Define Custom Notifications"},
                                         {"mnuDatabaseAccess", "Create Vardel Table in Access"},
                                         {"mnuDatabaseSQL", "Create Vardel Table on Microsoft SQL Server"},
                                         {"mnuDatabaseOracle", "Create Vardel Table on Oracle"}}) {
    QAction* action = window.MenuItem(c.item);
    ASSERT_NE(action, nullptr) << c.item;
    EXPECT_TRUE(action->isEnabled()) << c.item;
    QString seen;
    // The handler records the title of whichever dialog opens and rejects it, so each command
    // returns at once.
    OnNextDialog([&seen](QWidget* dialog) {
      seen = dialog->windowTitle();
      static_cast<QDialog*>(dialog)->reject();
    });
    action->trigger();
    EXPECT_EQ(seen, c.title) << c.item;
  }
  // The Oracle command, which runs last, leaves CreateTableDbType at 3. This shows the database
  // menu items set it before opening the dialog.
  EXPECT_EQ(CreateTableDbType, 3);
  SetMainWindow(nullptr);
}

}  // namespace
}  // namespace vardel
