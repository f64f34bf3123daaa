// Which pane a command of the main window acts on. The window keeps the pane last
// clicked (0-2 the NetBIOS panes, 3-5 the syslog panes, 6 the consolidated tree) and
// the tab shown (0 NetBIOS, 1 syslog, 2 consolidated); a pane clicked on one tab may be
// out of sight when the command comes from another.
#pragma once

namespace vardel {

inline constexpr int kTreePane = 6;

enum class PaneKind { None, NetBios, Syslog, Tree };

/// A pane a command acts on: its kind and its number within the kind (0-2), or the
/// pane's number as clicked where the command takes it as it is.
struct PaneTarget {
  PaneKind kind = PaneKind::None;
  int pane = 0;
  bool operator==(const PaneTarget&) const = default;
};

/// The list View Message Details opens from on the NetBIOS or syslog tab, and the pane
/// number the window keeps from then on: on the syslog tab a NetBIOS pane stands for the
/// syslog pane in its place. None from the tree.
PaneTarget DetailsPane(int tab, int lastClickedPane, int& keptPane);

/// What Delete removes from: the tree's branch; the syslog panes on the syslog tab or
/// after a syslog pane was clicked (pane outside 0-2: nothing is selected there); else
/// the NetBIOS pane clicked.
PaneTarget DeletePane(int tab, int lastClickedPane);

/// Where the Event Viewer command takes its computer from on the NetBIOS or syslog tab:
/// the clicked list of the tab shown. `silent` (nothing said) after a click on the tree,
/// or on the syslog tab after none of its panes was clicked; None with silent false:
/// the clicked pane is not on the tab shown, so the user is asked to select a message.
PaneTarget ViewerPane(int tab, int lastClickedPane, bool& silent);

}  // namespace vardel
