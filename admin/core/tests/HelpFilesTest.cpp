// Help by context id: where the pages are, which id has a page, and what is said when
// one is missing.
#include "admin/core/HelpFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>


namespace vardel {
namespace {

namespace fs = std::filesystem;

// The test reads the pages from the source tree rather than from the build.
const fs::path kSourcePages = fs::path(VARDEL_SOURCE_DIR) / "admin" / "help";

// Reads the whole file in binary, so page bytes compare unchanged.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A trailing slash does not double the separator, and the root folder works too. A topic page is
// "<id>.html" inside the .CHM path, which is used as a folder.
TEST(HelpFilesTest, TheHelpFileNameIsAppendedOnce) {
  EXPECT_EQ(HelpFilePath("/opt/vardel"), fs::path("/opt/vardel/help/VardelAdmin.CHM"));
  EXPECT_EQ(HelpFilePath("/opt/vardel/"), fs::path("/opt/vardel/help/VardelAdmin.CHM"));
  EXPECT_EQ(HelpFilePath("/").string(), "/help/VardelAdmin.CHM");
  EXPECT_EQ(HelpTopicPage("/opt/vardel", 750), fs::path("/opt/vardel/help/VardelAdmin.CHM/750.html"));
}

// Only a final ".hlp" suffix counts, in any case. ".hlp.chm", a two-letter name and an empty name
// do not.
TEST(HelpFilesTest, OnlyAnHlpNameIsTheOlderHelpFormat) {
  EXPECT_TRUE(IsWinHelpFile("VARDELADMIN.HLP"));
  EXPECT_TRUE(IsWinHelpFile("C:\\Vardel\\vardeladmin.hlp"));
  EXPECT_TRUE(IsWinHelpFile("Admin.Hlp"));
  EXPECT_FALSE(IsWinHelpFile("VardelAdmin.CHM"));
  EXPECT_FALSE(IsWinHelpFile("VardelAdmin.hlp.chm"));
  EXPECT_FALSE(IsWinHelpFile("LP"));
  EXPECT_FALSE(IsWinHelpFile(""));
}

// The check runs both ways. Each context id must have a page with a title, an h1 and a closing
// html tag, and each .html file in the folder must belong to some id.
TEST(HelpPagesTest, EveryContextIdHasAPageAndEveryPageAnId) {
  std::set<std::string> expected;
  for (std::int32_t id : kHelpContextIds) {
    const fs::path page = kSourcePages / (std::to_string(id) + ".html");
    expected.insert(page.filename().string());
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    const std::string text = ReadText(page);
    EXPECT_NE(text.find("<title>"), std::string::npos) << page;
    EXPECT_NE(text.find("<h1>"), std::string::npos) << page;
    EXPECT_NE(text.find("</html>"), std::string::npos) << page;
  }
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(kSourcePages))
    if (entry.path().extension() == ".html") present.insert(entry.path().filename().string());
  EXPECT_EQ(present, expected);
}

// The test is skipped while the build has not copied the pages. Otherwise each built page must
// match its source byte for byte.
TEST(HelpPagesTest, TheBuildPlacesThePagesInTheHelpFileFolder) {
  const fs::path built = HelpFilePath(fs::path(VARDEL_BINARY_DIR) / "bin");
  if (!fs::exists(built)) GTEST_SKIP() << "admin/help is not part of this build yet: " << built;
  for (std::int32_t id : kHelpContextIds) {
    const std::string name = std::to_string(id) + ".html";
    EXPECT_EQ(ReadText(built / name), ReadText(kSourcePages / name)) << name;
  }
}

// The message quotes the topic number and the full page path as given.
TEST(HelpFilesTest, AMissingPageIsNamedWithItsTopic) {
  EXPECT_EQ(HelpPageMissingMessage(750, "/opt/vardel/help/VardelAdmin.CHM/750.html"),
            "The help page for this window (topic 750) could not be found at "
            "/opt/vardel/help/VardelAdmin.CHM/750.html.  The help pages are installed beside the Vardel programs; "
            "reinstalling Vardel restores them.");
}

}  // namespace
}  // namespace vardel
