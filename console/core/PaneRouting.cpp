/*
 * Turns the window's shown tab and last-clicked pane into the list a command acts on, with one
 * function for each command. None of them keeps state, and only DetailsPane writes back the pane
 * number the window should keep from then on.
 */
#include "console/core/PaneRouting.h"

namespace vardel {

PaneTarget DetailsPane(int tab, int lastClickedPane, int& keptPane) {
  keptPane = lastClickedPane;
  if (lastClickedPane == kTreePane) return {};
  // Example: on the syslog tab with pane 1 clicked, kept becomes 4, which gives Syslog pane 1.
  if (tab == 1 && lastClickedPane <= 2) keptPane = lastClickedPane + 3;
  return keptPane <= 2 ? PaneTarget{PaneKind::NetBios, keptPane} : PaneTarget{PaneKind::Syslog, keptPane - 3};
}

PaneTarget DeletePane(int tab, int lastClickedPane) {
  if (lastClickedPane == kTreePane) return {PaneKind::Tree, 0};
  if (tab == 1 || (lastClickedPane >= 3 && lastClickedPane <= 5)) return {PaneKind::Syslog, lastClickedPane - 3};
  return {PaneKind::NetBios, lastClickedPane};
}

PaneTarget ViewerPane(int tab, int lastClickedPane, bool& silent) {
  silent = lastClickedPane == kTreePane || (tab == 1 && lastClickedPane == 0);
  if (silent) return {};
  // Tab 0 counts only panes 0-2, and every other tab counts only panes 3 and up, so a pane of the
  // other kind gives None with silent false.
  if (tab == 0) return lastClickedPane <= 2 ? PaneTarget{PaneKind::NetBios, lastClickedPane} : PaneTarget{};
  return lastClickedPane >= 3 ? PaneTarget{PaneKind::Syslog, lastClickedPane - 3} : PaneTarget{};
}

}  // namespace vardel
