// The watched-log dialog opened by the main window's commands, found by control name:
// a new registration through its four tabs, an edit with statistics and the live check,
// the refusals, and a log registered through it that the real service scans until its
// alarm arrives at a syslog listener.
#include "admin/logs/frmLogEdit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "admin/alarms/CatalogueTree.h"
#include "admin/core/CustomDomains.h"
#include "admin/core/ServiceControl.h"
#include "admin/logs/core/LogRegistration.h"
#include "admin/logs/tests/LogWindowsFixture.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Site.h"
#include "platform/service/Service.h"
#include "tests/support/FreePort.h"
#include "tests/support/SampleLogs.h"

namespace vardel::admin_testing {
namespace {

const QString kVista = "Windows Vista/Windows Server 2008";
const QString k2003 = "Windows 2000/XP/2003";

/// Clicks an item as the user does: the press selects it and makes its list the source
/// of its side's Add.
void ClickItem(QTreeWidget* list, QTreeWidgetItem* item) {
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

/// Clicks the top-level row of a list that shows text; false when none does.
bool ClickRow(QTreeWidget* list, const QString& text) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(0) == text) {
      ClickItem(list, list->topLevelItem(i));
      return list->currentItem() == list->topLevelItem(i);
    }
  return false;
}

/// Opens the catalogue tree down to the alarm of a name under an operating system and
/// selects it; the log types and categories passed on the way are closed again.
bool PickAlarm(QTreeWidget* list, const QString& name, const QString& os) {
  auto* tree = qobject_cast<CatalogueTree*>(list);
  if (!tree) return false;
  std::function<bool(QTreeWidgetItem*)> open = [&](QTreeWidgetItem* node) {
    if (tree->IsAlarmNode(node)) {
      if (node->text(0) != name) return false;
      ClickItem(tree, node);
      return tree->SelectedNode() == node;
    }
    node->setExpanded(true);
    for (int i = 0; i < node->childCount(); ++i)
      if (open(node->child(i))) return true;
    node->setExpanded(false);
    return false;
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (tree->topLevelItem(i)->text(0) == os) return open(tree->topLevelItem(i));
  return false;
}

/// Drags the selection of source onto target: the drag data is what the source's own
/// drag carries.
void Drop(QTreeWidget* source, QTreeWidget* target) {
  std::unique_ptr<QMimeData> data(source->model()->mimeData(source->selectionModel()->selectedIndexes()));
  ASSERT_NE(data, nullptr);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target->viewport(), &enter);
  ASSERT_TRUE(enter.isAccepted()) << target->objectName().toStdString() << " takes no drops";
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target->viewport(), &drop);
  ASSERT_TRUE(drop.isAccepted()) << target->objectName().toStdString() << " refused the drop";
}

