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
#include "admin/core/MainWindowCommands.h"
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

// Keeps the one main-window pointer in a function-local static, so MainWindow and SetMainWindow
// share one variable; it is null until SetMainWindow is called.
frmVDMain*& TheMainWindow() {
  static frmVDMain* window = nullptr;
  return window;
}

/// Twips of the design to pixels at 96 dots per inch.
int Px(int twips) { return twips / 15; }

// Short converters between std::string and QString, used throughout this file.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The design places the toolbar inside the client area; here it sits above the central
// widget, so central-widget tops are the design tops less the toolbar's 360 twips.
constexpr int kToolbarTwips = 360;
// The status bar's design height, added with the toolbar's in ApplyLayout to turn the central
// widget's size back into the design's client area.
constexpr int kStatusTwips = 315;

/// Where the window's size is remembered for the user, beside the program.
std::string WindowSizeFile() { return (ProgramFolder() / "VardelAdmin.ini").string(); }

}  // namespace

frmVDMain* MainWindow() { return TheMainWindow(); }
void SetMainWindow(frmVDMain* window) { TheMainWindow() = window; }

// A status-bar panel of a 16-pixel picture followed by text that takes the row's spare width; the
// key becomes its object name.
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

// The element number is kept in picture_ and drawn through ServicePicture at 16 by 16 pixels.
void StatusPanel::SetPicture(int element) {
  picture_ = element;
  icon_->setPixmap(ServicePicture(element).pixmap(16, 16));
}

// The order matters: RegisterCommands and WireEvents need the menu items, lists and buttons built
// first, and SizeForOpening measures the finished columns, toolbar and button.
frmVDMain::frmVDMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmVDMain");
  setWindowTitle(QString::fromLatin1(kAdminTitle));
  setWindowIcon(AdminImage("computer"));
  BuildWindow();
  BuildMenus();
  BuildToolbar();
  RegisterCommands();
  WireEvents();
  MakeSortedDomainList(lstDomain_);
  SetHelpContextId(this, 10);
  tmrUpgradeCheck_.setObjectName("tmrUpgradeCheck");
  // Set up here but started only by Form_Load; 15000 ms after that, the first tick checks the
  // upgrade reminder.
  tmrUpgradeCheck_.setInterval(15000);
  SizeForOpening();
}

void frmVDMain::BuildWindow() {
  auto* central = new QWidget(this);
  central->setObjectName("frmVDMainClient");
  setCentralWidget(central);

  lblBanner_ = new QLabel("Press 'F5' to refresh log scanning details...", central);
  lblBanner_->setObjectName("lblBanner");
  // Design places are in twips, with tops less the toolbar's height: Px(600 - 360) = Px(240) = 16
  // pixels down, Px(4560) = 304 pixels wide.
  lblBanner_->setGeometry(Px(120), Px(600 - kToolbarTwips), Px(4560), Px(225) + 2);

  tabMain_ = new QTabWidget(central);
  tabMain_->setObjectName("tabMain");
  tabMain_->setGeometry(Px(60), Px(930 - kToolbarTwips), Px(8340), Px(4965));
  // Each list is flat, shows focus across whole rows and asks for a custom context menu, which
  // WireEvents sends to the shared pop-up menu.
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
    // Px(60) - 2 = 2 pixels of margin at the sides and bottom of each page, and 2 at the top.
    fill->setContentsMargins(Px(60) - 2, 2, Px(60) - 2, Px(60) - 2);
    return page;
  };
  auto* computersPage = makePage("tabMainPage0");
  lvwComputers_ = makeList("lvwComputers", computersPage);
  computersPage->layout()->addWidget(lvwComputers_);
  // Columns 7 and 8, DateNum and SecsNum, are filled for every row but hidden below.
  lvwComputers_->setHeaderLabels({"Computer", "Log", "Last Check Time", "Scan Duration", "# of Alarms Set",
                                  "# of Notifications Set", "DateNum", "SecsNum"});
  // The initial widths, widened where this style's header texts (and the sort arrow a
  // click adds) need more, so that no header is cut.
  const int widths[8] = {113, 113, 93, 83, 85, 113, 0, 0};
  // The sort arrow is shown only while the header sizes are measured, so that its room is counted,
  // then hidden again until a column click sets it.
  lvwComputers_->header()->setSortIndicatorShown(true);
  for (int c = 0; c < 8; ++c)
    lvwComputers_->setColumnWidth(c, widths[c] == 0 ? 0 : std::max(widths[c], lvwComputers_->header()->sectionSizeHint(c)));
  lvwComputers_->header()->setSortIndicatorShown(false);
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
  // Top Px(960 - 360) - 2 = 38 pixels, height Px(315) + 4 = 25 pixels, width at least Px(2235) =
  // 149 pixels.
  cmdRapidConfig_->setGeometry(std::max(Px(6165), tabsRight), Px(960 - kToolbarTwips) - 2, buttonWidth,
                               Px(315) + 4);
  // Raised so that it draws over the tab widget, whose strip it overlaps.
  cmdRapidConfig_->raise();

  lblDomain_ = new QLabel("&Domain:", central);
  lblDomain_->setObjectName("lblDomain");
  lblDomain_->setGeometry(Px(4920), Px(600 - kToolbarTwips), Px(675), Px(225) + 2);
  lstDomain_ = new QComboBox(central);
  lstDomain_->setObjectName("lstDomain");
  lstDomain_->setToolTip("Choose a Domain to Watch Logs From");
  // Design place: left Px(5625) = 375 pixels, top Px(555 - 360) = 13 pixels.
  lstDomain_->setGeometry(Px(5625), Px(555 - kToolbarTwips), Px(2775), Px(315) + 3);
  lblDomain_->setBuddy(lstDomain_);

  auto* status = new QStatusBar(this);
  status->setObjectName("stbMain");
  status->setSizeGripEnabled(true);
  // Panel 0 counts rows and takes the stretch; panels 1 and 2 show the two services' states at the
  // right as permanent widgets.
  const char* keys[3] = {"LogCount", "ServiceStatus", "ServiceStatus2"};
  for (std::size_t i = 0; i < 3; ++i) {
    stbPanels_[i] = new StatusPanel(keys[i], status);
    if (i == 0)
      status->addWidget(stbPanels_[i], 1);
    else
      status->addPermanentWidget(stbPanels_[i]);
  }
  // findChild returns icon_, the first label the panel created.
  stbPanels_[0]->findChild<QLabel*>()->hide();  // the count panel shows text only
  stbPanels_[1]->SetText("Vardel Service");
  stbPanels_[2]->SetText("Syslog Bridge Service");
  setStatusBar(status);
}

