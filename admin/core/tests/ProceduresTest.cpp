/*
 * Checks that the local computer name comes back upper-cased after two backslashes, and that
 * StripBackslashes removes only a leading pair.
 */
#include <gtest/gtest.h>

#include "admin/core/ComputerNames.h"
#include "tests/support/TempSite.h"

using namespace vardel;

TEST(ProceduresTest, ComputerNames) {
  testing_support::TempSite site("homepc");
  EXPECT_EQ(LocalComputerName(), "\\\\HOMEPC");
  struct Case {
    const char* given;
    const char* stripped;
  } cases[] = {{"\\\\SRV1", "SRV1"}, {"SRV1", "SRV1"}, {"\\SRV1", "\\SRV1"}, {"", ""}, {"\\\\", ""}};
  for (const auto& c : cases) EXPECT_EQ(StripBackslashes(c.given), c.stripped) << c.given;
}