/// Types a computer name into the box as the user does: everything selected, then the
/// name key by key.
void TypeComputer(QComboBox* box, const QString& name) {
  box->lineEdit()->setFocus();
  QTest::keyClick(box->lineEdit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
  QTest::keyClicks(box->lineEdit(), name);
  EXPECT_EQ(box->currentText(), name);
}

class frmLogEditTest : public LogWindowsTest {
 protected:
  /// Waits until the dialog's lists are loaded.
  static void Loaded(QWidget* dialog) {
    EXPECT_TRUE(RunUntil([&] { return Child<QTreeWidget>(dialog, "tvAlarms")->topLevelItemCount() > 0; }));
  }

  /// Chooses what a new registration of FILESRV's Security log watches, ignores and sends.
  void ChooseLinks(QWidget* dialog, bool screenshots) {
    auto* tabs = Child<QTabWidget>(dialog, "tabMain");
    tabs->setCurrentIndex(2);
    EXPECT_EQ(Child<QLabel>(dialog, "lblInfo")->text(),
              "Select the events that will trigger notifications by dragging alarms or alarm bundles to the right.");
    ASSERT_TRUE(PickAlarm(Child<QTreeWidget>(dialog, "tvAlarms"), "User Account Created", kVista));
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdAdd"), Qt::LeftButton);
    ASSERT_TRUE(PickAlarm(Child<QTreeWidget>(dialog, "tvAlarms"), "Member Added to Global Group", kVista));
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdAdd"), Qt::LeftButton);
    ASSERT_TRUE(Pick(Child<QTreeWidget>(dialog, "lvwAlarmGroups"),
                     Child<QTreeWidget>(dialog, "lvwAlarmGroups")->topLevelItem(0)->text(0)));
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdAdd"), Qt::LeftButton);
    EXPECT_EQ(Child<QTreeWidget>(dialog, "tvSelectedAlarms")->topLevelItemCount(), 3);
    if (screenshots) Screenshot(dialog, "frmLogEdit-alarms");

    tabs->setCurrentIndex(1);
    ASSERT_TRUE(PickAlarm(Child<QTreeWidget>(dialog, "tvDenyAlarms"), "Failed Logon", kVista));
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdDenyAdd"), Qt::LeftButton);
    EXPECT_EQ(Child<QTreeWidget>(dialog, "tvSelectedDenyAlarms")->topLevelItemCount(), 1);
    if (screenshots) Screenshot(dialog, "frmLogEdit-ignore");

    tabs->setCurrentIndex(3);
    ASSERT_TRUE(Pick(Child<QTreeWidget>(dialog, "lvwNotifications"), "Ops"));
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdNotAdd"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdNotAdd"), Qt::LeftButton);  // a second press adds nothing
    auto* active = Child<QTreeWidget>(dialog, "lvwActiveNotifications");
    ASSERT_EQ(active->topLevelItemCount(), 1);
    EXPECT_EQ(active->topLevelItem(0)->text(5), "X");  // syslog
    if (screenshots) Screenshot(dialog, "frmLogEdit-notifications");
  }

  /// Types the computer, chooses its System log and adds the Windows 2000/XP/2003
  /// alarms of those names to the watched ones.
  static void WatchSystemLog(QWidget* dialog, const QString& computer, std::initializer_list<const char*> alarms) {
    TypeComputer(Child<QComboBox>(dialog, "lstComputerName"), computer);
    Child<QComboBox>(dialog, "lstLogType")->setCurrentIndex(1);
    Child<QTabWidget>(dialog, "tabMain")->setCurrentIndex(2);
    for (const char* alarm : alarms) {
      ASSERT_TRUE(PickAlarm(Child<QTreeWidget>(dialog, "tvAlarms"), alarm, k2003));
      QTest::mouseClick(Child<QPushButton>(dialog, "cmdAdd"), Qt::LeftButton);
    }
  }

  /// Opens the new-log dialog through the main window's command, lets act fill it and
  /// presses OK; boxes shown meanwhile are recorded.
  void AddThroughTheMainWindow(const std::function<void(QWidget*)>& act) {
    bool acted = false;
    OnNextDialog([&](QWidget* dialog) {
      Loaded(dialog);
      act(dialog);
      acted = true;
      QTest::mouseClick(Child<QPushButton>(dialog, "cmdOK"), Qt::LeftButton);
      if (dialog->isVisible()) QTest::mouseClick(Child<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
    });
    window_->MenuItem("mnuFileAdd")->trigger();
    EXPECT_TRUE(acted);
  }
};