// Every item is kept in items_ by its object name, on which lookups, enabling and command wiring
// rely; a repeated name replaces the earlier map entry.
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
    // The Audit Policy and Log Settings captions end in two backslashes, to which
    // ShowComputersMenu and mnuFile_Click append the current row's computer name.
    const char* items[9][2] = {{"Add", "&Watch a New Log..."},
                               {"Edit", "&Edit the Selected Log..."},
                               {"Delete", "&Delete the Selected Log(s)"},
                               {"SyslogAdd", "&Add a New Syslog Device"},
                               {"SyslogEdit", "Edit a S&yslog Device"},
                               {"SyslogDelete", "Delete Sys&log Device(s)"},
                               {"AuditPolicy", "Audit &Policy on \\\\"},
                               {"LogSettings", "Log &Settings on \\\\"},
                               {"EventViewer", "Event &Viewer..."}};
    // Separators go before item 3 and item 6; each name is the prefix plus the key, so mnuFile
    // plus Add gives mnuFileAdd.
    for (int i = 0; i < 9; ++i) {
      if (i == 3 || i == 6) menu->addSeparator();
      AddItem(menu, prefix + items[i][0], items[i][1]);
    }
  };
  // A help context id is set only when nonzero; the Edit menu gets none.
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
  // F5 is the key the banner's text points the user to.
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
  AddItem(mnuOptions_, "mnuOptionsServiceAccount", "&Set Vardel Service Account...");
  AddItem(mnuOptions_, "mnuOptionsStartService", "St&art the Vardel Service");
  AddItem(mnuOptions_, "mnuOptionsStopService", "Sto&p the Vardel Service");
  mnuOptions_->addSeparator();
  AddItem(mnuOptions_, "mnuOptionsStartService2", "Sta&rt the Syslog Bridge Service");
  AddItem(mnuOptions_, "mnuOptionsStopService2", "Stop the Syslog &Bridge Service");
  mnuOptions_->addSeparator();
  AddItem(mnuOptions_, "mnuOptionsDefaultDomain", "Set &Default Domain or Workgroup...");
  AddItem(mnuOptions_, "mnuOptionsCustomDomains", "&Manage Custom Domain to Computer Mappings...");
  AddItem(mnuOptions_, "mnuOptionsComputerNames", "Retrie&ve Computer Names From...");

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
  // Its items carry the File menu's names with the mnuHidden prefix, which WireEvents maps back to
  // the File commands.
  addListItems(mnuHidden_, "mnuHidden");
}

void frmVDMain::BuildToolbar() {
  tbrMain_ = addToolBar("tbrMain");
  tbrMain_->setObjectName("tbrMain");
  tbrMain_->setMovable(false);
  tbrMain_->setIconSize(QSize(16, 16));
  // index counts every entry, separators and gaps included, so buttons_[n] holds the n-th entry of
  // ToolbarButtons() counted from 1; separators and gaps put nothing in their slots.
  int index = 0;
  for (const vardel::ToolbarButton& entry : ToolbarButtons()) {
    ++index;
    const QString key = Q(std::string(entry.key));
    const QString tip = Q(std::string(entry.tip));
    const QIcon picture = AdminImage(Q(std::string(entry.picture)));
    switch (entry.style) {
      case vardel::ToolbarButton::Separator:
        tbrMain_->addSeparator();
        break;
      case vardel::ToolbarButton::Placeholder: {
        auto* gap = new QWidget;
        gap->setFixedWidth(8);
        tbrMain_->addWidget(gap);
        break;
      }
      case vardel::ToolbarButton::Button: {
        auto* action = tbrMain_->addAction(picture, tip);
        action->setObjectName("tbrMain_" + key);
        action->setToolTip(tip);
        // The key, captured by value, tells tbrMain_ButtonClick which button was pressed.
        connect(action, &QAction::triggered, this, [this, key] { tbrMain_ButtonClick(key); });
        buttons_[static_cast<std::size_t>(index)] = action;
        break;
      }
      case vardel::ToolbarButton::DropDown: {
        auto* button = new QToolButton;
        button->setObjectName("tbrMain_" + key);
        button->setIcon(picture);
        button->setToolTip(tip);
        // MenuButtonPopup splits the button: its face runs the key's own action, its arrow opens
        // the entry menu.
        button->setPopupMode(QToolButton::MenuButtonPopup);
        auto* menu = new QMenu(button);
        int n = 0;
        // The range expression reads the outer toolbar entry's key; the inner entry is declared
        // only for the loop body.
        for (const DropDownEntry& entry : DropDownEntries(entry.key)) {
          // Menu entries are numbered from 1 in the order DropDownEntries gives them, and that
          // number goes to tbrMain_ButtonMenuClick.
          const int number = ++n;
          auto* item = menu->addAction(Q(std::string(entry.caption)));
          item->setObjectName(Q(std::string(entry.key)));
          connect(item, &QAction::triggered, this, [this, key, number] { tbrMain_ButtonMenuClick(key, number); });
        }
        button->setMenu(menu);
        connect(button, &QToolButton::clicked, this, [this, key] { tbrMain_ButtonClick(key); });
        // The action addWidget returns is kept so the drop-down can be enabled and disabled
        // through SetButtonEnabled like the plain buttons.
        buttons_[static_cast<std::size_t>(index)] = tbrMain_->addWidget(button);
        break;
      }
    }
  }
}

