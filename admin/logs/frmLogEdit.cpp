// The watched-log dialog over the registration writer and the target checks.
#include "admin/logs/frmLogEdit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QVBoxLayout>

#include "admin/AdminUi.h"
#include "admin/DomainLists.h"
#include "admin/alarms/core/AlarmBundles.h"
#include "admin/alarms/core/CatalogueKeys.h"
#include "admin/alarms/core/CatalogueNodes.h"
#include "admin/core/Domains.h"
#include "admin/core/LogTypes.h"
#include "admin/core/modMain.h"
#include "admin/logs/LogPickLists.h"
#include "admin/logs/core/FirstBookmark.h"
#include "admin/logs/core/LogComputerNames.h"
#include "admin/logs/core/LogRegistration.h"
#include "admin/logs/core/SelectionLinks.h"
#include "admin/logs/core/TargetChecks.h"
#include "config/Settings.h"
#include "config/modConfigDatabase.h"
#include "platform/core/Site.h"

namespace vardel {

namespace {

// Converts between Qt and standard strings throughout the dialog.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Runs pending events such as repaints but no mouse or key input, so the dialog redraws during
// long work without acting on clicks made meanwhile.
void Pump() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// Makes a list with the given columns, no tree decoration, and selection of several rows with Ctrl
// and Shift.
PickList* List(const char* name, const QStringList& columns) {
  auto* list = new PickList;
  list->setObjectName(name);
  list->setHeaderLabels(columns);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return list;
}

QPushButton* Button(const char* name, const QString& caption) {
  auto* b = new QPushButton(caption);
  b->setObjectName(name);
  return b;
}

// buddy, when given, is the widget that the label's & shortcut sends focus to.
QLabel* Label(const char* name, const QString& caption, QWidget* buddy = nullptr) {
  auto* l = new QLabel(caption);
  l->setObjectName(name);
  if (buddy) l->setBuddy(buddy);
  return l;
}

/// The available bundles: a drag of a row carries the catalogue's drag data, so that the
/// selection trees take it as they take a catalogue node.
class BundleList : public PickList {
 public:
  using PickList::PickList;

 protected:
  // Offering only the catalogue's type lets any target that takes catalogue nodes take these rows
  // too.
  QStringList mimeTypes() const override { return {CatalogueTree::kMimeType}; }
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
    auto* data = new QMimeData;
    // Only the first dragged row counts: BundleListRowKey turns its id into the key. With no rows
    // the data carries an empty key.
    const std::string key =
        items.isEmpty() ? std::string() : BundleListRowKey(S(items.front()->data(0, kPickIdRole).toString()));
    data->setData(CatalogueTree::kMimeType, QByteArray::fromStdString(key));
    return data;
  }
};

/// A selection tree of the dialog: single alarms and bundles with their members.
CatalogueTree* SelectionTree(const char* name) {
  auto* tree = new CatalogueTree(CatalogueTree::Mode::Selection);
  tree->setObjectName(name);
  tree->SetSelectionKeys(SelectionKeyStyle::LogEdit);
  // Long bundle names scroll rather than end in an ellipsis.
  tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree->header()->setStretchLastSection(false);
  return tree;
}

// True for a node shown as a member under a bundle, judged by its key alone.
bool IsMember(const QTreeWidgetItem* node) { return IsBundleMemberKey(CatalogueTree::Key(node).toStdString()); }

const QStringList kNotificationColumns = {"Name", "E-mail", "Pager", "Popup", "Database", "Syslog"};

}  // namespace

