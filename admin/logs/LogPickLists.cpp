// Lists of alarms, bundles and notifications for the watched-log dialog.
#include "admin/logs/LogPickLists.h"

#include <QDragEnterEvent>
#include <QDropEvent>

#include "admin/AdminUi.h"
#include "admin/core/modConfigDatabase.h"
#include "platform/ado/Recordset.h"
#include "platform/com/HResult.h"

namespace vardel {

namespace {

using platform::ado::Recordset;
using platform::ado::Value;

template <typename Read>
void Rows(const std::string& sql, std::vector<Value> params, Read read) {
  if (!ConfigConnection) return;
  Recordset rs;
  if (platform::FAILED(rs.Open(sql, *ConfigConnection, platform::ado::adOpenForwardOnly,
                               platform::ado::adLockReadOnly, params)))
    return;
  while (!rs.IsEOF()) {
    read(rs);
    if (platform::FAILED(rs.MoveNext())) return;
  }
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

QTreeWidgetItem* Item(const QString& text, std::int32_t id, const QString& kind, const QIcon& icon) {
  auto* item = new QTreeWidgetItem({text});
  item->setData(0, kPickIdRole, id);
  item->setData(0, kPickKindRole, kind);
  item->setIcon(0, icon);
  return item;
}

bool Holds(const QTreeWidget* list, const QString& kind, std::int32_t id) {
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    if (item->data(0, kPickKindRole).toString() == kind && item->data(0, kPickIdRole).toInt() == id) return true;
    if (kind == "alarm")
      for (int c = 0; c < item->childCount(); ++c)
        if (item->child(c)->data(0, kPickIdRole).toInt() == id) return true;
  }
  return false;
}

}  // namespace

void PickList::AcceptDrops(std::function<void()> onDrop) {
  onDrop_ = std::move(onDrop);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
}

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

void FillAlarmList(QTreeWidget* list) {
  list->clear();
  Rows("SELECT AlarmID, Name, AlarmCategory FROM Alarms ORDER BY Name ASC", {}, [&](Recordset& rs) {
    auto* item = Item(Q(rs.Field("Name").Text()), static_cast<std::int32_t>(rs.Field("AlarmID").Integer()), "alarm",
                      AdminImage(21));
    // The category key ends in "_" and the operating system's digit.
    const std::string category = rs.Field("AlarmCategory").Text();
    const char os = category.empty() ? '3' : category.back();
    item->setText(1, os == '1' ? "Windows NT 4.0" : os == '2' ? "Windows 2000/XP/2003" : "Windows Vista/Windows Server 2008");
    list->addTopLevelItem(item);
  });
  list->resizeColumnToContents(0);
}

void FillBundleList(QTreeWidget* list) {
  list->clear();
  Rows("SELECT [Index], Name FROM AlarmGroups ORDER BY Name ASC", {}, [&](Recordset& rs) {
    list->addTopLevelItem(Item(Q(rs.Field("Name").Text()), static_cast<std::int32_t>(rs.Field("Index").Integer()),
                               "bundle", AdminImage("alarmgroup")));
  });
}

void FillNotificationList(QTreeWidget* list) {
  list->clear();
  Rows("SELECT * FROM Notifications ORDER BY Name ASC", {}, [&](Recordset& rs) {
    auto* item = Item(Q(rs.Field("Name").Text()), 0, "notification", AdminImage(22));
    int column = 1;
    for (const char* field : {"EmailRecipient", "PhoneNumber", "NetworkName", "TableName", "SyslogServer"})
      item->setText(column++, FieldFlagX(rs, field).value_or("") == "X" ? "X" : "");
    list->addTopLevelItem(item);
  });
}

bool AddAlarmItem(QTreeWidget* list, std::int32_t alarmId, const QString& name) {
  if (Holds(list, "alarm", alarmId)) return false;
  list->addTopLevelItem(Item(name, alarmId, "alarm", AdminImage(21)));
  return true;
}

bool AddBundleItem(QTreeWidget* list, std::int32_t bundleIndex, const QString& name) {
  if (Holds(list, "bundle", bundleIndex)) return false;
  QTreeWidgetItem* bundle = Item(name, bundleIndex, "bundle", AdminImage("alarmgroup"));
  std::vector<std::int32_t> members;
  Rows("SELECT AlarmID FROM AlarmsInGroups WHERE AlarmGroupID = ?", {Value(bundleIndex)},
       [&](Recordset& rs) { members.push_back(static_cast<std::int32_t>(rs.Field("AlarmID").Integer())); });
  for (std::int32_t member : members) bundle->addChild(Item(AlarmName(member), member, "member", AdminImage(21)));
  list->addTopLevelItem(bundle);
  return true;
}

bool AddNotificationItem(QTreeWidget* list, const QTreeWidgetItem* available) {
  if (ListContainsText(list, available->text(0))) return false;
  list->addTopLevelItem(available->clone());
  return true;
}

QString AlarmName(std::int32_t alarmId) {
  QString name;
  Rows("SELECT Name FROM Alarms WHERE AlarmID = ?", {Value(alarmId)},
       [&](Recordset& rs) { name = Q(rs.Field("Name").Text()); });
  return name;
}

QString BundleName(std::int32_t bundleIndex) {
  QString name;
  Rows("SELECT Name FROM AlarmGroups WHERE [Index] = ?", {Value(bundleIndex)},
       [&](Recordset& rs) { name = Q(rs.Field("Name").Text()); });
  return name;
}

std::vector<std::int32_t> ItemIds(const QTreeWidget* list, const QString& kind) {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->data(0, kPickKindRole).toString() == kind)
      ids.push_back(list->topLevelItem(i)->data(0, kPickIdRole).toInt());
  return ids;
}

std::vector<std::string> ItemTexts(const QTreeWidget* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts.push_back(list->topLevelItem(i)->text(0).toStdString());
  return texts;
}

}  // namespace vardel
