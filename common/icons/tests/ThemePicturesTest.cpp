// The theme pictures come from the programs' own resources, whatever theme the desktop has.
#include "common/icons/ThemePictures.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace vardel {
namespace {

// Walks every PNG compiled under the theme's 16x16 resource folder, subfolders included, and
// checks that each loads as a 16 by 16 image; the count check below keeps an empty or partial
// folder from passing the loop unnoticed.
TEST(ThemePicturesTest, EveryCompiledPictureIsASixteenPixelImage) {
  int count = 0;
  for (QDirIterator it(":/pictures/oxygen/16x16", QDirIterator::Subdirectories); it.hasNext();) {
    const QString file = it.next();
    if (!file.endsWith(".png")) continue;
    ++count;
    const QImage image(file);
    EXPECT_EQ(image.size(), QSize(16, 16)) << file.toStdString();
  }
  EXPECT_GE(count, 46) << "the main window's image list alone has 46 pictures";
}

TEST(ThemePicturesTest, PicturesAreFoundByTheirPlaceInTheTheme) {
  static int argc = 1;
  static char name[] = "common_icons_tests";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application is made once, kept in a static and never deleted, because Qt allows one per
  // process and pixmaps need one; the offscreen platform set just before lets it start without a
  // display.
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  EXPECT_EQ(ThemePicture("devices/computer").pixmap(16, 16).size(), QSize(16, 16));
  EXPECT_FALSE(ThemePicture("status/dialog-warning").isNull());
  EXPECT_TRUE(ThemePicture("devices/nosuchpicture").isNull());
}

}  // namespace
}  // namespace vardel
