// The lists of bundles and notifications that the watched-log dialog and the wizards
// offer, and the lookups that carry a log's alarm links to and from the catalogue's
// selection trees.
#pragma once

#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <optional>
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

/// The item data role of a bundle row's Index.
inline constexpr int kPickIdRole = Qt::UserRole;

/// Every bundle by name.
void FillBundleList(QTreeWidget* list);
/// Every notification with the five method marks (E-mail, Pager, Popup, Database, Syslog).
void FillNotificationList(QTreeWidget* list);

/// Adds a notification row copied from an available row; false when it is there already.
bool AddNotificationItem(QTreeWidget* list, const QTreeWidgetItem* available);

/// The name of an alarm and the OS text of its category ("Windows NT 4.0", "Windows
/// 2000/XP/2003" or "Windows Vista/Windows Server 2008"); empty names when it does not exist.
struct AlarmOfLink {
  QString name;
  QString osText;
};
AlarmOfLink AlarmOfId(std::int32_t alarmId);
/// The name of a bundle; empty when it does not exist.
QString BundleName(std::int32_t bundleIndex);

/// The texts of the top-level items, in list order.
std::vector<std::string> ItemTexts(const QTreeWidget* list);

}  // namespace vardel
