// The four wizards opened by the main window's Tools commands and walked page by page
// by control name, from their first page to their results; and two logs registered by
// the add wizard that the real service scans until an alarm arrives at a listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <deque>

#include "admin/alarms/CatalogueTree.h"
#include "admin/core/ServiceControl.h"
#include "admin/logs/core/AuditPolicy.h"
#include "admin/logs/core/LogLimits.h"
#include "admin/logs/core/LogRegistration.h"
#include "admin/logs/core/FirstBookmark.h"
#include "admin/logs/tests/LogWindowsFixture.h"
#include "admin/rapid/core/RapidTemplate.h"
#include "admin/wizards/WizardPage.h"
#include "admin/wizards/core/WizardRuns.h"
#include "admin/wizards/core/modWizard.h"
#include "platform/service/Service.h"
#include "tests/support/FreePort.h"
#include "tests/support/SampleLogs.h"

namespace vardel::admin_testing {
namespace {

// The Vista alarm's node in the catalogue tree (operating system 3).
const QString kVistaUserCreated = "ALARM\\3\\User Account Created";
const QString k2003Bundle = "Security Essentials 2000 to 2003";

class WizardWindowsTest : public LogWindowsTest {
 protected:
  WizardWindowsTest() {
    Site({"directory", "add-domain", "CORP", "corp.example"});
    Site({"directory", "add-computer", "CORP", "OLDSRV"});
    Site({"directory", "add-computer", "CORP", "FILESRV"});
  }

  struct Step {
    QString page;
    std::function<void(QWidget*)> act;
  };

  /// Runs a main-window command and acts on each page as it opens, in order; true when
  /// every step was reached.
  bool Walk(const char* command, std::vector<Step> steps) {
    auto queue = std::make_shared<std::deque<Step>>(steps.begin(), steps.end());
    QTimer timer;
    timer.setInterval(10);
    bool acting = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* page = QApplication::activeModalWidget();
      if (acting || queue->empty() || !page || !page->isVisible() || page->objectName() != queue->front().page) return;
      Step step = queue->front();
      queue->pop_front();
      // The wizard stands still from step to step.
      EXPECT_EQ(page->size(), kWizardPageSize) << page->objectName().toStdString();
      acting = true;
      step.act(page);
      acting = false;
      // A step that failed leaves no page open behind it.
      if (::testing::Test::HasFailure() && page->isVisible()) {
        queue->clear();
        QMetaObject::invokeMethod(page, "reject", Qt::QueuedConnection);
      }
    });
    timer.start();
    window_->MenuItem(command)->trigger();
    EXPECT_TRUE(queue->empty()) << "not reached: " << (queue->empty() ? "" : queue->front().page.toStdString());
    return queue->empty();
  }