TEST_F(frmLogEditTest, RegistersANewLogThroughItsFourTabs) {
  if (!haveSample_) GTEST_SKIP() << testing_support::MissingSampleLogs();
  AddThroughTheMainWindow([&](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Log Watching Options");
    auto* tabs = Child<QTabWidget>(dialog, "tabMain");
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), "Choose Computer and Log");
    EXPECT_EQ(tabs->tabText(1), "Event(s) to Ignore");
    EXPECT_EQ(tabs->tabText(2), "Set Alarm(s)");
    EXPECT_EQ(tabs->tabText(3), "Set Notification(s)");
    EXPECT_EQ(Child<QLabel>(dialog, "lblInfo")->text(), "Select the computer and event log type you wish to monitor.");
    EXPECT_FALSE(Child<QWidget>(dialog, "fraServerStatistics")->isVisible());
    auto* computers = Child<QComboBox>(dialog, "lstComputerName");
    EXPECT_GE(computers->findText("FILESRV"), 0);
    EXPECT_GE(computers->findText("OLDSRV"), 0);
    auto* firstScan = Child<QLabel>(dialog, "lblFirstScan");
    const QString counted =
        "The Security log on FILESRV holds 4 records now.  Every record the log holds when it is registered "
        "counts as read: Vardel raises alarms only for records written from then on.";
    TypeComputer(computers, "FILESRV");
    auto* log = Child<QComboBox>(dialog, "lstLogType");
    EXPECT_EQ(log->count(), 6);
    log->setCurrentIndex(2);
    EXPECT_EQ(firstScan->text(), counted);
    // The log is not opened at every keystroke: the sentence stays until the typing
    // pauses, and then tells of the computer typed.
    TypeComputer(computers, "GONE");
    EXPECT_EQ(firstScan->text(), counted);
    EXPECT_TRUE(RunUntil([&] { return firstScan->text().contains("GONE"); }));
    EXPECT_EQ(firstScan->text(),
              "The Security log on GONE cannot be read now.  It will be registered as a log of which nothing has "
              "been read: its first scan reads its newest 1000 records.");
    TypeComputer(computers, "FILESRV");
    EXPECT_TRUE(RunUntil([&] { return firstScan->text() == counted; }));
    // The sentence follows the box below it.
    auto* scanExisting = Child<QCheckBox>(dialog, "chkScanExisting");
    EXPECT_EQ(scanExisting->text(), "Also scan the newest records the log holds now");
    QTest::mouseClick(scanExisting, Qt::LeftButton, {}, QPoint(8, scanExisting->height() / 2));
    ASSERT_TRUE(scanExisting->isChecked());
    EXPECT_EQ(firstScan->text(),
              "The Security log on FILESRV holds 4 records now.  Its first scan also reads the newest records the log "
              "holds when it is registered, up to the limit below: Vardel raises alarms for those and for every "
              "record written from then on.");
    Screenshot(dialog, "frmLogEdit-choose-scan-existing");
    QTest::mouseClick(scanExisting, Qt::LeftButton, {}, QPoint(8, scanExisting->height() / 2));
    EXPECT_EQ(firstScan->text(), counted);
    // Looking at a log that has no file yet on a Vista computer makes none.
    log->setCurrentIndex(0);
    EXPECT_TRUE(firstScan->text().startsWith("The Application log on FILESRV holds 0 records now.")) 
        << firstScan->text().toStdString();
    EXPECT_FALSE(std::filesystem::exists(site_.root() / "hosts" / "FILESRV" / "logs" / "Application.evt"));
    log->setCurrentIndex(2);
    EXPECT_EQ(Child<QLabel>(dialog, "lblScanLimit")->text(),
              "The first scan then reads at most the newest 1000 records (the Old Record Scanning Limit of the Vardel "
              "Preferences); older records are passed over.");
    Screenshot(dialog, "frmLogEdit-choose");
    ChooseLinks(dialog, true);
  });
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  auto r = ReadLogRegistration(*ConfigConnection, "FILESRV3", "CORP");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->computerName, "FILESRV");
  // The copied log's four records (111 to 114) count as read.
  EXPECT_EQ(r->bookmark, (Bookmark{114, 111}));
  EXPECT_EQ(r->links.watchedAlarms.size(), 2u);
  EXPECT_EQ(r->links.watchedBundles.size(), 1u);
  EXPECT_EQ(r->links.ignoredAlarms, std::vector<std::int32_t>{46});
  EXPECT_EQ(r->links.notifications, std::vector<std::string>{"Ops"});
  EXPECT_EQ(LastEditedItem, "FILESRV");
  EXPECT_EQ(LastEditedSubItem, "Security");
  // The main window lists the new log and selects it.
  ASSERT_NE(window_->lvwComputers()->currentItem(), nullptr);
  EXPECT_EQ(window_->lvwComputers()->currentItem()->text(0), "FILESRV");
}

TEST_F(frmLogEditTest, RefusesWithoutAnAlarmAndTwiceTheSameLog) {
  AddThroughTheMainWindow([&](QWidget* dialog) {
    Child<QComboBox>(dialog, "lstComputerName")->setCurrentText("OLDSRV");
    Child<QComboBox>(dialog, "lstLogType")->setCurrentIndex(1);
  });
  EXPECT_EQ(boxes, QStringList{"You must select at least one alarm to associate with this log."});
  EXPECT_FALSE(ReadLogRegistration(*ConfigConnection, "OLDSRV2", "CORP"));

  for (const char* typed : {"OLDSRV", "oldsrv"}) {
    boxes.clear();
    AddThroughTheMainWindow([&](QWidget* dialog) {
      Child<QComboBox>(dialog, "lstComputerName")->setCurrentText(typed);
      Child<QComboBox>(dialog, "lstLogType")->setCurrentIndex(1);
      Child<QTabWidget>(dialog, "tabMain")->setCurrentIndex(2);
      ASSERT_TRUE(PickAlarm(Child<QTreeWidget>(dialog, "tvAlarms"), "Failed Logon", k2003));
      QTest::mouseClick(Child<QPushButton>(dialog, "cmdAdd"), Qt::LeftButton);
    });
    if (std::string(typed) == "OLDSRV") {
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
      auto r = ReadLogRegistration(*ConfigConnection, "OLDSRV2", "CORP");
      ASSERT_TRUE(r);
      EXPECT_EQ(r->bookmark, (Bookmark{3, 1}));
    } else {
      EXPECT_EQ(boxes, QStringList{"The System log is already being monitored on oldsrv.  Please choose a computer and "
                                   "log which are not already being monitored by Vardel."});
    }
  }
}