// A later registration under the same name replaces the earlier one.
void frmVDMain::Command(const QString& menuItem, std::function<void()> procedure) {
  commands_[menuItem] = std::move(procedure);
}

void frmVDMain::RunCommand(const QString& menuItem) {
  auto found = commands_.find(menuItem);
  // Unknown names and empty procedures do nothing.
  if (found != commands_.end() && found->second) found->second();
}

void frmVDMain::RegisterCommands() {
  // Wraps a member function of this window as a command, capturing the member pointer by value.
  auto own = [this](const char* item, void (frmVDMain::*procedure)()) {
    Command(QString::fromLatin1(item), [this, procedure] { (this->*procedure)(); });
  };
  own("mnuFileAdd", &frmVDMain::mnuFileAdd_Click);
  own("mnuFileEdit", &frmVDMain::mnuFileEdit_Click);
  own("mnuFileDelete", &frmVDMain::mnuFileDelete_Click);
  own("mnuFileSyslogAdd", &frmVDMain::mnuFileSyslogAdd_Click);
  own("mnuFileSyslogEdit", &frmVDMain::mnuFileSyslogEdit_Click);
  own("mnuFileSyslogDelete", &frmVDMain::mnuFileSyslogDelete_Click);
  own("mnuFileAuditPolicy", &frmVDMain::mnuFileAuditPolicy_Click);
  own("mnuFileLogSettings", &frmVDMain::mnuFileLogSettings_Click);
  own("mnuFileEventViewer", &frmVDMain::mnuFileEventViewer_Click);
  own("mnuViewRefresh", &frmVDMain::mnuViewRefresh_Click);
  own("mnuOptionsStartService", &frmVDMain::mnuOptionsStartService_Click);
  own("mnuOptionsStopService", &frmVDMain::mnuOptionsStopService_Click);
  own("mnuOptionsStartService2", &frmVDMain::mnuOptionsStartService2_Click);
  own("mnuOptionsStopService2", &frmVDMain::mnuOptionsStopService2_Click);
  own("mnuHelpUpgradeCheck", &frmVDMain::mnuHelpUpgradeCheck_Click);
  own("mnuHelpAbout", &frmVDMain::mnuHelpAbout_Click);
  Command("mnuFileExit", [this] { close(); });
  Command("mnuHelpVDHelpFile", [] { ShowHelpContents(); });
  Command("mnuHelpQuillonSoftwareCatalog", [this] { vardel::OpenUrl(this, CatalogHyperlink); });
  Command("mnuHelpVisitQuillon", [this] { vardel::OpenUrl(this, HomePageAddress()); });
  Command("mnuDatabaseOther", [] { ShowHelpTopic(670); });

  // The windows of the other parts of the program.
  Command("mnuOptionsDefaultDomain", [this] { ShowDefaultDomain(); });
  Command("mnuOptionsCustomDomains", [this] { ShowCustomDomains(this, lstDomain_); });
  Command("mnuOptionsComputerNames", [this] { ShowComputerEnum(this); });
  Command("mnuOptionsVDPrefs", [this] { ShowPreferences(false); });
  Command("mnuOptionsServiceAccount", [this] {
    frmServiceAccount dialog(this);
    dialog.exec();
  });
  Command("mnuBatchRegister", [] { OpenWizard("frmBatchLogAdd1"); });
  Command("mnuBatchEdit", [] { OpenWizard("frmBatchLogEdit1"); });
  Command("mnuBatchAudit", [] { OpenWizard("frmBatchAudit1"); });
  Command("mnuBatchSettings", [] { OpenWizard("frmBatchSettings1"); });
  Command("mnuToolsViewLogEntries", [this] {
    frmLogView view(this);
    view.exec();
  });
  Command("mnuEditDefineAlarms", [this] {
    frmAlarms dialog(this);
    dialog.exec();
  });
  Command("mnuEditDefineAlarmGroups", [this] {
    frmAlarmGroups dialog(this);
    dialog.exec();
  });
  Command("mnuEditExport", [this] {
    // The busy pointer covers only the export dialog's construction and is dropped before exec, so
    // the normal pointer shows while the dialog is in use.
    std::optional<BusyPointer> busy(std::in_place);
    frmAlarmExport dialog(this);
    busy.reset();
    dialog.exec();
  });
  Command("mnuEditImport", [this] {
    frmAlarmImport dialog(this);
    dialog.exec();
  });
  Command("mnuEditDefineNotifications", [this] { ShowNotifications(this); });
  Command("mnuEditCustomNotifications", [this] { ShowCustomNotifications(this); });
  Command("mnuDatabaseAccess", [this] { ShowCreateTable(this, 1); });
  Command("mnuDatabaseSQL", [this] { ShowCreateTable(this, 2); });
  Command("mnuDatabaseOracle", [this] { ShowCreateTable(this, 3); });
  // The wizard state is reset before the chooser opens, so no earlier wizard's choices carry into
  // it.
  Command("mnuToolsRapidConfig", [this] {
    ResetWizardState();
    ShowRapidConfigChooser(this);
  });
}

