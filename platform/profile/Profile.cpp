// INI files read and written as the Windows profile functions do.
#include "platform/profile/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// One line of the file. Comments and blank lines are kept, so rewriting the file changes only the
// lines it touches.
struct Line {
  std::string text;  // without the line break
};

// *exists reports whether the file could be opened; a missing file gives no lines.
std::vector<Line> LoadLines(const fs::path& file, bool* exists) {
  std::vector<Line> lines;
  std::ifstream in(file, std::ios::binary);
  *exists = static_cast<bool>(in);
  if (!in) return lines;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string content = buffer.str();
  // A UTF-8 byte order mark at the start is dropped, so that it does not end up in the first
  // section's name.
  if (content.size() >= 3 && content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    std::string text = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // Both LF and CRLF line endings are accepted. A final newline leaves no empty last line,
    // because the loop stops when pos reaches the end of the content.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines.push_back({std::move(text)});
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

// A section header "[name]" gives name; anything else gives nullopt.
std::optional<std::string_view> SectionName(std::string_view line) {
  // Text after the closing bracket is ignored: "[ Main ] x" gives "Main". The name between the
  // brackets is trimmed.
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// Blank lines count as comments, so every caller skips them as well.
bool IsComment(std::string_view line) {
  line = Trim(line);
  return line.empty() || line.front() == ';';
}

// A line without '=' is a key in its own right, with an empty value.
std::string_view KeyOf(std::string_view line) {
  auto eq = line.find('=');
  return Trim(eq == std::string_view::npos ? line : line.substr(0, eq));
}

std::string ValueOf(std::string_view line) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view value = Trim(line.substr(eq + 1));
  // The profile functions drop one pair of matching quotes around a value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// Copies a list of zero-terminated names as Windows does: when it does not fit, the
// list is cut and ends with two zeros, and the result is size - 2.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size) {
  // With size 0 nothing is written, not even a zero.
  if (size == 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::string joined;
  for (const auto& name : names) {
    joined += name;
    joined.push_back('\0');
  }
  // Example: "A", "Bee" and "Sea" join to 10 bytes; with size 64 they are copied, a second zero is
  // added, and 10 is returned.
  if (joined.size() + 1 <= size) {
    std::memcpy(buffer, joined.data(), joined.size());
    buffer[joined.size()] = '\0';
    return static_cast<DWORD>(joined.size());
  }
  // Example: with size 6, the first 4 bytes "A\0Be" are copied, then two zeros, and 4 is returned.
  std::memcpy(buffer, joined.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

DWORD CopyText(std::string_view text, char* buffer, DWORD size) {
  if (size == 0) return 0;
  // The text is cut to size - 1 so the zero always fits; with size 4, "abcdefgh" gives "abc" and
  // the result 3.
  std::size_t count = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<DWORD>(count);
}

bool SaveLines(const fs::path& file, const std::vector<Line>& lines) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  // Written aside and renamed so that a reader never sees half a file.
  fs::path temp = file;
  // The temporary file sits next to the target, so the rename stays within one folder. Its name is
  // the target's name plus ".tmp" and the pid.
  temp += ".tmp" + std::to_string(::getpid());
  // The file that takes its place has its mode from the start: a file kept from other
  // users stays so through every rewrite.
  struct stat kept {};
  // The temporary file is made with mode 0600 and then given the existing file's permission bits.
  // When there is no existing file, the stream below creates it with the default mode.
  if (::stat(file.c_str(), &kept) == 0) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, kept.st_mode & 07777) != 0) {
      SetLastError(Win32FromErrno(errno));
      if (fd >= 0) ::close(fd);
      fs::remove(temp, ec);
      return false;
    }
    ::close(fd);
  }
  {
    // Opening with trunc reuses the file made above, so the mode set by fchmod stays.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      SetLastError(Win32FromErrno(errno));
      return false;
    }
    // Every line is written with CRLF, the last one included.
    for (const auto& line : lines) out << line.text << "\r\n";
    if (!out.flush()) {
      // A full disk must not keep the half-written copy as well.
      const int err = errno;
      out.close();
      fs::remove(temp, ec);
      SetLastError(err == ENOSPC || err == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
      return false;
    }
  }
  // On failure the temporary copy is removed and the original file stays as it was.
  fs::rename(temp, file, ec);
  if (ec) {
    SetLastError(Win32FromErrno(ec.value()));
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const fs::path& file) {
  bool exists = false;
  std::vector<Line> lines = LoadLines(file, &exists);
  // LastError is set before any lookup: a missing file reports ERROR_FILE_NOT_FOUND even when a
  // default is returned.
  SetLastError(exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);

  // A null section lists every header in file order, duplicates included.
  if (section == nullptr) {
    std::vector<std::string> names;
    for (const auto& line : lines)
      if (auto name = SectionName(line.text)) names.emplace_back(*name);
    return CopyList(names, buffer, size);
  }

  bool inSection = false;
  std::vector<std::string> keys;
  for (const auto& line : lines) {
    if (auto name = SectionName(line.text)) {
      // Each header turns the search on or off, so a section that appears twice is searched in
      // both places, and the first match wins.
      inSection = EqualsNoCase(*name, section);
      continue;
    }
    if (!inSection || IsComment(line.text)) continue;
    if (key == nullptr) {
      keys.emplace_back(KeyOf(line.text));
    } else if (EqualsNoCase(KeyOf(line.text), key)) {
      return CopyText(ValueOf(line.text), buffer, size);
    }
  }
  if (key == nullptr) return CopyList(keys, buffer, size);

  // A null default is treated as empty. Only spaces are stripped from its end: "fallback  " gives
  // "fallback".
  std::string_view fallback = defaultValue ? defaultValue : "";
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  // A key or section missing from a file that exists also reports ERROR_FILE_NOT_FOUND.
  if (exists) SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyText(fallback, buffer, size);
}

DWORD GetPrivateProfileSection(const char* section, char* buffer, DWORD size, const fs::path& file) {
  bool exists = false;
  std::vector<Line> lines = LoadLines(file, &exists);
  SetLastError(exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  std::vector<std::string> entries;
  bool inSection = false;
  for (const auto& line : lines) {
    if (auto name = SectionName(line.text)) {
      inSection = section != nullptr && EqualsNoCase(*name, section);
      continue;
    }
    // Each entry is the whole trimmed line, "key=value", not just its value.
    if (inSection && !IsComment(line.text)) entries.emplace_back(Trim(line.text));
  }
  return CopyList(entries, buffer, size);
}

unsigned GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                              const fs::path& file) {
  auto value = ReadProfileValue(file, section, key);
  // A missing value returns the default reinterpreted as unsigned, so -1 gives UINT_MAX.
  if (!value) return static_cast<unsigned>(defaultValue);
  std::string_view text = Trim(*value);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  unsigned result = 0;
  // Only leading digits count, and overflow wraps modulo 2^32. A value with no digits, such as
  // "x", gives 0, not the default.
  for (char c : text) {
    if (c < '0' || c > '9') break;
    result = result * 10 + static_cast<unsigned>(c - '0');
  }
  // A minus sign gives the two's complement: "-3" gives 4294967293, which casts back to int -3.
  return negative ? 0u - result : result;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const fs::path& file) {
  if (section == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  bool exists = false;
  std::vector<Line> lines = LoadLines(file, &exists);

  // Locate the section: its header line and the line after its last entry.
  std::size_t header = lines.size(), end = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto name = SectionName(lines[i].text);
    if (!name) continue;
    if (header != lines.size()) {
      end = i;
      break;
    }
    if (EqualsNoCase(*name, section)) header = i;
  }

  if (header == lines.size()) {
    // Deleting from a missing section succeeds without writing, so no file is created.
    if (key == nullptr || value == nullptr) return true;  // nothing to delete
    // A blank line separates the new section from the previous content unless the file already
    // ends with one.
    if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back({""});
    lines.push_back({"[" + std::string(section) + "]"});
    lines.push_back({std::string(key) + "=" + value});
    return SaveLines(file, lines);
  }

  if (key == nullptr) {
    // The range ends at the next header, so any blank lines trailing the section are removed with
    // it.
    lines.erase(lines.begin() + static_cast<long>(header), lines.begin() + static_cast<long>(end));
    return SaveLines(file, lines);
  }

  // lastEntry tracks the last line that is not blank or a comment. A new key goes right after it,
  // ahead of trailing blank lines, or right after the header when the section is empty.
  std::size_t lastEntry = header;
  for (std::size_t i = header + 1; i < end; ++i) {
    if (IsComment(lines[i].text)) continue;
    lastEntry = i;
    // The matched line is rewritten with the key spelled as the caller gave it: writing "SOUND"
    // over "Sound" leaves "SOUND=0".
    if (!EqualsNoCase(KeyOf(lines[i].text), key)) continue;
    if (value == nullptr)
      lines.erase(lines.begin() + static_cast<long>(i));
    else
      lines[i].text = std::string(key) + "=" + value;
    return SaveLines(file, lines);
  }
  if (value == nullptr) return true;
  lines.insert(lines.begin() + static_cast<long>(lastEntry + 1), {std::string(key) + "=" + value});
  return SaveLines(file, lines);
}

// Unlike GetPrivateProfileString, this never sets LastError; a missing file, section or key all
// give nullopt.
std::optional<std::string> ReadProfileValue(const fs::path& file, std::string_view section,
                                            std::string_view key) {
  bool exists = false;
  std::vector<Line> lines = LoadLines(file, &exists);
  bool inSection = false;
  for (const auto& line : lines) {
    if (auto name = SectionName(line.text)) {
      inSection = EqualsNoCase(*name, section);
      continue;
    }
    if (inSection && !IsComment(line.text) && EqualsNoCase(KeyOf(line.text), key))
      return ValueOf(line.text);
  }
  return std::nullopt;
}

// The folder comes from FindComputer; an unknown computer gives nullopt before any file is read.
std::optional<std::string> ReadHostValue(std::string_view computer, std::string_view key) {
  auto folder = FindComputer(computer);
  if (!folder) return std::nullopt;
  return ReadProfileValue(*folder / "host.ini", "Host", key);
}

}  // namespace platform
