// The configuration program's main window.
#include "admin/frmVDMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTabBar>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <optional>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/DomainLists.h"
#include "admin/alarms/frmAlarmExport.h"
#include "admin/alarms/frmAlarmGroups.h"
#include "admin/alarms/frmAlarmImport.h"
#include "admin/alarms/frmAlarms.h"
#include "admin/core/ServiceControl.h"
#include "admin/core/SyslogDevices.h"
#include "admin/core/WatchedLogDeletion.h"
#include "admin/core/WatchedLogList.h"
#include "admin/core/WebLinks.h"
#include "admin/core/modMain.h"
#include "admin/frmControlService.h"
#include "admin/frmLogView.h"
#include "admin/frmPreferences.h"
#include "admin/frmServiceAccount.h"
#include "admin/frmStartup.h"
#include "admin/frmSyslogDevice.h"
#include "admin/logs/frmAuditPolicy.h"
#include "admin/logs/frmLogEdit.h"
#include "admin/logs/frmLogSettings.h"
#include "admin/notifications/NotificationWindows.h"
#include "admin/rapid/frmRapidConfigChooser.h"
#include "admin/wizards/WizardPage.h"
#include "admin/wizards/core/modWizard.h"
#include "config/Settings.h"
#include "config/Stamps.h"
#include "config/modConfigDatabase.h"

namespace vardel {
namespace {

frmVDMain*& TheMainWindow() {
  static frmVDMain* window = nullptr;
  return window;
}

/// Twips of the design to pixels at 96 dots per inch.
int Px(int twips) { return twips / 15; }

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The design places the toolbar inside the client area; here it sits above the central
// widget, so central-widget tops are the design tops less the toolbar's 360 twips.
constexpr int kToolbarTwips = 360;
constexpr int kStatusTwips = 315;

struct ToolbarEntry {
  const char* key;
  enum Style { Button, Separator, Placeholder, DropDown } style;
  const char* tip;
  const char* picture;
};

constexpr ToolbarEntry kToolbar[33] = {
    {"add", ToolbarEntry::Button, "Watch a New Log...", "watchlog"},
    {"edit", ToolbarEntry::Button, "Edit the Selected Log...", "editlog"},
    {"delete", ToolbarEntry::Button, "Delete the Selected Log(s)", "deletelog"},
    {"", ToolbarEntry::Separator, "", ""},
    {"addsyslog", ToolbarEntry::Button, "Add a New Syslog Device", "addsyslogdevice"},
    {"editsyslog", ToolbarEntry::Button, "Edit a Syslog Device", "editsyslogdevice"},
    {"deletesyslog", ToolbarEntry::Button, "Delete Syslog Device(s)", "deletesyslogdevice"},
    {"", ToolbarEntry::Separator, "", ""},
    {"audit", ToolbarEntry::Button, "Audit Policy", "audit"},
    {"settings", ToolbarEntry::Button, "Log Settings", "logsettings"},
    {"eventviewer", ToolbarEntry::Button, "Event Viewer...", "eventvwr"},
    {"", ToolbarEntry::Separator, "", ""},
    {"alarm", ToolbarEntry::Button, "Define Alarms...", "alarm"},
    {"alarmgroups", ToolbarEntry::Button, "Define Alarm Bundles...", "alarmgroup"},
    {"", ToolbarEntry::Separator, "", ""},
    {"notification", ToolbarEntry::Button, "Define Notifications...", "notification"},
    {"customnotifications", ToolbarEntry::Button, "Custom Notifications...", "customnotification"},
    {"", ToolbarEntry::Placeholder, "", ""},
    {"WizRegister", ToolbarEntry::DropDown, "Choose a Wizard From the Dropdown Menu", "wizardexistinglog"},
    {"", ToolbarEntry::Placeholder, "", ""},
    {"DatabaseTools", ToolbarEntry::DropDown, "Choose a Database Tool From the Dropdown Menu", "databasetool"},
    {"", ToolbarEntry::Separator, "", ""},
    {"viewlogentries", ToolbarEntry::Button, "View Vardel Log Entries", "viewlogentries"},
    {"", ToolbarEntry::Separator, "", ""},
    {"vdprefs", ToolbarEntry::Button, "Vardel Preferences...", "prefs"},
    {"", ToolbarEntry::Separator, "", ""},
    {"setserviceaccount", ToolbarEntry::Button, "Set Service Account", "service"},
    {"startservice", ToolbarEntry::Button, "Start an Vardel Service", "startservice"},
    {"stopservice", ToolbarEntry::Button, "Stop an Vardel Service", "stopservice"},
    {"", ToolbarEntry::Separator, "", ""},
    {"setdefaultdomain", ToolbarEntry::Button, "Set Default Domain \\ Workgroup", "defaultdomain"},
    {"customdomains", ToolbarEntry::Button, "Manage Custom Domain to Computer Mappings...", "customdomain"},
    {"retrievecomputersfrom", ToolbarEntry::Button, "Retrieve Computer Names From", "retrievecomputersfrom"},
};

struct DropDownEntry {
  const char* caption;
  const char* key;
};
constexpr DropDownEntry kWizardEntries[4] = {
    {"Setup Monitoring for Multiple Computers at Once...", "wizwatch"},
    {"Adjust Settings for Currently Monitored Logs...", "wizwatchexisting"},
    {"Unify Audit Policies...", "wizaudit"},
    {"Unify Log Settings...", "wizsettings"},
};
constexpr DropDownEntry kDatabaseEntries[4] = {
    {"Create Access Table(s)", "tableaccess"},
    {"Create Microsoft SQL Server Table(s)", "tablesql"},
    {"Create Oracle Table(s)", "tableoracle"},
    {"Creating Tables on Other ODBC Servers", "tableodbc"},
};

/// The menu items that the toolbar's button keys run.
const std::map<QString, QString>& ButtonCommands() {
  static const std::map<QString, QString> commands = {
      {"add", "mnuFileAdd"},
      {"edit", "mnuFileEdit"},
      {"delete", "mnuFileDelete"},
      {"addsyslog", "mnuFileSyslogAdd"},
      {"editsyslog", "mnuFileSyslogEdit"},
      {"deletesyslog", "mnuFileSyslogDelete"},
      {"audit", "mnuFileAuditPolicy"},
      {"settings", "mnuFileLogSettings"},
      {"eventviewer", "mnuFileEventViewer"},
      {"alarm", "mnuEditDefineAlarms"},
      {"alarmgroups", "mnuEditDefineAlarmGroups"},
      {"customnotifications", "mnuEditCustomNotifications"},
      {"notification", "mnuEditDefineNotifications"},
      {"viewlogentries", "mnuToolsViewLogEntries"},
      {"vdprefs", "mnuOptionsVDPrefs"},
      {"setserviceaccount", "mnuOptionsServiceAccount"},
      {"setdefaultdomain", "mnuOptionsDefaultDomain"},
      {"customdomains", "mnuOptionsCustomDomains"},
      {"retrievecomputersfrom", "mnuOptionsComputerNames"},
  };
  return commands;
}

/// The items whose work is done by this window itself; every other command opens a
/// window that its part of the program registers with SetCommandWindow.
bool OwnCommand(const QString& name) {
  static const QStringList own = {
      "mnuFileDelete",          "mnuFileSyslogAdd",        "mnuFileSyslogEdit",   "mnuFileSyslogDelete",
      "mnuFileEventViewer",     "mnuFileExit",             "mnuViewRefresh",      "mnuDatabaseOther",
      "mnuOptionsStartService", "mnuOptionsStopService",   "mnuOptionsStartService2", "mnuOptionsStopService2",
      "mnuHelpVisitQuillon",    "mnuHelpQuillonSoftwareCatalog", "mnuHelpUpgradeCheck", "mnuHelpVDHelpFile",
      "mnuHelpAbout"};
  return own.contains(name);
}

/// The hidden menu's items and the File items they run.
QString FileItemOf(const QString& hiddenItem) {
  QString name = hiddenItem;
  return name.replace("mnuHidden", "mnuFile");
}

}  // namespace

frmVDMain* MainWindow() { return TheMainWindow(); }
void SetMainWindow(frmVDMain* window) { TheMainWindow() = window; }

StatusPanel::StatusPanel(const QString& key, QWidget* parent) : QWidget(parent) {
  setObjectName(key);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 0, 6, 0);
  row->setSpacing(4);
  icon_ = new QLabel(this);
  icon_->setFixedSize(16, 16);
  text_ = new QLabel(this);
  row->addWidget(icon_);
  row->addWidget(text_, 1);
}

