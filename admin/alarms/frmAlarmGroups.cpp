// The bundle editor.
#include "admin/alarms/frmAlarmGroups.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "admin/AdminUi.h"
#include "admin/alarms/core/AlarmBundles.h"
#include "admin/alarms/core/CatalogueKeys.h"
#include "admin/core/modMain.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/Recordset.h"

namespace vardel {

namespace {

// Q and S convert between std::string and QString.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Bundle rows keep "GROUP\\<index>" under this role, and member rows keep "ID_<alarmId>"; Edit and
// Save strip those prefixes to get the numbers back.
constexpr int kKeyRole = Qt::UserRole;
// Edit and Delete share this warning when no bundle row is selected.
constexpr char kSelectBundle[] = "You must select an alarm bundle before performing this operation";

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

// The dialog switches between two states. The list state shows the bundle list and Close. The
// properties state shows the editing pane with Save and Abandon. Nothing is written until Save, so
// Abandon only has to go back to the list state, which discards the edits.
frmAlarmGroups::frmAlarmGroups(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAlarmGroups");
  setWindowTitle("Define Alarm Bundles");
  auto* top = new QVBoxLayout(this);

  fraModifyAlarmGroups_ = new QGroupBox("Add, Edit, a&nd Delete Alarm Bundles", this);
  fraModifyAlarmGroups_->setObjectName("fraModifyAlarmGroups");
  auto* list = new QGridLayout(fraModifyAlarmGroups_);
  tvAlarmGroups_ = new QTreeWidget(fraModifyAlarmGroups_);
  tvAlarmGroups_->setObjectName("tvAlarmGroups");
  tvAlarmGroups_->setHeaderHidden(true);
  tvAlarmGroups_->setRootIsDecorated(false);
  list->addWidget(tvAlarmGroups_, 0, 0, 4, 1);
  cmdAdd_ = NewButton(fraModifyAlarmGroups_, "cmdAdd", "&Add");
  cmdEdit_ = NewButton(fraModifyAlarmGroups_, "cmdEdit", "&Edit");
  cmdDelete_ = NewButton(fraModifyAlarmGroups_, "cmdDelete", "&Delete");
  list->addWidget(cmdAdd_, 0, 1);
  list->addWidget(cmdEdit_, 1, 1);
  list->addWidget(cmdDelete_, 2, 1);
  list->setRowStretch(3, 1);
  top->addWidget(fraModifyAlarmGroups_, 1);

  fraAlarmGroupProps_ = new QGroupBox("Drag A&vailable Alarms Into The Associated Alarms Column", this);
  fraAlarmGroupProps_->setObjectName("fraAlarmGroupProps");
  auto* props = new QGridLayout(fraAlarmGroupProps_);
  auto* lblGroupName = new QLabel("B&undle Name:", fraAlarmGroupProps_);
  lblGroupName->setObjectName("lblGroupName");
  txtGroupName_ = new QLineEdit(fraAlarmGroupProps_);
  txtGroupName_->setObjectName("txtGroupName");
  lblGroupName->setBuddy(txtGroupName_);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(lblGroupName);
  nameRow->addWidget(txtGroupName_, 1);
  props->addLayout(nameRow, 0, 0, 1, 3);
  auto* lblAvailableAlarms = new QLabel("&Available Alarms", fraAlarmGroupProps_);
  lblAvailableAlarms->setObjectName("lblAvailableAlarms");
  auto* lblAssociatedAlarms = new QLabel("Alar&ms Associated With This Bundle", fraAlarmGroupProps_);
  lblAssociatedAlarms->setObjectName("lblAssociatedAlarms");
  props->addWidget(lblAvailableAlarms, 1, 0);
  props->addWidget(lblAssociatedAlarms, 1, 2);
  // The catalogue tree is built once here and filled once at the end of the constructor; Edit and
  // Add do not refill it.
  tvAlarms_ = new CatalogueTree(CatalogueTree::Mode::Lazy, fraAlarmGroupProps_);
  tvAlarms_->setObjectName("tvAlarms");
  tvAlarms_->SetMouseDownSelects(true);
  tvAlarms_->setToolTip("Find Alarm by OS, Log Type, and Category, and Click 'Add' to Scan For It");
  lblAvailableAlarms->setBuddy(tvAlarms_);
  props->addWidget(tvAlarms_, 2, 0);
  cmdAlarmAdd_ = NewButton(fraAlarmGroupProps_, "cmdAlarmAdd", "A&dd >");
  props->addWidget(cmdAlarmAdd_, 2, 1, Qt::AlignVCenter);
  lvwAlarms_ = new QTreeWidget(fraAlarmGroupProps_);
  lvwAlarms_->setObjectName("lvwAlarms");
  lvwAlarms_->setHeaderLabels({"Name", "Category", "Log", "OS"});
  lvwAlarms_->setRootIsDecorated(false);
  lvwAlarms_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvwAlarms_->setToolTip("Remove Unneeded Alarms by Clicking 'Remove'");
  lvwAlarms_->header()->resizeSection(0, 150);
  lblAssociatedAlarms->setBuddy(lvwAlarms_);
  // Dropping a catalogue node onto the member list runs the same add as the Add button, using the
  // tree's current selection.
  AcceptCatalogueDrops(lvwAlarms_, [this] { cmdAlarmAdd_Click(); });
  props->addWidget(lvwAlarms_, 2, 2);
  // The grid is kept so SetMemberListWide can change its column stretches later.
  paneLayout_ = props;
  // Filters are installed on each view and on its viewport, because pointer Enter events over the
  // rows reach the viewport rather than the view.
  tvAlarms_->installEventFilter(this);
  tvAlarms_->viewport()->installEventFilter(this);
  lvwAlarms_->installEventFilter(this);
  lvwAlarms_->viewport()->installEventFilter(this);
  SetMemberListWide(false);
  cmdDown_ = NewButton(fraAlarmGroupProps_, "cmdDown", "&Remove Alarm(s)");
  props->addWidget(cmdDown_, 3, 2, Qt::AlignRight);
  top->addWidget(fraAlarmGroupProps_, 1);

  auto* lblInfo = new QLabel(
      "Alarm Bundles allow you to organize related alarms or ignore events.  If you associate an alarm bundle with "
      "several computer event logs, you can change what is monitored globally by simply adjusting the alarms in the "
      "alarm bundle.",
      this);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setWordWrap(true);
  top->addWidget(lblInfo);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdSave_ = NewButton(this, "cmdSave", "&Save");
  cmdAbandon_ = NewButton(this, "cmdAbandon", "A&bandon");
  cmdCancel_ = NewButton(this, "cmdCancel", "Close");
  buttons->addWidget(cmdSave_);
  buttons->addWidget(cmdAbandon_);
  buttons->addWidget(cmdCancel_);
  top->addLayout(buttons);

  connect(cmdAdd_, &QPushButton::clicked, this, &frmAlarmGroups::cmdAdd_Click);
  connect(cmdEdit_, &QPushButton::clicked, this, &frmAlarmGroups::cmdEdit_Click);
  connect(tvAlarmGroups_, &QTreeWidget::itemDoubleClicked, this, &frmAlarmGroups::cmdEdit_Click);
  connect(cmdDelete_, &QPushButton::clicked, this, &frmAlarmGroups::cmdDelete_Click);
  connect(cmdAlarmAdd_, &QPushButton::clicked, this, &frmAlarmGroups::cmdAlarmAdd_Click);
  connect(cmdDown_, &QPushButton::clicked, this, &frmAlarmGroups::cmdDown_Click);
  connect(cmdSave_, &QPushButton::clicked, this, &frmAlarmGroups::cmdSave_Click);
  connect(cmdAbandon_, &QPushButton::clicked, this, &frmAlarmGroups::ShowListState);
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::accept);