void frmVDMain::WireEvents() {
  // Every menu item runs its command procedure; the pop-up's items run those of the File
  // menu's items of the same names, whatever state the File menu was last left in.
  for (auto& [name, action] : items_) {
    // HiddenItemCommand turns a pop-up item's name into the command it runs; every other item runs
    // the command of its own name.
    const QString item = name.startsWith("mnuHidden") ? Q(HiddenItemCommand(S(name))) : name;
    connect(action, &QAction::triggered, this, [this, item] { RunCommand(item); });
  }
  // The button runs the same command as the Tools menu's Rapid Configuration item.
  connect(cmdRapidConfig_, &QPushButton::clicked, this, [this] { RunCommand("mnuToolsRapidConfig"); });
  // The File and Options menus update their items each time they are about to open.
  connect(mnuFile_, &QMenu::aboutToShow, this, &frmVDMain::mnuFile_Click);
  connect(mnuOptions_, &QMenu::aboutToShow, this, &frmVDMain::mnuOptions_Click);
  connect(tabMain_, &QTabWidget::currentChanged, this, [this](int) {
    // shownTab_ is moved on to the new index before tabMain_Click runs, which receives the
    // previous one.
    const int previous = shownTab_;
    shownTab_ = tabMain_->currentIndex();
    tabMain_Click(previous);
  });
  connect(&tmrUpgradeCheck_, &QTimer::timeout, this, &frmVDMain::tmrUpgradeCheck_Timer);
  // Header sections count from 0, while the column-click handlers take columns counted from 1,
  // hence section + 1.
  connect(lvwComputers_->header(), &QHeaderView::sectionClicked, this,
          [this](int section) { lvwComputers_ColumnClick(section + 1); });
  connect(lvwSyslogs_->header(), &QHeaderView::sectionClicked, this,
          [this](int section) { lvwSyslogs_ColumnClick(section + 1); });
  // A double-click on a row runs the same edit command as the menu.
  connect(lvwComputers_, &QTreeWidget::itemDoubleClicked, this, [this] { RunCommand("mnuFileEdit"); });
  connect(lvwSyslogs_, &QTreeWidget::itemDoubleClicked, this, [this] { RunCommand("mnuFileSyslogEdit"); });
  connect(lvwComputers_, &QWidget::customContextMenuRequested, this, &frmVDMain::ShowComputersMenu);
  connect(lvwSyslogs_, &QWidget::customContextMenuRequested, this, &frmVDMain::ShowSyslogsMenu);
  // activated is emitted only for a user's choice, so programmatic changes to the box do not
  // refill the list.
  connect(lstDomain_, &QComboBox::activated, this, &frmVDMain::lstDomain_Click);
}

QAction* frmVDMain::MenuItem(const QString& name) const {
  auto found = items_.find(name);
  return found == items_.end() ? nullptr : found->second;
}

QAction* frmVDMain::ToolbarButton(int index) const {
  // Only indices 1 through 33 are looked up; any other gives null, which SetButtonEnabled skips.
  if (index < 1 || index > 33) return nullptr;
  return buttons_[static_cast<std::size_t>(index)];
}

// A name with no item is ignored.
void frmVDMain::SetItemEnabled(const QString& name, bool enabled) {
  if (QAction* item = MenuItem(name)) item->setEnabled(enabled);
}

void frmVDMain::SetButtonEnabled(int index, bool enabled) {
  if (QAction* button = ToolbarButton(index)) button->setEnabled(enabled);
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

// 0 chooses the Vardel service and any other value the syslog bridge; the reference is only read.
void frmVDMain::StopVardelService(std::int32_t& service) {
  if (service == 0)
    mnuOptionsStopService_Click();
  else
    mnuOptionsStopService2_Click();
}

// The same choice as StopVardelService: 0 for the Vardel service, any other value for the bridge.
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
    // On the first run the dialog opens on page 2 and is marked as the first run before exec.
    dialog.SelectPage(2);
    dialog.FirstRun = true;
  }
  dialog.exec();
}

void frmVDMain::Form_Load() {
  // The upgrade timer starts only here, so the reminder check comes 15 seconds after Form_Load,
  // not after construction.
  InitHelpFile(this);
  tmrUpgradeCheck_.start();
}

void frmVDMain::InitActiveTab() {
  {
    // Signals are blocked so the currentChanged handler does not also run; the fill and the
    // enabling happen once, through the direct call below, even when index 0 was already current.
    const QSignalBlocker quiet(tabMain_);
    tabMain_->setCurrentIndex(0);
  }
  shownTab_ = 0;
  tabMain_Click(1);
}