// One registration rule with the add wizard: a computer that cannot be reached now is
// registered as a log of which nothing has been read, and the user is told so and what
// its first scan will do; a chosen alarm deleted meanwhile is refused by its name.
TEST_F(frmLogEditTest, AnUnreachedComputerIsRegisteredWithANoticeAndAVanishedAlarmIsRefused) {
  AddThroughTheMainWindow([&](QWidget* dialog) { WatchSystemLog(dialog, "GONE", {"Failed Logon"}); });
  EXPECT_EQ(boxes, QStringList{"The computer GONE could not be reached now; its System log was registered all the "
                               "same.  Its first scan, once the computer answers, reads the newest 1000 records of "
                               "the log (the Old Record Scanning Limit of the Vardel Preferences) and every record "
                               "written after them."});
  auto r = ReadLogRegistration(*ConfigConnection, "GONE2", "CORP");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bookmark, (Bookmark{0, 0}));

  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO Alarms (Name, AlarmCategory, TypeMask, EventID, "
                                      "MatchEntireDescription, ThresholdCount, ThresholdTimeout) SELECT 'Vanishing "
                                      "Logon', AlarmCategory, 0, 529, 0, 0, 0 FROM Alarms WHERE Name = 'Failed Logon' "
                                      "AND substr(AlarmCategory, -1) = '2'"),
            platform::ado::S_OK);
  boxes.clear();
  AddThroughTheMainWindow([&](QWidget* dialog) {
    WatchSystemLog(dialog, "OLDSRV", {"Failed Logon", "Vanishing Logon"});
    // Another administrator deletes it while the dialog is open.
    ASSERT_EQ(ConfigConnection->Execute("DELETE FROM Alarms WHERE Name = 'Vanishing Logon'"), platform::ado::S_OK);
  });
  EXPECT_EQ(boxes, QStringList{"An alarm chosen for this log no longer exists (alarm Vanishing Logon).  Nothing was "
                               "saved; close this dialog and open it again."});
  EXPECT_FALSE(ReadLogRegistration(*ConfigConnection, "OLDSRV2", "CORP"));
}

// A typed name that no computer can have is refused by its name before the log is read
// or anything is stored.
TEST_F(frmLogEditTest, ATypedNameNoComputerCanHaveIsRefused) {
  const auto before = ComputerPaths(site_.root());
  for (const std::string& name : kHostileComputerNames) {
    SCOPED_TRACE(name);
    boxes.clear();
    AddThroughTheMainWindow(
        [&](QWidget* dialog) { WatchSystemLog(dialog, QString::fromStdString(name), {"Failed Logon"}); });
    EXPECT_EQ(boxes, QStringList{QString::fromStdString(
                         name.empty() ? "You must type or choose the name of the computer whose log Vardel is to watch."
                                      : platform::InvalidComputerNameText(name) +
                                            "  Please type the name of a computer.")});
    EXPECT_FALSE(ReadLogRegistration(*ConfigConnection, name + "2", "CORP"));
  }
  EXPECT_EQ(ComputerPaths(site_.root()), before);
}

// The side of a tab the user works in is the wide one: after the load of a new log the
// lists to choose from are wide; crossing the associated list widens it only once a list
// to choose from has been entered; the bundle and notification rows show their names as
// tool tips under the pointer.
TEST_F(frmLogEditTest, ThePanesTheUserWorksInAreShownWide) {
  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO Notifications (Name, TypesSupported, EmailRecipient) VALUES "
                                      "('Night shift of the operations desk', 1, 'n@example.org')"),
            platform::ado::S_OK);
  bool checked = false;
  OnNextDialog([&](QWidget* dialog) {
    Loaded(dialog);
    auto* tabs = Child<QTabWidget>(dialog, "tabMain");
    tabs->setCurrentIndex(2);
    QApplication::processEvents();
    auto* alarms = Child<QTreeWidget>(dialog, "tvAlarms");
    auto* bundles = Child<QTreeWidget>(dialog, "lvwAlarmGroups");
    auto* selected = Child<QTreeWidget>(dialog, "tvSelectedAlarms");
    EXPECT_TRUE(Wider(alarms, selected));
    MoveOver(selected);
    EXPECT_TRUE(Wider(alarms, selected)) << "nothing changes before a list to choose from is entered";
    MoveOver(alarms);
    MoveOver(selected);
    EXPECT_TRUE(RunUntil([&] { return Wider(selected, alarms); }));
    Screenshot(dialog, "frmLogEdit-alarms-associated-wide");
    const QRect firstRow = bundles->visualItemRect(bundles->topLevelItem(0));
    MoveOver(bundles, firstRow.center());
    EXPECT_TRUE(RunUntil([&] { return Wider(alarms, selected); }));
    EXPECT_EQ(bundles->toolTip(), bundles->topLevelItem(0)->text(0));
    // The ignore tab and the notification tab follow the same switch.
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(Wider(Child<QTreeWidget>(dialog, "tvDenyAlarms"), Child<QTreeWidget>(dialog, "tvSelectedDenyAlarms")));
    tabs->setCurrentIndex(3);
    QApplication::processEvents();
    auto* available = Child<QTreeWidget>(dialog, "lvwNotifications");
    auto* active = Child<QTreeWidget>(dialog, "lvwActiveNotifications");
    QTreeWidgetItem* night = nullptr;
    for (int i = 0; i < available->topLevelItemCount(); ++i)
      if (available->topLevelItem(i)->text(0).startsWith("Night")) night = available->topLevelItem(i);
    ASSERT_NE(night, nullptr);
    MoveOver(available, available->visualItemRect(night).center());
    EXPECT_EQ(available->toolTip(), "Night shift of the operations desk");
    ClickItem(available, night);
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdNotAdd"), Qt::LeftButton);
    MoveOver(active, active->visualItemRect(active->topLevelItem(0)).center());
    EXPECT_TRUE(RunUntil([&] { return Wider(active, available); }));
    EXPECT_EQ(active->toolTip(), "Night shift of the operations desk");
    Screenshot(dialog, "frmLogEdit-notifications-associated-wide");
    checked = true;
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
  });
  window_->MenuItem("mnuFileAdd")->trigger();
  EXPECT_TRUE(checked);
}

