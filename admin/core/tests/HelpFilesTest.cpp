// Help by context id: where the pages are, which id has a page, and the browser command
// that opens one.
#include "admin/core/HelpFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using Argv = std::vector<std::string>;

const fs::path kSourcePages = fs::path(VARDEL_SOURCE_DIR) / "admin" / "help";

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HelpFilesTest, TheHelpFileNameIsAppendedOnce) {
  EXPECT_EQ(HelpFilePath("/opt/vardel"), fs::path("/opt/vardel/help/VardelAdmin.CHM"));
  EXPECT_EQ(HelpFilePath("/opt/vardel/"), fs::path("/opt/vardel/help/VardelAdmin.CHM"));
  EXPECT_EQ(HelpFilePath("/").string(), "/help/VardelAdmin.CHM");
  EXPECT_EQ(HelpTopicPage("/opt/vardel", 750), fs::path("/opt/vardel/help/VardelAdmin.CHM/750.html"));
}

TEST(HelpFilesTest, OnlyAnHlpNameIsTheOlderHelpFormat) {
  EXPECT_TRUE(IsWinHelpFile("VARDELADMIN.HLP"));
  EXPECT_TRUE(IsWinHelpFile("C:\\Vardel\\vardeladmin.hlp"));
  EXPECT_TRUE(IsWinHelpFile("Admin.Hlp"));
  EXPECT_FALSE(IsWinHelpFile("VardelAdmin.CHM"));
  EXPECT_FALSE(IsWinHelpFile("VardelAdmin.hlp.chm"));
  EXPECT_FALSE(IsWinHelpFile("LP"));
  EXPECT_FALSE(IsWinHelpFile(""));
}

TEST(HelpFilesTest, FileUrlsEncodeWhatAnAddressCannotHold) {
  EXPECT_EQ(FileUrl("/opt/vardel/help/VardelAdmin.CHM/10.html"), "file:///opt/vardel/help/VardelAdmin.CHM/10.html");
  EXPECT_EQ(FileUrl("/tmp/my help/a#b%c.html"), "file:///tmp/my%20help/a%23b%25c.html");
}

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

TEST(HelpPagesTest, TheBuildPlacesThePagesInTheHelpFileFolder) {
  const fs::path built = HelpFilePath(fs::path(VARDEL_BINARY_DIR) / "bin");
  if (!fs::exists(built)) GTEST_SKIP() << "admin/help is not part of this build yet: " << built;
  for (std::int32_t id : kHelpContextIds) {
    const std::string name = std::to_string(id) + ".html";
    EXPECT_EQ(ReadText(built / name), ReadText(kSourcePages / name)) << name;
  }
}

class ShowHelpTopicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(HelpFilePath(programFolder_));
    for (std::int32_t id : {10, 750})
      fs::copy_file(kSourcePages / (std::to_string(id) + ".html"), HelpTopicPage(programFolder_, id));
  }
  void SetBrowser(const std::string& command) {
    ASSERT_EQ(RegSetText("", HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "", command), 0);
  }
  bool Show(std::int32_t id) {
    return ShowHelpTopic(registry_, programFolder_, id, [&](const Argv& argv) {
      started_.push_back(argv);
      return true;
    });
  }
  testing_support::TempSite site_;
  fs::path programFolder_ = site_.root() / "Vardel Admin";
  Reghack registry_;
  std::vector<Argv> started_;
};

TEST_F(ShowHelpTopicTest, OpensThePageOfTheIdThroughTheBrowserCommand) {
  SetBrowser("\"/usr/bin/browser\" -osint -url \"%1\"");
  ASSERT_TRUE(Show(750));
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0], (Argv{"/usr/bin/browser", "-osint", "-url",
                               "file://" + site_.root().string() + "/Vardel%20Admin/help/VardelAdmin.CHM/750.html"}));

  SetBrowser("/usr/bin/browser");
  ASSERT_TRUE(Show(kHelpContentsId));
  ASSERT_EQ(started_.size(), 2u);
  EXPECT_EQ(started_[1], (Argv{"/usr/bin/browser", FileUrl(HelpTopicPage(programFolder_, 10))}));
}

TEST_F(ShowHelpTopicTest, AMissingPageOrBrowserOpensNothing) {
  EXPECT_FALSE(Show(750)) << "no browser registered";
  SetBrowser("/usr/bin/browser %1");
  EXPECT_FALSE(Show(12345)) << "no page for the id";
  EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace vardel
