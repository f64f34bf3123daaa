// Computer facts read from the site and the local system.
#include "platform/sysinfo/SysInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/registry/Registry.h"

namespace platform {

namespace {

// Copies text into a caller's buffer the way the Win32 name queries do.
BOOL CopyName(const std::string& text, char* buffer, DWORD* size, DWORD shortBufferError,
              bool lengthIncludesZero) {
  // A null size leaves nowhere to report the needed length, so the call fails with
  // ERROR_INVALID_PARAMETER before the buffer is touched.
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // needed counts the terminating zero, so "HOMEPC" needs 7.
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  // A null buffer is handled like a short one: it works as a size query that stores needed in
  // *size and sets the caller's chosen error, so the caller can allocate and retry. With *size 3
  // and "HOMEPC", *size becomes 7.
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    SetLastError(shortBufferError);
    return 0;
  }
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  *size = lengthIncludesZero ? needed : needed - 1;
  return 1;
}

// Looks up the effective user id in the password database using a 4096-byte scratch buffer. A
// failed lookup or an empty name falls back to $USER, and an empty result means neither source
// gave a name.
std::string CurrentUserName() {
  std::vector<char> scratch(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name)
    return found->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

}  // namespace

BOOL GetComputerName(char* buffer, DWORD* size) {
  return CopyName(LocalComputerName(), buffer, size, ERROR_BUFFER_OVERFLOW, false);
}

BOOL GetUserName(char* buffer, DWORD* size) {
  std::string user = CurrentUserName();
  // An empty name fails with ERROR_NONE_MAPPED instead of being copied as a zero-length success.
  if (user.empty()) {
    SetLastError(ERROR_NONE_MAPPED);
    return 0;
  }
  return CopyName(user, buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}

std::string WindowsDirectoryOf(std::string_view computer) {
  std::string root = RegGetText(computer, HKEY_LOCAL_MACHINE, kWindowsVersionKey, "SystemRoot");
  // A missing SystemRoot value and an empty one both give the default folder.
  return root.empty() ? std::string("C:\\WINDOWS") : root;
}

UINT GetWindowsDirectory(char* buffer, UINT size) {
  // Fails with ERROR_PATH_NOT_FOUND when FindComputer does not find the local computer.
  if (!FindComputer("")) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::string folder = WindowsDirectoryOf("");
  // Unlike CopyName, a short buffer sets no error and returns the size with the zero. Callers tell
  // the cases apart by comparing the result with size: "C:\WINDOWS" gives 11 for a size of 4 and
  // 10 once it is copied.
  if (buffer == nullptr || size < folder.size() + 1) return static_cast<UINT>(folder.size() + 1);
  std::memcpy(buffer, folder.data(), folder.size());
  buffer[folder.size()] = '\0';
  return static_cast<UINT>(folder.size());
}

std::optional<std::filesystem::path> WindowsDirectoryPath() {
  return MapWindowsPath(WindowsDirectoryOf(""), "");
}

std::optional<WindowsVersion> ParseWindowsVersion(std::string_view text) {
  text = Trim(text);
  WindowsVersion version;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars stops at the first non-digit, so "10.0" gives major 10 and leaves afterMajor on the
  // '.'. Text without leading digits, such as "abc" or "", fails.
  auto [afterMajor, majorError] = std::from_chars(begin, end, version.major);
  if (majorError != std::errc()) return std::nullopt;
  if (afterMajor != end && *afterMajor == '.') {
    auto [afterMinor, minorError] = std::from_chars(afterMajor + 1, end, version.minor);
    // A minor that does not parse, as in "6." or "6.x", becomes 0 instead of failing the whole
    // version.
    if (minorError != std::errc()) version.minor = 0;
  }
  version.currentVersion = std::string(text);
  return version;
}

std::optional<WindowsVersion> GetComputerWindowsVersion(std::string_view computer) {
  if (!FindComputer(computer)) return std::nullopt;
  auto version = ParseWindowsVersion(
      RegGetText(computer, HKEY_LOCAL_MACHINE, kWindowsVersionKey, "CurrentVersion"));
  if (!version) return std::nullopt;
  version->productName = RegGetText(computer, HKEY_LOCAL_MACHINE, kWindowsVersionKey, "ProductName");
  version->servicePack = RegGetText(computer, HKEY_LOCAL_MACHINE, kWindowsVersionKey, "CSDVersion");
  std::string build = RegGetText(computer, HKEY_LOCAL_MACHINE, kWindowsVersionKey, "CurrentBuildNumber");
  // from_chars' error is ignored, so a missing or non-numeric build leaves build at 0.
  std::from_chars(build.data(), build.data() + build.size(), version->build);
  return version;
}

BOOL GetVersionEx(OSVERSIONINFO* info) {
  // Only the exact 148-byte record is accepted.
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  auto version = GetComputerWindowsVersion("");
  if (!version) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  info->dwMajorVersion = version->major;
  info->dwMinorVersion = version->minor;
  info->dwBuildNumber = version->build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // keep comes from Utf8Boundary with a limit of 127 bytes, one less than the field. The zero
  // written by the memset above therefore always survives the copy.
  std::size_t keep = Utf8Boundary(version->servicePack, sizeof info->szCSDVersion - 1);
  std::memcpy(info->szCSDVersion, version->servicePack.data(), keep);
  return 1;
}

}  // namespace platform
