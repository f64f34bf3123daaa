// Lists of bundles and notifications, and the alarm lookups of a log's links.
#include "admin/logs/LogPickLists.h"

#include <QDragEnterEvent>
#include <QDropEvent>

#include "admin/AdminUi.h"
#include "config/modConfigDatabase.h"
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

QTreeWidgetItem* Item(const QString& text, std::int32_t id, const QIcon& icon) {
  auto* item = new QTreeWidgetItem({text});
  item->setData(0, kPickIdRole, id);
  item->setIcon(0, icon);
  return item;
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

void FillBundleList(QTreeWidget* list) {
  list->clear();
  Rows("SELECT [Index], Name FROM AlarmGroups ORDER BY Name ASC", {}, [&](Recordset& rs) {
    list->addTopLevelItem(Item(Q(rs.Field("Name").Text()), static_cast<std::int32_t>(rs.Field("Index").Integer()),
                               AdminImage("alarmgroup")));
  });
}

void FillNotificationList(QTreeWidget* list) {
  list->clear();
  Rows("SELECT * FROM Notifications ORDER BY Name ASC", {}, [&](Recordset& rs) {
    auto* item = Item(Q(rs.Field("Name").Text()), 0, AdminImage(22));
    int column = 1;
    for (const char* field : {"EmailRecipient", "PhoneNumber", "NetworkName", "TableName", "SyslogServer"})
      item->setText(column++, FieldFlagX(rs, field).value_or("") == "X" ? "X" : "");
    list->addTopLevelItem(item);
  });
}

bool AddNotificationItem(QTreeWidget* list, const QTreeWidgetItem* available) {
  if (ListContainsText(list, available->text(0))) return false;
  list->addTopLevelItem(available->clone());
  return true;
}

AlarmOfLink AlarmOfId(std::int32_t alarmId) {
  AlarmOfLink alarm;
  std::string category;
  Rows("SELECT Name, AlarmCategory FROM Alarms WHERE AlarmID = ?", {Value(alarmId)}, [&](Recordset& rs) {
    alarm.name = Q(rs.Field("Name").Text());
    category = rs.Field("AlarmCategory").Text();
  });
  std::string os;
  Rows("SELECT OS FROM AlarmCategories WHERE [Index] = ?", {Value(category)},
       [&](Recordset& rs) { os = rs.Field("OS").Text(); });
  alarm.osText = os == "1"   ? "Windows NT 4.0"
                 : os == "2" ? "Windows 2000/XP/2003"
                             : "Windows Vista/Windows Server 2008";
  return alarm;
}

QString BundleName(std::int32_t bundleIndex) {
  QString name;
  Rows("SELECT Name FROM AlarmGroups WHERE [Index] = ?", {Value(bundleIndex)},
       [&](Recordset& rs) { name = Q(rs.Field("Name").Text()); });
  return name;
}

std::vector<std::string> ItemTexts(const QTreeWidget* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts.push_back(list->topLevelItem(i)->text(0).toStdString());
  return texts;
}

}  // namespace vardel