void StatusPanel::SetText(const QString& text) { text_->setText(text); }
QString StatusPanel::Text() const { return text_->text(); }

void StatusPanel::SetPicture(int element) {
  picture_ = element;
  icon_->setPixmap(ServicePicture(element).pixmap(16, 16));
}

frmVDMain::frmVDMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmVDMain");
  setWindowTitle(QString::fromLatin1(kAdminTitle));
  setWindowIcon(AdminImage("computer"));
  BuildWindow();
  BuildMenus();
  BuildToolbar();
  WireEvents();
  MakeSortedDomainList(lstDomain_);
  SetCommandWindow("mnuOptionsDefaultDomain", [this] { ShowDefaultDomain(); });
  SetCommandWindow("mnuOptionsCustomDomains", [this] { ShowCustomDomains(this, lstDomain_); });
  SetCommandWindow("mnuOptionsComputerNames", [this] { ShowComputerEnum(this); });
  SetCommandWindow("mnuOptionsVDPrefs", [this] { ShowPreferences(false); });
  SetCommandWindow("mnuOptionsServiceAccount", [this] {
    frmServiceAccount dialog(this);
    dialog.exec();
  });
  SetCommandWindow("mnuFileAdd", [this] { ShowLogEdit(this, lstDomain_->currentText()); });
  SetCommandWindow("mnuFileEdit", [this] { ShowLogEdit(this, lstDomain_->currentText()); });
  SetCommandWindow("mnuFileAuditPolicy", [this] {
    if (QTreeWidgetItem* row = lvwComputers_->currentItem())
      ShowAuditPolicy(this, lstDomain_->currentText(), row->text(0));
  });
  SetCommandWindow("mnuFileLogSettings", [this] {
    if (QTreeWidgetItem* row = lvwComputers_->currentItem()) ShowLogSettings(this, row->text(0));
  });
  SetCommandWindow("mnuBatchRegister", [] { OpenWizard("frmBatchLogAdd1"); });
  SetCommandWindow("mnuBatchEdit", [] { OpenWizard("frmBatchLogEdit1"); });
  SetCommandWindow("mnuBatchAudit", [] { OpenWizard("frmBatchAudit1"); });
  SetCommandWindow("mnuBatchSettings", [] { OpenWizard("frmBatchSettings1"); });
  SetCommandWindow("mnuToolsViewLogEntries", [this] {
    frmLogView view(this);
    view.exec();
  });
  SetCommandWindow("mnuEditDefineAlarms", [this] {
    frmAlarms dialog(this);
    dialog.exec();
  });
  SetCommandWindow("mnuEditDefineAlarmGroups", [this] {
    frmAlarmGroups dialog(this);
    dialog.exec();
  });
  SetCommandWindow("mnuEditExport", [this] {
    std::optional<BusyPointer> busy(std::in_place);
    frmAlarmExport dialog(this);
    busy.reset();
    dialog.exec();
  });
  SetCommandWindow("mnuEditImport", [this] {
    frmAlarmImport dialog(this);
    dialog.exec();
  });
  SetCommandWindow("mnuEditDefineNotifications", [this] { ShowNotifications(this); });
  SetCommandWindow("mnuEditCustomNotifications", [this] { ShowCustomNotifications(this); });
  SetCommandWindow("mnuDatabaseAccess", [this] { ShowCreateTable(this, 1); });
  SetCommandWindow("mnuDatabaseSQL", [this] { ShowCreateTable(this, 2); });
  SetCommandWindow("mnuDatabaseOracle", [this] { ShowCreateTable(this, 3); });
  SetCommandWindow("mnuToolsRapidConfig", [this] {
    ResetWizardState();
    ShowRapidConfigChooser(this);
  });
  SetHelpContextId(this, 10);
  tmrUpgradeCheck_.setObjectName("tmrUpgradeCheck");
  tmrUpgradeCheck_.setInterval(15000);
  // The design's client area (the toolbar and status bar belong to it), made wider where
  // this style's texts need it so that the tab strip's button and the columns fit.
  int columns = 0;
  for (int c = 0; c < 6; ++c) columns += lvwComputers_->columnWidth(c);
  const int width = std::max({Px(9525), cmdRapidConfig_->geometry().right() + 8, columns + 40});
  resize(width, Px(6480) + menuBar()->sizeHint().height());
}

