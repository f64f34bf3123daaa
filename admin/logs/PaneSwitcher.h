// Widens the side of a pick tab the user works in: the focus entering a list, or the
// pointer moving over it, switches the stretch of the tab's two sides; the rows of some
// lists show their full text as a tool tip under the pointer.
#pragma once

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QObject>

#include <vector>

#include "admin/logs/core/PaneLayout.h"

namespace vardel {

class PaneSwitcher : public QObject {
  Q_OBJECT
 public:
  /// availableWide: the side that counts as wide before the user enters a list.
  explicit PaneSwitcher(QObject* parent, bool availableWide = false);

  /// A row whose two sides are items availableIndex and associatedIndex of row.
  void AddRow(QBoxLayout* row, int availableIndex, int associatedIndex);
  /// A list of the available side (available true) or of the associated side;
  /// rowTips: the row under the pointer gives the list its tool tip.
  void Watch(QAbstractItemView* list, bool available, bool rowTips = false);
  /// Shows the available side wide (true) or the associated side, whatever is wide now.
  void Arrange(bool availableWide);
  bool AvailableWide() const { return state_.AvailableWide(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    QBoxLayout* layout;
    int available, associated;
  };
  struct Watched {
    QAbstractItemView* list;
    bool available, rowTips;
  };
  void Enter(bool available);

  PaneSwitch state_;
  std::vector<Row> rows_;
  std::vector<Watched> lists_;
};

}  // namespace vardel
