// The watched-log dialog's lists of alarms, bundles and notifications read from the
// configuration database, and the associated lists that the user fills from them. Kept
// apart from the dialog so that a shared catalogue tree can take the alarms' place.
#pragma once

#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vardel {

/// A list that the user can drag rows from (when dragging is enabled) or drop rows of
/// another list on: a drop runs onDrop, which adds what the source has selected.
class PickList : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  /// Turns the list into a drop target.
  void AcceptDrops(std::function<void()> onDrop);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::function<void()> onDrop_;
};

/// Item data roles of the lists.
inline constexpr int kPickIdRole = Qt::UserRole;        ///< AlarmID or bundle Index
inline constexpr int kPickKindRole = Qt::UserRole + 1;  ///< "alarm", "bundle" or "member"

/// Every alarm by name, with its operating system in the second column.
void FillAlarmList(QTreeWidget* list);
/// Every bundle by name.
void FillBundleList(QTreeWidget* list);
/// Every notification with the five method marks (E-mail, Pager, Popup, Database, Syslog).
void FillNotificationList(QTreeWidget* list);

/// Adds a single alarm or a bundle (with its member alarms beneath it) to an associated
/// list. False, adding nothing, when the list holds it already (a bundle that holds the
/// alarm counts as holding it).
bool AddAlarmItem(QTreeWidget* list, std::int32_t alarmId, const QString& name);
bool AddBundleItem(QTreeWidget* list, std::int32_t bundleIndex, const QString& name);
/// Adds a notification row copied from an available row; false when it is there already.
bool AddNotificationItem(QTreeWidget* list, const QTreeWidgetItem* available);

/// The name of an alarm, a bundle; empty when it does not exist.
QString AlarmName(std::int32_t alarmId);
QString BundleName(std::int32_t bundleIndex);

/// The identities of the top-level items of one kind, in list order.
std::vector<std::int32_t> ItemIds(const QTreeWidget* list, const QString& kind);
/// The texts of the top-level items, in list order.
std::vector<std::string> ItemTexts(const QTreeWidget* list);

}  // namespace vardel
