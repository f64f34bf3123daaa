/*
 * Checks that the version tests read CurrentVersion from a temporary site's local registry. 5.0
 * and above count as Windows 2000 or later, and 6.0 and above as Vista or later, with 10.0
 * included. A fresh site without the value counts as neither.
 */
#include <gtest/gtest.h>

#include "config/Versions.h"
#include "platform/registry/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "tests/support/TempSite.h"

using namespace vardel;

TEST(VersionsTest, ChecksFollowTheLocalRegistry) {
  struct Case {
    const char* version;
    bool win2000, vista;
  } cases[] = {{"4.0", false, false}, {"5.0", true, false}, {"5.2", true, false},
               {"6.0", true, true},   {"10.0", true, true}};
  for (const auto& c : cases) {
    testing_support::TempSite site("HOMEPC");
    ASSERT_EQ(platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, platform::kWindowsVersionKey,
                                   "CurrentVersion", c.version),
              0);
    EXPECT_EQ(IsWin2000OrLater(), c.win2000) << c.version;
    EXPECT_EQ(IsVistaOrLater(), c.vista) << c.version;
  }
  testing_support::TempSite unknown("HOMEPC");
  EXPECT_FALSE(IsWin2000OrLater());
  EXPECT_FALSE(IsVistaOrLater());
}
