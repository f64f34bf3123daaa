// The browser command, the argument vectors built from it, the upgrade address and the
// 60-day reminder rule.
#include "admin/core/WebLinks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/Settings.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using Argv = std::vector<std::string>;

// The key under HKEY_CLASSES_ROOT whose default value (the value named "") holds the browser
// command.
constexpr const char* kBrowserKey = "http\\shell\\open\\command";
constexpr const char* kUrl = "https://www.example.com/vardel/upgrade?Product=VZ&Version=5.0.12";

struct ArgvCase {
  const char* label;
  std::string command;
  Argv expected;
};
// Lets gtest print a failing parameter by its label instead of its raw bytes.
void PrintTo(const ArgvCase& c, std::ostream* os) { *os << c.label; }


class BrowserArgvTest : public ::testing::TestWithParam<ArgvCase> {};

TEST_P(BrowserArgvTest, PlacesTheAddressAsOneArgument) {
  // BrowserArgv splits the command at blanks outside double quotes and drops the quotes. It
  // replaces each %1, even inside a larger argument, with the address. When there is no %1, it
  // appends the address as the last argument. An empty or blank command gives an empty vector.
  EXPECT_EQ(BrowserArgv(GetParam().command, kUrl), GetParam().expected);
}

const ArgvCase kArgvCases[] = {
    {"QuotedPlaceholder", "\"C:\\Program Files\\Web\\browser.exe\" -osint -url \"%1\"",
     {"C:\\Program Files\\Web\\browser.exe", "-osint", "-url", kUrl}},
    {"BarePlaceholder", "/usr/bin/browser %1", {"/usr/bin/browser", kUrl}},
    {"TwoPlaceholders", "/usr/bin/browser --open=%1 --title %1", {"/usr/bin/browser", std::string("--open=") + kUrl, "--title", kUrl}},
    {"TwoInOneArgument", "/usr/bin/browser %1|%1", {"/usr/bin/browser", std::string(kUrl) + "|" + kUrl}},
    {"NoPlaceholder", "\"/opt/web browser/run\" --new-window", {"/opt/web browser/run", "--new-window", kUrl}},
    {"ProgramAlone", "/usr/bin/xdg-open", {"/usr/bin/xdg-open", kUrl}},
    {"Empty", "", {}},
    {"Blanks", "   ", {}},
};

