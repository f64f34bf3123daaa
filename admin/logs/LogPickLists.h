// The lists of bundles and notifications that the watched-log dialog and the wizards
// offer, and the drags between them.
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

/// The texts of the top-level items, in list order.
std::vector<std::string> ItemTexts(const QTreeWidget* list);

}  // namespace vardel
