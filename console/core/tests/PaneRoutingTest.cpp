// Which pane the main window's commands act on, by the tab shown and the pane last
// clicked.
#include <gtest/gtest.h>

#include "console/core/PaneRouting.h"

namespace vardel {
namespace {

constexpr PaneTarget kNone{};
constexpr PaneTarget NetBios(int pane) { return {PaneKind::NetBios, pane}; }
constexpr PaneTarget Syslog(int pane) { return {PaneKind::Syslog, pane}; }

TEST(PaneRoutingTest, ViewMessageDetails) {
  struct Case {
    int tab, clicked;
    PaneTarget target;
    int kept;
  };
  const Case cases[] = {
      {0, 0, NetBios(0), 0}, {0, 2, NetBios(2), 2}, {0, 4, Syslog(1), 4},
      // On the syslog tab a NetBIOS pane stands for the syslog pane in its place.
      {1, 0, Syslog(0), 3}, {1, 2, Syslog(2), 5}, {1, 5, Syslog(2), 5},
      {0, kTreePane, kNone, kTreePane}, {1, kTreePane, kNone, kTreePane},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tab " + std::to_string(c.tab) + ", pane " + std::to_string(c.clicked));
    int kept = -1;
    EXPECT_EQ(DetailsPane(c.tab, c.clicked, kept), c.target);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(PaneRoutingTest, Delete) {
  struct Case {
    int tab, clicked;
    PaneTarget target;
  };
  const Case cases[] = {
      {0, 0, NetBios(0)}, {0, 2, NetBios(2)}, {2, 1, NetBios(1)},
      {0, 3, Syslog(0)}, {2, 5, Syslog(2)}, {1, 4, Syslog(1)},
      // On the syslog tab after a NetBIOS pane was clicked: no syslog pane, nothing selected.
      {1, 1, Syslog(-2)},
      {0, kTreePane, {PaneKind::Tree, 0}}, {1, kTreePane, {PaneKind::Tree, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tab " + std::to_string(c.tab) + ", pane " + std::to_string(c.clicked));
    EXPECT_EQ(DeletePane(c.tab, c.clicked), c.target);
  }
}

TEST(PaneRoutingTest, EventViewer) {
  struct Case {
    int tab, clicked;
    PaneTarget target;
    bool silent;
  };
  const Case cases[] = {
      {0, 1, NetBios(1), false}, {0, 4, kNone, false},   // a syslog pane is out of sight
      {1, 5, Syslog(2), false},  {1, 2, kNone, false},   // a NetBIOS pane is out of sight
      {1, 0, kNone, true},       {0, kTreePane, kNone, true}, {1, kTreePane, kNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tab " + std::to_string(c.tab) + ", pane " + std::to_string(c.clicked));
    bool silent = !c.silent;
    EXPECT_EQ(ViewerPane(c.tab, c.clicked, silent), c.target);
    EXPECT_EQ(silent, c.silent);
  }
}

}  // namespace
}  // namespace vardel