void frmVDMain::BuildWindow() {
  auto* central = new QWidget(this);
  central->setObjectName("frmVDMainClient");
  setCentralWidget(central);

  lblBanner_ = new QLabel("Press 'F5' to refresh log scanning details...", central);
  lblBanner_->setObjectName("lblBanner");
  lblBanner_->setGeometry(Px(120), Px(600 - kToolbarTwips), Px(4560), Px(225) + 2);

  tabMain_ = new QTabWidget(central);
  tabMain_->setObjectName("tabMain");
  tabMain_->setGeometry(Px(60), Px(930 - kToolbarTwips), Px(8340), Px(4965));
  auto makeList = [](const QString& name, QWidget* page) {
    auto* list = new QTreeWidget(page);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setIconSize(QSize(16, 16));
    list->header()->setSectionsClickable(true);
    list->header()->setStretchLastSection(false);
    list->header()->setSortIndicatorShown(false);
    return list;
  };
  // The lists fill their pages, 60 twips in from the tab control's sides as designed.
  auto makePage = [](const QString& name) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* fill = new QVBoxLayout(page);
    fill->setContentsMargins(Px(60) - 2, 2, Px(60) - 2, Px(60) - 2);
    return page;
  };
  auto* computersPage = makePage("tabMainPage0");
  lvwComputers_ = makeList("lvwComputers", computersPage);
  computersPage->layout()->addWidget(lvwComputers_);
  lvwComputers_->setHeaderLabels({"Computer", "Log", "Last Check Time", "Scan Duration", "# of Alarms Set",
                                  "# of Notifications Set", "DateNum", "SecsNum"});
  const int widths[8] = {113, 113, 93, 83, 85, 113, 0, 0};
  for (int c = 0; c < 8; ++c) lvwComputers_->setColumnWidth(c, widths[c]);
  lvwComputers_->setColumnHidden(6, true);
  lvwComputers_->setColumnHidden(7, true);
  auto* syslogsPage = makePage("tabMainPage1");
  lvwSyslogs_ = makeList("lvwSyslogs", syslogsPage);
  syslogsPage->layout()->addWidget(lvwSyslogs_);
  lvwSyslogs_->setHeaderLabels({"Device Name", "IP Address"});
  lvwSyslogs_->setColumnWidth(0, 250);
  lvwSyslogs_->setColumnWidth(1, 150);
  tabMain_->addTab(computersPage, "Eve&nt Logs Watched by Vardel");
  tabMain_->addTab(syslogsPage, "&Syslog Devices Forwarding to Vardel");

  // The button sits in the tab strip's free space to the right of the two tabs.
  cmdRapidConfig_ = new QPushButton("Start a &Rapid Configuration...", central);
  cmdRapidConfig_->setObjectName("cmdRapidConfig");
  cmdRapidConfig_->setToolTip("The fastest and easiest way to set up monitoring on your systems...");
  // Where this style's tabs are wider than the design's, the button moves right of them
  // once; it never moves with the window.
  const int tabsRight = tabMain_->x() + tabMain_->tabBar()->sizeHint().width() + 6;
  const int buttonWidth = std::max(Px(2235), cmdRapidConfig_->sizeHint().width());
  cmdRapidConfig_->setGeometry(std::max(Px(6165), tabsRight), Px(960 - kToolbarTwips) - 2, buttonWidth,
                               Px(315) + 4);
  cmdRapidConfig_->raise();
  cmdRapidConfig_->setEnabled(false);  // until the rapid configuration is part of the program

  lblDomain_ = new QLabel("&Domain:", central);
  lblDomain_->setObjectName("lblDomain");
  lblDomain_->setGeometry(Px(4920), Px(600 - kToolbarTwips), Px(675), Px(225) + 2);
  lstDomain_ = new QComboBox(central);
  lstDomain_->setObjectName("lstDomain");
  lstDomain_->setToolTip("Choose a Domain to Watch Logs From");
  lstDomain_->setGeometry(Px(5625), Px(555 - kToolbarTwips), Px(2775), Px(315) + 3);
  lblDomain_->setBuddy(lstDomain_);

  auto* status = new QStatusBar(this);
  status->setObjectName("stbMain");
  status->setSizeGripEnabled(true);
  const char* keys[3] = {"LogCount", "ServiceStatus", "ServiceStatus2"};
  for (std::size_t i = 0; i < 3; ++i) {
    stbPanels_[i] = new StatusPanel(keys[i], status);
    if (i == 0)
      status->addWidget(stbPanels_[i], 1);
    else
      status->addPermanentWidget(stbPanels_[i]);
  }
  stbPanels_[0]->findChild<QLabel*>()->hide();  // the count panel shows text only
  stbPanels_[1]->SetText("Vardel Service");
  stbPanels_[2]->SetText("Syslog Bridge Service");
  setStatusBar(status);
}

QAction* frmVDMain::AddItem(QMenu* menu, const QString& name, const QString& caption) {
  auto* action = menu->addAction(caption);
  action->setObjectName(name);
  items_[name] = action;
  return action;
}

void frmVDMain::BuildMenus() {
  auto title = [this](const QString& name, const QString& caption, int helpId) {
    auto* menu = menuBar()->addMenu(caption);
    menu->setObjectName(name);
    if (helpId) SetHelpContextId(menu, helpId);
    return menu;
  };
  // The File menu and the lists' pop-up menu share their first nine items.
  auto addListItems = [this](QMenu* menu, const QString& prefix) {
    const char* items[9][2] = {{"Add", "&Watch a New Log..."},
                               {"Edit", "&Edit the Selected Log..."},
                               {"Delete", "&Delete the Selected Log(s)"},
                               {"SyslogAdd", "&Add a New Syslog Device"},
                               {"SyslogEdit", "Edit a S&yslog Device"},
                               {"SyslogDelete", "Delete Sys&log Device(s)"},
                               {"AuditPolicy", "Audit &Policy on \\\\"},
                               {"LogSettings", "Log &Settings on \\\\"},
                               {"EventViewer", "Event &Viewer..."}};
    for (int i = 0; i < 9; ++i) {
      if (i == 3 || i == 6) menu->addSeparator();
      AddItem(menu, prefix + items[i][0], items[i][1]);
    }
  };
  mnuFile_ = title("mnuFile", "&File", 210);
  addListItems(mnuFile_, "mnuFile");
  mnuFile_->addSeparator();
  AddItem(mnuFile_, "mnuFileExit", "E&xit");

  auto* edit = title("mnuEdit", "&Edit", 0);
  AddItem(edit, "mnuEditDefineAlarms", "Define &Alarms...");
  AddItem(edit, "mnuEditDefineAlarmGroups", "Define Alarm &Bundles...");
  edit->addSeparator();
  AddItem(edit, "mnuEditDefineNotifications", "Define &Notifications...");
  AddItem(edit, "mnuEditCustomNotifications", "&Custom Notifications...");
  edit->addSeparator();
  AddItem(edit, "mnuEditExport", "Ex&port Alarms...");
  AddItem(edit, "mnuEditImport", "&Import Alarms...");

  auto* view = title("mnuView", "&View", 220);
  AddItem(view, "mnuViewRefresh", "&Refresh")->setShortcut(Qt::Key_F5);

  auto* tools = title("mnuTools", "&Tools", 230);
  AddItem(tools, "mnuToolsRapidConfig", "&Rapid Configuration Setup...");
  tools->addSeparator();
  auto* wizards = tools->addMenu("Step-By-Step &Wizards");
  wizards->setObjectName("mnuToolsBatchWizards");
  AddItem(wizards, "mnuBatchRegister", "&Setup Monitoring for Multiple Computers at Once...");
  AddItem(wizards, "mnuBatchEdit", "Adjust Settings &for Currently Monitored Logs...");
  AddItem(wizards, "mnuBatchAudit", "Unify &Audit Policies...");
  AddItem(wizards, "mnuBatchSettings", "Unify &Log Settings...");
  tools->addSeparator();
  auto* database = tools->addMenu("&Database Helpers");
  database->setObjectName("mnuToolsDatabase");
  AddItem(database, "mnuDatabaseAccess", "Create Access Ta&ble(s)");
  AddItem(database, "mnuDatabaseSQL", "Create Microsoft &SQL Server Table(s)");
  AddItem(database, "mnuDatabaseOracle", "Create &Oracle Database Table(s)");
  AddItem(database, "mnuDatabaseOther", "&Creating Tables on Other ODBC Servers");
  tools->addSeparator();
  AddItem(tools, "mnuToolsViewLogEntries", "&View Vardel Log Entries");

  mnuOptions_ = title("mnuOptions", "&Options", 240);
  AddItem(mnuOptions_, "mnuOptionsVDPrefs", "&Vardel Preferences...");
  mnuOptions_->addSeparator();
  AddItem(mnuOptions_, "mnuOptionsServiceAccount", "&Set Vardel Service Account");
  AddItem(mnuOptions_, "mnuOptionsStartService", "St&art the Vardel Service");
  AddItem(mnuOptions_, "mnuOptionsStopService", "Sto&p the Vardel Service");
  mnuOptions_->addSeparator();
  AddItem(mnuOptions_, "mnuOptionsStartService2", "Sta&rt the Syslog Bridge Service");
  AddItem(mnuOptions_, "mnuOptionsStopService2", "Stop the Syslog &Bridge Service");
  mnuOptions_->addSeparator();
  AddItem(mnuOptions_, "mnuOptionsDefaultDomain", "Set &Default Domain or Workgroup");
  AddItem(mnuOptions_, "mnuOptionsCustomDomains", "&Manage Custom Domain to Computer Mappings...");
  AddItem(mnuOptions_, "mnuOptionsComputerNames", "Retrie&ve Computer Names From");

  auto* help = title("mnuHelp", "&Help", 250);
  AddItem(help, "mnuHelpVisitQuillon", "&Visit Quillon Software Online");
  AddItem(help, "mnuHelpQuillonSoftwareCatalog", "&Quillon Software Product Catalog");
  AddItem(help, "mnuHelpUpgradeCheck", "&Check for Product Upgrades");
  help->addSeparator();
  AddItem(help, "mnuHelpVDHelpFile", "&Vardel Help File");
  help->addSeparator();
  AddItem(help, "mnuHelpAbout", "&About Vardel");

  // The pop-up menu of both lists; never in the menu bar.
  mnuHidden_ = new QMenu("&Hidden File", this);
  mnuHidden_->setObjectName("mnuHidden");
  SetHelpContextId(mnuHidden_, 260);
  addListItems(mnuHidden_, "mnuHidden");

  // Commands whose window is not part of this program yet stay disabled rather than
  // doing nothing when chosen.
  for (auto& [name, action] : items_)
    if (!name.startsWith("mnuHidden") && !OwnCommand(name)) action->setEnabled(false);
  for (const char* name : {"mnuHiddenAdd", "mnuHiddenEdit", "mnuHiddenAuditPolicy", "mnuHiddenLogSettings"})
    items_[name]->setEnabled(false);
}

