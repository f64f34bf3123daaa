// The main window's resize arithmetic, in twips: each step from the client area, and the
// first negative size ending the layout with the later controls as they were.
#include "admin/core/MainWindowLayout.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TempSite.h"

namespace vardel {
namespace {

TEST(MainWindowLayoutTest, ControlsFollowTheClientAreaUntilASizeWouldGoNegative) {
  const MainWindowLayout design;
  struct Case {
    int width, height;
    MainWindowLayout expected;
  };
  const Case cases[] = {
      // The design's client area.
      {9525, 6480, {5880, 6690, 9405, 5180, 9225, 4680, 9225, 4680}},
      // Maximised: the domain box keeps 60 twips from the right edge, the tab and lists stretch.
      {19200, 12000, {15555, 16365, 19080, 10700, 18900, 10200, 18900, 10200}},
      // Narrower than 3645: the label's left goes negative, which is allowed.
      {3000, 6480, {-645, 165, 2880, 5180, 2700, 4680, 2700, 4680}},
      // Narrower than 120: the tab's width would go negative; nothing after the two lefts moves.
      {100, 6480, {-3545, -2735, design.tabWidth, design.tabHeight, design.computersWidth, design.computersHeight,
                   design.syslogsWidth, design.syslogsHeight}},
      // A tab narrower than 180: the tab is sized, the lists keep their sizes.
      {250, 6480, {-3395, -2585, 130, 5180, design.computersWidth, design.computersHeight, design.syslogsWidth,
                   design.syslogsHeight}},
      // Too low for the tab: its width is set, its height and the lists are not.
      {9525, 1000, {5880, 6690, 9405, design.tabHeight, design.computersWidth, design.computersHeight,
                    design.syslogsWidth, design.syslogsHeight}},
  };
  for (const Case& c : cases) {
    const MainWindowLayout got = LayOutMainWindow(c.width, c.height, design);
    EXPECT_EQ(got.domainLabelLeft, c.expected.domainLabelLeft) << c.width << "x" << c.height;
    EXPECT_EQ(got.domainListLeft, c.expected.domainListLeft) << c.width << "x" << c.height;
    EXPECT_EQ(got.tabWidth, c.expected.tabWidth) << c.width << "x" << c.height;
    EXPECT_EQ(got.tabHeight, c.expected.tabHeight) << c.width << "x" << c.height;
    EXPECT_EQ(got.computersWidth, c.expected.computersWidth) << c.width << "x" << c.height;
    EXPECT_EQ(got.computersHeight, c.expected.computersHeight) << c.width << "x" << c.height;
    EXPECT_EQ(got.syslogsWidth, c.expected.syslogsWidth) << c.width << "x" << c.height;
    EXPECT_EQ(got.syslogsHeight, c.expected.syslogsHeight) << c.width << "x" << c.height;
  }
}

TEST(MainWindowOpeningSizeTest, TheUsersSizeOrTheNeededOneWithinTheScreen) {
  const WindowSize needed{1010, 520};
  const WindowSize larger{1300, 800};
  const WindowSize tiny{200, 100};
  const WindowSize screen{1600, 1000};
  const WindowSize small{800, 600};
  struct Case {
    const char* name;
    const WindowSize* remembered;
    WindowSize available;
    WindowSize expected;
  } cases[] = {
      {"first start: every header and button shows", nullptr, screen, needed},
      {"the user's own size", &larger, screen, larger},
      {"a size too small to use is ignored", &tiny, screen, needed},
      {"a small screen bounds the needed size", nullptr, small, {800, 520}},
      {"and the remembered one", &larger, small, small},
      {"no screen known", nullptr, {0, 0}, needed},
  };
  for (const Case& c : cases) EXPECT_EQ(MainWindowOpeningSize(needed, c.remembered, c.available), c.expected) << c.name;
}

TEST(MainWindowLayoutTest, TheSizeTheUserLeftIsKeptForTheNextStart) {
  const std::filesystem::path folder = testing_support::MakeTempFolder("admin-window-size");
  const std::string file = (folder / "VardelAdmin.ini").string();
  struct Case {
    const char* name;
    const char* text;  ///< the file's text; nullptr for no file
    WindowSize expected;
  } cases[] = {
      {"no file", nullptr, {0, 0}},
      {"both kept", "[Window]\nWidth=1024\nHeight=700\n", {1024, 700}},
      {"one kept", "[Window]\nWidth=1024\n", {1024, 0}},
      {"another section", "[Other]\nWidth=1024\nHeight=700\n", {0, 0}},
      {"not numbers", "[Window]\nWidth=wide\nHeight=700px\n", {0, 700}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(file);
    if (c.text) std::ofstream(file) << c.text;
    EXPECT_EQ(RememberedMainWindowSize(file), c.expected) << c.name;
  }
  std::filesystem::remove(file);
  ASSERT_TRUE(RememberMainWindowSize(file, {900, 640}));
  EXPECT_EQ(RememberedMainWindowSize(file), (WindowSize{900, 640}));
  ASSERT_TRUE(RememberMainWindowSize(file, {1000, 700}));
  EXPECT_EQ(RememberedMainWindowSize(file), (WindowSize{1000, 700}));
  // A file that cannot be written says so.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_FALSE(RememberMainWindowSize(file, {900, 640}));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vardel