// Several notifications chosen at once are associated in the order of the list.
TEST_F(frmLogEditTest, ChosenNotificationsAreAddedInListOrder) {
  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO Notifications (Name, TypesSupported, EmailRecipient) VALUES "
                                      "('Alpha', 1, 'a@example.org'), ('Zulu', 1, 'z@example.org')"),
            platform::ado::S_OK);
  QStringList associated;
  OnNextDialog([&](QWidget* dialog) {
    Loaded(dialog);
    Child<QTabWidget>(dialog, "tabMain")->setCurrentIndex(3);
    auto* available = Child<QTreeWidget>(dialog, "lvwNotifications");
    auto rowOf = [&](const QString& name) {
      for (int i = 0; i < available->topLevelItemCount(); ++i)
        if (available->topLevelItem(i)->text(0) == name) return available->topLevelItem(i);
      return static_cast<QTreeWidgetItem*>(nullptr);
    };
    // Zulu first, then Alpha and Ops with Ctrl held.
    ClickItem(available, rowOf("Zulu"));
    for (const char* name : {"Ops", "Alpha"}) {
      available->scrollToItem(rowOf(name));
      QTest::mouseClick(available->viewport(), Qt::LeftButton, Qt::ControlModifier,
                        available->visualItemRect(rowOf(name)).center());
    }
    EXPECT_EQ(available->selectedItems().size(), 3);
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdNotAdd"), Qt::LeftButton);
    auto* active = Child<QTreeWidget>(dialog, "lvwActiveNotifications");
    for (int i = 0; i < active->topLevelItemCount(); ++i) associated << active->topLevelItem(i)->text(0);
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
  });
  window_->MenuItem("mnuFileAdd")->trigger();
  EXPECT_EQ(associated, (QStringList{"Alpha", "Ops", "Zulu"}));
}

TEST_F(frmLogEditTest, ADropOnAnAssociatedListAddsTheSourcesSelection) {
  int watched = 0, ignored = 0, notified = 0;
  OnNextDialog([&](QWidget* dialog) {
    Loaded(dialog);
    ASSERT_TRUE(PickAlarm(Child<QTreeWidget>(dialog, "tvAlarms"), "Account Locked Out", kVista));
    Drop(Child<QTreeWidget>(dialog, "tvAlarms"), Child<QTreeWidget>(dialog, "tvSelectedAlarms"));
    ASSERT_TRUE(Pick(Child<QTreeWidget>(dialog, "lvwDenyGroups"), "Security Essentials NT4"));
    Drop(Child<QTreeWidget>(dialog, "lvwDenyGroups"), Child<QTreeWidget>(dialog, "tvSelectedDenyAlarms"));
    ASSERT_TRUE(Pick(Child<QTreeWidget>(dialog, "lvwNotifications"), "Ops"));
    Drop(Child<QTreeWidget>(dialog, "lvwNotifications"), Child<QTreeWidget>(dialog, "lvwActiveNotifications"));
    watched = Child<QTreeWidget>(dialog, "tvSelectedAlarms")->topLevelItemCount();
    ignored = Child<QTreeWidget>(dialog, "tvSelectedDenyAlarms")->topLevelItemCount();
    notified = Child<QTreeWidget>(dialog, "lvwActiveNotifications")->topLevelItemCount();
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
  });
  window_->MenuItem("mnuFileAdd")->trigger();
  EXPECT_EQ(watched, 1);
  EXPECT_EQ(ignored, 1);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(ReadLogRegistration(*ConfigConnection, "VARDELHOST1", "CORP"));
}