// Builds all four tabs at once and leaves the slow filling to tmrLoad_. The dialog is therefore on
// screen before the catalogue, bundles and computer names are read.
frmLogEdit::frmLogEdit(const QString& domain, QWidget* parent) : QDialog(parent), domain_(domain) {
  setObjectName("frmLogEdit");
  setWindowTitle("Log Watching Options");
  setModal(true);
  // adding_ must be set before the tabs are built, because the first tab's caption reads it and
  // the load later branches on it.
  adding_ = AddingNewLog;
  panes_ = new PaneSwitcher(this);
  tabMain_ = new QTabWidget;
  tabMain_->setObjectName("tabMain");
  tabMain_->addTab(ChooseTab(), adding_ ? "Choose Computer and Log" : "Statistics");
  tabMain_->addTab(PickTab(false), "Event(s) to Ignore");
  tabMain_->addTab(PickTab(true), "Set Alarm(s)");
  tabMain_->addTab(NotificationTab(), "Set Notification(s)");
  lblInfo_ = Label("lblInfo", "");
  lblInfo_->setWordWrap(true);
  cmdOK_ = Button("cmdOK", "OK");
  cmdOK_->setDefault(true);
  cmdCancel_ = Button("cmdCancel", "Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lblInfo_, 1);
  buttons->addWidget(cmdOK_);
  buttons->addWidget(cmdCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabMain_, 1);
  layout->addLayout(buttons);
  resize(1160, 640);

  connect(tabMain_, &QTabWidget::currentChanged, this, &frmLogEdit::tabMain_Click);
  connect(cmdOK_, &QPushButton::clicked, this, &frmLogEdit::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  tmrLoad_.setObjectName("tmrLoad");
  // The 75 ms single shot fires only after exec has started the event loop and shown the dialog.
  tmrLoad_.setInterval(75);
  tmrLoad_.setSingleShot(true);
  connect(&tmrLoad_, &QTimer::timeout, this, &frmLogEdit::tmrLoad_Timer);
  tmrLoad_.start();
  // Tab 0 is already current, so this emits no change. Its help text is set when the load calls
  // tabMain_Click.
  tabMain_->setCurrentIndex(0);
}

QWidget* frmLogEdit::ChooseTab() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  fraComputerName_ = new QGroupBox("Com&puter Name");
  fraComputerName_->setObjectName("fraComputerName");
  lstComputerName_ = new QComboBox;
  lstComputerName_->setObjectName("lstComputerName");
  lstComputerName_->setEditable(true);
  lblWait_ = Label("lblWait", "Please wait ... retrieving computer names...");
  lblWait_->hide();
  auto* computer = new QVBoxLayout(fraComputerName_);
  computer->addWidget(lstComputerName_);
  computer->addWidget(lblWait_);
  fraLogType_ = new QGroupBox("&Log");
  fraLogType_->setObjectName("fraLogType");
  lstLogType_ = new QComboBox;
  lstLogType_->setObjectName("lstLogType");
  // The combo holds LogNames in order, so its index plus 1 is the log type ChosenLogType returns.
  for (const auto& name : LogNames) lstLogType_->addItem(Q(name));
  (new QVBoxLayout(fraLogType_))->addWidget(lstLogType_);
  auto* row = new QHBoxLayout;
  row->addWidget(fraComputerName_, 2);
  row->addWidget(fraLogType_, 1);
  layout->addLayout(row);

  fraFirstScan_ = new QGroupBox("First Scan");
  fraFirstScan_->setObjectName("fraFirstScan");
  lblFirstScan_ = Label("lblFirstScan", "");
  lblFirstScan_->setWordWrap(true);
  chkScanExisting_ = new QCheckBox("Also scan the newest records the log holds now");
  chkScanExisting_->setObjectName("chkScanExisting");
  lblScanLimit_ = Label("lblScanLimit", "");
  lblScanLimit_->setWordWrap(true);
  auto* first = new QVBoxLayout(fraFirstScan_);
  first->addWidget(lblFirstScan_);
  first->addWidget(chkScanExisting_);
  first->addWidget(lblScanLimit_);
  layout->addWidget(fraFirstScan_);

  fraServerStatistics_ = new QGroupBox("Computer and Log Statistics");
  fraServerStatistics_->setObjectName("fraServerStatistics");
  lstServerStatistics_ = new QListWidget;
  lstServerStatistics_->setObjectName("lstServerStatistics");
  (new QVBoxLayout(fraServerStatistics_))->addWidget(lstServerStatistics_);
  fraStatistics_ = new QGroupBox("&Scanning Statistics");
  fraStatistics_->setObjectName("fraStatistics");
  lstStatistics_ = new QListWidget;
  lstStatistics_->setObjectName("lstStatistics");
  (new QVBoxLayout(fraStatistics_))->addWidget(lstStatistics_);
  layout->addWidget(fraServerStatistics_, 1);
  layout->addWidget(fraStatistics_, 1);
  layout->addStretch();

  // The log is opened once the name is settled: on leaving the box, on choosing a name
  // from its list, or a moment after the last keystroke; never at every keystroke.
  tmrFirstScan_.setObjectName("tmrFirstScan");
  // Fires 600 ms after the last change to the name's text. Each change restarts the timer, and
  // CountFirstScan stops it when the name settles sooner.
  tmrFirstScan_.setInterval(600);
  tmrFirstScan_.setSingleShot(true);
  connect(&tmrFirstScan_, &QTimer::timeout, this, &frmLogEdit::CountFirstScan);
  connect(lstComputerName_, &QComboBox::currentTextChanged, this, [this] { tmrFirstScan_.start(); });
  connect(lstComputerName_, &QComboBox::activated, this, [this] { CountFirstScan(); });
  connect(lstComputerName_->lineEdit(), &QLineEdit::editingFinished, this, [this] { CountFirstScan(); });
  connect(lstLogType_, &QComboBox::currentIndexChanged, this, [this] { CountFirstScan(); });
  // Ticking the box only rewrites the text; the plan already counted from the log stays.
  connect(chkScanExisting_, &QCheckBox::toggled, this, [this] { ShowFirstScanText(); });
  return page;
}

// watch true builds the Set Alarm(s) tab, and false builds the Event(s) to Ignore tab with the
// same layout and its own widgets and handlers.
QWidget* frmLogEdit::PickTab(bool watch) {
  auto* page = new QWidget;
  auto* frame = new QGroupBox(watch ? "Drag Available Alarms and Alarm Bundles Into the Associated Alarms Column"
                                    : "Drag Available Alarms and Alarm Bundles Into the Events to Ignore Column");
  frame->setObjectName(watch ? "fraAlarms" : "fraIgnoreEvents");
  (new QVBoxLayout(page))->addWidget(frame);
  auto* alarms = new CatalogueTree(CatalogueTree::Mode::Lazy);
  alarms->setObjectName(watch ? "tvAlarms" : "tvDenyAlarms");
  alarms->setToolTip("Find Alarm by OS, Log Type, and Category, and Click 'Add' to Scan For It");
  alarms->SetMouseDownSelects(true);
  auto* bundles = new BundleList;
  bundles->setObjectName(watch ? "lvwAlarmGroups" : "lvwDenyGroups");
  bundles->setHeaderLabels({"Name"});
  bundles->setRootIsDecorated(false);
  bundles->setDragEnabled(true);
  bundles->setDragDropMode(QAbstractItemView::DragOnly);
  CatalogueTree* selected = SelectionTree(watch ? "tvSelectedAlarms" : "tvSelectedDenyAlarms");
  // Duplicates dropped or added into this tree are reported through ShowRefusal.
  selected->SetRefusalHandler([this](CatalogueTree::Refusal refusal) { ShowRefusal(refusal); });
  // A drop runs this tab's Add, so dropped items go in just as a click on Add would put them.
  AcceptCatalogueDrops(selected, [this, watch] { watch ? cmdAdd_Click() : cmdDenyAdd_Click(); });
  QPushButton* add = Button(watch ? "cmdAdd" : "cmdDenyAdd", watch ? "A&dd >" : "&Add >");
  QPushButton* down =
      Button(watch ? "cmdDown" : "cmdDenyDown", watch ? "R&emove Alarm(s)" : "&Remove Ignore Event(s)");
  auto* left = new QVBoxLayout;
  left->addWidget(Label(watch ? "lblAvailableAlarms" : "lblAvailableDenyAlarms",
                        watch ? "Availa&ble Alarms" : "A&vailable Alarms", alarms));
  left->addWidget(alarms, 3);
  left->addWidget(Label(watch ? "lblAlarmBundles" : "lblDenyAlarmBundles",
                        watch ? "Available Alarm Bu&ndles" : "Available Alarm B&undles", bundles));
  left->addWidget(bundles, 2);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  middle->addWidget(add);
  middle->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(Label(watch ? "lblSelectedAlarms" : "lblSelectedDenyAlarms",
                         watch ? "Ass&ociated Alarms" : "Events to &Ignore", selected));
  right->addWidget(selected, 1);
  right->addWidget(down);
  auto* columns = new QHBoxLayout(frame);
  columns->addLayout(left);
  columns->addLayout(middle);
  columns->addLayout(right);
  panes_->AddRow(columns, 0, 2);
  panes_->Watch(alarms, true);
  panes_->Watch(bundles, true, true);
  panes_->Watch(selected, false);

  // Add takes the selection of the source the user worked in last.
  bool& sourceIsTree = watch ? watchSourceIsTree_ : ignoreSourceIsTree_;
  // Focus moving anywhere else, the Add button included, leaves the flag as it was.
  connect(qApp, &QApplication::focusChanged, this, [alarms, bundles, &sourceIsTree](QWidget*, QWidget* now) {
    if (now == alarms || now == bundles) sourceIsTree = now == alarms;
  });
  connect(alarms, &QTreeWidget::itemPressed, this, [&sourceIsTree] { sourceIsTree = true; });
  connect(alarms, &QTreeWidget::currentItemChanged, this, [&sourceIsTree] { sourceIsTree = true; });
  connect(bundles, &QTreeWidget::itemPressed, this, [&sourceIsTree] { sourceIsTree = false; });
  connect(bundles, &QTreeWidget::currentItemChanged, this, [&sourceIsTree] { sourceIsTree = false; });
  connect(add, &QPushButton::clicked, this, watch ? &frmLogEdit::cmdAdd_Click : &frmLogEdit::cmdDenyAdd_Click);
  connect(down, &QPushButton::clicked, this, watch ? &frmLogEdit::cmdDown_Click : &frmLogEdit::cmdDenyDown_Click);
  // Remove is disabled while a bundle member is the clicked node, matching RemoveSelected, which
  // never takes a member out alone.
  connect(selected, &QTreeWidget::itemClicked, this,
          [down](QTreeWidgetItem* item) { down->setEnabled(!IsMember(item)); });
  if (watch) {
    // Keeps this tab's widgets in the members the load and handlers use.
    tvAlarms_ = alarms, lvwAlarmGroups_ = bundles, tvSelectedAlarms_ = selected, cmdDown_ = down;
  } else {
    tvDenyAlarms_ = alarms, lvwDenyGroups_ = bundles, tvSelectedDenyAlarms_ = selected, cmdDenyDown_ = down;
  }
  return page;
}

QWidget* frmLogEdit::NotificationTab() {
  auto* page = new QWidget;
  auto* frame = new QGroupBox("Drag Available Notifications Into the Associated Notifications Column");
  frame->setObjectName("Frame1");
  (new QVBoxLayout(page))->addWidget(frame);
  PickList* available = List("lvwNotifications", kNotificationColumns);
  PickList* active = List("lvwActiveNotifications", kNotificationColumns);
  available->setDragEnabled(true);
  // A drop on the active list runs the same add as the button, using the available list's
  // selection.
  active->AcceptDrops([this] { cmdNotAdd_Click(); });
  lvwNotifications_ = available;
  lvwActiveNotifications_ = active;
  for (QTreeWidget* list : {lvwNotifications_, lvwActiveNotifications_}) {
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setStretchLastSection(false);
  }
  QPushButton* add = Button("cmdNotAdd", "&Add >");
  QPushButton* down = Button("cmdNotDown", "Re&move Notification(s)");
  auto* left = new QVBoxLayout;
  left->addWidget(Label("lblAvailableNots", "Available No&tifications", lvwNotifications_));
  left->addWidget(lvwNotifications_);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  middle->addWidget(add);
  middle->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(Label("lblAssociatedNots", "Associated Noti&fications", lvwActiveNotifications_));
  right->addWidget(lvwActiveNotifications_);
  right->addWidget(down);
  auto* columns = new QHBoxLayout(frame);
  columns->addLayout(left);
  columns->addLayout(middle);
  columns->addLayout(right);
  panes_->AddRow(columns, 0, 2);
  panes_->Watch(lvwNotifications_, true, true);
  panes_->Watch(lvwActiveNotifications_, false, true);
  connect(add, &QPushButton::clicked, this, &frmLogEdit::cmdNotAdd_Click);
  connect(down, &QPushButton::clicked, this, &frmLogEdit::cmdNotDown_Click);
  return page;
}

// tab is the index in the order the tabs were added in the constructor.
void frmLogEdit::tabMain_Click(int tab) {
  switch (tab) {
    case 0:
      lblInfo_->setText(adding_ ? "Select the computer and event log type you wish to monitor."
                                : "View monitoring statistics about the current log.");
      break;
    case 1:
      lblInfo_->setText("Select events you wish to ignore by dragging alarms or alarm bundles to the right.");
      break;
    case 2:
      lblInfo_->setText(
          "Select the events that will trigger notifications by dragging alarms or alarm bundles to the right.");
      break;
    case 3:
      lblInfo_->setText(
          "Select notifications that will be performed when alarms are detected by dragging notifications to the "
          "right.");
      break;
    default:
      break;
  }
}

// loaded_ makes this run only once. It fills both pick tabs' sources and the notifications, then
// lists computer names for a new log or loads the edited log's registration.
void frmLogEdit::tmrLoad_Timer() {
  tmrLoad_.stop();
  if (loaded_) return;
  loaded_ = true;
  BusyPointer busy;
  Pump();
  tvAlarms_->FillOSNodes();
  tvDenyAlarms_->FillOSNodes();
  FillBundleList(lvwAlarmGroups_);
  FillBundleList(lvwDenyGroups_);
  FillNotificationList(lvwNotifications_);
  tabMain_Click(tabMain_->currentIndex());
  // The selection trees start empty; LoadRegistration adds back an edited log's links.
  tvSelectedAlarms_->clear();
  tvSelectedDenyAlarms_->clear();
  if (adding_) {
    fraServerStatistics_->hide();
    fraStatistics_->hide();
    lblWait_->show();
    lstComputerName_->hide();
    Pump();
    lstComputerName_->clear();
    // A domain whose text contains CUSTOM: in any case is not asked for network names, so only the
    // custom-domains file supplies its computers.
    if (!domain_.toUpper().contains("CUSTOM: ")) {
      // Pump runs between names, so the wait label repaints while the list is gathered.
      for (const auto& name : WatchedLogComputerNames(NetApiControl, S(domain_), RegistryAccess, Pump))
        lstComputerName_->addItem(Q(name));
    }
    // The computers the custom-domains file maps to this domain (all of a custom domain's).
    FillCustomDomainComputers(domain_, nullptr, lstComputerName_);
    lblWait_->hide();
    lstComputerName_->show();
    lstComputerName_->setEnabled(true);
    lstLogType_->setEnabled(true);
    lstLogType_->setCurrentIndex(0);
    lvwNotifications_->clearSelection();
    // Counts the first scan for the name now shown. loaded_ is already set, so this call is not
    // skipped.
    CountFirstScan();
    // A new log: the lists to choose from are shown wide.
    panes_->Arrange(true);
  } else {
    // When editing, the computer and log stay fixed and the first-scan frame does not apply.
    fraFirstScan_->hide();
    lstLogType_->setEnabled(false);
    lstComputerName_->setEnabled(false);
    lblWait_->setText("Loading settings... Please wait...");
    lblWait_->show();
    Pump();
    LoadRegistration();
    lblWait_->hide();
    panes_->Arrange(false);
  }
}

// Reopens the log only when the computer or log differs from the last count, or when a non-empty
// name still has no plan, so a failed plan is retried. Calls before loading, and all calls while
// editing, do nothing.
void frmLogEdit::CountFirstScan() {
  tmrFirstScan_.stop();
  if (!adding_ || !loaded_) return;
  const std::string computer = S(lstComputerName_->currentText());
  const std::string logName = S(lstLogType_->currentText());
  if (computer != countedComputer_ || logName != countedLog_ || (!firstScan_ && !computer.empty())) {
    countedComputer_ = computer;
    countedLog_ = logName;
    // The old plan is dropped first, so a name that cannot be a computer's leaves no plan rather
    // than the previous computer's.
    firstScan_.reset();
    // What the log holds now, as the registration will read it.
    if (platform::IsNamedComputer(computer)) firstScan_ = PlanFirstScan(computer, logName, NetApiControl, IsVistaHost, ChannelReader, false);
  }
  ShowFirstScanText();
}

void frmLogEdit::ShowFirstScanText() {
  if (!adding_ || !loaded_) return;
  // PriorRecordLimit falls back to 1000 when unset, the same default RegisterNewLog uses for its
  // notice.
  const std::int32_t limit = Settings(RegistryAccess).Number("PriorRecordLimit").value_or(1000);
  lblScanLimit_->setText("The first scan then reads at most the newest " + QString::number(limit) +
                         " records (the Old Record Scanning Limit of the Vardel Preferences); older records are passed "
                         "over.");
  lblFirstScan_->setText(
      Q(FirstScanText(firstScan_, countedComputer_, countedLog_, chkScanExisting_->isChecked(), limit)));
}

// Gives the one-based log type from the combo's position, matching LogNames[type - 1].
std::int32_t frmLogEdit::ChosenLogType() const { return lstLogType_->currentIndex() + 1; }

// Fills the dialog for the log that LastEditedItem and LastEditedSubItem name. It adds the log's
// links to the selection trees and active notifications, then its statistics and the live check.
void frmLogEdit::LoadRegistration() {
  const std::int32_t logType = LogTypeOfName(LastEditedSubItem);
  const std::string idName = RegistrationIdName(LastEditedItem, logType);
  lstComputerName_->clear();
  lstComputerName_->addItem(Q(LastEditedItem));
  // A log name whose type is not positive leaves the combo where it was.
  if (logType > 0) lstLogType_->setCurrentIndex(logType - 1);
  // Without a configuration connection no links are shown, but the statistics and check still run.
  if (ConfigConnection) {
    if (auto r = ReadLogRegistration(*ConfigConnection, idName, S(domain_))) {
      const auto addAlarms = [](CatalogueTree* tree, const std::vector<std::int32_t>& ids) {
        for (std::int32_t id : ids) {
          const LinkedAlarm alarm = LinkedAlarmOf(*ConfigConnection, id);
          tree->AddAlarm(Q(alarm.name), Q(alarm.osText));
        }
      };
      AlarmBundles bundles(*ConfigConnection, RegistryAccess);
      addAlarms(tvSelectedAlarms_, r->links.watchedAlarms);
      for (std::int32_t id : r->links.watchedBundles) tvSelectedAlarms_->AddBundle(Q(bundles.NameOf(id)), id);
      addAlarms(tvSelectedDenyAlarms_, r->links.ignoredAlarms);
      for (std::int32_t id : r->links.ignoredBundles) tvSelectedDenyAlarms_->AddBundle(Q(bundles.NameOf(id)), id);
      // Notifications are matched by name against the available list, so a stored name missing
      // from it is not shown.
      for (const auto& name : r->links.notifications)
        for (int i = 0; i < lvwNotifications_->topLevelItemCount(); ++i)
          if (lvwNotifications_->topLevelItem(i)->text(0) == Q(name))
            AddNotificationItem(lvwActiveNotifications_, lvwNotifications_->topLevelItem(i));
    }
  }
  lstStatistics_->clear();
  for (const auto& line : ScanStatisticsLines(RegistryAccess, idName)) lstStatistics_->addItem(Q(line));
  lstServerStatistics_->clear();
  TargetCheckOptions options;
  // The live check pings only when PingTest is set and non-zero.
  options.pingTest = Settings(RegistryAccess).Number("PingTest").value_or(0) != 0;
  options.major = TargetMajorVersion(NetApiControl, LastEditedItem);
  options.isVistaHost = IsVistaHost;
  options.channelReader = ChannelReader;
  // Each line is added as it arrives, with a pump so it is drawn while the check goes on.
  options.line = [this](const std::string& text) {
    lstServerStatistics_->addItem(Q(text));
    Pump();
  };
  CheckTargetLines(LastEditedItem, LastEditedSubItem, options);
}

// Warns at most once per dialog. refusalShown_ is never cleared here, so later duplicates are
// refused without a message.
void frmLogEdit::ShowRefusal(CatalogueTree::Refusal refusal) {
  if (refusalShown_) return;
  refusalShown_ = true;
  VardelMessage(this, QMessageBox::Warning,
                refusal == CatalogueTree::Refusal::Alarm ? "You cannot add an alarm or ignore event twice!"
                                                         : "You cannot add an alarm bundle twice!");
}

// From the bundle list only the first selected row goes in, by caption and id. From the tree every
// selected alarm goes in.
void frmLogEdit::AddFromSource(CatalogueTree* alarms, QTreeWidget* bundles, CatalogueTree* selected,
                               bool sourceIsTree) {
  if (!sourceIsTree) {
    if (QTreeWidgetItem* row = bundles->selectedItems().value(0))
      selected->AddBundle(row->text(0), row->data(0, kPickIdRole).toLongLong());
    return;
  }
  alarms->AddSelectedAlarmsTo(*selected);
}

void frmLogEdit::cmdAdd_Click() { AddFromSource(tvAlarms_, lvwAlarmGroups_, tvSelectedAlarms_, watchSourceIsTree_); }
void frmLogEdit::cmdDenyAdd_Click() {
  AddFromSource(tvDenyAlarms_, lvwDenyGroups_, tvSelectedDenyAlarms_, ignoreSourceIsTree_);
}

void frmLogEdit::RemoveSelected(CatalogueTree* selected) {
  // A member goes with its bundle only: taken out alone, the display would show a
  // bundle whose links still hold it.
  QTreeWidgetItem* node = selected->SelectedNode();
  // Nothing happens when no node is selected.
  if (!node || IsMember(node)) return;
  selected->RemoveSelected();
}

void frmLogEdit::cmdDown_Click() { RemoveSelected(tvSelectedAlarms_); }
void frmLogEdit::cmdDenyDown_Click() { RemoveSelected(tvSelectedDenyAlarms_); }

// If a chosen row is already active, that row is deselected and nothing at all is added, the other
// chosen rows included. Otherwise every chosen row is added.
void frmLogEdit::cmdNotAdd_Click() {
  // The rows go in the order of the available list, whatever order they were clicked in.
  std::vector<QTreeWidgetItem*> chosen;
  for (int i = 0; i < lvwNotifications_->topLevelItemCount(); ++i)
    if (lvwNotifications_->topLevelItem(i)->isSelected()) chosen.push_back(lvwNotifications_->topLevelItem(i));
  for (QTreeWidgetItem* item : chosen) {
    if (ListContainsText(lvwActiveNotifications_, item->text(0))) {
      item->setSelected(false);
      return;
    }
  }
  for (QTreeWidgetItem* item : chosen) AddNotificationItem(lvwActiveNotifications_, item);
}

void frmLogEdit::cmdNotDown_Click() {
  const auto chosen = lvwActiveNotifications_->selectedItems();
  if (chosen.isEmpty()) return;
  // Removing a single row asks nothing; removing several needs a Yes.
  if (chosen.size() > 1 &&
      VardelMessage(this, QMessageBox::Warning,
                    "Are you sure you want to remove " + QString::number(chosen.size()) +
                        " notifications from this monitoring profile?",
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // Deleting the items also takes them out of the list.
  qDeleteAll(chosen);
}

void frmLogEdit::cmdOK_Click() {
  BusyPointer busy;
  Pump();
  // At least one watched alarm is needed; the ignore list and the notifications may stay empty.
  if (tvSelectedAlarms_->topLevelItemCount() == 0) {
    VardelMessage(this, QMessageBox::Warning, "You must select at least one alarm to associate with this log.");
    return;
  }
  // The dialog closes only when saving succeeds. On failure the user has already been told, and it
  // stays open.
  if (adding_ ? RegisterNewLog() : SaveAssociations()) accept();
}

namespace {

// Takes only top-level nodes, with their keys and captions; members under a bundle are left to
// their bundle.
std::vector<SelectionNode> NodesOf(const QTreeWidget* tree) {
  std::vector<SelectionNode> nodes;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* node = tree->topLevelItem(i);
    nodes.push_back({S(CatalogueTree::Key(node)), S(node->text(0))});
  }
  return nodes;
}

}  // namespace

bool frmLogEdit::RegisterNewLog() {
  // Without a configuration connection the dialog stays open and says nothing.
  if (!ConfigConnection) return false;
  LogRegistration r;
  r.computerName = S(lstComputerName_->currentText());
  r.logType = ChosenLogType();
  r.domain = S(domain_);
  const std::string logName = S(lstLogType_->currentText());
  // LinksOf fills r.links from the nodes and the notification names. If it fails, the scan plan
  // and the registration are skipped and its refusal text is shown below.
  RegistrationResult result = LinksOf(*ConfigConnection, NodesOf(tvSelectedAlarms_), NodesOf(tvSelectedDenyAlarms_),
                                      ItemTexts(lvwActiveNotifications_), &r.links);
  FirstScanPlan plan;
  // A name no computer can have is refused by the registration before anything is read.
  if (result && platform::IsNamedComputer(r.computerName)) {
    // The plan made here takes the check box into account, unlike the preview.
    plan = PlanFirstScan(r.computerName, logName, NetApiControl, IsVistaHost, ChannelReader,
                         chkScanExisting_->isChecked());
    if (plan.refused) {
      VardelMessage(this, QMessageBox::Warning, Q(std::string(kVistaFromLegacyHostText)));
      return false;
    }
    r.bookmark = plan.bookmark;
  }
  if (result) result = RegisterWatchedLog(*ConfigConnection, r, RegistryAccess);
  if (!result) {
    VardelMessage(this, QMessageBox::Warning, Q(RefusalText(result, logName, r.computerName)));
    return false;
  }
  // The new log becomes the last edited one.
  LastEditedItem = r.computerName;
  LastEditedSubItem = logName;
  // When the plan was skipped, the default plan goes in. Only a non-empty notice is shown.
  const std::string notice = UnreachedNotice(plan, r.computerName, logName,
                                             Settings(RegistryAccess).Number("PriorRecordLimit").value_or(1000));
  if (!notice.empty()) VardelMessage(this, QMessageBox::Information, Q(notice));
  return true;
}

// Rewrites only the links of the log loaded by LoadRegistration, whose computer and log come from
// the disabled combos it filled.
bool frmLogEdit::SaveAssociations() {
  const std::string computer = S(lstComputerName_->currentText());
  const std::string logName = S(lstLogType_->currentText());
  if (!ConfigConnection) return false;
  LogLinks links;
  RegistrationResult result = LinksOf(*ConfigConnection, NodesOf(tvSelectedAlarms_), NodesOf(tvSelectedDenyAlarms_),
                                      ItemTexts(lvwActiveNotifications_), &links);
  // The id is formed from the computer name and one-based type, the same way LoadRegistration
  // formed it.
  if (result)
    result = RewriteLogLinks(*ConfigConnection, RegistrationIdName(computer, ChosenLogType()), S(domain_), links,
                             RegistryAccess);
  if (!result) {
    VardelMessage(this, QMessageBox::Warning, Q(RefusalText(result, logName, computer)));
    return false;
  }
  return true;
}

// Loading happens inside exec, when tmrLoad_ fires.
void ShowLogEdit(QWidget* parent, const QString& domain) {
  frmLogEdit dialog(domain, parent);
  dialog.exec();
}

}  // namespace vardel