  // The bundle list is filled before the list state is shown, and the catalogue gets its OS nodes
  // once for the whole dialog.
  FillBundleTree();
  ShowListState();
  tvAlarms_->FillOSNodes();
  resize(720, 520);
}

// Only FocusIn and Enter events on the two panes are looked at. The event is always passed on, so
// the panes still receive it.
bool frmAlarmGroups::eventFilter(QObject* watched, QEvent* event) {
  // The pane under the focus or the pointer is shown wide.
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::Enter) {
    const bool list = watched == lvwAlarms_ || watched == lvwAlarms_->viewport();
    const bool tree = watched == tvAlarms_ || watched == tvAlarms_->viewport();
    // Compares against memberListWide_ so the layout is redone only when the wide pane actually
    // changes.
    if ((list || tree) && list != memberListWide_) SetMemberListWide(list);
  }
  return QDialog::eventFilter(watched, event);
}

// Narrow puts the catalogue and member columns at 3:2 and the first member column at 130 pixels.
// Wide puts them at 1:3 and 200 pixels.
void frmAlarmGroups::SetMemberListWide(bool wide) {
  memberListWide_ = wide;
  paneLayout_->setColumnStretch(0, wide ? 1 : 3);
  paneLayout_->setColumnStretch(2, wide ? 3 : 2);
  lvwAlarms_->header()->resizeSection(0, wide ? 200 : 130);
}

