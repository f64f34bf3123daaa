// Facts about a computer of the site: its name, its Windows folder, its Windows version
// and the user running the program, with the shapes of the Win32 calls that give them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/WinError.h"

namespace platform {

using UINT = unsigned;

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;

/// The basic version information record, 148 bytes as Windows lays it out.
struct OSVERSIONINFO {
  DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  char szCSDVersion[128] = {};
};
static_assert(sizeof(OSVERSIONINFO) == 148);

/// The registry key that holds a computer's Windows version.
inline constexpr std::string_view kWindowsVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

/// A computer's Windows version as its registry states it.
struct WindowsVersion {
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;
  std::string currentVersion;  ///< "5.2", "10.0"
  std::string productName;     ///< "Windows Server 2003"
  std::string servicePack;     ///< CSDVersion, often empty
};

/// As GetComputerName: the local computer's name into buffer. *size holds the buffer's
/// size in characters on entry and the name's length (without zero) on success. A short
/// buffer fails with ERROR_BUFFER_OVERFLOW and the needed size (zero included).
BOOL GetComputerName(char* buffer, DWORD* size);

/// As GetUserName: the account running the program. *size is the buffer's size on entry
/// and the length with the terminating zero on success; a short buffer fails with
/// ERROR_INSUFFICIENT_BUFFER and the needed size.
BOOL GetUserName(char* buffer, DWORD* size);

/// As GetWindowsDirectory: the local computer's Windows folder as Windows names it
/// ("C:\WINDOWS"). Returns the length copied without zero, or, when size is too small,
/// the size needed with the zero; 0 on failure (LastError set).
UINT GetWindowsDirectory(char* buffer, UINT size);

/// As GetVersionEx for the local computer. Fails with ERROR_INSUFFICIENT_BUFFER when
/// dwOSVersionInfoSize is not 148, and with ERROR_FILE_NOT_FOUND when the computer's
/// registry names no version.
BOOL GetVersionEx(OSVERSIONINFO* info);

/// The Windows version of computer ("NAME", "\\NAME" or empty for the local one), read
/// from CurrentVersion, ProductName, CurrentBuildNumber and CSDVersion of its registry.
/// nullopt when the computer is unreachable or its registry has no CurrentVersion.
std::optional<WindowsVersion> GetComputerWindowsVersion(std::string_view computer);

/// Splits a "major.minor" version text; nullopt when it does not begin with a number.
std::optional<WindowsVersion> ParseWindowsVersion(std::string_view currentVersion);

/// A computer's Windows folder as a Windows path: its registry's SystemRoot, else
/// "C:\WINDOWS".
std::string WindowsDirectoryOf(std::string_view computer);

/// The local computer's Windows folder as a path on the site.
std::optional<std::filesystem::path> WindowsDirectoryPath();

}  // namespace platform
