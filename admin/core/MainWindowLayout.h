// Where the main window's resizable controls go for a client area, in twips as the
// window was designed (1/1440 inch).
#pragma once

#include <optional>
#include <string>

namespace vardel {

/// The moving parts of the main window; a field that the layout did not reach keeps the
/// value it had before.
struct MainWindowLayout {
  int domainLabelLeft = 4920;
  int domainListLeft = 5625;
  int tabWidth = 8340;
  int tabHeight = 4965;
  int computersWidth = 8190;
  int computersHeight = 4470;
  int syslogsWidth = 8190;
  int syslogsHeight = 4470;
};

/// Lays the controls out for a client area (toolbar and status bar included) in the
/// design's order. The first step that would give a negative width or height ends the
/// layout: the later fields keep their values from previous. Left positions may go
/// below 0 (the label is then partly outside the window).
MainWindowLayout LayOutMainWindow(int clientWidth, int clientHeight, const MainWindowLayout& previous);

/// A window size in pixels.
struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

/// The size the main window opens at: the size the user left it at when there is one,
/// else the size at which every column header and toolbar button shows (needed); either
/// way within the screen's available area, and never below the smallest usable size.
WindowSize MainWindowOpeningSize(const WindowSize& needed, const WindowSize* remembered, const WindowSize& available);
/// The smallest size a remembered size is taken at (smaller ones are ignored).
inline constexpr WindowSize kSmallestMainWindow{320, 240};

/// The size the user left the main window at, as the INI file at iniFile keeps it
/// ([Window] Width and Height); 0 for a value it does not keep, which
/// MainWindowOpeningSize then ignores.
WindowSize RememberedMainWindowSize(const std::string& iniFile);
/// Keeps the size in the INI file for the next start; false when the file cannot take it.
bool RememberMainWindowSize(const std::string& iniFile, const WindowSize& size);

}  // namespace vardel