/// The first number of a field in the rows a query of one name returns whose text field
/// ends as asked; -1 when none does.
long long Number(const std::string& sql, const std::string& name, const char* field, const char* textField = nullptr,
                 const std::string& ending = {}) {
  const platform::ado::Value params[] = {platform::ado::Value(name)};
  platform::ado::Recordset rs;
  if (rs.Open(sql, *ConfigConnection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) !=
      platform::ado::S_OK)
    return -1;
  for (; !rs.IsEOF(); (void)rs.MoveNext())
    if (!textField || rs.Field(textField).Text().ends_with(ending)) return rs.Field(field).Integer();
  return -1;
}

// An alarm and a bundle taken from the catalogue tree and the bundle list into the
// selection trees, by the Add buttons and by drag and drop, are the links saved; a
// category adds its alarms; a second copy is refused with one message in the dialog's life.
TEST_F(frmLogEditTest, AlarmsAndBundlesFromTheCatalogueTreeAreSavedAsLinks) {
  const long long bundle = Number("SELECT [Index] FROM AlarmGroups WHERE Name = ?", "Security Essentials NT4", "Index");
  ASSERT_GT(bundle, 0);
  const long long alarm = Number("SELECT AlarmID, AlarmCategory FROM Alarms WHERE Name = ?",
                                 "Logon to Disabled Account", "AlarmID", "AlarmCategory", "_2");
  ASSERT_GT(alarm, 0);
  struct Case {
    const char* how;
    bool drop;
    const char* computer;
  };
  for (const Case& c : {Case{"Add buttons", false, "OLDSRV"}, Case{"drag and drop", true, "FILESRV"}}) {
    SCOPED_TRACE(c.how);
    boxes.clear();
    int categoryAlarms = 0;
    AddThroughTheMainWindow([&](QWidget* dialog) {
      Child<QComboBox>(dialog, "lstComputerName")->setCurrentText(c.computer);
      Child<QComboBox>(dialog, "lstLogType")->setCurrentIndex(1);
      auto* tabs = Child<QTabWidget>(dialog, "tabMain");
      auto add = [&](const char* source, const char* target, const char* button) {
        if (c.drop)
          Drop(Child<QTreeWidget>(dialog, source), Child<QTreeWidget>(dialog, target));
        else
          QTest::mouseClick(Child<QPushButton>(dialog, button), Qt::LeftButton);
      };
      tabs->setCurrentIndex(2);
      auto* selected = Child<QTreeWidget>(dialog, "tvSelectedAlarms");
      ASSERT_TRUE(PickAlarm(Child<QTreeWidget>(dialog, "tvAlarms"), "Logon to Disabled Account", k2003));
      add("tvAlarms", "tvSelectedAlarms", "cmdAdd");
      ASSERT_TRUE(ClickRow(Child<QTreeWidget>(dialog, "lvwAlarmGroups"), "Security Essentials NT4"));
      add("lvwAlarmGroups", "tvSelectedAlarms", "cmdAdd");
      ASSERT_EQ(selected->topLevelItemCount(), 2);
      EXPECT_EQ(selected->topLevelItem(0)->text(0), "Logon to Disabled Account");
      EXPECT_TRUE(CatalogueTree::Key(selected->topLevelItem(0)).startsWith("0000_"));
      EXPECT_EQ(CatalogueTree::Key(selected->topLevelItem(1)), QString("GROUP_%1").arg(bundle));
      EXPECT_GT(selected->topLevelItem(1)->childCount(), 0);
      // Second copies: one message while the dialog is open, however many are refused.
      ASSERT_TRUE(PickAlarm(Child<QTreeWidget>(dialog, "tvAlarms"), "Logon to Disabled Account", k2003));
      add("tvAlarms", "tvSelectedAlarms", "cmdAdd");
      ASSERT_TRUE(ClickRow(Child<QTreeWidget>(dialog, "lvwAlarmGroups"), "Security Essentials NT4"));
      add("lvwAlarmGroups", "tvSelectedAlarms", "cmdAdd");
      EXPECT_EQ(selected->topLevelItemCount(), 2);
      EXPECT_EQ(boxes, QStringList{"You cannot add an alarm or ignore event twice!"});
      // A bundle member cannot be taken out on its own.
      selected->expandItem(selected->topLevelItem(1));
      QTreeWidgetItem* member = selected->topLevelItem(1)->child(0);
      QTest::mouseClick(selected->viewport(), Qt::LeftButton, {}, selected->visualItemRect(member).center());
      EXPECT_FALSE(Child<QPushButton>(dialog, "cmdDown")->isEnabled());
      if (!c.drop) Screenshot(dialog, "frmLogEdit-alarms-tree");

      // A closed category on the ignore side adds all its alarms.
      tabs->setCurrentIndex(1);
      auto* deny = qobject_cast<CatalogueTree*>(Child<QTreeWidget>(dialog, "tvDenyAlarms"));
      ASSERT_TRUE(PickAlarm(deny, "Logon to Disabled Account", k2003));
      QTreeWidgetItem* category = deny->currentItem()->parent();
      categoryAlarms = category->childCount();
      category->setExpanded(false);
      ClickItem(deny, category);
      add("tvDenyAlarms", "tvSelectedDenyAlarms", "cmdDenyAdd");
      EXPECT_EQ(Child<QTreeWidget>(dialog, "tvSelectedDenyAlarms")->topLevelItemCount(), categoryAlarms);
      if (!c.drop) Screenshot(dialog, "frmLogEdit-ignore-tree");
    });
    EXPECT_EQ(boxes, QStringList{"You cannot add an alarm or ignore event twice!"});
    auto r = ReadLogRegistration(*ConfigConnection, std::string(c.computer) + "2", "CORP");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->links.watchedAlarms, std::vector<std::int32_t>{static_cast<std::int32_t>(alarm)});
    EXPECT_EQ(r->links.watchedBundles, std::vector<std::int32_t>{static_cast<std::int32_t>(bundle)});
    EXPECT_EQ(r->links.ignoredAlarms.size(), static_cast<std::size_t>(categoryAlarms));
    EXPECT_GT(categoryAlarms, 0);
  }
}

