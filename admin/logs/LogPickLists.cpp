// Lists of bundles and notifications, filled from the catalogue and the notification rows.
#include "admin/logs/LogPickLists.h"

#include <QDragEnterEvent>
#include <QDropEvent>

#include "admin/AdminUi.h"
#include "admin/alarms/core/AlarmBundles.h"
#include "admin/core/modMain.h"
#include "admin/notifications/core/NotificationRows.h"
#include "config/modConfigDatabase.h"

namespace vardel {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Builds a one-column row that carries id under kPickIdRole. The caller owns the returned item
// until a tree takes it through addTopLevelItem.
QTreeWidgetItem* Item(const QString& text, std::int32_t id, const QIcon& icon) {
  auto* item = new QTreeWidgetItem({text});
  item->setData(0, kPickIdRole, id);
  item->setIcon(0, icon);
  return item;
}

}  // namespace

// Both the widget and its viewport must accept drops, because an item view receives drag events
// through its viewport. DropOnly lets the list take drops but start no drags of its own.
void PickList::AcceptDrops(std::function<void()> onDrop) {
  onDrop_ = std::move(onDrop);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
}

// A drag is accepted only after a drop handler is set, and only when it comes from another widget,
// so rows dragged within this list are refused.
void PickList::dragEnterEvent(QDragEnterEvent* event) {
  if (onDrop_ && event->source() != this) event->acceptProposedAction();
}

void PickList::dragMoveEvent(QDragMoveEvent* event) {
  if (onDrop_ && event->source() != this) event->acceptProposedAction();
}

void PickList::dropEvent(QDropEvent* event) {
  // What is added is the source's selection, as the Add button takes it.
  if (!onDrop_ || event->source() == this) return;
  event->acceptProposedAction();
  onDrop_();
}

void FillBundleList(QTreeWidget* list) {
  list->clear();
  if (!ConfigConnection) return;
  for (const Bundle& bundle : AlarmBundles(*ConfigConnection, RegistryAccess).List())
    list->addTopLevelItem(Item(Q(bundle.name), static_cast<std::int32_t>(bundle.index), AdminImage("alarmgroup")));
}

void FillNotificationList(QTreeWidget* list) {
  list->clear();
  if (!ConfigConnection) return;
  for (const NotificationListRow& row : ListNotifications(*ConfigConnection)) {
    auto* item = Item(Q(row.name), 0, AdminImage(22));
    int column = 1;
    // Columns 1 to 5 get an X for each method the notification uses, in the order email, pager,
    // popup, database, syslog; column 0 holds the name.
    for (bool method : {row.email, row.pager, row.popup, row.database, row.syslog}) item->setText(column++, method ? "X" : "");
    list->addTopLevelItem(item);
  }
}

// Duplicates are judged by the column-0 text alone, so a name already in the list is not added
// again. The clone keeps the source row's icon, columns and data.
bool AddNotificationItem(QTreeWidget* list, const QTreeWidgetItem* available) {
  if (ListContainsText(list, available->text(0))) return false;
  list->addTopLevelItem(available->clone());
  return true;
}

std::vector<std::string> ItemTexts(const QTreeWidget* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts.push_back(list->topLevelItem(i)->text(0).toStdString());
  return texts;
}

}  // namespace vardel