  static void Click(QWidget* page, const char* button) {
    QPushButton* b = Child<QPushButton>(page, button);
    ASSERT_TRUE(b->isEnabled()) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  /// Selects the node of a catalogue tree by its key.
  static bool PickKey(QWidget* page, const char* tree, const QString& key) {
    auto* catalogue = Child<CatalogueTree>(page, tree);
    QTreeWidgetItem* node = catalogue->FindKey(key);
    if (!node) return false;
    catalogue->clearSelection();
    node->setSelected(true);
    catalogue->setCurrentItem(node);
    return true;
  }

  /// A pick page opens with its associated list wide and focused; the pointer over the
  /// first row of rows widens the available side and shows that row's name as the
  /// list's tool tip, and back over the associated list widens it again.
  static void PanesFollowThePointer(QWidget* page, const char* available, const char* rows, const char* associated) {
    auto* left = Child<QTreeWidget>(page, available);
    auto* list = Child<QTreeWidget>(page, rows);
    auto* right = Child<QTreeWidget>(page, associated);
    EXPECT_TRUE(RunUntil([&] { return Wider(right, left); })) << page->objectName().toStdString();
    EXPECT_EQ(page->focusWidget(), right);
    ASSERT_GT(list->topLevelItemCount(), 0);
    MoveOver(list, list->visualItemRect(list->topLevelItem(0)).center());
    EXPECT_TRUE(RunUntil([&] { return Wider(left, right); })) << page->objectName().toStdString();
    EXPECT_EQ(list->toolTip(), list->topLevelItem(0)->text(0));
    Screenshot(page, page->objectName().toStdString() + "-available-wide");
    MoveOver(right);
    EXPECT_TRUE(RunUntil([&] { return Wider(right, left); })) << page->objectName().toStdString();
  }

  static void Check(QWidget* page, const char* name, bool checked) { Child<QCheckBox>(page, name)->setChecked(checked); }

  /// Waits for a network computer page to be filled and moves computers to the right.
  static void Include(QWidget* page, const QStringList& computers) {
    auto* excluded = Child<QTreeWidget>(page, "lvwExcludedComputers");
    ASSERT_TRUE(RunUntil([&] {
      return Child<QPushButton>(page, "cmdNext")->isEnabled() &&
             std::all_of(computers.begin(), computers.end(), [&](const QString& c) { return ListContainsText(excluded, c); });
    })) << "the computer list holds no " << computers.join(", ").toStdString();
    excluded->clearSelection();
    for (int i = 0; i < excluded->topLevelItemCount(); ++i)
      if (computers.contains(excluded->topLevelItem(i)->text(0))) excluded->topLevelItem(i)->setSelected(true);
    Click(page, "cmdRight");
  }

  static QStringList Column(QTreeWidget* list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(column);
    return texts;
  }

  /// Waits for the run of a results page; its rows as "<result> <computer> <last column>".
  static QStringList Results(QWidget* page) {
    EXPECT_TRUE(RunUntil([&] { return Child<QPushButton>(page, "cmdExit")->isEnabled(); }));
    auto* list = Child<QTreeWidget>(page, "lvwResults");
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = list->topLevelItem(i);
      rows << row->text(0) + " " + row->text(1) + " " + row->text(list->columnCount() - 1);
    }
    return rows;
  }

  /// The add wizard for the Security logs of OLDSRV and FILESRV: the Vista alarm "User
  /// Account Created" and the 2000-to-2003 bundle that holds its older namesake, sent to Ops.
  void AddSecurityLogs(bool screenshots, QStringList* results) {
    Walk("mnuBatchRegister",
         {{"frmBatchLogAdd1",
           [&](QWidget* page) {
             EXPECT_EQ(Child<QLabel>(page, "lblTitle")->text(), "Step 1 - Choose a Domain and Event Logs");
             EXPECT_EQ(Child<QComboBox>(page, "lstDomain")->currentText(), "CORP");
             EXPECT_FALSE(Child<QCheckBox>(page, "chkTemplate")->isEnabled());
             Check(page, "chkEventLogs_0", false);
             Check(page, "chkEventLogs_1", false);
             Click(page, "cmdNext");
           }},
          {"frmBatchLogAdd2",
           [&](QWidget* page) {
             Include(page, {"OLDSRV", "FILESRV"});
             if (screenshots) Screenshot(page, "frmBatchLogAdd2");
             Click(page, "cmdNext");
           }},
          // Back from step 3 shows the computers chosen before.
          {"frmBatchLogAdd3", [&](QWidget* page) { Click(page, "cmdBack"); }},
          {"frmBatchLogAdd2",
           [&](QWidget* page) {
             auto* included = Child<QTreeWidget>(page, "lvwIncludedComputers");
             EXPECT_TRUE(RunUntil([&] { return included->topLevelItemCount() == 2; }));
             Click(page, "cmdNext");
           }},
          {"frmBatchLogAdd3", [&](QWidget* page) { Click(page, "cmdNext"); }},
          {"frmBatchLogAdd4",
           [&](QWidget* page) {
             // Next with nothing chosen is refused.
             Click(page, "cmdNext");
             ASSERT_TRUE(PickKey(page, "tvAlarms", kVistaUserCreated));
             Click(page, "cmdAdd");
             ASSERT_TRUE(Pick(Child<QTreeWidget>(page, "lvwAlarmGroups"), k2003Bundle));
             Click(page, "cmdAdd");
             EXPECT_EQ(Child<QTreeWidget>(page, "tvSelectedAlarms")->topLevelItemCount(), 2);
             if (screenshots) Screenshot(page, "frmBatchLogAdd4");
             Click(page, "cmdNext");
           }},
          {"frmBatchLogAdd5",
           [&](QWidget* page) {
             ASSERT_TRUE(Pick(Child<QTreeWidget>(page, "lvwNotifications"), "Ops"));
             Click(page, "cmdAdd");
             Click(page, "cmdNext");
           }},
          {"frmBatchLogAdd6",
           [&](QWidget* page) {
             EXPECT_EQ(Child<QLabel>(page, "lblStatus")->text(), "Standby ... Preparing to watch 2 logs with Vardel ...");
             EXPECT_FALSE(Child<QPushButton>(page, "cmdCancel")->isEnabled());
             *results = Results(page);
             EXPECT_EQ(Child<QProgressBar>(page, "prgStatus")->value(), 2);
             if (screenshots) Screenshot(page, "frmBatchLogAdd6");
             auto* list = Child<QTreeWidget>(page, "lvwResults");
             list->setCurrentItem(list->topLevelItem(0));
             emit list->itemDoubleClicked(list->topLevelItem(0), 0);
             Click(page, "cmdExit");
           }}});
  }
};