// ---------------------------------------------------------------------------------------
// The watched-log list.

void frmVDMain::FillWatchedLogList(QTreeWidget* list, bool descending) {
  // Single selection during the fill lets setCurrentItem leave exactly one row selected; extended
  // selection is restored at the end.
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->clear();
  std::vector<WatchedLogRow> rows;
  // With no configuration connection the list stays empty and the count reads 0.
  if (ConfigConnection)
    rows = ReadWatchedLogs(*ConfigConnection, RegistryAccess, S(lstDomain_->currentText()), descending);
  // The last edited computer and log are compared upper-cased, so the row is found again whatever
  // the case of either text.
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

// Prefers the current row when it is selected, otherwise the first selected row; with no selection
// it returns an empty string.
std::string frmVDMain::SelectedLogIdName() const {
  const QList<QTreeWidgetItem*> selected = lvwComputers_->selectedItems();
  QTreeWidgetItem* item = lvwComputers_->currentItem();
  if (!item || !item->isSelected()) item = selected.isEmpty() ? nullptr : selected.first();
  if (!item) return {};
  return LogIdName(S(item->text(0)), S(item->text(1)));
}

void frmVDMain::lvwComputers_ColumnClick(int column) {
  QTreeWidget* list = lvwComputers_;
  // WatchedLogColumnClick turns the click and the stored sort state into either a refill from the
  // database in the chosen direction or a sort in place; no result means the click is ignored.
  const std::optional<ListSort> sort = WatchedLogColumnClick(column, WatchedLogSortState);
  if (!sort) return;
  const Qt::SortOrder order = sort->descending ? Qt::DescendingOrder : Qt::AscendingOrder;
  if (sort->refill) {
    // A refill switches the list's own sorting off, so FillWatchedLogList keeps the order the
    // database returns.
    list->setProperty("sortOn", false);
    list->header()->setSortIndicatorShown(false);
    FillWatchedLogList(list, sort->descending);
  } else {
    // Key column and direction are stored as properties so that a later refill sorts its rows the
    // same way.
    list->setProperty("sortOn", true);
    list->setProperty("sortKey", sort->keyColumn);
    list->setProperty("sortDescending", sort->descending);
    list->sortItems(sort->keyColumn, order);
  }
  // The arrow stands on the visible column the user clicked.
  list->header()->setSortIndicatorShown(true);
  // Columns count from 1 here, so column 3 puts the arrow on section 2; a column of 7 or 8, the
  // hidden DateNum and SecsNum, puts it on section 2 or 3 instead.
  list->header()->setSortIndicator(column == 7 ? 2 : (column == 8 ? 3 : column - 1), order);
}

void frmVDMain::ShowComputersMenu(const QPoint& position) {
  // The computer-specific items need both a current row and a non-empty selection.
  const bool any = lvwComputers_->currentItem() && !lvwComputers_->selectedItems().isEmpty();
  // at() throws for a missing name; BuildMenus creates both of these items.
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
    // The captions name the current row's computer after the two backslashes.
    audit->setText("Audit &Policy on \\\\" + computer);
    settings->setText("Log &Settings on \\\\" + computer);
  }
  // The menu opens at the click point, mapped from the list's viewport to screen coordinates.
  mnuHidden_->popup(lvwComputers_->viewport()->mapToGlobal(position));
}

void frmVDMain::ShowSyslogsMenu(const QPoint& position) {
  // The same pop-up is used for syslogs, with its items as tabMain_Click and the last
  // computer-list pop-up left them.
  mnuHidden_->popup(lvwSyslogs_->viewport()->mapToGlobal(position));
}

// ---------------------------------------------------------------------------------------
// The syslog-device list.

bool frmVDMain::FillSyslogDeviceList(QTreeWidget* list, bool descending) {
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->clear();
  std::vector<SyslogDevice> devices;
  bool read = false;
  // read tells whether the device list could be read; without a connection it stays false, which
  // AfterSyslogChange reports instead of writing files.
  if (ConfigConnection) devices = ReadSyslogDevices(*ConfigConnection, descending, &read);
  const QString wantedName = Q(LastEditedItem).toUpper();
  const QString wantedAddress = Q(LastEditedSubItem).toUpper();
  QTreeWidgetItem* selected = nullptr;
  for (const SyslogDevice& device : devices) {
    auto* item = new QTreeWidgetItem(list, QStringList{Q(device.name), Q(device.address)});
    item->setIcon(0, AdminImage(27));
    if (Q(device.name).toUpper() == wantedName && Q(device.address).toUpper() == wantedAddress) selected = item;
  }
  // When the list's own sorting is on, the new rows are sorted on column 1, the address column, in
  // the stored direction.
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
  const std::optional<ListSort> sort = SyslogColumnClick(column, SyslogSortDescending);
  if (!sort) return;
  const Qt::SortOrder order = sort->descending ? Qt::DescendingOrder : Qt::AscendingOrder;
  // The list's own sorting is on only for sorts in place; a refill turns it off so the database
  // order stands.
  list->setProperty("sortOn", !sort->refill);
  list->setProperty("sortDescending", sort->descending);
  if (sort->refill)
    FillSyslogDeviceList(list, sort->descending);
  else
    list->sortItems(sort->keyColumn, order);
  list->header()->setSortIndicatorShown(true);
  // Syslog columns count from 1 and none are hidden, so column 2 puts the arrow on section 1.
  list->header()->setSortIndicator(column - 1, order);
}