void frmVDMain::BuildToolbar() {
  tbrMain_ = addToolBar("tbrMain");
  tbrMain_->setObjectName("tbrMain");
  tbrMain_->setMovable(false);
  tbrMain_->setIconSize(QSize(16, 16));
  for (int i = 0; i < 33; ++i) {
    const ToolbarEntry& entry = kToolbar[i];
    const QString key = QString::fromLatin1(entry.key);
    switch (entry.style) {
      case ToolbarEntry::Separator:
        tbrMain_->addSeparator();
        break;
      case ToolbarEntry::Placeholder: {
        auto* gap = new QWidget;
        gap->setFixedWidth(8);
        tbrMain_->addWidget(gap);
        break;
      }
      case ToolbarEntry::Button: {
        auto* action = tbrMain_->addAction(AdminImage(QString::fromLatin1(entry.picture)), entry.tip);
        action->setObjectName("tbrMain_" + key);
        action->setToolTip(entry.tip);
        connect(action, &QAction::triggered, this, [this, key] { tbrMain_ButtonClick(key); });
        buttons_[static_cast<std::size_t>(i + 1)] = action;
        break;
      }
      case ToolbarEntry::DropDown: {
        auto* button = new QToolButton;
        button->setObjectName("tbrMain_" + key);
        button->setIcon(AdminImage(QString::fromLatin1(entry.picture)));
        button->setToolTip(entry.tip);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        auto* menu = new QMenu(button);
        const DropDownEntry* entries = key == "WizRegister" ? kWizardEntries : kDatabaseEntries;
        for (int n = 0; n < 4; ++n) {
          auto* item = menu->addAction(entries[n].caption);
          item->setObjectName(QString::fromLatin1(entries[n].key));
          connect(item, &QAction::triggered, this, [this, key, n] { tbrMain_ButtonMenuClick(key, n + 1); });
        }
        button->setMenu(menu);
        connect(button, &QToolButton::clicked, this, [this, key] { tbrMain_ButtonClick(key); });
        buttons_[static_cast<std::size_t>(i + 1)] = tbrMain_->addWidget(button);
        break;
      }
    }
  }
  // Commands whose window is not there yet: their buttons stay disabled too.
  for (int i = 1; i <= 33; ++i) {
    const QString key = QString::fromLatin1(kToolbar[i - 1].key).toLower();
    auto found = ButtonCommands().find(key);
    if (buttons_[static_cast<std::size_t>(i)] && found != ButtonCommands().end() && !OwnCommand(found->second))
      buttons_[static_cast<std::size_t>(i)]->setEnabled(false);
  }
}

void frmVDMain::WireEvents() {
  auto on = [this](const QString& name, void (frmVDMain::*handler)()) {
    connect(items_.at(name), &QAction::triggered, this, handler);
  };
  on("mnuFileAdd", &frmVDMain::mnuFileAdd_Click);
  on("mnuFileEdit", &frmVDMain::mnuFileEdit_Click);
  on("mnuFileDelete", &frmVDMain::mnuFileDelete_Click);
  on("mnuFileSyslogAdd", &frmVDMain::mnuFileSyslogAdd_Click);
  on("mnuFileSyslogEdit", &frmVDMain::mnuFileSyslogEdit_Click);
  on("mnuFileSyslogDelete", &frmVDMain::mnuFileSyslogDelete_Click);
  on("mnuFileAuditPolicy", &frmVDMain::mnuFileAuditPolicy_Click);
  on("mnuFileLogSettings", &frmVDMain::mnuFileLogSettings_Click);
  on("mnuFileEventViewer", &frmVDMain::mnuFileEventViewer_Click);
  connect(items_.at("mnuFileExit"), &QAction::triggered, this, &QWidget::close);
  on("mnuViewRefresh", &frmVDMain::mnuViewRefresh_Click);
  on("mnuOptionsStartService", &frmVDMain::mnuOptionsStartService_Click);
  on("mnuOptionsStopService", &frmVDMain::mnuOptionsStopService_Click);
  on("mnuOptionsStartService2", &frmVDMain::mnuOptionsStartService2_Click);
  on("mnuOptionsStopService2", &frmVDMain::mnuOptionsStopService2_Click);
  on("mnuHelpUpgradeCheck", &frmVDMain::mnuHelpUpgradeCheck_Click);
  on("mnuHelpAbout", &frmVDMain::mnuHelpAbout_Click);
  connect(items_.at("mnuHelpVDHelpFile"), &QAction::triggered, this, [] { ShowHelpContents(); });
  connect(items_.at("mnuHelpQuillonSoftwareCatalog"), &QAction::triggered, this,
          [this] { vardel::OpenUrl(this, CatalogHyperlink); });
  connect(items_.at("mnuHelpVisitQuillon"), &QAction::triggered, this, [this] { vardel::OpenUrl(this, HomePageAddress()); });
  connect(items_.at("mnuDatabaseOther"), &QAction::triggered, this, [] { ShowHelpTopic(670); });
  for (const char* name : {"mnuEditDefineAlarms", "mnuEditDefineAlarmGroups", "mnuEditDefineNotifications",
                           "mnuEditCustomNotifications", "mnuEditExport", "mnuEditImport", "mnuToolsRapidConfig",
                           "mnuBatchRegister", "mnuBatchEdit", "mnuBatchAudit", "mnuBatchSettings",
                           "mnuDatabaseAccess", "mnuDatabaseSQL", "mnuDatabaseOracle", "mnuToolsViewLogEntries",
                           "mnuOptionsVDPrefs", "mnuOptionsServiceAccount", "mnuOptionsDefaultDomain",
                           "mnuOptionsCustomDomains", "mnuOptionsComputerNames"}) {
    const QString item = QString::fromLatin1(name);
    connect(items_.at(item), &QAction::triggered, this, [this, item] { RunCommandWindow(item); });
  }
  // The pop-up's items run the File menu's commands.
  for (auto& [name, action] : items_) {
    if (!name.startsWith("mnuHidden")) continue;
    const QString fileItem = FileItemOf(name);
    connect(action, &QAction::triggered, this, [this, fileItem] { items_.at(fileItem)->trigger(); });
  }
  connect(cmdRapidConfig_, &QPushButton::clicked, this, [this] { RunCommandWindow("mnuToolsRapidConfig"); });
  connect(mnuFile_, &QMenu::aboutToShow, this, &frmVDMain::mnuFile_Click);
  connect(mnuOptions_, &QMenu::aboutToShow, this, &frmVDMain::mnuOptions_Click);
  connect(tabMain_, &QTabWidget::currentChanged, this, [this](int) {
    const int previous = shownTab_;
    shownTab_ = tabMain_->currentIndex();
    tabMain_Click(previous);
  });
  connect(&tmrUpgradeCheck_, &QTimer::timeout, this, &frmVDMain::tmrUpgradeCheck_Timer);
  connect(lvwComputers_->header(), &QHeaderView::sectionClicked, this,
          [this](int section) { lvwComputers_ColumnClick(section + 1); });
  connect(lvwSyslogs_->header(), &QHeaderView::sectionClicked, this,
          [this](int section) { lvwSyslogs_ColumnClick(section + 1); });
  connect(lvwComputers_, &QTreeWidget::itemDoubleClicked, this, [this] { items_.at("mnuFileEdit")->trigger(); });
  connect(lvwSyslogs_, &QTreeWidget::itemDoubleClicked, this, [this] { mnuFileSyslogEdit_Click(); });
  connect(lvwComputers_, &QWidget::customContextMenuRequested, this, &frmVDMain::ShowComputersMenu);
  connect(lvwSyslogs_, &QWidget::customContextMenuRequested, this, &frmVDMain::ShowSyslogsMenu);
  connect(lstDomain_, &QComboBox::activated, this, &frmVDMain::lstDomain_Click);
}