// Without a configuration connection, the bundle list stays empty.
void frmAlarmGroups::FillBundleTree() {
  tvAlarmGroups_->clear();
  if (!ConfigConnection) return;
  AlarmBundles bundles(*ConfigConnection, RegistryAccess);
  for (const Bundle& bundle : bundles.List()) {
    auto* node = new QTreeWidgetItem(tvAlarmGroups_, {Q(bundle.name)});
    node->setData(0, kKeyRole, Q(BundleListRowKey(std::to_string(bundle.index))));
    node->setIcon(0, AdminImage("alarmgroup"));
  }
}

// Save and Abandon lose their default flag here, so Enter in the list state triggers Close.
void frmAlarmGroups::ShowListState() {
  fraAlarmGroupProps_->hide();
  fraAlarmGroupProps_->setEnabled(false);
  for (QPushButton* b : {cmdSave_, cmdAbandon_}) {
    b->hide();
    b->setEnabled(false);
    b->setDefault(false);
  }
  fraModifyAlarmGroups_->show();
  fraModifyAlarmGroups_->setEnabled(true);
  cmdCancel_->show();
  cmdCancel_->setEnabled(true);
  cmdCancel_->setDefault(true);
}

// The member list goes back to narrow each time the pane opens, whatever width it had last time.
void frmAlarmGroups::ShowPropertiesState() {
  fraModifyAlarmGroups_->hide();
  fraModifyAlarmGroups_->setEnabled(false);
  cmdCancel_->hide();
  cmdCancel_->setEnabled(false);
  cmdCancel_->setDefault(false);
  fraAlarmGroupProps_->show();
  fraAlarmGroupProps_->setEnabled(true);
  SetMemberListWide(false);
  for (QPushButton* b : {cmdSave_, cmdAbandon_}) {
    b->show();
    b->setEnabled(true);
  }
}

// An empty bundleIndex_ tells Save that this is a new bundle.
void frmAlarmGroups::cmdAdd_Click() {
  bundleIndex_.reset();
  txtGroupName_->clear();
  lvwAlarms_->clear();
  ShowPropertiesState();
}

// The bundle index comes from the row key with its six-character "GROUP\\" prefix removed, so
// "GROUP\\4" gives 4. The members of that bundle then fill the list.
void frmAlarmGroups::cmdEdit_Click() {
  QTreeWidgetItem* bundle = tvAlarmGroups_->selectedItems().value(0);
  if (!bundle) {
    VardelMessage(this, QMessageBox::Warning, kSelectBundle);
    return;
  }
  txtGroupName_->setText(bundle->text(0));
  ShowPropertiesState();
  lvwAlarms_->clear();
  bundleIndex_ = bundle->data(0, kKeyRole).toString().mid(6).toLongLong();
  AlarmBundles bundles(*ConfigConnection, RegistryAccess);
  for (const BundleMember& member : bundles.Members(*bundleIndex_)) ListMember(member);
}

// The duplicate check compares the text of the node selected in the catalogue, not alarmName, with
// the member list's texts. Its warning shows only once, because nothing in this file clears
// duplicateWarned_. MemberOf looks the alarm up by name and OS text; when it finds nothing, the
// list stays as it was.
void frmAlarmGroups::AddMember(const QString& alarmName, const QString& osName) {
  if (QTreeWidgetItem* chosen = tvAlarms_->SelectedNode(); chosen && ListContainsText(lvwAlarms_, chosen->text(0))) {
    if (!duplicateWarned_) {
      VardelMessage(this, QMessageBox::Warning, "You cannot select the same alarm twice!");
      duplicateWarned_ = true;
    }
    return;
  }
  AlarmBundles bundles(*ConfigConnection, RegistryAccess);
  if (std::optional<BundleMember> member = bundles.MemberOf(S(alarmName), S(osName))) ListMember(*member);
}

