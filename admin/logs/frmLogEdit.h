// The dialog that registers one event log of one computer for watching, or changes what
// a registered log watches, ignores and notifies; for a registered log it also shows
// the scanning statistics and a live check of the computer.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <optional>
#include <string>

#include "admin/alarms/CatalogueTree.h"
#include "admin/logs/PaneSwitcher.h"
#include "admin/logs/core/FirstBookmark.h"

namespace vardel {

class frmLogEdit : public QDialog {
  Q_OBJECT
 public:
  /// Opens for a new log when AddingNewLog is set, else for the log named by
  /// LastEditedItem and LastEditedSubItem, both within domain (the main window's
  /// domain text). The lists are filled 75 ms after the dialog is shown.
  explicit frmLogEdit(const QString& domain, QWidget* parent = nullptr);

  /// The load (the first tick of tmrLoad); public so that a caller can run it at once.
  void tmrLoad_Timer();
  void tabMain_Click(int tab);
  void cmdOK_Click();
  void cmdAdd_Click();
  void cmdDenyAdd_Click();
  void cmdDown_Click();
  void cmdDenyDown_Click();
  void cmdNotAdd_Click();
  void cmdNotDown_Click();
  /// Counts the records of the chosen log, once for each computer and log settled on,
  /// and shows how the first scan will treat them.
  void CountFirstScan();

 private:
  QWidget* ChooseTab();
  QWidget* PickTab(bool watch);
  QWidget* NotificationTab();
  void AddFromSource(CatalogueTree* alarms, QTreeWidget* bundles, CatalogueTree* selected, bool sourceIsTree);
  void RemoveSelected(CatalogueTree* selected);
  void ShowRefusal(CatalogueTree::Refusal refusal);
  void LoadRegistration();
  bool RegisterNewLog();
  bool SaveAssociations();
  std::int32_t ChosenLogType() const;
  /// The first-scan sentence for the last count and the box as it is now.
  void ShowFirstScanText();

  QString domain_;
  bool adding_ = true;
  bool loaded_ = false;
  /// One refusal message of a selection tree at most while the dialog is open.
  bool refusalShown_ = false;
  bool watchSourceIsTree_ = false;
  bool ignoreSourceIsTree_ = false;
  QTimer tmrLoad_;
  /// The pane layout of the three tabs that hold lists.
  PaneSwitcher* panes_ = nullptr;
  /// Counts the log a moment after the last keystroke in the computer box.
  QTimer tmrFirstScan_;
  /// The computer and log last counted, and what the count gave.
  std::string countedComputer_, countedLog_;
  std::optional<FirstScanPlan> firstScan_;
  QTabWidget* tabMain_ = nullptr;
  QLabel* lblInfo_ = nullptr;
  QGroupBox* fraComputerName_ = nullptr;
  QComboBox* lstComputerName_ = nullptr;
  QLabel* lblWait_ = nullptr;
  QGroupBox* fraLogType_ = nullptr;
  QComboBox* lstLogType_ = nullptr;
  QGroupBox* fraFirstScan_ = nullptr;
  QLabel* lblFirstScan_ = nullptr;
  QCheckBox* chkScanExisting_ = nullptr;
  QLabel* lblScanLimit_ = nullptr;
  QGroupBox* fraServerStatistics_ = nullptr;
  QListWidget* lstServerStatistics_ = nullptr;
  QGroupBox* fraStatistics_ = nullptr;
  QListWidget* lstStatistics_ = nullptr;
  CatalogueTree* tvAlarms_ = nullptr;
  QTreeWidget* lvwAlarmGroups_ = nullptr;
  CatalogueTree* tvSelectedAlarms_ = nullptr;
  CatalogueTree* tvDenyAlarms_ = nullptr;
  QTreeWidget* lvwDenyGroups_ = nullptr;
  CatalogueTree* tvSelectedDenyAlarms_ = nullptr;
  QTreeWidget* lvwNotifications_ = nullptr;
  QTreeWidget* lvwActiveNotifications_ = nullptr;
  QPushButton* cmdDown_ = nullptr;
  QPushButton* cmdDenyDown_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

/// Opens the dialog modally over parent for the main window's domain.
void ShowLogEdit(QWidget* parent, const QString& domain);

}  // namespace vardel
