// The configuration program's main window: the menus and toolbar that open every editor,
// the domain box, the watched-log and syslog-device lists, and the status bar with the
// states of the two services.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>

#include "admin/core/MainWindowLayout.h"

namespace vardel {

/// One panel of the status bar: a picture (panels 2 and 3) and a text.
class StatusPanel : public QWidget {
  Q_OBJECT
 public:
  explicit StatusPanel(const QString& key, QWidget* parent = nullptr);
  void SetText(const QString& text);
  QString Text() const;
  /// Copies an imgplay element into the panel (0 running, 1 stopped).
  void SetPicture(int element);
  /// The element last copied in; -1 before any.
  int Picture() const { return picture_; }

 private:
  QLabel* icon_;
  QLabel* text_;
  int picture_ = -1;
};

class frmVDMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit frmVDMain(QWidget* parent = nullptr);

  // Public methods, in the window's order.
  void ShowDefaultDomain();
  void BatchLogWizardComplete();
  void FillTrustingDomains();
  void FillDatabaseDomains();
  /// 0 the monitoring service, any other value the relay.
  void StopVardelService(std::int32_t& service);
  void StartVardelService(std::int32_t& service);
  void Form_Load();
  void InitActiveTab();
  /// The preferences dialog; at a first run on its "Communication Info" page.
  void ShowPreferences(bool firstRun);
  /// Writes LastUpgradeCheck and shows a failure.
  void ReportUpgradeCheckWrite();

  // The two lists.
  void FillWatchedLogList(QTreeWidget* list, bool descending);
  /// False when the devices could not be read whole from the database.
  bool FillSyslogDeviceList(QTreeWidget* list, bool descending);
  /// The IDName of the selected row of lvwComputers; empty when none or no known log.
  std::string SelectedLogIdName() const;

  // Controls other windows and the start-up read.
  QComboBox* lstDomain() const { return lstDomain_; }
  QTreeWidget* lvwComputers() const { return lvwComputers_; }
  QTreeWidget* lvwSyslogs() const { return lvwSyslogs_; }
  QTabWidget* tabMain() const { return tabMain_; }
  StatusPanel* Panel(int index) const { return stbPanels_[static_cast<std::size_t>(index - 1)]; }
  QTimer& tmrUpgradeCheck() { return tmrUpgradeCheck_; }
  /// The action of a menu item by its name (mnuFileAdd, mnuHiddenDelete, ...).
  QAction* MenuItem(const QString& name) const;
  /// The toolbar's button of index 1 to 33 (null for separators and placeholders).
  QAction* ToolbarButton(int index) const;
  QToolBar* tbrMain() const { return tbrMain_; }
  QMenu* mnuHidden() const { return mnuHidden_; }

  // Commands (menu items; the toolbar and the context menu run the same).
  void mnuFileAdd_Click();
  void mnuFileEdit_Click();
  void mnuFileDelete_Click();
  void mnuFileSyslogAdd_Click();
  void mnuFileSyslogEdit_Click();
  void mnuFileSyslogDelete_Click();
  void mnuFileAuditPolicy_Click();
  void mnuFileLogSettings_Click();
  void mnuFileEventViewer_Click();
  void mnuViewRefresh_Click();
  void mnuOptionsStartService_Click();
  void mnuOptionsStopService_Click();
  void mnuOptionsStartService2_Click();
  void mnuOptionsStopService2_Click();
  void mnuHelpUpgradeCheck_Click();
  void mnuHelpAbout_Click();
  void tbrMain_ButtonClick(const QString& key);
  void tbrMain_ButtonMenuClick(const QString& buttonKey, int index);
  void tabMain_Click(int previousTab);
  void mnuFile_Click();
  void mnuOptions_Click();
  void tmrUpgradeCheck_Timer();
  void lvwComputers_ColumnClick(int column);
  void lvwSyslogs_ColumnClick(int column);
  /// A domain was chosen: the watched-log list shows its logs.
  void lstDomain_Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  void BuildMenus();
  void BuildToolbar();
  void RegisterCommands();
  void WireEvents();
  QAction* AddItem(QMenu* menu, const QString& name, const QString& caption);
  void SetItemEnabled(const QString& name, bool enabled);
  void SetButtonEnabled(int index, bool enabled);
  /// The command procedure of a menu item: what its Click, the toolbar's button and the
  /// pop-up's item run, whatever state the menu item was last left in.
  void Command(const QString& menuItem, std::function<void()> procedure);
  void RunCommand(const QString& menuItem);
  void ApplyLayout();
  /// Opens at the size the user left it at, else where every column header and toolbar
  /// button shows, within the screen.
  void SizeForOpening();
  void RememberSize();
  void ShowServiceState(int panel, std::int16_t state);
  void ServiceCommand(const QString& item);
  void ShowComputersMenu(const QPoint& position);
  void ShowSyslogsMenu(const QPoint& position);
  void AfterSyslogChange(bool listRead);
  void EditSyslogDevice();

  QComboBox* lstDomain_ = nullptr;
  QLabel* lblBanner_ = nullptr;
  QLabel* lblDomain_ = nullptr;
  QPushButton* cmdRapidConfig_ = nullptr;
  QTabWidget* tabMain_ = nullptr;
  QTreeWidget* lvwComputers_ = nullptr;
  QTreeWidget* lvwSyslogs_ = nullptr;
  QToolBar* tbrMain_ = nullptr;
  std::array<StatusPanel*, 3> stbPanels_{};
  QMenu* mnuFile_ = nullptr;
  QMenu* mnuOptions_ = nullptr;
  QMenu* mnuHidden_ = nullptr;
  QTimer tmrUpgradeCheck_;
  std::map<QString, QAction*> items_;
  std::array<QAction*, 34> buttons_{};
  std::map<QString, std::function<void()>> commands_;
  MainWindowLayout layout_;
  int shownTab_ = 0;
  bool closing_ = false;
};

/// The program's main window while it runs (start-up creates it); null before.
frmVDMain* MainWindow();
void SetMainWindow(frmVDMain* window);

}  // namespace vardel
