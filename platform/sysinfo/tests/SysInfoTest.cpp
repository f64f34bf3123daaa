/*
 * Checks the SysInfo calls against a temporary site whose local computer is HOMEPC. Tests write
 * registry values with RegSetText and then check the returned values as well as the Win32
 * buffer-size and LastError conventions. The user-name test reads the running process's account
 * and needs no site.
 */
#include "platform/sysinfo/SysInfo.h"

#include <gtest/gtest.h>

#include "platform/core/LastError.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

using namespace platform;

namespace {
// Writes CurrentVersion and ProductName under the version key of computer. ASSERT_EQ in a void
// helper returns only from the helper, so a failed write ends SetVersion while the calling test
// goes on.
void SetVersion(std::string_view computer, std::string_view version, std::string_view product) {
  ASSERT_EQ(RegSetText(computer, HKEY_LOCAL_MACHINE, kWindowsVersionKey, "CurrentVersion", version),
            static_cast<LONG>(ERROR_SUCCESS));
  ASSERT_EQ(RegSetText(computer, HKEY_LOCAL_MACHINE, kWindowsVersionKey, "ProductName", product),
            static_cast<LONG>(ERROR_SUCCESS));
}
}  // namespace

TEST(SysInfoTest, ComputerNameFollowsWin32BufferRules) {
  testing_support::TempSite site("HOMEPC");
  char buffer[50];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(GetComputerName(buffer, &size));
  EXPECT_STREQ(buffer, "HOMEPC");
  // The length without the zero: 6 for "HOMEPC".
  EXPECT_EQ(size, 6u);

  char tiny[3];
  size = sizeof tiny;
  EXPECT_FALSE(GetComputerName(tiny, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  // On overflow, size reports the need including the zero, 7, which is one more than the success
  // length.
  EXPECT_EQ(size, 7u);
}

TEST(SysInfoTest, UserNameCountsItsZero) {
  char buffer[256];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(GetUserName(buffer, &size));
  // Unlike GetComputerName, the reported size includes the zero.
  EXPECT_EQ(size, std::string(buffer).size() + 1);
  DWORD tooSmall = 1;
  // A size of 1 cannot hold any non-empty name plus its zero.
  EXPECT_FALSE(GetUserName(buffer, &tooSmall));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(SysInfoTest, VersionsComeFromEachComputersRegistry) {
  testing_support::TempSite site("HOMEPC");
  site.AddComputer("OLDSRV");
  site.AddComputer("NEWSRV");
  SetVersion("", "10.0", "Windows Server 2019");
  SetVersion("OLDSRV", "5.2", "Windows Server 2003");
  // Computers are written and later read under different spellings ("OLDSRV" against "\\\\oldsrv",
  // "\\\\NEWSRV" against "NEWSRV"). This also checks that the backslash prefix and letter case do
  // not change which registry is used.
  SetVersion("\\\\NEWSRV", "6.1", "Windows Server 2008 R2");

  struct Case { const char* computer; DWORD major; DWORD minor; const char* product; } cases[] = {
      {"", 10, 0, "Windows Server 2019"},
      {"\\\\oldsrv", 5, 2, "Windows Server 2003"},
      {"NEWSRV", 6, 1, "Windows Server 2008 R2"},
  };
  for (const auto& c : cases) {
    auto version = GetComputerWindowsVersion(c.computer);
    ASSERT_TRUE(version.has_value()) << c.computer;
    EXPECT_EQ(version->major, c.major) << c.computer;
    EXPECT_EQ(version->minor, c.minor) << c.computer;
    EXPECT_EQ(version->productName, c.product) << c.computer;
  }
  // A computer never added to the site is unreachable and gives nullopt.
  EXPECT_FALSE(GetComputerWindowsVersion("NOSUCH").has_value());

  OSVERSIONINFO info;
  ASSERT_TRUE(GetVersionEx(&info));
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);

  OSVERSIONINFO wrongSize;
  // Anything but 148 is refused before the registry is read.
  wrongSize.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionEx(&wrongSize));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(SysInfoTest, VersionMissingFromRegistryFails) {
  testing_support::TempSite site("HOMEPC");
  OSVERSIONINFO info;
  // A fresh site has no CurrentVersion value, so the version lookup fails.
  EXPECT_FALSE(GetVersionEx(&info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(ParseWindowsVersion("").has_value());
  EXPECT_FALSE(ParseWindowsVersion("abc").has_value());
}

TEST(SysInfoTest, WindowsFolderIsSystemRootOrDefault) {
  testing_support::TempSite site("HOMEPC");
  char buffer[144];
  UINT length = GetWindowsDirectory(buffer, sizeof buffer);
  // With no SystemRoot value, the default folder is returned.
  EXPECT_EQ(std::string(buffer, length), "C:\\WINDOWS");
  // 4 is too short for "C:\WINDOWS", so the needed size including the zero, 11, comes back.
  EXPECT_EQ(GetWindowsDirectory(buffer, 4), 11u);

  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kWindowsVersionKey, "SystemRoot", "C:\\WINNT"),
            static_cast<LONG>(ERROR_SUCCESS));
  length = GetWindowsDirectory(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, length), "C:\\WINNT");
  auto path = WindowsDirectoryPath();
  ASSERT_TRUE(path.has_value());
  // C:\WINNT maps under the site root into the computer's fs folder, with the drive letter C as a
  // folder of its own.
  EXPECT_EQ(*path, site.root() / "hosts" / "HOMEPC" / "fs" / "C" / "WINNT");
}
