// The main window's resize arithmetic.
#include "admin/core/MainWindowLayout.h"

#include <algorithm>

#include "common/PrivateProfile.h"

namespace vardel {

// The layout starts from previous, so fields the layout does not reach keep their earlier values;
// the two left positions are set on every call. For example, a client area of 8460×6265 gives a
// tab of 8340×4965, lists of 8160×4465, the label at 4815 and the list at 5625.
MainWindowLayout LayOutMainWindow(int clientWidth, int clientHeight, const MainWindowLayout& previous) {
  MainWindowLayout layout = previous;
  layout.domainLabelLeft = clientWidth - 3645;
  layout.domainListLeft = clientWidth - 2835;
  // Sizes may not go negative; the first that would stops the layout where it is.
  const int tabWidth = clientWidth - 120;
  if (tabWidth < 0) return layout;
  layout.tabWidth = tabWidth;
  const int tabHeight = clientHeight - 1300;
  // A client height of 1200 gives -100 here: the new tab width stays, while the tab height and all
  // list sizes keep their previous values.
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

WindowSize MainWindowOpeningSize(const WindowSize& needed, const WindowSize* remembered, const WindowSize& available) {
  WindowSize size = needed;
  // A remembered size is used only when both its sides reach 320 and 240; otherwise the needed
  // size is kept.
  if (remembered && remembered->width >= kSmallestMainWindow.width && remembered->height >= kSmallestMainWindow.height)
    size = *remembered;
  // An available width or height of 0 or less puts no cap on that side.
  if (available.width > 0) size.width = std::min(size.width, available.width);
  if (available.height > 0) size.height = std::min(size.height, available.height);
  return size;
}

WindowSize RememberedMainWindowSize(const std::string& iniFile) {
  PrivateProfile file;
  file.INIFileName = iniFile;
  WindowSize size;
  (void)file.GetIntValue("Window", "Width", size.width);
  (void)file.GetIntValue("Window", "Height", size.height);
  return size;
}

bool RememberMainWindowSize(const std::string& iniFile, const WindowSize& size) {
  PrivateProfile file;
  file.INIFileName = iniFile;
  // The && stops after a failed Width write, so Height is then not written.
  return file.WriteString("Window", "Width", std::to_string(size.width)) &&
         file.WriteString("Window", "Height", std::to_string(size.height));
}

}  // namespace vardel