TEST_F(frmLogEditTest, ACustomDomainOffersTheComputersMappedToIt) {
  std::ofstream(CustomDomainsPath()) << "[General]\nNumComputers=2\n[Computers]\nComputer1=labpc|LAB\n"
                                        "Computer2=OLDSRV|ELSEWHERE\n";
  window_->lstDomain()->addItem("CUSTOM: LAB");
  window_->lstDomain()->setCurrentText("CUSTOM: LAB");
  QStringList offered;
  OnNextDialog([&](QWidget* dialog) {
    Loaded(dialog);
    auto* computers = Child<QComboBox>(dialog, "lstComputerName");
    for (int i = 0; i < computers->count(); ++i) offered << computers->itemText(i);
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
  });
  window_->MenuItem("mnuFileAdd")->trigger();
  EXPECT_EQ(offered, QStringList{"LABPC"});
}

TEST_F(frmLogEditTest, EditShowsStatisticsAndTheLiveCheckAndRewritesTheLinks) {
  LogRegistration r;
  r.computerName = "OLDSRV";
  r.logType = 2;
  r.domain = "CORP";
  r.bookmark = {3, 1};
  r.links.watchedAlarms = {20};
  r.links.ignoredAlarms = {21};
  r.links.notifications = {"Ops"};
  ASSERT_TRUE(RegisterWatchedLog(*ConfigConnection, r, RegistryAccess));
  const std::string statistics = "Software\\QuillonSoft\\Vardel\\Statistics";
  RegistryAccess.CreateNewKey(statistics, platform::HKEY_LOCAL_MACHINE);
  RegistryAccess.SetKeyValue(statistics, "OLDSRV2_LastCheck", RegValue("12_12_2026_9_30_0"), 1);
  RegistryAccess.SetKeyValue(statistics, "OLDSRV2_LastScan", RegValue("12_12_2026_9_29_58"), 1);
  RegistryAccess.SetKeyValue(statistics, "OLDSRV2_NumEvents", RegValue(120), 4);
  RegistryAccess.SetKeyValue(statistics, "OLDSRV2_ScanTime", RegValue(4), 4);
  RegistryAccess.SetKeyValue("Software\\QuillonSoft\\Vardel", "PingTest", RegValue(1), 4);
  SelectLog("OLDSRV", "System");

  bool acted = false;
  OnNextDialog([&](QWidget* dialog) {
    Loaded(dialog);
    acted = true;
    EXPECT_EQ(Child<QTabWidget>(dialog, "tabMain")->tabText(0), "Statistics");
    EXPECT_EQ(Child<QLabel>(dialog, "lblInfo")->text(), "View monitoring statistics about the current log.");
    EXPECT_FALSE(Child<QComboBox>(dialog, "lstComputerName")->isEnabled());
    EXPECT_EQ(Child<QComboBox>(dialog, "lstLogType")->currentText(), "System");
    auto* stats = Child<QListWidget>(dialog, "lstStatistics");
    ASSERT_EQ(stats->count(), 4);
    EXPECT_EQ(stats->item(0)->text(), "The last check of this log occurred at: 12/12/2026 9:30:00");
    EXPECT_EQ(stats->item(3)->text(), "Scanning speed: 30.00 events scanned per second.");
    auto* server = Child<QListWidget>(dialog, "lstServerStatistics");
    ASSERT_GE(server->count(), 2);
    EXPECT_EQ(server->item(0)->text(), "Pinging OLDSRV 3 times with 64 bytes of data...");
    if (server->count() == 8) {
      EXPECT_EQ(server->item(5)->text(), "OLDSRV is running Windows Server 2003");
      EXPECT_EQ(server->item(6)->text(), "The System log on OLDSRV contains 3 records.");
    }
    Screenshot(dialog, "frmLogEdit-statistics");
    auto* selected = Child<QTreeWidget>(dialog, "tvSelectedAlarms");
    ASSERT_EQ(selected->topLevelItemCount(), 1);
    EXPECT_EQ(Child<QTreeWidget>(dialog, "tvSelectedDenyAlarms")->topLevelItemCount(), 1);
    EXPECT_EQ(Child<QTreeWidget>(dialog, "lvwActiveNotifications")->topLevelItemCount(), 1);
    // Watch a second alarm, ignore nothing, notify nobody.
    Child<QTabWidget>(dialog, "tabMain")->setCurrentIndex(2);
    ASSERT_TRUE(PickAlarm(Child<QTreeWidget>(dialog, "tvAlarms"), "Logon to Disabled Account", k2003));
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdAdd"), Qt::LeftButton);
    auto* ignored = Child<QTreeWidget>(dialog, "tvSelectedDenyAlarms");
    ignored->setCurrentItem(ignored->topLevelItem(0));
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdDenyDown"), Qt::LeftButton);
    auto* notifications = Child<QTreeWidget>(dialog, "lvwActiveNotifications");
    notifications->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdNotDown"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dialog, "cmdOK"), Qt::LeftButton);
  });
  window_->MenuItem("mnuFileEdit")->trigger();
  ASSERT_TRUE(acted);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  auto edited = ReadLogRegistration(*ConfigConnection, "OLDSRV2", "CORP");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->links.watchedAlarms, (std::vector<std::int32_t>{20, 21}));
  EXPECT_TRUE(edited->links.ignoredAlarms.empty());
  EXPECT_TRUE(edited->links.notifications.empty());
  EXPECT_EQ(edited->bookmark, (Bookmark{3, 1}));
}

