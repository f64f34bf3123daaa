// Steps 3 and 4 of the add and edit wizards: the alarm catalogue and the bundles on the
// left, the chosen alarms and bundles on the right; Next stores them by name and
// category, and by bundle number.
#include <QHBoxLayout>

#include "admin/AdminUi.h"
#include "admin/alarms/core/AlarmCatalogue.h"
#include "admin/alarms/core/CatalogueKeys.h"
#include "admin/wizards/WizardPages.h"
#include "admin/wizards/core/WizardTemplate.h"

namespace vardel {

namespace {

// Builds the alarm-choosing wizard page. On the left are a catalogue tree and a bundle pick list
// as sources. On the right is a selection tree that receives alarms and bundles through the Add
// button, drag and drop, or a double-click on a bundle. The page name fixes one of two modes at
// construction: watched alarms for the two step-4 names, and events to ignore otherwise. The mode
// picks the captions and which stored wizard lists are read and written. InitForm fills both
// sources before restoring the stored selection. StoreChoices writes alarms as name and category,
// and bundles by number.
QLabel* Caption(const char* name, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

AlarmPage::AlarmPage(std::string_view name)
    : WizardPage(name), watch_(name == "frmBatchLogAdd4" || name == "frmBatchLogEdit4") {
  SetInstructions(watch_ ? "Drag available alarms and alarm bundles into the associated alarms column.  Associated "
                           "alarms will trigger notifications by the Vardel Service when they are detected on the "
                           "computers you are monitoring."
                         : "Drag available alarms and alarm bundles into the events to ignore column.  When "
                           "encountered on the computers you are monitoring, these events will be ignored by the "
                           "Vardel Service and no notifications will be performed.");
  tvAlarms_ = new CatalogueTree(CatalogueTree::Mode::Eager);
  tvAlarms_->setObjectName("tvAlarms");
  tvAlarms_->SetMouseDownSelects(true);
  lvwAlarmGroups_ = new PickList;
  lvwAlarmGroups_->setObjectName("lvwAlarmGroups");
  lvwAlarmGroups_->setHeaderLabels({"Name"});
  lvwAlarmGroups_->setRootIsDecorated(false);
  lvwAlarmGroups_->setDragEnabled(true);
  tvSelectedAlarms_ = new CatalogueTree(CatalogueTree::Mode::Selection);
  tvSelectedAlarms_->setObjectName("tvSelectedAlarms");
  tvSelectedAlarms_->SetSelectionKeys(SelectionKeyStyle::LogEdit);
  // Each kind of refusal warns once per page: the first refused alarm sets alarmTwiceWarned_ and
  // later alarm refusals return silently, while bundles keep their own flag.
  tvSelectedAlarms_->SetRefusalHandler([this](CatalogueTree::Refusal refusal) {
    bool& warned = refusal == CatalogueTree::Refusal::Alarm ? alarmTwiceWarned_ : bundleTwiceWarned_;
    if (warned) return;
    warned = true;
    VardelMessage(this, QMessageBox::Warning,
                  refusal == CatalogueTree::Refusal::Alarm ? "You cannot add an alarm or ignore event twice!"
                                                           : "You cannot add an alarm bundle twice!");
  });
  // A drop goes through the same path as the Add button, so whether an alarm or a bundle is added
  // depends on treeIsSource_.
  AcceptCatalogueDrops(tvSelectedAlarms_, [this] { cmdAdd_Click(); });
  auto* cmdAdd = new QPushButton("&Add");
  cmdAdd->setObjectName("cmdAdd");
  cmdAdd->setAutoDefault(false);
  // cmdDown_ is kept as a member because clicks in the selection tree enable and disable it.
  cmdDown_ = new QPushButton(watch_ ? "&Remove Alarms" : "&Remove Ignore Events");
  cmdDown_->setObjectName("cmdDown");
  cmdDown_->setAutoDefault(false);

  auto* left = new QVBoxLayout;
  left->addWidget(Caption("lblAvailableAlarms", "A&vailable Alarms", tvAlarms_));
  left->addWidget(tvAlarms_, 3);
  left->addWidget(Caption("lblAlarmBundles", "Available Alarm B&undles", lvwAlarmGroups_));
  left->addWidget(lvwAlarmGroups_, 2);
  auto* right = new QVBoxLayout;
  right->addWidget(Caption("lblSelectedAlarms", watch_ ? "Ass&ociated Alarms" : "&Events to Ignore", tvSelectedAlarms_));
  right->addWidget(tvSelectedAlarms_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdAdd);
  buttons->addWidget(cmdDown_);
  right->addLayout(buttons);
  auto* row = new QHBoxLayout;
  row->addLayout(left);
  row->addLayout(right);
  Body()->addLayout(row, 1);
  // The side under the pointer, or holding the focus, is the wide one; the page opens
  // with the chosen alarms wide (the focus goes there when it is shown).
  panes_ = new PaneSwitcher(this, true);
  panes_->AddRow(row, 0, 1);
  panes_->Watch(tvAlarms_, true);
  panes_->Watch(lvwAlarmGroups_, true, true);
  panes_->Watch(tvSelectedAlarms_, false);

  // Add takes its item from the source that last had the user's attention.
  connect(tvAlarms_, &QTreeWidget::itemSelectionChanged, this, [this] { treeIsSource_ = true; });
  connect(lvwAlarmGroups_, &QTreeWidget::itemSelectionChanged, this, [this] { treeIsSource_ = false; });
  // The bundle list is marked as the source before adding, so a double-click adds the bundle even
  // if the catalogue tree had the attention last.
  connect(lvwAlarmGroups_, &QTreeWidget::itemDoubleClicked, this, [this] {
    treeIsSource_ = false;
    cmdAdd_Click();
  });
  connect(cmdAdd, &QPushButton::clicked, this, &AlarmPage::cmdAdd_Click);
  connect(cmdDown_, &QPushButton::clicked, this, [this] { tvSelectedAlarms_->RemoveSelected(); });
  connect(tvSelectedAlarms_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    // Clicking a row whose key is a bundle member key disables Remove; clicking any other row
    // enables it again.
    cmdDown_->setEnabled(!IsBundleMemberKey(CatalogueTree::Key(item).toStdString()));
  });
}

void AlarmPage::showEvent(QShowEvent* event) {
  WizardPage::showEvent(event);
  tvSelectedAlarms_->setFocus();
}

// The bundle list must be filled before RestoreAlarmSelection, because AddListedBundle finds
// stored bundles among its rows.
bool AlarmPage::InitForm() {
  tvAlarms_->FillOSNodes();
  FillBundleList(lvwAlarmGroups_);
  RestoreAlarmSelection();
  return true;
}

void AlarmPage::cmdAdd_Click() {
  if (treeIsSource_) {
    tvAlarms_->AddSelectedAlarmsTo(*tvSelectedAlarms_);
    return;
  }
  // Only the first selected bundle row is added, with its text and the id held under kPickIdRole;
  // nothing happens when no row is selected.
  const QList<QTreeWidgetItem*> rows = lvwAlarmGroups_->selectedItems();
  if (!rows.isEmpty()) tvSelectedAlarms_->AddBundle(rows.front()->text(0), rows.front()->data(0, kPickIdRole).toLongLong());
}

void AlarmPage::RestoreAlarmSelection() {
  // Watched mode reads WizardAlarms and WizardAlarmGroups, and ignore mode reads the Deny lists;
  // an unset list restores nothing.
  const WizardList& alarms = watch_ ? WizardAlarms : WizardDenyAlarms;
  const WizardList& bundles = watch_ ? WizardAlarmGroups : WizardDenyAlarmGroups;
  if (alarms)
    for (const std::string& item : *alarms) {
      // The shown name is the text before the first '|', the form StoreChoices writes.
      const QString text = QString::fromStdString(item);
      // The key ends in its category's OS digit.
      const std::string_view os = OSTextOfIndex(QString(text.back()).toStdString());
      tvSelectedAlarms_->AddAlarm(text.section('|', 0, 0), QString::fromUtf8(os.data(), static_cast<qsizetype>(os.size())));
    }
  // A stored but empty bundle list counts as none, so the watched page falls back to the
  // template's bundles.
  if (bundles && !bundles->empty()) {
    for (const std::string& item : *bundles) AddListedBundle(QString::fromStdString(item));
  } else if (watch_) {
    // The rapid configuration's bundles come back whenever none is stored, even after
    // the user removed them and went back.
    for (std::int32_t id : TemplateBundles()) AddListedBundle(QString::number(id));
  }
}

void AlarmPage::AddListedBundle(const QString& id) {
  // Bundles are matched by comparing the id text with each row's stored id; every matching row is
  // added, and an id with no row adds nothing.
  for (int i = 0; i < lvwAlarmGroups_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvwAlarmGroups_->topLevelItem(i);
    if (row->data(0, kPickIdRole).toString() == id)
      tvSelectedAlarms_->AddBundle(row->text(0), row->data(0, kPickIdRole).toLongLong());
  }
}

bool AlarmPage::StoreChoices() {
  std::vector<std::string> alarms, bundles;
  // Only top-level rows are read. A bundle selection key gives its bundle number, and any other
  // row gives its shown text, a '|' and its category index.
  for (int i = 0; i < tvSelectedAlarms_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = tvSelectedAlarms_->topLevelItem(i);
    const std::string key = CatalogueTree::Key(row).toStdString();
    if (IsBundleSelectionKey(key))
      bundles.push_back(BundleIndexOfSelectionKey(key));
    else
      alarms.push_back(row->text(0).toStdString() + "|" + CategoryIndexOfSelectionKey(key));
  }
  // True unless the result of StoreAlarmSelection counts as refused.
  return !Refused(StoreAlarmSelection(watch_, alarms, bundles));
}

}  // namespace vardel
