// Opening addresses through the registered browser command as an argument vector.
#include "admin/AdminHelp.h"

#include <gtest/gtest.h>

#include "admin/core/WebLinks.h"
#include "admin/core/modMain.h"
#include "admin/tests/AdminTestSupport.h"
#include "platform/registry/Registry.h"

namespace vardel {
namespace {

using Argv = std::vector<std::string>;

// The address holds a space, quotes, "?" and "&", so any splitting or requoting of it would show
// in the vector. The four cases are: a quoted program path with a quoted "%1" gives two elements;
// every "%1" is replaced, including one inside an option; a command without "%1" gets the address
// appended as its last argument; an empty command gives an empty vector.
TEST(AdminHelpTest, BrowserArgumentsPlaceTheAddress) {
  const std::string page = "https://www.example.com/a b?x=1&y=\"2\"";
  struct Case {
    const char* command;
    Argv argv;
  } cases[] = {
      {"\"C:\\Program Files\\Browser\\browser.exe\" \"%1\"", {"C:\\Program Files\\Browser\\browser.exe", page}},
      {"browser --open=%1 --again %1", {"browser", "--open=" + page, "--again", page}},
      {"browser -nohome", {"browser", "-nohome", page}},  // no "%1": the address follows
      {"", {}},
  };
  // The command is streamed on failure so the output names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(BrowserArgv(c.command, page), c.argv) << c.command;
}

class AdminHelpFixture : public admin_testing::AdminFixture {};

TEST_F(AdminHelpFixture, OpenUrlStartsTheBrowserOrSaysThereIsNone) {
  // On the site as installed, the http open command leads to xdg-open being started with the
  // address as its only argument, and no message box is shown.
  OpenUrl(nullptr, "https://www.example.com/");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started.front(), (Argv{"xdg-open", "https://www.example.com/"}));
  EXPECT_TRUE(boxes.isEmpty());

  // Emptying the http open command leaves no browser to run. OpenUrl then starts nothing, so
  // started keeps its one entry, and shows one message naming the address twice.
  ASSERT_EQ(platform::RegSetText("", platform::HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "", ""), 0);
  OpenUrl(nullptr, "https://www.example.com/");
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(boxes, QStringList{"No default browser was found to connect to https://www.example.com/\r\nIf you do "
                               "have a browser installed, start it and go to https://www.example.com/"});
}

}  // namespace
}  // namespace vardel