TEST_F(WizardWindowsTest, AddWizardRegistersTheChosenLogsOfTheChosenComputers) {
  QStringList results;
  AddSecurityLogs(true, &results);
  EXPECT_EQ(results, (QStringList{"Success FILESRV registered", "Success OLDSRV registered"}));
  EXPECT_TRUE(boxes.contains("You must select at least one alarm to associate with the logs you have selected."))
      << boxes.join("\n").toStdString();
  EXPECT_TRUE(boxes.contains("This log was added successfully.")) << boxes.join("\n").toStdString();
  for (const char* id : {"OLDSRV3", "FILESRV3"}) {
    auto r = ReadLogRegistration(*ConfigConnection, id, "CORP");
    ASSERT_TRUE(r) << id;
    EXPECT_EQ(r->links.watchedAlarms, std::vector<std::int32_t>{49}) << id;
    EXPECT_EQ(r->links.watchedBundles, std::vector<std::int32_t>{2}) << id;
    EXPECT_EQ(r->links.notifications, std::vector<std::string>{"Ops"}) << id;
  }
  // The main window shows the wizard's domain with the new logs.
  EXPECT_EQ(window_->lstDomain()->currentText(), "CORP");
  EXPECT_EQ(window_->lvwComputers()->topLevelItemCount(), 2);

  // The same again: every log is already registered, and stays as it is.
  boxes.clear();
  AddSecurityLogs(false, &results);
  EXPECT_EQ(results, (QStringList{"Error FILESRV already registered", "Error OLDSRV already registered"}));
}

// The add wizard's results page over computers that each end differently: one already
// registered, one unreachable, a Vista-format log asked for from an older host.
TEST_F(WizardWindowsTest, AddResultsShowEachComputersTrueOutcomeAndItsDetail) {
  const auto Unreached = [](const char* log) {
    return "The computer GONE could not be reached now; its " + QString(log) +
           " log was registered all the same.  Its first scan, once the computer answers, reads the newest 1000 "
           "records of the log (the Old Record Scanning Limit of the Vardel Preferences) and every record written "
           "after them.";
  };
  ASSERT_TRUE(RegisterWatchedLog(*ConfigConnection, {"OLDSRV", 3, "CORP", {}, {{49}, {}, {}, {}, {}}}, RegistryAccess));
  IsVistaHost = false;
  ResetWizardState();
  ASSERT_FALSE(StoreDomainAndLogs({false, true, true, false, false, false}, "CORP", std::nullopt));
  ASSERT_FALSE(StoreComputers(WizardComputers, {"OLDSRV", "GONE", "FILESRV"}));
  ASSERT_FALSE(StoreAlarmSelection(true, {}, {"2"}));
  ASSERT_FALSE(StoreNotifications({"Ops"}));
  std::unique_ptr<WizardPage> page = CreateWizardPage("frmBatchLogAdd6");
  ASSERT_TRUE(page->InitForm());
  QStringList rows;
  OnNextDialog([&](QWidget* shown) {
    rows = Results(shown);
    Screenshot(shown, "frmBatchLogAdd6-outcomes");
    auto* list = Child<QTreeWidget>(shown, "lvwResults");
    list->setCurrentItem(list->topLevelItem(2));
    emit list->itemDoubleClicked(list->topLevelItem(2), 0);
    Click(shown, "cmdExit");
  });
  page->exec();
  EXPECT_EQ(rows, (QStringList{"Success OLDSRV registered", "Error OLDSRV already registered",
                               "Success GONE " + Unreached("System"), "Success GONE " + Unreached("Security"),
                               "Error FILESRV " + QString::fromUtf8(kVistaFromLegacyHostText.data()),
                               "Error FILESRV " + QString::fromUtf8(kVistaFromLegacyHostText.data())}))
      << rows.join("\n").toStdString();
  ASSERT_FALSE(boxes.isEmpty());
  EXPECT_TRUE(boxes.back().contains("could not be reached")) << boxes.back().toStdString();
  EXPECT_TRUE(ReadLogRegistration(*ConfigConnection, "GONE2", "CORP"));
  EXPECT_FALSE(ReadLogRegistration(*ConfigConnection, "FILESRV2", "CORP"));
}