// After an add, edit or delete, the device files are rewritten from the rows now shown and the
// relay is told to reload; a list that could not be read is reported and nothing is written.
void frmVDMain::AfterSyslogChange(bool listRead) {
  if (!listRead) {
    VardelMessage(this, QMessageBox::Warning, Q(std::string(kDeviceListUnreadMessage)));
    return;
  }
  std::vector<SyslogDevice> devices;
  // Rows are taken in the order shown, after any sort.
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

// The list is refilled and the files rewritten whatever the dialog's result; a saved device is
// selected through the LastEditedItem pair the dialog set.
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
  // Set before the dialog, so the refill selects this row again when the edit is cancelled; a save
  // replaces them with the new values.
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
  // Two or more selected rows are confirmed by their count; otherwise the current row is the one
  // named, and nothing happens without one.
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
  // Each device is deleted on its own; the names that fail are collected and reported together.
  for (const QString& name : names)
    if (!ConfigConnection || !DeleteSyslogDevice(*ConfigConnection, S(name))) failed << name;
  AfterSyslogChange(FillSyslogDeviceList(lvwSyslogs_, false));
  // The warning comes after the refill, so the list already shows what remains.
  if (!failed.isEmpty())
    VardelMessage(this, QMessageBox::Warning,
                  "These syslog devices could not be deleted from the Vardel configuration database: " +
                      failed.join(", "));
}

// ---------------------------------------------------------------------------------------
// Watched-log commands.

