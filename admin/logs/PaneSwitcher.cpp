// The pane switch of the pick tabs.
#include "admin/logs/PaneSwitcher.h"

#include <QEvent>
#include <QMouseEvent>

namespace vardel {

PaneSwitcher::PaneSwitcher(QObject* parent, bool availableWide) : QObject(parent), state_(availableWide) {}

// The new row takes the current stretches at once, so a row added after the user has entered a
// list matches the rows already arranged.
void PaneSwitcher::AddRow(QBoxLayout* row, int availableIndex, int associatedIndex) {
  rows_.push_back({row, availableIndex, associatedIndex});
  const PaneWidths widths = PaneWidthsFor(state_.AvailableWide());
  row->setStretch(availableIndex, widths.available);
  row->setStretch(associatedIndex, widths.associated);
}

// The filter goes on the list for focus events and on its viewport for mouse moves. Mouse tracking
// makes the viewport report moves while no button is held.
void PaneSwitcher::Watch(QAbstractItemView* list, bool available, bool rowTips) {
  lists_.push_back({list, available, rowTips});
  list->installEventFilter(this);
  list->viewport()->installEventFilter(this);
  list->viewport()->setMouseTracking(true);
}

void PaneSwitcher::Arrange(bool availableWide) {
  const PaneWidths widths = PaneWidthsFor(availableWide);
  for (const Row& row : rows_) {
    row.layout->setStretch(row.available, widths.available);
    row.layout->setStretch(row.associated, widths.associated);
  }
}

void PaneSwitcher::Enter(bool available) {
  // Rows are rearranged only when state_.Enter returns true.
  if (state_.Enter(available)) Arrange(state_.AvailableWide());
}

bool PaneSwitcher::eventFilter(QObject* watched, QEvent* event) {
  const bool focus = event->type() == QEvent::FocusIn;
  const bool move = event->type() == QEvent::MouseMove;
  if (!focus && !move) return false;
  for (const Watched& w : lists_) {
    // Focus is matched against the list itself and moves against its viewport, because that is
    // where each kind of event was filtered.
    if (focus ? watched != w.list : watched != w.list->viewport()) continue;
    if (move && w.rowTips) {
      // Over empty space the tip stays as it was.
      const QModelIndex index = w.list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (index.isValid()) w.list->setToolTip(index.siblingAtColumn(0).data().toString());
    }
    Enter(w.available);
    break;
  }
  // Events are never consumed, so the lists still handle focus and mouse moves themselves.
  return false;
}

}  // namespace vardel