// The results page runs whatever the user does meanwhile: Esc and the close box before
// the pause are passed over, a key pressed during the run does not close the page as its
// results appear, and the busy pointer goes with the run.
TEST_F(WizardWindowsTest, TheResultsPageRunsAndStaysUntilTheUserLeavesIt) {
  ResetWizardState();
  ASSERT_FALSE(StoreDomainAndLogs({false, true, false, false, false, false}, "CORP", std::nullopt));
  ASSERT_FALSE(StoreComputers(WizardComputers, {"OLDSRV"}));
  ASSERT_FALSE(StoreAlarmSelection(true, {}, {"2"}));
  ASSERT_FALSE(StoreNotifications({"Ops"}));
  std::unique_ptr<WizardPage> page = CreateWizardPage("frmBatchLogAdd6");
  ASSERT_TRUE(page->InitForm());
  bool stayedBeforeTheRun = false, stayedAfterTheRun = false, busyDuringTheRun = false;
  QStringList rows;
  QSize size;
  OnNextDialog([&](QWidget* shown) {
    size = shown->size();
    QTest::keyClick(shown, Qt::Key_Escape);
    shown->close();
    stayedBeforeTheRun = shown->isVisible() && Child<QTreeWidget>(shown, "lvwResults")->topLevelItemCount() == 0;
    // Return pressed while the run works would press Exit once it is enabled.
    QObject::connect(Child<QProgressBar>(shown, "prgStatus"), &QProgressBar::valueChanged, shown, [&, shown] {
      busyDuringTheRun = QApplication::overrideCursor() != nullptr;
      QApplication::postEvent(shown, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
      QApplication::postEvent(shown, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
    });
    rows = Results(shown);
    QApplication::processEvents();
    stayedAfterTheRun = shown->isVisible();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Child<QLabel>(shown, "lblStatus")->text(), "Finished ... 1 of 1 logs are now watched by Vardel.");
    Screenshot(shown, "frmBatchLogAdd6");
    QTest::keyClick(shown, Qt::Key_Escape);
  });
  page->exec();
  EXPECT_TRUE(stayedBeforeTheRun);
  EXPECT_TRUE(busyDuringTheRun);
  EXPECT_TRUE(stayedAfterTheRun);
  EXPECT_EQ(rows, QStringList{"Success OLDSRV registered"});
  EXPECT_EQ(size, kWizardPageSize);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WizardWindowsTest, EditWizardReplacesTheLinksOfTheChosenComputersLog) {
  for (const char* computer : {"OLDSRV", "FILESRV"})
    ASSERT_TRUE(RegisterWatchedLog(*ConfigConnection, {computer, 3, "CORP", {}, {{49}, {}, {}, {}, {}}}, RegistryAccess));
  QStringList results;
  Walk("mnuBatchEdit",
       {{"frmBatchLogEdit1",
         [&](QWidget* page) {
           // Application has no registered computer in CORP: refused.
           Click(page, "cmdNext");
           Child<QRadioButton>(page, "optEventLog_2")->setChecked(true);
           Click(page, "cmdNext");
         }},
        {"frmBatchLogEdit2",
         [&](QWidget* page) {
           EXPECT_EQ(Column(Child<QTreeWidget>(page, "lvwExcludedComputers"), 0), (QStringList{"OLDSRV", "FILESRV"}));
           ASSERT_TRUE(Pick(Child<QTreeWidget>(page, "lvwExcludedComputers"), "OLDSRV"));
           Click(page, "cmdRight");
           Click(page, "cmdNext");
         }},
        {"frmBatchLogEdit3", [&](QWidget* page) { Click(page, "cmdNext"); }},
        {"frmBatchLogEdit4",
         [&](QWidget* page) {
           PanesFollowThePointer(page, "tvAlarms", "lvwAlarmGroups", "tvSelectedAlarms");
           ASSERT_TRUE(Pick(Child<QTreeWidget>(page, "lvwAlarmGroups"), k2003Bundle));
           Click(page, "cmdAdd");
           Click(page, "cmdNext");
         }},
        // Back from step 5 shows the bundle chosen on step 4 again.
        {"frmBatchLogEdit5",
         [&](QWidget* page) {
           PanesFollowThePointer(page, "lvwNotifications", "lvwNotifications", "lvwActiveNotifications");
           Click(page, "cmdBack");
         }},
        {"frmBatchLogEdit4",
         [&](QWidget* page) {
           EXPECT_EQ(Column(Child<QTreeWidget>(page, "tvSelectedAlarms"), 0), QStringList{k2003Bundle});
           Click(page, "cmdNext");
         }},
        {"frmBatchLogEdit5",
         [&](QWidget* page) {
           ASSERT_TRUE(Pick(Child<QTreeWidget>(page, "lvwNotifications"), "Ops"));
           Click(page, "cmdAdd");
           Click(page, "cmdNext");
         }},
        {"frmBatchLogEdit6",
         [&](QWidget* page) {
           results = Results(page);
           Click(page, "cmdExit");
         }}});
  EXPECT_TRUE(boxes.contains(QString::fromUtf8(kNoRegisteredText.data(), kNoRegisteredText.size())));
  EXPECT_EQ(results, QStringList{"Success OLDSRV re-linked"});
  EXPECT_EQ(ReadLogRegistration(*ConfigConnection, "OLDSRV3", "CORP")->links,
            (LogLinks{{}, {2}, {}, {}, {"Ops"}}));
  EXPECT_EQ(ReadLogRegistration(*ConfigConnection, "FILESRV3", "CORP")->links, (LogLinks{{49}, {}, {}, {}, {}}));
}

TEST_F(WizardWindowsTest, LogSettingsWizardWritesSizeAndRetentionOfTheChosenLogs) {
  const std::string key = "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\System";
  ASSERT_EQ(Site({"reg", "set", "OLDSRV", key, "File", "sys.evt"}), 0);
  ASSERT_EQ(Site({"reg", "set", "OLDSRV", key, "MaxSize", "65536", "--type", "REG_DWORD"}), 0);
  ASSERT_EQ(Site({"reg", "set", "OLDSRV", key, "Retention", "0", "--type", "REG_DWORD"}), 0);
  // A key of the DNS Server log without its file: the computer does not keep that log.
  const std::string dns = "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\DNS Server";
  ASSERT_EQ(Site({"reg", "set", "OLDSRV", dns, "File", ""}), 0);
  ASSERT_EQ(Site({"reg", "set", "OLDSRV", dns, "MaxSize", "65536", "--type", "REG_DWORD"}), 0);
  QStringList results;
  Walk("mnuBatchSettings",
       {{"frmBatchSettings1",
         [&](QWidget* page) {
           Check(page, "chkEventLogs_0", false);
           Check(page, "chkEventLogs_2", false);
           Check(page, "chkEventLogs_3", true);
           Click(page, "cmdNext");
         }},
        {"frmBatchSettings2",
         [&](QWidget* page) {
           Include(page, {"OLDSRV"});
           Click(page, "cmdNext");
         }},
        {"frmBatchSettings3",
         [&](QWidget* page) {
           // A size that is no number keeps the user on the page.
           Child<QLineEdit>(page, "txtFileSize")->setText("big");
           Click(page, "cmdNext");
           EXPECT_TRUE(page->isVisible());
           EXPECT_TRUE(boxes.contains("You must type in a number between 64 and 4194240 to continue."));
           // The up-downs step their boxes; the days' one works only with its option.
           auto* size = Child<QLineEdit>(page, "txtFileSize");
           size->setText("832");
           const auto arrows = Child<QWidget>(page, "udFileSize")->findChildren<QToolButton*>();
           ASSERT_EQ(arrows.size(), 2);
           QTest::mouseClick(arrows[0], Qt::LeftButton);
           QTest::mouseClick(arrows[0], Qt::LeftButton);
           EXPECT_EQ(size->text(), "960");
           EXPECT_FALSE(Child<QWidget>(page, "udDaysOld")->isEnabled());
           Child<QRadioButton>(page, "optSecurity_1")->click();
           EXPECT_TRUE(Child<QWidget>(page, "udDaysOld")->isEnabled());
           Child<QRadioButton>(page, "optSecurity_2")->click();
           Screenshot(page, "frmBatchSettings3");
           Click(page, "cmdNext");
           EXPECT_EQ(size->text(), "960");
         }},
        {"frmBatchSettings4",
         [&](QWidget* page) {
           results = Results(page);
           Screenshot(page, "frmBatchSettings4");
           Click(page, "cmdExit");
         }}});
  EXPECT_EQ(results, (QStringList{"Success OLDSRV applied", "Error OLDSRV the DNS Server log does not exist on OLDSRV"}));
  EXPECT_EQ(ReadLogLimits("OLDSRV", "System"), (LogLimits{960, LogRetention::NeverOverwrite, 1}));
  // Nothing was written for the log the computer does not keep.
  const std::string dnsSize = SiteOutput("reg get OLDSRV '" + dns + "' MaxSize");
  EXPECT_NE(dnsSize.find("65536"), std::string::npos) << dnsSize;
}

TEST_F(WizardWindowsTest, AuditWizardAppliesThePolicyAndRefusesToGoOnWithoutAChoice) {
  QStringList results;
  QString status;
  bool cancelAfterRun = true;
  auto walk = [&](bool choose) {
    std::vector<Step> steps = {
        {"frmBatchAudit1",
         [&](QWidget* page) {
           EXPECT_FALSE(Child<QPushButton>(page, "cmdBack")->isEnabled());
           Include(page, {"OLDSRV"});
           Click(page, "cmdNext");
         }},
        {"frmBatchAudit2", [&](QWidget* page) {
           if (!choose) {
             // Neither option chosen: Next refuses and the page stays.
             Click(page, "cmdNext");
             EXPECT_EQ(boxes.value(boxes.size() - 1).toStdString(), std::string(kNoAuditChoiceText));
             EXPECT_TRUE(page->isVisible());
             Click(page, "cmdCancel");
             return;
           }
           Child<QRadioButton>(page, "optAuditingEnabled_0")->click();
           Check(page, "chkSuccess_0", true);
           Check(page, "chkFailure_1", true);
           Click(page, "cmdNext");
         }}};
    if (choose)
      steps.push_back({"frmBatchAudit3", [&](QWidget* page) {
                         results = Results(page);
                         status = Child<QLabel>(page, "lblStatus")->text();
                         cancelAfterRun = Child<QPushButton>(page, "cmdCancel")->isEnabled();
                         Screenshot(page, "frmBatchAudit3");
                         Click(page, "cmdExit");
                       }});
    Walk("mnuBatchAudit", steps);
  };
  bool on = false;
  AuditPolicyWords before{}, after{};
  ASSERT_TRUE(ReadAuditPolicy(NetApiControl, "OLDSRV", &on, &before));
  walk(false);
  EXPECT_TRUE(results.isEmpty());
  ASSERT_TRUE(ReadAuditPolicy(NetApiControl, "OLDSRV", &on, &after));
  EXPECT_EQ(after, before);

  walk(true);
  EXPECT_EQ(results, QStringList{"Success OLDSRV applied"});
  // The last step says the run is over, and only Exit (or Help) is left to press.
  EXPECT_EQ(status, "Finished ... the audit policy was applied to 1 of 1 computers.");
  EXPECT_FALSE(cancelAfterRun);
  ASSERT_TRUE(ReadAuditPolicy(NetApiControl, "OLDSRV", &on, &after));
  EXPECT_TRUE(on);
  const AuditPolicy policy = UnpackAuditPolicy(on, after);
  EXPECT_TRUE(policy.success[0] && !policy.failure[0] && policy.failure[1]);
}

TEST_F(WizardWindowsTest, BackRestoresStepOneAndCancelEndsTheWizardWithoutChanges) {
  Walk("mnuBatchRegister", {{"frmBatchLogAdd1",
                             [&](QWidget* page) {
                               Check(page, "chkEventLogs_0", false);
                               Check(page, "chkEventLogs_4", true);
                               Click(page, "cmdNext");
                             }},
                            {"frmBatchLogAdd2", [&](QWidget* page) { Click(page, "cmdBack"); }},
                            {"frmBatchLogAdd1",
                             [&](QWidget* page) {
                               for (int i = 0; i < 6; ++i)
                                 EXPECT_EQ(Child<QCheckBox>(page, qPrintable(QString("chkEventLogs_%1").arg(i)))
                                               ->isChecked(),
                                           i == 1 || i == 2 || i == 4)
                                     << i;
                               Click(page, "cmdNext");
                             }},
                            {"frmBatchLogAdd2", [&](QWidget* page) { Click(page, "cmdCancel"); }}});
  EXPECT_EQ(window_->lvwComputers()->topLevelItemCount(), 0);
  EXPECT_FALSE(WizardNotifications.has_value());
}

// A rapid configuration chosen at the add wizard's first step: its two bundles stand on
// step 4 and its notifications on step 5 before anything is touched, and the run links
// them; the network computer page takes nothing from it.
TEST_F(WizardWindowsTest, AddWizardWithATemplateStartsFromItsBundlesAndNotifications) {
  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO AlarmGroups ([Index], Name) VALUES (60, 'Branch_OtherAlarms')"),
            platform::ado::S_OK);
  RapidTemplate branch;
  branch.domainName = "corp";
  branch.securityBundleId = 2;
  branch.otherBundleId = 60;
  branch.computers = {"oldsrv"};
  branch.notifications = {"ops", "Gone"};
  ASSERT_TRUE(WriteRapidTemplate(RapidTemplatePath("Branch"), branch));
  QStringList results;
  Walk("mnuBatchRegister",
       {{"frmBatchLogAdd1",
         [&](QWidget* page) {
           ASSERT_TRUE(Child<QCheckBox>(page, "chkTemplate")->isEnabled());
           EXPECT_EQ(Child<QComboBox>(page, "lstConfiguration")->currentText(), "Branch");
           Check(page, "chkTemplate", true);
           Check(page, "chkEventLogs_1", false);
           Click(page, "cmdNext");
         }},
        {"frmBatchLogAdd2",
         [&](QWidget* page) {
           ASSERT_TRUE(RunUntil([&] { return Child<QPushButton>(page, "cmdNext")->isEnabled(); }));
           EXPECT_EQ(Child<QTreeWidget>(page, "lvwIncludedComputers")->topLevelItemCount(), 0);
           Include(page, {"OLDSRV"});
           Click(page, "cmdNext");
         }},
        {"frmBatchLogAdd3",
         [&](QWidget* page) {
           EXPECT_EQ(Child<QTreeWidget>(page, "tvSelectedAlarms")->topLevelItemCount(), 0) << "ignore: no template";
           Click(page, "cmdNext");
         }},
        {"frmBatchLogAdd4",
         [&](QWidget* page) {
           EXPECT_EQ(Column(Child<QTreeWidget>(page, "tvSelectedAlarms"), 0),
                     (QStringList{k2003Bundle, "Branch_OtherAlarms"}));
           Screenshot(page, "frmBatchLogAdd4-template");
           Click(page, "cmdNext");
         }},
        {"frmBatchLogAdd5",
         [&](QWidget* page) {
           EXPECT_EQ(Column(Child<QTreeWidget>(page, "lvwActiveNotifications"), 0), QStringList{"Ops"});
           Screenshot(page, "frmBatchLogAdd5-template");
           Click(page, "cmdNext");
         }},
        {"frmBatchLogAdd6",
         [&](QWidget* page) {
           results = Results(page);
           Click(page, "cmdExit");
         }}});
  EXPECT_EQ(results, (QStringList{"Success OLDSRV registered", "Success OLDSRV registered"}));
  for (const char* id : {"OLDSRV1", "OLDSRV3"}) {
    auto r = ReadLogRegistration(*ConfigConnection, id, "CORP");
    ASSERT_TRUE(r) << id;
    EXPECT_EQ(r->links.watchedBundles, (std::vector<std::int32_t>{2, 60})) << id;
    EXPECT_EQ(r->links.notifications, std::vector<std::string>{"Ops"}) << id;
  }
}