QAction* frmVDMain::MenuItem(const QString& name) const {
  auto found = items_.find(name);
  return found == items_.end() ? nullptr : found->second;
}

QAction* frmVDMain::ToolbarButton(int index) const {
  if (index < 1 || index > 33) return nullptr;
  return buttons_[static_cast<std::size_t>(index)];
}

void frmVDMain::SetCommandWindow(const QString& menuItem, std::function<void()> open) {
  commandWindows_[menuItem] = std::move(open);
  if (QAction* item = MenuItem(menuItem)) item->setEnabled(true);
  const QString hidden = QString(menuItem).replace("mnuFile", "mnuHidden");
  if (hidden != menuItem)
    if (QAction* item = MenuItem(hidden)) item->setEnabled(true);
  for (int i = 1; i <= 33; ++i) {
    auto found = ButtonCommands().find(QString::fromLatin1(kToolbar[i - 1].key).toLower());
    if (found != ButtonCommands().end() && found->second == menuItem && buttons_[static_cast<std::size_t>(i)])
      buttons_[static_cast<std::size_t>(i)]->setEnabled(true);
  }
  if (menuItem == "mnuToolsRapidConfig") cmdRapidConfig_->setEnabled(true);
}

void frmVDMain::RunCommandWindow(const QString& menuItem) {
  auto found = commandWindows_.find(menuItem);
  if (found != commandWindows_.end() && found->second) found->second();
}

void frmVDMain::SetItemEnabled(const QString& name, bool enabled) {
  // A command without its window stays disabled whatever the page asks.
  const bool available = OwnCommand(FileItemOf(name)) || commandWindows_.count(FileItemOf(name)) > 0;
  if (QAction* item = MenuItem(name)) item->setEnabled(enabled && available);
}

void frmVDMain::SetButtonEnabled(int index, bool enabled) {
  QAction* button = ToolbarButton(index);
  if (!button) return;
  auto found = ButtonCommands().find(QString::fromLatin1(kToolbar[index - 1].key).toLower());
  const bool available = found == ButtonCommands().end() || OwnCommand(found->second) ||
                         commandWindows_.count(found->second) > 0;
  button->setEnabled(enabled && available);
}

// ---------------------------------------------------------------------------------------
// Public methods.

void frmVDMain::ShowDefaultDomain() { vardel::ShowDefaultDomain(this); }

void frmVDMain::BatchLogWizardComplete() {
  // When the box does not hold the wizard's domain, the list is refilled for the one shown.
  const int entry = lstDomain_->findText(Q(WizardDomain), Qt::MatchFixedString);
  if (entry >= 0)
    SelectDomainEntry(lstDomain_, entry);
  else
    lstDomain_Click();
}

void frmVDMain::FillTrustingDomains() { vardel::FillTrustingDomains(lstDomain_); }

void frmVDMain::FillDatabaseDomains() { vardel::FillDatabaseDomains(lstDomain_); }

bool frmVDMain::DeleteAlarmsAndNots(const std::string& idName, const std::string& domain) {
  return ConfigConnection && vardel::DeleteAlarmsAndNots(*ConfigConnection, idName, domain);
}

bool frmVDMain::DeleteDenyAlarms(const std::string& idName, const std::string& domain) {
  return ConfigConnection && vardel::DeleteDenyAlarms(*ConfigConnection, idName, domain);
}

void frmVDMain::StopVardelService(std::int32_t& service) {
  if (service == 0)
    mnuOptionsStopService_Click();
  else
    mnuOptionsStopService2_Click();
}

void frmVDMain::StartVardelService(std::int32_t& service) {
  if (service == 0)
    mnuOptionsStartService_Click();
  else
    mnuOptionsStartService2_Click();
}

void frmVDMain::ShowPreferences(bool firstRun) {
  frmPreferences dialog(this);
  // A restart the dialog made shows in the status bar at once.
  connect(&dialog, &frmPreferences::StatusPanelPicture, this, [this](int panel, int element) {
    if (panel == 2 || panel == 3) stbPanels_[static_cast<std::size_t>(panel - 1)]->SetPicture(element);
  });
  if (firstRun) {
    dialog.SelectPage(2);
    dialog.FirstRun = true;
  }
  dialog.exec();
}

void frmVDMain::Form_Load() {
  InitHelpFile(this);
  tmrUpgradeCheck_.start();
}

void frmVDMain::InitActiveTab() {
  {
    const QSignalBlocker quiet(tabMain_);
    tabMain_->setCurrentIndex(0);
  }
  shownTab_ = 0;
  tabMain_Click(1);
}

// ---------------------------------------------------------------------------------------
// The watched-log list.

void frmVDMain::FillWatchedLogList(QTreeWidget* list, bool descending) {
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->clear();
  std::vector<WatchedLogRow> rows;
  if (ConfigConnection)
    rows = ReadWatchedLogs(*ConfigConnection, RegistryAccess, S(lstDomain_->currentText()), descending);
  const std::string wantedItem = S(Q(LastEditedItem).toUpper());
  const std::string wantedLog = S(Q(LastEditedSubItem).toUpper());
  QTreeWidgetItem* selected = nullptr;
  for (const WatchedLogRow& row : rows) {
    auto* item = new QTreeWidgetItem(list, QStringList{Q(row.computerName), Q(row.logName), Q(row.lastCheckTime),
                                                       Q(row.scanDuration), Q(row.alarmCount),
                                                       Q(row.notificationCount), Q(row.dateNum), Q(row.secsNum)});
    item->setIcon(0, AdminImage(1));
    if (S(Q(row.computerName).toUpper()) == wantedItem && S(Q(row.logName).toUpper()) == wantedLog) selected = item;
  }
  // The list's own sorting, when a column click switched it on, orders the new rows too.
  if (list->property("sortOn").toBool())
    list->sortItems(list->property("sortKey").toInt(),
                    list->property("sortDescending").toBool() ? Qt::DescendingOrder : Qt::AscendingOrder);
  if (selected) {
    list->setCurrentItem(selected);
    selected->setSelected(true);
  }
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  stbPanels_[0]->SetText(QString::number(rows.size()) + " log(s) watched by Vardel");
}

