// INI files with the Windows profile functions' behaviour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/WinError.h"

namespace platform {

/// As GetPrivateProfileString. section/key null: the names of all sections / keys of the
/// section, each followed by a zero and the list by a second zero. The result is cut to
/// fit size characters (zero included), as Windows cuts it, and the return value is the
/// number of characters copied without the final zero. Missing file, section or key
/// gives defaultValue (trailing spaces removed). Matching ignores case.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const std::filesystem::path& file);

/// As GetPrivateProfileSection: the lines of section (blank and comment lines left out),
/// each followed by a zero and the list by a second zero. A list that does not fit is cut
/// and ends with two zeros, and the result is size - 2; otherwise the number of
/// characters without the final zero. A missing file or section gives 0.
DWORD GetPrivateProfileSection(const char* section, char* buffer, DWORD size,
                               const std::filesystem::path& file);

/// As GetPrivateProfileInt: the leading decimal number of the value, or defaultValue.
unsigned GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                              const std::filesystem::path& file);

/// As WritePrivateProfileString: key null deletes the section; value null deletes the
/// key. Creates the file when missing. Returns false (LastError set) on failure.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::filesystem::path& file);

/// Convenience: the value of key in section, nullopt when missing.
std::optional<std::string> ReadProfileValue(const std::filesystem::path& file,
                                            std::string_view section, std::string_view key);

/// A value of a computer's host.ini [Host] section (Domain, Address, ClockOffset, ...).
std::optional<std::string> ReadHostValue(std::string_view computer, std::string_view key);

}  // namespace platform