void frmVDMain::mnuFileAdd_Click() {
  // AddingNewLog tells the log dialog it is adding; the list is refilled afterwards whatever the
  // dialog did.
  AddingNewLog = true;
  ShowLogEdit(this, lstDomain_->currentText());
  FillWatchedLogList(lvwComputers_, false);
  lvwComputers_->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void frmVDMain::mnuFileEdit_Click() {
  QTreeWidgetItem* item = lvwComputers_->currentItem();
  // Only a current row that is also selected is edited.
  if (!item || !item->isSelected()) return;
  LastEditedItem = S(item->text(0));
  LastEditedSubItem = S(item->text(1));
  lvwComputers_->setSelectionMode(QAbstractItemView::SingleSelection);
  AddingNewLog = false;
  ShowLogEdit(this, lstDomain_->currentText());
  FillWatchedLogList(lvwComputers_, false);
  lvwComputers_->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void frmVDMain::mnuFileDelete_Click() {
  std::vector<ListedLog> rows;
  int current = -1;
  // Each row's computer, log and selection state go to the plan; current stays -1 when no row is
  // the current one.
  for (int i = 0; i < lvwComputers_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvwComputers_->topLevelItem(i);
    rows.push_back({S(row->text(0)), S(row->text(1)), row->isSelected()});
    if (row == lvwComputers_->currentItem()) current = i;
  }
  const WatchedLogDeletePlan plan = PlanWatchedLogDelete(rows, current);
  // A Nothing plan asks no question and changes nothing.
  if (plan.kind == WatchedLogDeletePlan::Nothing) return;
  if (VardelMessage(this, QMessageBox::Question, Q(plan.question), QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  const std::string domain = S(lstDomain_->currentText());
  std::vector<LogRemoval> outcomes;
  {
    BusyPointer busy;
    // The service's state is asked again for each log: it may stop meanwhile.
    for (const WatchedLogDeletePlan::Log& log : plan.logs)
      outcomes.push_back(ConfigConnection
                             ? RemoveWatchedLog(*ConfigConnection, log.idName, domain, ScmServiceState() == 1)
                             : LogRemoval::Failed);
  }
  // EndWatchedLogDelete decides from the outcomes whether to refill and which warnings to show.
  const WatchedLogDeleteEnd end = EndWatchedLogDelete(plan, outcomes);
  if (end.refill) FillWatchedLogList(lvwComputers_, false);
  if (end.lockingMessage) VardelMessage(this, QMessageBox::Warning, Q(std::string(kLockingMessage)));
  if (!end.failedMessage.empty()) VardelMessage(this, QMessageBox::Warning, Q(end.failedMessage));
}

void frmVDMain::mnuFileAuditPolicy_Click() {
  QTreeWidgetItem* item = lvwComputers_->currentItem();
  if (!item || !item->isSelected()) return;
  // The dialog reads the computer's policy while it loads; its own pointer is its own.
  ShowAuditPolicy(this, lstDomain_->currentText(), item->text(0));
}

void frmVDMain::mnuFileLogSettings_Click() {
  QTreeWidgetItem* item = lvwComputers_->currentItem();
  if (!item || !item->isSelected()) return;
  // A log name whose type is 0 leaves the previous LogSettingsLogType in place.
  if (const int type = LogTypeOfName(S(item->text(1))); type != 0) LogSettingsLogType = type;
  ShowLogSettings(this, item->text(0));
}

void frmVDMain::mnuFileEventViewer_Click() {
  QTreeWidgetItem* item = lvwComputers_->currentItem();
  if (!item || !item->isSelected()) return;
  // The viewer is the program beside this program's executable, given the computer name as its
  // argument.
  const std::string viewer = S(QCoreApplication::applicationDirPath()) + "/vardel-eventvwr";
  if (!StartProgram({viewer, S(item->text(0))}))
    VardelMessage(this, QMessageBox::Warning, "The event viewer could not be started (" + Q(viewer) + ").");
}

// Also the refill BatchLogWizardComplete uses when the wizard's domain is not in the box.
void frmVDMain::lstDomain_Click() { FillWatchedLogList(lvwComputers_, false); }

void frmVDMain::mnuViewRefresh_Click() {
  // F5 refreshes only the list of the page being shown.
  if (tabMain_->currentIndex() == 0)
    FillWatchedLogList(lvwComputers_, false);
  else
    FillSyslogDeviceList(lvwSyslogs_, false);
}

// ---------------------------------------------------------------------------------------
// Page changes and menus that are being opened.

void frmVDMain::tabMain_Click(int) {
  // Fills the shown page's list, then enables that page's commands and disables the other's: on
  // the logs page the syslog items and toolbar buttons 5 to 7 are off, the log items and buttons 1
  // to 3 and 9 to 11 on, and the reverse on the syslog page.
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
  // On the syslog page tabMain_Click has already disabled these items, so nothing is updated.
  if (tabMain_->currentIndex() != 0) return;
  QTreeWidgetItem* item = lvwComputers_->currentItem();
  if (!item || !item->isSelected()) {
    SetItemEnabled("mnuFileAuditPolicy", false);
    // The captions lose the computer name when no row is selected, so no earlier computer's name
    // shows.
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
  // panel counts from 1: 2 is the Vardel service and 3 the bridge. State 1 shows picture 0; any
  // other state shows picture 1.
  StatusPanel* target = stbPanels_[static_cast<std::size_t>(panel - 1)];
  target->SetText(panel == 2 ? "Vardel Service" : "Syslog Bridge Service");
  target->SetPicture(state == 1 ? 0 : 1);
}

void frmVDMain::mnuOptions_Click() {
  // The states are asked each time the menu opens, so Start and Stop follow the present state:
  // state 1 enables only Stop, any other state only Start.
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
  // Unknown item names do nothing.
  const vardel::ServiceCommand* command = FindServiceCommand(S(item));
  if (!command) return;
  std::optional<BusyPointer> busy(std::in_place);
  // relay chooses the bridge over the Vardel service, both for the state query and for the start
  // or stop call.
  const std::int16_t state = command->relay ? ScmBridgeState() : ScmServiceState();
  if (NextServiceCommandStep(*command, state) == ServiceCommandStep::Already) {
    // The busy pointer is dropped before each message box, so the normal pointer shows while the
    // user reads it.
    busy.reset();
    VardelMessage(this, QMessageBox::Warning, Q(std::string(command->alreadyMessage)));
    return;
  }
  std::int32_t accepted = 0;
  if (command->start)
    accepted = command->relay ? ScmStartBridge() : ScmStartService();
  else
    accepted = command->relay ? ScmStopBridge() : ScmStopService();
  busy.reset();
  // A result other than 1 returns with no message and no status change.
  if (accepted != 1) return;
  VardelMessage(this, QMessageBox::Information, Q(std::string(command->successMessage)));
  // command->panel counts from 1, as in ShowServiceState.
  StatusPanel* target = stbPanels_[static_cast<std::size_t>(command->panel - 1)];
  target->SetText(command->panel == 2 ? "Vardel Service" : "Syslog Bridge Service");
  target->SetPicture(command->picture);
}

void frmVDMain::mnuOptionsStartService_Click() { ServiceCommand("mnuOptionsStartService"); }
void frmVDMain::mnuOptionsStopService_Click() { ServiceCommand("mnuOptionsStopService"); }
void frmVDMain::mnuOptionsStartService2_Click() { ServiceCommand("mnuOptionsStartService2"); }
void frmVDMain::mnuOptionsStopService2_Click() { ServiceCommand("mnuOptionsStopService2"); }

// ---------------------------------------------------------------------------------------
// Toolbar.

void frmVDMain::tbrMain_ButtonClick(const QString& key) {
  // The key maps to one of five actions; the Start and Stop dialogs share frmControlService, told
  // which one through StartAction before InitForm.
  switch (ButtonActionOf(S(key))) {
    case ButtonAction::AskForEntry:
      VardelMessage(this, QMessageBox::Information, Q(std::string(kChooseEntryMessage)));
      return;
    case ButtonAction::StartDialog:
    case ButtonAction::StopDialog: {
      frmControlService dialog(this);
      dialog.StartAction = ButtonActionOf(S(key)) == ButtonAction::StartDialog;
      dialog.InitForm();
      dialog.exec();
      return;
    }
    case ButtonAction::RunCommand:
      RunCommand(Q(std::string(ButtonCommand(S(key)))));
      return;
    case ButtonAction::Nothing:
      return;
  }
}

void frmVDMain::tbrMain_ButtonMenuClick(const QString& buttonKey, int index) {
  // index is the menu number, counted from 1, that BuildToolbar captured.
  RunCommand(Q(std::string(DropDownCommand(S(buttonKey), index))));
}

// ---------------------------------------------------------------------------------------
// Help menu, upgrade reminder and web links.

void frmVDMain::ReportUpgradeCheckWrite() {
  // A failed write of the check time is reported by naming the LastUpgradeCheck setting; callers
  // go on either way.
  if (!WriteLastUpgradeCheck(RegistryAccess, LocalNow()))
    VardelMessage(this, QMessageBox::Warning, Q(UnsavedSettingsText({"LastUpgradeCheck"}, false)));
}

void frmVDMain::mnuHelpUpgradeCheck_Click() {
  // The check time is written before the page opens.
  ReportUpgradeCheckWrite();
  // The running version's three numbers go into the upgrade address.
  vardel::OpenUrl(this, UpgradeAddress(UpgradeHyperlink, VARDEL_VERSION_MAJOR, VARDEL_VERSION_MINOR, VARDEL_VERSION_PATCH));
}

void frmVDMain::tmrUpgradeCheck_Timer() {
  // Stopped first, so the reminder check runs once for each start of the timer.
  tmrUpgradeCheck_.stop();
  const std::string last = Settings(RegistryAccess).Text("LastUpgradeCheck");
  if (!UpgradeReminderDue(last, LocalNow())) return;
  // The check time is written before the question, so declining also waits for the next due
  // reminder.
  ReportUpgradeCheckWrite();
  if (VardelMessage(this, QMessageBox::NoIcon, Q(std::string(kReminderQuestion)),
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    mnuHelpUpgradeCheck_Click();
}

void frmVDMain::mnuHelpAbout_Click() {
  frmStartup about(this);
  // AboutMode must be set before Form_Load, which sets the window up for that role.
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
  // Pixels back to twips at 15 each: a 600 by 400 central widget is 9000 twips wide and 6000 + 360
  // + 315 = 6675 twips high.
  const int height = centralWidget()->height() * 15 + kToolbarTwips + kStatusTwips;
  // The previous layout is passed back in along with the new size.
  layout_ = LayOutMainWindow(width, height, layout_);
  lstDomain_->move(Px(layout_.domainListLeft), lstDomain_->y());
  // The label keeps its design place unless this style's text is wider than the design's
  // gap before the box: then it ends just before the box, so that its text is whole.
  const int labelWidth = std::max(Px(675), lblDomain_->sizeHint().width());
  // For example, a box at x 375 and a 45-pixel label put the label at no further right than 375 -
  // 4 - 45 = 326.
  lblDomain_->setGeometry(std::min(Px(layout_.domainLabelLeft), lstDomain_->x() - 4 - labelWidth), lblDomain_->y(),
                          labelWidth, lblDomain_->height());
  // The lists follow the tab control through their pages' layouts.
  tabMain_->resize(Px(layout_.tabWidth), Px(layout_.tabHeight));
}

void frmVDMain::resizeEvent(QResizeEvent* event) {
  // The base handler runs first so the central widget already has its new size when ApplyLayout
  // measures it.
  QMainWindow::resizeEvent(event);
  ApplyLayout();
}

void frmVDMain::SizeForOpening() {
  // Every column of the watched logs, the whole toolbar and the domain box beside the
  // tab strip show at the needed size; the design's client area is the least.
  int columns = 0;
  // Only the six visible columns count; the two hidden ones are left out.
  for (int c = 0; c < 6; ++c) columns += lvwComputers_->columnWidth(c);
  // The list's frame on both sides plus 4 pixels; with Px(60) = 4, the insets below add 16 pixels
  // and 8 more are spare.
  const int listWidth = columns + 2 * lvwComputers_->frameWidth() + 4;
  // The list sits 60 + 60 twips inside the tab control, which sits 60 twips in from each side.
  const int byColumns = listWidth + 2 * Px(60) + 2 * Px(60) + 8;
  const int byToolbar = tbrMain_->sizeHint().width() + 8;
  const int byButton = cmdRapidConfig_->geometry().right() + Px(60) + 8;
  // The width is the largest of the design's Px(9525) = 635 pixels and the three measured needs;
  // the height is Px(6480) = 432 pixels plus the menu bar.
  const WindowSize needed{std::max({Px(9525), byColumns, byToolbar, byButton}),
                          Px(6480) + menuBar()->sizeHint().height()};
  const WindowSize remembered = RememberedMainWindowSize(WindowSizeFile());
  WindowSize available;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) available = {screen->availableGeometry().width(), screen->availableGeometry().height()};
  // MainWindowOpeningSize weighs the needed, remembered and available sizes; with no primary
  // screen the available size stays default.
  const WindowSize size = MainWindowOpeningSize(needed, &remembered, available);
  resize(size.width, size.height);
  // Centred on the screen, as designed; the first run's dialogs, which it owns before it
  // shows, stand over that place too.
  if (screen) move(screen->availableGeometry().center() - QPoint(size.width / 2, size.height / 2));
}

void frmVDMain::RememberSize() {
  // A maximized or minimized window's size is not its normal size, so nothing is stored then.
  if (isMaximized() || isMinimized()) return;
  // A size that cannot be stored is not worth a message at exit: the next start sizes
  // the window for its contents again.
  (void)RememberMainWindowSize(WindowSizeFile(), {width(), height()});
}

void frmVDMain::closeEvent(QCloseEvent* event) {
  // closing_ makes the teardown run once even when close events repeat; the size is stored before
  // the help and the connections are closed.
  if (!closing_) {
    closing_ = true;
    RememberSize();
    CloseHelp();
    SharedRecordset.reset();
    ConfigConnection.reset();
  }
  event->accept();
  // The application quits when this window closes.
  QCoreApplication::quit();
}

}  // namespace vardel