// The edit wizard's computer page includes the template's computers (any letter case)
// when the template's domain is the wizard's.
TEST_F(WizardWindowsTest, EditWizardWithATemplateIncludesItsComputers) {
  for (const char* computer : {"OLDSRV", "FILESRV"})
    ASSERT_TRUE(RegisterWatchedLog(*ConfigConnection, {computer, 3, "CORP", {}, {{49}, {}, {}, {}, {}}}, RegistryAccess));
  RapidTemplate branch;
  branch.domainName = "CORP";
  branch.computers = {"filesrv", "NOTREGISTERED"};
  ASSERT_TRUE(WriteRapidTemplate(RapidTemplatePath("Branch"), branch));
  Walk("mnuBatchEdit",
       {{"frmBatchLogEdit1",
         [&](QWidget* page) {
           Check(page, "chkTemplate", true);
           Child<QRadioButton>(page, "optEventLog_2")->setChecked(true);
           Click(page, "cmdNext");
         }},
        {"frmBatchLogEdit2",
         [&](QWidget* page) {
           EXPECT_EQ(Column(Child<QTreeWidget>(page, "lvwIncludedComputers"), 0), QStringList{"FILESRV"});
           EXPECT_EQ(Column(Child<QTreeWidget>(page, "lvwExcludedComputers"), 0), QStringList{"OLDSRV"});
           Screenshot(page, "frmBatchLogEdit2-template");
           Click(page, "cmdCancel");
         }}});
}