// The whole road: a copied Security.evtx registered through the dialog with its
// existing records to be scanned, the real service and engines, and the alarm's syslog
// datagram at a listener, once.
TEST_F(frmLogEditTest, ALogRegisteredThroughTheDialogRaisesItsAlarmAtAListener) {
  if (!haveSample_) GTEST_SKIP() << testing_support::MissingSampleLogs();
  admin_testing::SyslogAlarmListener listener;
  ASSERT_TRUE(listener.bound());
  ASSERT_TRUE(listener.PointNotification("Ops"));

  AddThroughTheMainWindow([&](QWidget* dialog) {
    Child<QComboBox>(dialog, "lstComputerName")->setCurrentText("FILESRV");
    Child<QComboBox>(dialog, "lstLogType")->setCurrentIndex(2);
    Child<QCheckBox>(dialog, "chkScanExisting")->setChecked(true);
    ChooseLinks(dialog, false);
  });
  ASSERT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  ASSERT_EQ(ReadLogRegistration(*ConfigConnection, "FILESRV3", "CORP")->bookmark, Bookmark{});

  ASSERT_TRUE(admin_testing::InstallAndStartVardelService());
  listener.WaitFor("Alarm (User Account Created) tripped.");
  // The service passes over the log a few times a second here: a log whose records are
  // read again on a later pass would announce its alarm again within this while.
  listener.Listen(5000);
  StopService(std::string(kVardelServiceName));
  EXPECT_EQ(listener.Count("Alarm (User Account Created) tripped."), 1)
      << listener.arrived() << "\nThe service's own records:\n"
      << SiteOutput("log dump --file '" + (site_.root() / "hosts/VARDELHOST/logs/Application.evt").string() + "'");
  EXPECT_NE(listener.arrived().find("4720"), std::string::npos) << listener.arrived();
}

}  // namespace
}  // namespace vardel::admin_testing