// Each test name comes from the case label, so labels must be unique and valid in gtest names.
INSTANTIATE_TEST_SUITE_P(Cases, BrowserArgvTest, ::testing::ValuesIn(kArgvCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(BrowserArgvSafetyTest, AnAddressCannotAddArgumentsOrPlaceholders) {
  // The address is placed after the command is split, so quotes, %1 and shell characters inside it
  // stay in a single argument and are never expanded.
  const std::string hostile = "http://x/\" --evil \"%1 & rm -rf /";
  EXPECT_EQ(BrowserArgv("browser \"%1\"", hostile), (Argv{"browser", hostile}));
  EXPECT_EQ(BrowserArgv("browser", hostile), (Argv{"browser", hostile}));
}

TEST(WebLinksTest, NoBrowserMessageNamesTheAddressTwice) {
  // The two sentences are joined by CRLF.
  EXPECT_EQ(NoBrowserMessage("https://www.example.com/"),
            "No default browser was found to connect to https://www.example.com/\r\n"
            "If you do have a browser installed, start it and go to https://www.example.com/");
}

TEST(WebLinksTest, UpgradeAddressCarriesProductAndVersion) {
  EXPECT_EQ(UpgradeAddress("https://www.example.com/vardel/upgrade", 5, 0, 12),
            "https://www.example.com/vardel/upgrade?Product=VZ&Version=5.0.12");
  // The query is appended even to an empty base address.
  EXPECT_EQ(UpgradeAddress("", 1, 0, 0), "?Product=VZ&Version=1.0.0");
}

TEST(WebLinksTest, MakersPagesAreWebAddresses) {
  EXPECT_EQ(HomePageAddress().rfind("https://", 0), 0u);
  EXPECT_EQ(SupportPageAddress().rfind("https://", 0), 0u);
  EXPECT_NE(HomePageAddress(), SupportPageAddress());
}

struct ReminderCase {
  const char* label;
  std::string stamp;
  LocalTime now;
  bool due;
};
void PrintTo(const ReminderCase& c, std::ostream* os) { *os << c.label; }


class UpgradeReminderTest : public ::testing::TestWithParam<ReminderCase> {};

// Due only once now is strictly later than the stamp plus 60 days. 1 Jan 2008 plus 31 days of
// January and 29 of February is exactly 1 Mar 2008 00:00, which is not yet due; one second later
// it is.
TEST_P(UpgradeReminderTest, IsDueOnlyAfterSixtyCalendarDays) {
  EXPECT_EQ(UpgradeReminderDue(GetParam().stamp, GetParam().now), GetParam().due);
}

const ReminderCase kReminderCases[] = {
    {"LeapFebruaryNoon", "1_1_2008_0_0_0", MakeLocalTime(2008, 2, 29, 12), false},
    {"ExactLimit", "1_1_2008_0_0_0", MakeLocalTime(2008, 3, 1), false},
    {"SecondAfterLimit", "1_1_2008_0_0_0", MakeLocalTime(2008, 3, 1, 0, 0, 1), true},
    {"YearsLater", "1_1_2008_0_0_0", MakeLocalTime(2026, 12, 12), true},
    {"AsTheRegistryHandsIt", std::string("1_1_2008_0_0_0\0", 15), MakeLocalTime(2008, 3, 1, 0, 0, 1), true},
    {"StampInTheFuture", "6_1_2030_0_0_0", MakeLocalTime(2026, 12, 12), false},
    {"Empty", "", MakeLocalTime(2026, 12, 12), false},
    {"Garbage", "last spring", MakeLocalTime(2026, 12, 12), false},
    {"TooFewParts", "1_1_2008", MakeLocalTime(2026, 12, 12), false},
};

INSTANTIATE_TEST_SUITE_P(Cases, UpgradeReminderTest, ::testing::ValuesIn(kReminderCases),
                         [](const auto& info) { return std::string(info.param.label); });

class BrowserCommandTest : public ::testing::Test {
 protected:
  void SetBrowser(const std::string& command) {
    // Writes the key's default value, the one with the empty value name.
    ASSERT_EQ(RegSetText("", HKEY_CLASSES_ROOT, kBrowserKey, "", command), 0);
  }
  testing_support::TempSite site_;
  Reghack registry_;
};

TEST_F(BrowserCommandTest, ReadsTheDefaultValueWithoutItsTerminator) {
  // When no command is registered, the result is an empty string, not an error.
  EXPECT_EQ(DefaultBrowserCommand(registry_), "");
  SetBrowser("\"/usr/bin/browser\" \"%1\"");
  EXPECT_EQ(DefaultBrowserCommand(registry_), "\"/usr/bin/browser\" \"%1\"");
}

TEST_F(BrowserCommandTest, OpenUrlStartsTheBrowserOrReportsThatItCannot) {
  std::vector<Argv> started;
  auto record = [&](const Argv& argv) {
    started.push_back(argv);
    return true;
  };
  // Without a registered command, OpenUrl fails without calling the starter.
  EXPECT_FALSE(OpenUrl(registry_, kUrl, record)) << "no browser registered";
  EXPECT_TRUE(started.empty());

  SetBrowser("\"/usr/bin/browser\" -url \"%1\"");
  EXPECT_TRUE(OpenUrl(registry_, kUrl, record));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (Argv{"/usr/bin/browser", "-url", kUrl}));
  // OpenUrl passes on the starter's own result.
  EXPECT_FALSE(OpenUrl(registry_, kUrl, [](const Argv&) { return false; }));
}

TEST_F(BrowserCommandTest, TheDefaultStarterRunsTheProgramDetached) {
  const fs::path opened = site_.root() / "opened page";
  // touch receives the path as its only argument, so a file appearing there shows the program
  // really ran.
  SetBrowser("/usr/bin/touch");
  ASSERT_TRUE(OpenUrl(registry_, opened.string()));
  bool appeared = false;
  // The program runs detached, so the test polls for up to 500 × 10 ms = 5 s.
  for (int i = 0; i < 500 && !(appeared = fs::exists(opened)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(appeared);

  SetBrowser("\"" + (site_.root() / "no such browser").string() + "\" %1");
  // A program that does not exist makes OpenUrl return false.
  EXPECT_FALSE(OpenUrl(registry_, kUrl));
}

TEST_F(BrowserCommandTest, TheLastCheckIsStoredAsAStatisticsStamp) {
  // The write fails until the settings key exists; writing its Created value creates the key.
  EXPECT_FALSE(WriteLastUpgradeCheck(registry_, MakeLocalTime(2008, 1, 1))) << "no settings key: the write says so";
  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "Created", "1"), 0);
  EXPECT_TRUE(WriteLastUpgradeCheck(registry_, MakeLocalTime(2008, 1, 1)));
  // The stamp uses the month_day_year_hour_minute_second form without zero padding, which is the
  // form UpgradeReminderDue reads back through Settings.
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "LastUpgradeCheck"), "1_1_2008_0_0_0");
  EXPECT_FALSE(UpgradeReminderDue(Settings(registry_).Text("LastUpgradeCheck"), MakeLocalTime(2008, 2, 29, 12)));
  EXPECT_TRUE(UpgradeReminderDue(Settings(registry_).Text("LastUpgradeCheck"), MakeLocalTime(2008, 3, 1, 0, 0, 1)));
}

}  // namespace
}  // namespace vardel
