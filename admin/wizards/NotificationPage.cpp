// Step 5 of the add and edit wizards: every notification on the left with its method
// marks, the ones to link on the right.
#include <QHBoxLayout>
#include <QHeaderView>

#include "admin/AdminUi.h"
#include "admin/wizards/WizardPages.h"
#include "admin/wizards/core/WizardTemplate.h"

namespace vardel {

namespace {

// A name column plus one column per delivery method, each sized to its contents.
PickList* NotificationList(const char* name) {
  auto* list = new PickList;
  list->setObjectName(name);
  list->setHeaderLabels({"Name", "E-mail", "Pager", "Popup", "Database", "Syslog"});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  return list;
}

}  // namespace

NotificationPage::NotificationPage(std::string_view name) : WizardPage(name) {
  SetInstructions("Choose how you would like to be notified when alarms are tripped. Select one or more available "
                  "notifications and drag them into the associated notifications column on the right.");
  lists_.left = NotificationList("lvwNotifications");
  // Only the left list can start a drag and only the right list accepts a drop. A drop runs the
  // same code as Add, which reads the left selection rather than the dropped data.
  lists_.left->setDragEnabled(true);
  lists_.right = NotificationList("lvwActiveNotifications");
  lists_.right->AcceptDrops([this] { cmdAdd_Click(); });
  lists_.toRight = new QPushButton("&Add");
  lists_.toRight->setObjectName("cmdAdd");
  lists_.toLeft = new QPushButton("&Remove Notifications");
  lists_.toLeft->setObjectName("cmdDown");
  // Keeps Enter on the page's default Next button instead of whichever of these has focus.
  for (QPushButton* b : {lists_.toRight, lists_.toLeft}) b->setAutoDefault(false);
  auto* left = new QVBoxLayout;
  auto* lblAvailable = new QLabel("A&vailable Notifications");
  lblAvailable->setObjectName("lblAvailableNots");
  lblAvailable->setBuddy(lists_.left);
  left->addWidget(lblAvailable);
  left->addWidget(lists_.left, 1);
  auto* right = new QVBoxLayout;
  auto* lblAssociated = new QLabel("Ass&ociated Notifications");
  lblAssociated->setObjectName("lblAssociatedNots");
  lblAssociated->setBuddy(lists_.right);
  right->addWidget(lblAssociated);
  right->addWidget(lists_.right, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(lists_.toRight);
  buttons->addWidget(lists_.toLeft);
  right->addLayout(buttons);
  auto* row = new QHBoxLayout;
  row->addLayout(left);
  row->addLayout(right);
  Body()->addLayout(row, 1);
  // The list under the pointer, or holding the focus, is the wide one; the page opens
  // with the associated list wide and focused.
  panes_ = new PaneSwitcher(this, true);
  panes_->AddRow(row, 0, 1);
  panes_->Watch(lists_.left, true, true);
  panes_->Watch(lists_.right, false, true);
  connect(lists_.toRight, &QPushButton::clicked, this, &NotificationPage::cmdAdd_Click);
  // Remove deletes the selected associated rows outright. The left list always keeps every
  // notification, so nothing needs to go back there.
  connect(lists_.toLeft, &QPushButton::clicked, this, [this] { qDeleteAll(lists_.right->selectedItems()); });
}

// Focuses the associated list each time the page is shown, matching the pane switcher's opening
// state.
void NotificationPage::showEvent(QShowEvent* event) {
  WizardPage::showEvent(event);
  lists_.right->setFocus();
}

// The available list is filled first so that the template names have rows to match against.
bool NotificationPage::InitForm() {
  FillNotificationList(lists_.left);
  LoadTemplateNotifications();
  return true;
}

// Matches the left rows against the template names, ignoring case, and adds a row to the right
// list for each match, in template order.
void NotificationPage::LoadTemplateNotifications() {
  for (const std::string& name : TemplateNotifications())
    for (int i = 0; i < lists_.left->topLevelItemCount(); ++i)
      if (lists_.left->topLevelItem(i)->text(0).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
        AddNotificationItem(lists_.right, lists_.left->topLevelItem(i));
}

// Add is all or nothing. If any selected row is already associated, the first such row is
// deselected and nothing is added. With A and C selected and already associated and B selected but
// new, the first press deselects A, the second deselects C, and the third adds B.
void NotificationPage::cmdAdd_Click() {
  for (int i = 0; i < lists_.left->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lists_.left->topLevelItem(i);
    if (row->isSelected() && ListContainsText(lists_.right, row->text(0))) {
      // One already associated: deselected, and this press adds nothing.
      row->setSelected(false);
      return;
    }
  }
  for (int i = 0; i < lists_.left->topLevelItemCount(); ++i)
    if (lists_.left->topLevelItem(i)->isSelected()) AddNotificationItem(lists_.right, lists_.left->topLevelItem(i));
}

// The associated names are stored in their displayed order; a refusal keeps the user on the page.
bool NotificationPage::StoreChoices() {
  std::vector<std::string> names;
  for (int i = 0; i < lists_.right->topLevelItemCount(); ++i)
    names.push_back(lists_.right->topLevelItem(i)->text(0).toStdString());
  return !Refused(StoreNotifications(names));
}

}  // namespace vardel
