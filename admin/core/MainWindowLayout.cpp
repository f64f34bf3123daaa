// The main window's resize arithmetic.
#include "admin/core/MainWindowLayout.h"

namespace vardel {

MainWindowLayout LayOutMainWindow(int clientWidth, int clientHeight, const MainWindowLayout& previous) {
  MainWindowLayout layout = previous;
  layout.domainLabelLeft = clientWidth - 3645;
  layout.domainListLeft = clientWidth - 2835;
  // Sizes may not go negative; the first that would stops the layout where it is.
  const int tabWidth = clientWidth - 120;
  if (tabWidth < 0) return layout;
  layout.tabWidth = tabWidth;
  const int tabHeight = clientHeight - 1300;
  if (tabHeight < 0) return layout;
  layout.tabHeight = tabHeight;
  const int listWidth = layout.tabWidth - 180;
  if (listWidth < 0) return layout;
  layout.computersWidth = listWidth;
  const int listHeight = layout.tabHeight - 500;
  if (listHeight < 0) return layout;
  layout.computersHeight = listHeight;
  layout.syslogsWidth = listWidth;
  layout.syslogsHeight = listHeight;
  return layout;
}

}  // namespace vardel
