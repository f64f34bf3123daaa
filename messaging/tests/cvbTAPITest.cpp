/*
 * Tests cvbTAPI against a FakeModem and modem entries written into a temporary registry site.
 * Modem selection is checked by list position, and a call's expiry is driven by a test clock.
 * g_now is the shared time read through SetClock, so it must be set before Connect stamps the
 * call.
 */
#include "messaging/cvbTAPI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/registry/Registry.h"
#include "platform/tapi/tests/FakeModem.h"
#include "tests/support/TempSite.h"

using namespace vardel;
using namespace std::chrono_literals;

namespace {

// Shared with cvbTAPI through TestClock; tests move it forward to simulate elapsed time.
LocalTime g_now;
LocalTime TestClock() { return g_now; }
void Ignore(platform::DWORD, platform::DWORD, platform::DWORD_PTR, platform::DWORD_PTR, platform::DWORD_PTR,
            platform::DWORD_PTR) {}

void AddModem(platform::DWORD number, const std::string& name, const std::string& device) {
  std::string key = ModemRegistryKey(number);
  platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, key, "FriendlyName", name);
  // A modem without AttachedTo is left without a device, as entry 0 of the first test shows.
  if (!device.empty()) platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, key, "AttachedTo", device);
}

}  // namespace

TEST(cvbTAPITest, ListsDataModemsAndSelectsByNumber) {
  testing_support::TempSite site;
  tapi_test::FakeModem modem;
  ASSERT_TRUE(modem.ok());
  AddModem(0, "Voice only", "");
  AddModem(1, "Pager Modem", modem.devicePath());
  // Modems 1 to 12 have a device, so 12 names are listed and entry 0 is not.
  for (platform::DWORD d = 2; d <= 12; ++d) AddModem(d, "Modem " + std::to_string(d), modem.devicePath());
  // The registry key ends in a four-digit zero-padded number, here 12 written as 0012.
  EXPECT_EQ(ModemRegistryKey(12).substr(ModemRegistryKey(12).size() - 5), "\\0012");
  cvbTAPI tapi(Ignore);
  auto names = tapi.ListModems();
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names.front(), "Pager Modem");
  EXPECT_EQ(names.back(), "Modem 12");
  EXPECT_TRUE(tapi.SetModemToUse(1));  // DataModemIndex 2
  EXPECT_EQ(tapi.device(), 1u);
  // Index 0 is refused here.
  EXPECT_FALSE(tapi.SetModemToUse(0));
  EXPECT_FALSE(tapi.SetModemToUse(40));
  // Connect fails when no selection has succeeded.
  EXPECT_FALSE(tapi.Connect("555"));  // no line open after a failed selection
}

TEST(cvbTAPITest, HangsUpACallOlderThanTheTimeout) {
  testing_support::TempSite site;
  tapi_test::FakeModem modem;
  ASSERT_TRUE(modem.ok());
  AddModem(0, "Pager Modem", modem.devicePath());
  cvbTAPI tapi(Ignore);
  tapi.SetClock(TestClock);
  g_now = MakeLocalTime(2008, 3, 5, 10, 0, 0);
  ASSERT_TRUE(tapi.SetModemToUse(0));
  EXPECT_FALSE(tapi.isConnected());
  ASSERT_TRUE(tapi.Connect("5551234"));
  EXPECT_TRUE(tapi.isConnected());
  ASSERT_TRUE(modem.WaitForCommands(1, 3s));
  // At exactly 20 s the call is kept; one second more ends it, so only calls strictly older than
  // the timeout are hung up.
  g_now += std::chrono::seconds{20};
  tapi.CheckExpiredTime(20);
  EXPECT_TRUE(tapi.isConnected());
  g_now += std::chrono::seconds{1};
  tapi.CheckExpiredTime(20);
  EXPECT_FALSE(tapi.isConnected());
  ASSERT_TRUE(modem.WaitForCommands(3, 5s));
  // The fake modem saw the dial, then an empty command, then the hang-up.
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATDT5551234", "", "ATH0"}));
}
