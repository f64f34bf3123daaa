// The layouts the 19 wizard pages are made of: domain and logs, computer picker,
// alarm selection, notification picker, the single-choice pages and the results page.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <vector>

#include "admin/alarms/CatalogueTree.h"
#include "admin/logs/LogPickLists.h"
#include "admin/logs/PaneSwitcher.h"
#include "admin/wizards/WizardPage.h"
#include "admin/wizards/core/WizardRuns.h"

namespace vardel {

/// Step 1 of the add wizard (with the template list) and of the log settings wizard.
class DomainLogsPage : public WizardPage {
  Q_OBJECT
 public:
  explicit DomainLogsPage(std::string_view name);
  bool InitForm() override;

 protected:
  bool StoreChoices() override;

 private:
  void RestoreChoices();

  bool withTemplate_;
  QComboBox* lstDomain_;
  std::array<QCheckBox*, 6> chkEventLogs_{};
  QCheckBox* chkTemplate_ = nullptr;
  QComboBox* lstConfiguration_ = nullptr;
};

/// The two lists side by side of a picker: available rows on the left, chosen on the
/// right, moved by two buttons or by dragging onto the other list.
struct DualList {
  PickList* left;
  PickList* right;
  QPushButton* toRight;
  QPushButton* toLeft;
};

/// The computer page of all four wizards: the domain's computers from the network and
/// the custom domains file (from a short timer after the page appears), or on the edit
/// wizard the computers registered for its log type.
class ComputerPage : public WizardPage {
  Q_OBJECT
 public:
  explicit ComputerPage(std::string_view name);
  bool InitForm() override;

 protected:
  bool StoreChoices() override;

 private:
  WizardList& Collection() const;
  void tmrLoad_Timer();
  void RestoreComputerSelection();
  void LoadTemplateComputers();
  void Move(PickList* from, PickList* to);

  bool editPage_;
  DualList lists_;
  QLabel* lblWait_ = nullptr;
  QTimer tmrLoad_;
};

/// Steps 3 (events to ignore) and 4 (alarms to watch) of the add and edit wizards.
class AlarmPage : public WizardPage {
  Q_OBJECT
 public:
  explicit AlarmPage(std::string_view name);
  bool InitForm() override;

 protected:
  bool StoreChoices() override;

 private:
  void showEvent(QShowEvent* event) override;
  void cmdAdd_Click();
  void RestoreAlarmSelection();
  void AddListedBundle(const QString& id);

  bool watch_;
  CatalogueTree* tvAlarms_;
  PickList* lvwAlarmGroups_;
  CatalogueTree* tvSelectedAlarms_;
  QPushButton* cmdDown_;
  PaneSwitcher* panes_;
  bool treeIsSource_ = true;
  bool alarmTwiceWarned_ = false;
  bool bundleTwiceWarned_ = false;
};

/// Step 5 of the add and edit wizards: the notifications to link.
class NotificationPage : public WizardPage {
  Q_OBJECT
 public:
  explicit NotificationPage(std::string_view name);
  bool InitForm() override;

 protected:
  bool StoreChoices() override;

 private:
  void showEvent(QShowEvent* event) override;
  void cmdAdd_Click();
  void LoadTemplateNotifications();
  DualList lists_;
  PaneSwitcher* panes_;
};

/// Step 1 of the edit wizard: the one log type whose links are replaced.
class EditLogTypePage : public WizardPage {
  Q_OBJECT
 public:
  EditLogTypePage();
  bool InitForm() override;

 protected:
  bool StoreChoices() override;

 private:
  std::array<QRadioButton*, 6> optEventLog_{};
  QCheckBox* chkTemplate_;
  QComboBox* lstConfiguration_;
};

/// Step 3 of the log settings wizard: size and retention.
class LogSettingsPage : public WizardPage {
  Q_OBJECT
 public:
  LogSettingsPage();

 protected:
  bool StoreChoices() override;

 private:
  void txtFileSize_LostFocus();
  void txtDaysOld_LostFocus();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QLineEdit* txtFileSize_;
  QLineEdit* txtDaysOld_;
  std::array<QRadioButton*, 3> optSecurity_{};
};

/// Step 2 of the audit wizard: auditing on or off and the nine categories.
class AuditOptionsPage : public WizardPage {
  Q_OBJECT
 public:
  AuditOptionsPage();

 protected:
  bool StoreChoices() override;

 private:
  void optAuditingEnabled_Click(int index);

  std::array<QRadioButton*, 2> optAuditingEnabled_{};
  std::array<QGroupBox*, 9> fraAuditOptions_{};
  std::array<QCheckBox*, 9> chkSuccess_{};
  std::array<QCheckBox*, 9> chkFailure_{};
  QLabel* lblAudit_;
  QLabel* lblWin2KOnly_;
};

/// The last page of each wizard: a standby line, a progress bar, and one row per
/// computer (and log) with its outcome; a double click shows the row's detail. The run
/// starts 600 ms after the page is shown and the page can be left once it has ended.
class ResultsPage : public WizardPage {
  Q_OBJECT
 public:
  explicit ResultsPage(std::string_view name);
  ~ResultsPage() override;
  bool InitForm() override;
  void reject() override;

 private:
  void tmrPause_Timer();
  void AddRow(const WizardOutcome& outcome);
  void lvwResults_DblClick();
  QString DetailText(const QTreeWidgetItem* row) const;

  enum class Kind { Add, Edit, Settings, Audit } kind_;
  QLabel* lblStatus_;
  QGroupBox* fraResults_;
  QTreeWidget* lvwResults_;
  QProgressBar* prgStatus_;
  QTimer tmrPause_;
  bool finished_ = false;  ///< the run is over and its results are shown
  bool busy_ = false;      ///< the busy pointer is on
};

}  // namespace vardel