// ListMember also skips an alarm already listed, so members loaded by Edit and members added later
// cannot repeat.
void frmAlarmGroups::ListMember(const BundleMember& member) {
  // An alarm stands in the list once.
  const QString key = QString("ID_%1").arg(member.alarmId);
  for (int i = 0; i < lvwAlarms_->topLevelItemCount(); ++i)
    if (lvwAlarms_->topLevelItem(i)->data(0, kKeyRole).toString() == key) return;
  auto* item = new QTreeWidgetItem(lvwAlarms_, {Q(member.name), Q(member.categoryName), Q(member.logName),
                                                Q(member.osName)});
  item->setData(0, kKeyRole, key);
  item->setIcon(0, AdminImage(21));
}

// A category node is expanded first so its alarm children exist before they are walked. Each child
// is added under the OS node that holds the category. A single alarm node adds only itself. OS and
// log type nodes add nothing.
void frmAlarmGroups::cmdAlarmAdd_Click() {
  QTreeWidgetItem* node = tvAlarms_->SelectedNode();
  if (!node) return;
  if (tvAlarms_->IsCategoryNode(node)) {
    tvAlarms_->ExpandNode(node);
    const QString os = CatalogueTree::OSNodeOf(node)->text(0);
    for (int i = 0; i < node->childCount(); ++i) AddMember(node->child(i)->text(0), os);
    return;
  }
  if (tvAlarms_->IsAlarmNode(node)) AddMember(node->text(0), CatalogueTree::OSNodeOf(node)->text(0));
}

// A single row is removed without asking; removing more than one asks first. qDeleteAll deletes
// the items, and Qt removes deleted items from their tree.
void frmAlarmGroups::cmdDown_Click() {
  const QList<QTreeWidgetItem*> selected = lvwAlarms_->selectedItems();
  if (selected.isEmpty()) return;
  if (selected.size() > 1 &&
      VardelMessage(this, QMessageBox::Warning,
                    QString("Are you sure you want to delete %1 alarms from this bundle?").arg(selected.size()),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  qDeleteAll(selected);
}

// The name is checked before anything is saved. Member ids come from row keys with "ID_" (three
// characters) cut off, so "ID_17" gives 17.
void frmAlarmGroups::cmdSave_Click() {
  const QString name = txtGroupName_->text();
  if (std::optional<std::string> refusal = CheckBundleName(S(name))) {
    VardelMessage(this, QMessageBox::Warning, Q(*refusal));
    return;
  }
  std::vector<long long> members;
  for (int i = 0; i < lvwAlarms_->topLevelItemCount(); ++i)
    members.push_back(lvwAlarms_->topLevelItem(i)->data(0, kKeyRole).toString().mid(3).toLongLong());
  AlarmBundles bundles(*ConfigConnection, RegistryAccess);
  switch (bundles.Save(bundleIndex_, S(name), members)) {
    // A taken name keeps the properties pane open so the user can rename the bundle.
    case BundleOutcome::NameTaken:
      VardelMessage(this, QMessageBox::Warning, Q(BundleNameTakenMessage(S(name))));
      return;
    // A failed save reports the error and then, unlike NameTaken, falls through to the list state
    // and a refill.
    case BundleOutcome::Failed:
      VardelMessage(this, QMessageBox::Warning, Q(SaveErrorText(bundles.LastError())));
      break;
    default:
      break;
  }
  ShowListState();
  FillBundleTree();
}

// The pre-check runs only when a bundle of that name is found. The result of Delete is still
// checked after confirmation, and only BoundToLog is reported. The list is refilled whatever the
// outcome.
void frmAlarmGroups::cmdDelete_Click() {
  QTreeWidgetItem* bundle = tvAlarmGroups_->selectedItems().value(0);
  if (!bundle) {
    VardelMessage(this, QMessageBox::Warning, kSelectBundle);
    return;
  }
  AlarmBundles bundles(*ConfigConnection, RegistryAccess);
  const QString name = bundle->text(0);
  if (std::optional<Bundle> found = bundles.Find(S(name))) {
    // Asked before the question, as the watch links are known already.
    if (bundles.IsWatchedOnALog(found->index)) {
      VardelMessage(this, QMessageBox::Warning,
                    "You cannot delete an alarm bundle that is currently bound to a watched computer event log.  "
                    "Please remove all associations before deleting this alarm from the database.");
      return;
    }
  }
  if (VardelMessage(this, QMessageBox::Question, "Are you sure you wish to delete the alarm bundle " + name + "?",
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  if (bundles.Delete(S(name)) == BundleOutcome::BoundToLog)
    VardelMessage(this, QMessageBox::Warning,
                  "You cannot delete an alarm bundle that is currently bound to a watched computer event log.  "
                  "Please remove all associations before deleting this alarm from the database.");
  FillBundleTree();
}

}  // namespace vardel