// The add wizard registers OLDSRV's and FILESRV's Security logs; a user account created
// on OLDSRV afterwards reaches the real service's scan and its alarm the listener.
TEST_F(WizardWindowsTest, LogsRegisteredByTheAddWizardAreScannedAndRaiseTheirAlarm) {
  if (!haveSample_) GTEST_SKIP() << testing_support::MissingSampleLogs();
  admin_testing::SyslogAlarmListener listener;
  ASSERT_TRUE(listener.bound());
  ASSERT_TRUE(listener.PointNotification("Ops"));

  QStringList results;
  AddSecurityLogs(false, &results);
  ASSERT_EQ(results, (QStringList{"Success FILESRV registered", "Success OLDSRV registered"}));
  // Every record present at registration counts as read; this one is new.
  ASSERT_EQ(Site({"log", "write", "OLDSRV", "Security", "--source", "Security", "--type", "8", "--event-id", "624",
                  "A user account was created"}),
            0);

  ASSERT_TRUE(admin_testing::InstallAndStartVardelService());
  listener.WaitFor("Alarm (User Account Created) tripped.");
  StopService(std::string(kVardelServiceName));
  EXPECT_NE(listener.arrived().find("Alarm (User Account Created) tripped."), std::string::npos)
      << listener.arrived() << "\nThe service's own records:\n"
      << SiteOutput("log dump --file '" + (site_.root() / "hosts/VARDELHOST/logs/Application.evt").string() + "'");
  EXPECT_NE(listener.arrived().find("OLDSRV"), std::string::npos) << listener.arrived();
  // The Vista log registered beside it was scanned without raising anything of its old records.
  EXPECT_EQ(listener.arrived().find("4720"), std::string::npos) << listener.arrived();
}

}  // namespace
}  // namespace vardel::admin_testing
