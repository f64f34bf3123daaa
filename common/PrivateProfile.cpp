// INI file class over the platform's profile functions.
#include "common/PrivateProfile.h"

#include <chrono>
#include <fstream>

#include "platform/core/Site.h"
#include "platform/profile/Profile.h"
#include "platform/sysinfo/SysInfo.h"

namespace fs = std::filesystem;

namespace vardel {

namespace {

// These are the sizes of the character buffers handed to the profile functions: one for a value,
// one for a section's lines, and one for the section GetSectionSize scans.
constexpr platform::DWORD kStringBuffer = 512;
constexpr platform::DWORD kSectionBuffer = 4095;
constexpr platform::DWORD kSectionSizeBuffer = 30000;

// The profile functions take C strings, and a string_view need not end in a zero, so each view is
// copied first.
std::string Text(std::string_view view) { return std::string(view); }

// Splits n + 1 characters at the zeros and drops the last two pieces, as the section
// readers do; no lines when n is 0.
std::vector<std::string> SplitSection(const std::vector<char>& buffer, platform::DWORD n) {
  std::vector<std::string> pieces;
  if (n == 0) return pieces;
  std::string current;
  // The bound i <= n also takes the character at n. With "a=1\0b=2\0\0" and n of 8, the pieces are
  // "a=1", "b=2", "" and "", and the two empty ones are dropped. The check against buffer.size()
  // keeps the read inside the buffer.
  for (platform::DWORD i = 0; i <= n && i < buffer.size(); ++i) {
    if (buffer[i] == '\0') {
      pieces.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(buffer[i]);
    }
  }
  pieces.push_back(std::move(current));
  pieces.resize(pieces.size() >= 2 ? pieces.size() - 2 : 0);
  return pieces;
}

}  // namespace

fs::path PrivateProfile::ResolvedPath() const {
  const std::string& name = INIFileName;
  if (name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
      name.find(':') == std::string::npos) {
    // A bare file name goes to the Windows folder when the platform can name one; otherwise it is
    // taken relative to the working directory.
    if (auto windows = platform::WindowsDirectoryPath()) return *windows / name;
    return fs::path(name);
  }
  // name is not empty here, since it holds a separator or a colon. A leading "/" or a name without
  // backslashes, such as "C:x.ini", is used unchanged.
  if (name.front() == '/' || name.find('\\') == std::string::npos) return fs::path(name);
  // Only backslash paths are mapped onto the site; when mapping fails, the text is used as a local
  // path.
  if (auto mapped = platform::MapWindowsPath(name, "")) return *mapped;
  return fs::path(name);
}

bool PrivateProfile::CreateINIFile() {
  // Truncation empties an existing file, and the stream's state tells whether the file could be
  // opened.
  std::ofstream out(ResolvedPath(), std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out);
}

bool PrivateProfile::GetStringValue(std::string_view SectionName, std::string_view Keyname,
                                    std::string& StringValue) {
  StringValue.clear();
  std::vector<char> buffer(kStringBuffer, '\0');
  platform::DWORD length = platform::GetPrivateProfileString(Text(SectionName).c_str(), Text(Keyname).c_str(), "",
                                                             buffer.data(), kStringBuffer, ResolvedPath());
  // 510 and 511 are the lengths of a value the buffer cut; such a value is refused.
  if (length == 0 || length == kStringBuffer - 2 || length == kStringBuffer - 1) return false;
  // length counts the characters copied, so only the value's own text is taken and not the rest of
  // the zero-filled buffer.
  StringValue.assign(buffer.data(), length);
  return true;
}

bool PrivateProfile::GetIntValue(std::string_view SectionName, std::string_view Keyname, std::int32_t& IntValue) {
  // IntValue doubles as the default, so a missing key leaves it as it came in.
  IntValue = static_cast<std::int32_t>(platform::GetPrivateProfileInt(SectionName, Keyname, IntValue, ResolvedPath()));
  return true;
}

bool PrivateProfile::WriteString(std::string_view SectionName, std::string_view Keyname, std::string_view ValueName) {
  return platform::WritePrivateProfileString(Text(SectionName).c_str(), Text(Keyname).c_str(),
                                             Text(ValueName).c_str(), ResolvedPath());
}

bool PrivateProfile::GetSectionNames(std::vector<std::string>& Sections) {
  auto started = std::chrono::steady_clock::now();
  std::vector<char> buffer;
  platform::DWORD n = 0;
  fs::path file = ResolvedPath();
  // The buffer starts at 255 and doubles (255, 510, 1020, and so on) while the result is two short
  // of its size. The retries stop after about two seconds.
  do {
    buffer.assign(buffer.empty() ? 255 : buffer.size() * 2, '\0');
    n = platform::GetPrivateProfileString(nullptr, nullptr, "", buffer.data(),
                                          static_cast<platform::DWORD>(buffer.size()), file);
  } while (n == buffer.size() - 2 && std::chrono::steady_clock::now() - started < std::chrono::seconds(2));
  if (n == 0) return false;
  std::vector<std::string> names;
  std::string current;
  for (platform::DWORD i = 0; i < n; ++i) {
    if (buffer[i] == '\0') {
      names.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(buffer[i]);
    }
  }
  // The text after the last zero is the piece the split drops (empty for a whole list).
  Sections = std::move(names);
  return true;
}

std::vector<std::string> PrivateProfile::SectionLines(std::string_view SectionName) {
  std::vector<char> buffer(kSectionBuffer, '\0');
  platform::DWORD n =
      platform::GetPrivateProfileSection(Text(SectionName).c_str(), buffer.data(), kSectionBuffer, ResolvedPath());
  return SplitSection(buffer, n);
}

bool PrivateProfile::GetKeyNames(std::vector<std::string>& KeyNames, std::string_view SectionName) {
  KeyNames.clear();
  // A line without "=" is taken whole as its key, and "a=b=c" gives the key "a" because the first
  // "=" splits it.
  for (auto& line : SectionLines(SectionName)) {
    auto eq = line.find('=');
    KeyNames.push_back(eq == std::string::npos ? line : line.substr(0, eq));
  }
  return false;
}

bool PrivateProfile::GetEntries(std::vector<std::string>& Entries, std::string_view SectionName) {
  Entries = SectionLines(SectionName);
  return false;
}

std::int32_t PrivateProfile::GetNumEntriesInSection(std::string_view SectionName) {
  // This counts the pieces SplitSection keeps, so a missing or empty section counts 0.
  return static_cast<std::int32_t>(SectionLines(SectionName).size());
}

bool PrivateProfile::DeleteSection(std::string_view SectionNameToDelete) {
  // A null key and a null value together are the profile writer's form for removing the whole
  // section.
  return platform::WritePrivateProfileString(Text(SectionNameToDelete).c_str(), nullptr, nullptr, ResolvedPath());
}

bool PrivateProfile::DeleteKey(std::string_view SectionName, std::string_view Keyname) {
  // A null value removes just this key and leaves the rest of the section.
  return platform::WritePrivateProfileString(Text(SectionName).c_str(), Text(Keyname).c_str(), nullptr,
                                             ResolvedPath());
}

std::int32_t PrivateProfile::GetSectionSize(std::string_view SectionName) {
  std::vector<char> buffer(kSectionSizeBuffer, '\0');
  platform::GetPrivateProfileSection(Text(SectionName).c_str(), buffer.data(), kSectionSizeBuffer, ResolvedPath());
  std::int32_t count = 0;
  // The whole buffer is scanned. Because it is zero-filled, only text the read placed can add to
  // the count, so lines "a=1" and "b=x=y" give 3.
  for (char c : buffer)
    if (c == '=') ++count;
  return count;
}

}  // namespace vardel