std::string frmVDMain::SelectedLogIdName() const {
  const QList<QTreeWidgetItem*> selected = lvwComputers_->selectedItems();
  QTreeWidgetItem* item = lvwComputers_->currentItem();
  if (!item || !item->isSelected()) item = selected.isEmpty() ? nullptr : selected.first();
  if (!item) return {};
  return LogIdName(S(item->text(0)), S(item->text(1)));
}

void frmVDMain::lvwComputers_ColumnClick(int column) {
  QTreeWidget* list = lvwComputers_;
  if (column < 1 || column > 8) return;
  if (column == 1) {
    list->setProperty("sortOn", false);
    list->setProperty("sortKey", 0);
    list->header()->setSortIndicatorShown(false);
    const bool descending = WatchedLogSortState[0] == 0;
    WatchedLogSortState[0] = descending ? 1 : 0;
    FillWatchedLogList(list, descending);
    list->header()->setSortIndicatorShown(true);
    list->header()->setSortIndicator(0, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    return;
  }
  // The two hidden key columns have no flag of their own; a click on one (possible only
  // once the user widened it) sorts the column it stands for.
  if (column == 7) column = 3;
  if (column == 8) column = 4;
  const int key = column == 3 ? 6 : (column == 4 ? 7 : column - 1);
  std::int32_t& flag = WatchedLogSortState[static_cast<std::size_t>(column - 1)];
  const bool descending = flag == 0;
  flag = descending ? 1 : 0;
  list->setProperty("sortOn", true);
  list->setProperty("sortKey", key);
  list->setProperty("sortDescending", descending);
  list->sortItems(key, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  list->header()->setSortIndicatorShown(true);
  list->header()->setSortIndicator(column - 1, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void frmVDMain::ShowComputersMenu(const QPoint& position) {
  const bool any = lvwComputers_->currentItem() && !lvwComputers_->selectedItems().isEmpty();
  QAction* audit = items_.at("mnuHiddenAuditPolicy");
  QAction* settings = items_.at("mnuHiddenLogSettings");
  if (!any) {
    SetItemEnabled("mnuHiddenAuditPolicy", false);
    audit->setText("Audit &Policy");
    SetItemEnabled("mnuHiddenLogSettings", false);
    settings->setText("Log &Settings");
    SetItemEnabled("mnuHiddenEventViewer", false);
  } else {
    const QString computer = lvwComputers_->currentItem()->text(0);
    SetItemEnabled("mnuHiddenAuditPolicy", true);
    SetItemEnabled("mnuHiddenLogSettings", true);
    SetItemEnabled("mnuHiddenEventViewer", true);
    audit->setText("Audit &Policy on \\\\" + computer);
    settings->setText("Log &Settings on \\\\" + computer);
  }
  mnuHidden_->popup(lvwComputers_->viewport()->mapToGlobal(position));
}

void frmVDMain::ShowSyslogsMenu(const QPoint& position) {
  mnuHidden_->popup(lvwSyslogs_->viewport()->mapToGlobal(position));
}

// ---------------------------------------------------------------------------------------
// The syslog-device list.

bool frmVDMain::FillSyslogDeviceList(QTreeWidget* list, bool descending) {
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->clear();
  std::vector<SyslogDevice> devices;
  bool read = false;
  if (ConfigConnection) devices = ReadSyslogDevices(*ConfigConnection, descending, &read);
  const QString wantedName = Q(LastEditedItem).toUpper();
  const QString wantedAddress = Q(LastEditedSubItem).toUpper();
  QTreeWidgetItem* selected = nullptr;
  for (const SyslogDevice& device : devices) {
    auto* item = new QTreeWidgetItem(list, QStringList{Q(device.name), Q(device.address)});
    item->setIcon(0, AdminImage(27));
    if (Q(device.name).toUpper() == wantedName && Q(device.address).toUpper() == wantedAddress) selected = item;
  }
  if (list->property("sortOn").toBool())
    list->sortItems(1, list->property("sortDescending").toBool() ? Qt::DescendingOrder : Qt::AscendingOrder);
  if (selected) {
    list->setCurrentItem(selected);
    selected->setSelected(true);
  }
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  stbPanels_[0]->SetText(QString::number(devices.size()) + " syslog device(s) accepted by Vardel");
  return read;
}

void frmVDMain::lvwSyslogs_ColumnClick(int column) {
  QTreeWidget* list = lvwSyslogs_;
  if (column == 1) {
    list->setProperty("sortOn", false);
    const bool descending = SyslogSortDescending[0] == 0;
    SyslogSortDescending[0] = descending ? 1 : 0;
    FillSyslogDeviceList(list, descending);
    list->header()->setSortIndicatorShown(true);
    list->header()->setSortIndicator(0, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  } else if (column == 2) {
    const bool descending = SyslogSortDescending[1] == 0;
    SyslogSortDescending[1] = descending ? 1 : 0;
    list->setProperty("sortOn", true);
    list->setProperty("sortDescending", descending);
    list->sortItems(1, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    list->header()->setSortIndicatorShown(true);
    list->header()->setSortIndicator(1, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
}

void frmVDMain::AfterSyslogChange(bool listRead) {
  if (!listRead) {
    VardelMessage(this, QMessageBox::Warning, Q(std::string(kDeviceListUnreadMessage)));
    return;
  }
  std::vector<SyslogDevice> devices;
  for (int i = 0; i < lvwSyslogs_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = lvwSyslogs_->topLevelItem(i);
    devices.push_back({S(row->text(0)), S(row->text(1))});
  }
  if (WriteSyslogDeviceFiles(RegistryAccess, devices)) {
    NotifyVardelRelay(kRelayReloadCommand);
    return;
  }
  VardelMessage(this, QMessageBox::Warning, Q(std::string(kDeviceFilesFailedMessage)));
}

void frmVDMain::mnuFileSyslogAdd_Click() {
  frmSyslogDevice dialog(this);
  bool adding = true;
  dialog.InitForm(adding);
  dialog.exec();
  AfterSyslogChange(FillSyslogDeviceList(lvwSyslogs_, false));
}

void frmVDMain::mnuFileSyslogEdit_Click() {
  QTreeWidgetItem* current = lvwSyslogs_->currentItem();
  if (!current) return;
  LastEditedItem = S(current->text(0));
  LastEditedSubItem = S(current->text(1));
  lvwSyslogs_->setSelectionMode(QAbstractItemView::SingleSelection);
  frmSyslogDevice dialog(this);
  bool adding = false;
  dialog.InitForm(adding);
  dialog.exec();
  AfterSyslogChange(FillSyslogDeviceList(lvwSyslogs_, false));
}

void frmVDMain::mnuFileSyslogDelete_Click() {
  const QList<QTreeWidgetItem*> selected = lvwSyslogs_->selectedItems();
  QStringList names;
  if (selected.size() >= 2) {
    if (VardelMessage(this, QMessageBox::Question,
                      "Are you sure you want to stop listening for messages from " + QString::number(selected.size()) +
                          " syslog devices?",
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    for (const QTreeWidgetItem* row : selected) names << row->text(0);
  } else {
    QTreeWidgetItem* current = lvwSyslogs_->currentItem();
    if (!current) return;
    if (VardelMessage(this, QMessageBox::Question,
                      "Are you sure you want to stop listening for messages from the " + current->text(0) + " syslog?",
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    names << current->text(0);
  }
  QStringList failed;
  for (const QString& name : names)
    if (!ConfigConnection || !DeleteSyslogDevice(*ConfigConnection, S(name))) failed << name;
  AfterSyslogChange(FillSyslogDeviceList(lvwSyslogs_, false));
  if (!failed.isEmpty())
    VardelMessage(this, QMessageBox::Warning,
                  "These syslog devices could not be deleted from the Vardel configuration database: " +
                      failed.join(", "));
}

// ---------------------------------------------------------------------------------------
// Watched-log commands.

void frmVDMain::mnuFileAdd_Click() {
  if (!commandWindows_.count("mnuFileAdd")) return;
  AddingNewLog = true;
  RunCommandWindow("mnuFileAdd");
  FillWatchedLogList(lvwComputers_, false);
  lvwComputers_->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void frmVDMain::mnuFileEdit_Click() {
  QTreeWidgetItem* item = lvwComputers_->currentItem();
  if (!item || !item->isSelected() || !commandWindows_.count("mnuFileEdit")) return;
  LastEditedItem = S(item->text(0));
  LastEditedSubItem = S(item->text(1));
  lvwComputers_->setSelectionMode(QAbstractItemView::SingleSelection);
  AddingNewLog = false;
  RunCommandWindow("mnuFileEdit");
  FillWatchedLogList(lvwComputers_, false);
  lvwComputers_->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void frmVDMain::mnuFileDelete_Click() {
  const std::string firstIdName = SelectedLogIdName();
  if (firstIdName.empty()) return;
  const std::string domain = S(lstDomain_->currentText());
  QList<QTreeWidgetItem*> rows;
  for (int i = 0; i < lvwComputers_->topLevelItemCount(); ++i)
    if (lvwComputers_->topLevelItem(i)->isSelected()) rows << lvwComputers_->topLevelItem(i);
  bool locked = false;
  QStringList failed;
  auto remove = [&](QTreeWidgetItem* row) {
    const std::string idName = LogIdName(S(row->text(0)), S(row->text(1)));
    if (idName.empty()) return;  // a row without one of the six log names is passed over
    const bool running = ScmServiceState() == 1;
    const LogRemoval outcome =
        ConfigConnection ? RemoveWatchedLog(*ConfigConnection, idName, domain, running) : LogRemoval::Failed;
    if (outcome == LogRemoval::Locked) locked = true;
    if (outcome == LogRemoval::Failed) failed << row->text(1) + " log on " + row->text(0);
  };
  if (rows.size() <= 1) {
    QTreeWidgetItem* row = lvwComputers_->currentItem();
    if (!row || !row->isSelected()) row = rows.isEmpty() ? nullptr : rows.first();
    if (!row) return;
    if (VardelMessage(this, QMessageBox::Question,
                      "Are you sure you want to stop watching the " + row->text(1) + " log on " + row->text(0) + "?",
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    remove(row);
  } else {
    if (VardelMessage(this, QMessageBox::Question,
                      "Are you sure you want to stop watching " + QString::number(rows.size()) + " logs?",
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    for (QTreeWidgetItem* row : rows) remove(row);
  }
  // A single log that stayed locked leaves the list as it is.
  if (!(locked && rows.size() <= 1)) FillWatchedLogList(lvwComputers_, false);
  if (locked)
    VardelMessage(this, QMessageBox::Warning,
                  "One or more records could not be deleted due to record locking issues.  If this error persists, "
                  "you may want to stop the Vardel Service, try this operation again, and then restart the Vardel "
                  "Service.");
  if (!failed.isEmpty())
    VardelMessage(this, QMessageBox::Warning,
                  "The configuration database refused to remove the " + failed.join(", ") +
                      ".  Nothing was changed for these logs.");
}

void frmVDMain::mnuFileAuditPolicy_Click() {
  if (!lvwComputers_->currentItem() || !commandWindows_.count("mnuFileAuditPolicy")) return;
  BusyPointer busy;
  RunCommandWindow("mnuFileAuditPolicy");
}

void frmVDMain::mnuFileLogSettings_Click() {
  QTreeWidgetItem* item = lvwComputers_->currentItem();
  if (!item || !commandWindows_.count("mnuFileLogSettings")) return;
  BusyPointer busy;
  if (const int type = LogTypeOfName(S(item->text(1))); type != 0) LogSettingsLogType = type;
  RunCommandWindow("mnuFileLogSettings");
}

void frmVDMain::mnuFileEventViewer_Click() {
  QTreeWidgetItem* item = lvwComputers_->currentItem();
  if (!item || !item->isSelected()) return;
  const std::string viewer = S(QCoreApplication::applicationDirPath()) + "/vardel-eventvwr";
  if (!StartProgram({viewer, S(item->text(0))}))
    VardelMessage(this, QMessageBox::Warning, "The event viewer could not be started (" + Q(viewer) + ").");
}

void frmVDMain::lstDomain_Click() { FillWatchedLogList(lvwComputers_, false); }

void frmVDMain::mnuViewRefresh_Click() {
  if (tabMain_->currentIndex() == 0)
    FillWatchedLogList(lvwComputers_, false);
  else
    FillSyslogDeviceList(lvwSyslogs_, false);
}

// ---------------------------------------------------------------------------------------
// Page changes and menus that are being opened.

void frmVDMain::tabMain_Click(int) {
  const bool logs = tabMain_->currentIndex() == 0;
  if (logs)
    FillWatchedLogList(lvwComputers_, false);
  else
    FillSyslogDeviceList(lvwSyslogs_, false);
  for (const char* name : {"mnuFileSyslogAdd", "mnuFileSyslogEdit", "mnuFileSyslogDelete", "mnuHiddenSyslogAdd",
                           "mnuHiddenSyslogEdit", "mnuHiddenSyslogDelete"})
    SetItemEnabled(name, !logs);
  for (int index : {5, 6, 7}) SetButtonEnabled(index, !logs);
  for (const char* name : {"mnuFileAdd", "mnuFileEdit", "mnuFileDelete", "mnuHiddenAdd", "mnuHiddenEdit",
                           "mnuHiddenDelete"})
    SetItemEnabled(name, logs);
  for (int index : {1, 2, 3}) SetButtonEnabled(index, logs);
  for (const char* name : {"mnuFileLogSettings", "mnuFileAuditPolicy", "mnuFileEventViewer", "mnuHiddenLogSettings",
                           "mnuHiddenAuditPolicy", "mnuHiddenEventViewer"})
    SetItemEnabled(name, logs);
  for (int index : {9, 10, 11}) SetButtonEnabled(index, logs);
}

void frmVDMain::mnuFile_Click() {
  if (tabMain_->currentIndex() != 0) return;
  QTreeWidgetItem* item = lvwComputers_->currentItem();
  if (!item || !item->isSelected()) {
    SetItemEnabled("mnuFileAuditPolicy", false);
    items_.at("mnuFileAuditPolicy")->setText("Audit &Policy");
    SetItemEnabled("mnuFileLogSettings", false);
    items_.at("mnuFileLogSettings")->setText("Log &Settings");
    SetItemEnabled("mnuFileEventViewer", false);
    return;
  }
  SetItemEnabled("mnuFileAuditPolicy", true);
  SetItemEnabled("mnuFileLogSettings", true);
  SetItemEnabled("mnuFileEventViewer", true);
  items_.at("mnuFileAuditPolicy")->setText("Audit &Policy on \\\\" + item->text(0));
  items_.at("mnuFileLogSettings")->setText("Log &Settings on \\\\" + item->text(0));
}

void frmVDMain::ShowServiceState(int panel, std::int16_t state) {
  StatusPanel* target = stbPanels_[static_cast<std::size_t>(panel - 1)];
  target->SetText(panel == 2 ? "Vardel Service" : "Syslog Bridge Service");
  target->SetPicture(state == 1 ? 0 : 1);
}

void frmVDMain::mnuOptions_Click() {
  BusyPointer busy;
  const std::int16_t service = ScmServiceState();
  ShowServiceState(2, service);
  items_.at("mnuOptionsStartService")->setEnabled(service != 1);
  items_.at("mnuOptionsStopService")->setEnabled(service == 1);
  const std::int16_t bridge = ScmBridgeState();
  ShowServiceState(3, bridge);
  items_.at("mnuOptionsStartService2")->setEnabled(bridge != 1);
  items_.at("mnuOptionsStopService2")->setEnabled(bridge == 1);
}

// ---------------------------------------------------------------------------------------
// Service commands.

void frmVDMain::ServiceCommand(const QString& item) {
  struct Command {
    const char* item;
    std::int16_t (*state)();
    int alreadyState;
    const char* already;
    std::int32_t (*request)();
    const char* success;
    int panel;
    int picture;
  };
  static const Command commands[4] = {
      {"mnuOptionsStartService", ScmServiceState, 1, "The Vardel Service is already running.",
       [] { return static_cast<std::int32_t>(ScmStartService()); }, "The Vardel Service has been started successfully.",
       2, 0},
      {"mnuOptionsStartService2", ScmBridgeState, 1, "The Syslog Bridge Service is already running.",
       [] { return static_cast<std::int32_t>(ScmStartBridge()); },
       "The Syslog Bridge Service has been started successfully.", 3, 0},
      {"mnuOptionsStopService", ScmServiceState, 0, "The Vardel Service is already stopped.", ScmStopService,
       "The Vardel Service has been stopped successfully.", 2, 1},
      {"mnuOptionsStopService2", ScmBridgeState, 0, "The Syslog Bridge Service is already stopped.", ScmStopBridge,
       "The Syslog Bridge Service has been stopped successfully.", 3, 1},
  };
  for (const Command& command : commands) {
    if (item != QLatin1String(command.item)) continue;
    BusyPointer busy;
    if (command.state() == command.alreadyState) {
      VardelMessage(this, QMessageBox::Warning, command.already);
      return;
    }
    if (command.request() == 1) {
      VardelMessage(this, QMessageBox::Information, command.success);
      StatusPanel* target = stbPanels_[static_cast<std::size_t>(command.panel - 1)];
      target->SetText(command.panel == 2 ? "Vardel Service" : "Syslog Bridge Service");
      target->SetPicture(command.picture);
    }
    return;
  }
}

void frmVDMain::mnuOptionsStartService_Click() { ServiceCommand("mnuOptionsStartService"); }
void frmVDMain::mnuOptionsStopService_Click() { ServiceCommand("mnuOptionsStopService"); }
void frmVDMain::mnuOptionsStartService2_Click() { ServiceCommand("mnuOptionsStartService2"); }
void frmVDMain::mnuOptionsStopService2_Click() { ServiceCommand("mnuOptionsStopService2"); }

// ---------------------------------------------------------------------------------------
// Toolbar.

void frmVDMain::tbrMain_ButtonClick(const QString& key) {
  const QString lower = key.toLower();
  if (lower == "wizregister" || lower == "databasetools") {
    VardelMessage(this, QMessageBox::Information,
                  "Please select one of the wizards/tools by clicking the down arrow next to this button.");
    return;
  }
  if (lower == "startservice" || lower == "stopservice") {
    frmControlService dialog(this);
    dialog.StartAction = lower == "startservice";
    dialog.InitForm();
    dialog.exec();
    return;
  }
  auto found = ButtonCommands().find(lower);
  if (found == ButtonCommands().end()) return;
  if (QAction* item = MenuItem(found->second); item && item->isEnabled()) item->trigger();
}

void frmVDMain::tbrMain_ButtonMenuClick(const QString& buttonKey, int index) {
  static const char* wizards[4] = {"mnuBatchRegister", "mnuBatchEdit", "mnuBatchAudit", "mnuBatchSettings"};
  static const char* database[4] = {"mnuDatabaseAccess", "mnuDatabaseSQL", "mnuDatabaseOracle", "mnuDatabaseOther"};
  if (index < 1 || index > 4) return;
  const QString upper = buttonKey.toUpper();
  const char* name = upper == "WIZREGISTER" ? wizards[index - 1] : (upper == "DATABASETOOLS" ? database[index - 1] : nullptr);
  if (!name) return;
  if (QAction* item = MenuItem(QString::fromLatin1(name)); item && item->isEnabled()) item->trigger();
}

// ---------------------------------------------------------------------------------------
// Help menu, upgrade reminder and web links.

void frmVDMain::ReportUpgradeCheckWrite() {
  if (!WriteLastUpgradeCheck(RegistryAccess, LocalNow()))
    VardelMessage(this, QMessageBox::Warning, Q(UnsavedSettingsText({"LastUpgradeCheck"}, false)));
}

void frmVDMain::mnuHelpUpgradeCheck_Click() {
  ReportUpgradeCheckWrite();
  vardel::OpenUrl(this, UpgradeAddress(UpgradeHyperlink, VARDEL_VERSION_MAJOR, VARDEL_VERSION_MINOR, VARDEL_VERSION_PATCH));
}

void frmVDMain::tmrUpgradeCheck_Timer() {
  tmrUpgradeCheck_.stop();
  const std::string last = Settings(RegistryAccess).Text("LastUpgradeCheck");
  if (!UpgradeReminderDue(last, LocalNow())) return;
  ReportUpgradeCheckWrite();
  if (VardelMessage(this, QMessageBox::NoIcon, Q(std::string(kReminderQuestion)),
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    mnuHelpUpgradeCheck_Click();
}

void frmVDMain::mnuHelpAbout_Click() {
  frmStartup about(this);
  about.AboutMode = true;
  about.Form_Load();
  about.exec();
}

// ---------------------------------------------------------------------------------------
// Layout and closing.

void frmVDMain::ApplyLayout() {
  // The design's client area counts the toolbar and the status bar as their design
  // heights, whatever this style makes of them.
  const int width = centralWidget()->width() * 15;
  const int height = centralWidget()->height() * 15 + kToolbarTwips + kStatusTwips;
  layout_ = LayOutMainWindow(width, height, layout_);
  lblDomain_->move(Px(layout_.domainLabelLeft), lblDomain_->y());
  lstDomain_->move(Px(layout_.domainListLeft), lstDomain_->y());
  // The lists follow the tab control through their pages' layouts.
  tabMain_->resize(Px(layout_.tabWidth), Px(layout_.tabHeight));
}

void frmVDMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ApplyLayout();
}

void frmVDMain::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    closing_ = true;
    CloseHelp();
    SharedRecordset.reset();
    ConfigConnection.reset();
  }
  event->accept();
  QCoreApplication::quit();
}

}  // namespace vardel
