// Site folder layout and the Windows-path mapping.
#include "platform/core/Site.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/core/Text.h"

namespace fs = std::filesystem;

namespace platform {

// An empty VARDEL_SITE counts as unset, so a blank variable never makes the site root the current
// folder.
fs::path SiteRoot() {
  const char* site = std::getenv("VARDEL_SITE");
  if (site && *site) return fs::path(site);
  return fs::path("/var/lib/vardel");
}

// An override from VARDEL_COMPUTERNAME is upper-cased but not cut at a dot. The host name is cut
// at its first dot. When gethostname fails, the name is "LOCALHOST".
std::string LocalComputerName() {
  const char* name = std::getenv("VARDEL_COMPUTERNAME");
  if (name && *name) return ToUpperAscii(name);
  char host[256] = {};
  // Passing one byte less than the buffer keeps its last byte zero, so a truncated host name still
  // ends in NUL.
  if (gethostname(host, sizeof host - 1) != 0) return "LOCALHOST";
  std::string_view text(host);
  // A fully qualified host name carries its DNS domain; a NetBIOS name does not.
  text = text.substr(0, text.find('.'));
  return ToUpperAscii(text);
}

// Any number of leading slashes or backslashes goes, so "\\pc1", "/pc1" and "pc1" all give "PC1",
// and "\\." gives the local name; trailing characters are kept as they are.
std::string NormalizeComputerName(std::string_view name) {
  while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
  if (name.empty() || name == ".") return LocalComputerName();
  return ToUpperAscii(name);
}

bool IsLocalComputer(std::string_view name) {
  return NormalizeComputerName(name) == LocalComputerName();
}

namespace {
// Only bytes below 0x20 and DEL count; bytes of 0x80 and above, as in UTF-8 names, pass.
bool HasControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}
}  // namespace

// Only backslashes are stripped here, unlike NormalizeComputerName, so a name with a leading "/"
// meets the character check and fails.
bool IsValidComputerName(std::string_view name) {
  while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  if (name.empty() || name == ".") return true;  // the local computer
  return name != ".." && name.find_first_of("\\/:*?\"<>| ") == std::string_view::npos && !HasControlCharacter(name);
}

// IsValidComputerName lets "" through as the local computer; this check refuses it.
bool IsNamedComputer(std::string_view name) { return !name.empty() && IsValidComputerName(name); }

bool IsValidLogName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string_view::npos &&
         !HasControlCharacter(name);
}

std::string InvalidComputerNameText(std::string_view name) {
  return "\"" + std::string(name) +
         "\" is not a computer name: a computer's name is not empty or \"..\", and holds no blank and none of \\ / : "
         "* ? \" < > |.";
}

std::string InvalidLogNameText(std::string_view name) {
  return "\"" + std::string(name) + "\" is not an event log's name: it must not be empty, \".\" or \"..\" nor hold \"/\" or \"\\\".";
}

// The name is not checked here; it must already have passed IsValidComputerName, so that ".."
// cannot climb out of hosts/.
fs::path ComputerPath(std::string_view name) {
  return SiteRoot() / "hosts" / NormalizeComputerName(name);
}

// Walks folder one component at a time from its root, creating each missing part. A part that
// exists as a file is skipped, and mkdir below it then fails, so the call returns false.
bool CreateFolders(const fs::path& folder, unsigned mode) {
  std::error_code ec;
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (fs::exists(partial, ec)) continue;
    if (::mkdir(partial.c_str(), mode) != 0) {
      // Another process made it between the look and the mkdir: go on below it.
      if (errno == EEXIST) continue;
      return false;
    }
    // mkdir applies the umask; the site's folders are shared by the installing group.
    ::chmod(partial.c_str(), mode);
  }
  // The final check, not the loop, decides the result, so a folder another process created still
  // counts.
  return fs::is_directory(folder, ec);
}

// Validity is checked first, so a bad name never reaches ComputerPath; only the local computer's
// folder is ever created, with mode 0770.
std::optional<fs::path> FindComputer(std::string_view name) {
  if (!IsValidComputerName(name)) return std::nullopt;
  fs::path folder = ComputerPath(name);
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return folder;
  if (!IsLocalComputer(name)) return std::nullopt;
  CreateFolders(folder, 0770);
  if (fs::is_directory(folder, ec)) return folder;
  return std::nullopt;
}

fs::path RunPath(std::string_view sub) {
  fs::path folder = SiteRoot() / "run" / std::string(sub);
  std::error_code ec;
  // A failed creation is not reported; the path comes back anyway and later file calls on it fail.
  if (!fs::is_directory(folder, ec)) CreateFolders(folder, 0770);
  return folder;
}

// Empty components are dropped while splitting, so "a\\b", "\a\b" and "a/b/" all become the parts
// "a" and "b".
fs::path FindPathNoCase(const fs::path& base, std::string_view relative) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : relative) {
    if (c == '\\' || c == '/') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));

  // The check runs before any lookup, so nothing below base is touched for such a path.
  for (const std::string& part : parts)
    if (part == "." || part == "..") return {};
  fs::path found = base;
  std::error_code ec;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // An exact hit avoids the directory scan; only on a miss is the folder listed.
    fs::path exact = found / parts[i];
    if (fs::exists(exact, ec)) {
      found = exact;
      continue;
    }
    bool matched = false;
    // A folder that cannot be opened sets ec, the loop never runs, and the part counts as
    // unmatched. When several names differ only in case, the first one in listing order wins.
    for (fs::directory_iterator it(found, ec), end; !ec && it != end; it.increment(ec)) {
      if (EqualsNoCase(it->path().filename().string(), parts[i])) {
        found = it->path();
        matched = true;
        break;
      }
    }
    if (!matched) {
      // Example: base/"WINDOWS/Fonts/x.ttf" with no Fonts folder gives base/WINDOWS/Fonts/x.ttf,
      // with the missing part and everything after it as given.
      for (std::size_t k = i; k < parts.size(); ++k) found /= parts[k];
      return found;
    }
  }
  return found;
}

namespace {
// The Windows folder of a computer, as a path below its fs/ tree ("WINDOWS" by default).
std::string WindowsFolderOf(const fs::path& computerFolder) {
  // Without a registry lookup here (the registry layer sits above this one), the
  // computer's SystemRoot is taken from the folder that exists, else C:\WINDOWS.
  std::error_code ec;
  // WINDOWS is tried before WINNT, each without regard to case, so a folder named "Windows" is
  // found as well.
  for (const char* candidate : {"WINDOWS", "WINNT"}) {
    fs::path p = FindPathNoCase(computerFolder / "fs" / "C", candidate);
    // The name is returned as it is spelled on disk, so the later FindPathNoCase finds it with its
    // exact lookup.
    if (fs::is_directory(p, ec)) return "C/" + p.filename().string();
  }
  return "C/WINDOWS";
}
}  // namespace

namespace {
// A Windows path taken from a computer's registry or files must stay inside that
// computer's folders: a ".." component could climb out of the site.
bool ClimbsUp(std::string_view path) {
  // Splits on both separators and runs until start passes the end, so the last component is
  // checked too. Example: "C:\a\.." gives "C:", "a" and "..", so the result is true; "..." is not
  // "..".
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}
}  // namespace

std::optional<fs::path> MapWindowsPath(std::string_view path, std::string_view computer) {
  if (path.empty()) return std::nullopt;
  // A leading "/" makes a Linux path, returned as given.
  if (path.front() == '/') return fs::path(std::string(path));
  if (ClimbsUp(path)) return std::nullopt;

  // Example: "c:\x\y" as seen from "" maps to hosts/<local>/fs/C/x/y. A bare "C:" gives an empty
  // tail, which yields the drive folder itself.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    auto folder = FindComputer(computer);
    if (!folder) return std::nullopt;
    std::string drive(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
    return FindPathNoCase(*folder / "fs" / drive, path.substr(2));
  }

  // Example: "\\PC1\C$\Temp" gives server "PC1", share "C$" and tail "Temp". A path with no
  // backslash after the server is refused.
  if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') {
    std::string_view rest = path.substr(2);
    auto slash = rest.find('\\');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view server = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
    auto shareEnd = rest.find('\\');
    std::string_view share = rest.substr(0, shareEnd);
    std::string_view tail = shareEnd == std::string_view::npos ? std::string_view{} : rest.substr(shareEnd + 1);
    auto folder = FindComputer(server);
    if (!folder) return std::nullopt;
    // ADMIN$ is matched without regard to case, and tail is placed below the computer's Windows
    // folder, such as C/WINDOWS/tail.
    if (EqualsNoCase(share, "ADMIN$"))
      return FindPathNoCase(*folder / "fs", WindowsFolderOf(*folder) + "/" + std::string(tail));
    // Only a single letter followed by "$" is a drive share; any other share name, including an
    // empty one from "\\PC1\", gives nullopt.
    if (share.size() == 2 && share[1] == '$' && std::isalpha(static_cast<unsigned char>(share[0]))) {
      std::string drive(1, static_cast<char>(std::toupper(static_cast<unsigned char>(share[0]))));
      return FindPathNoCase(*folder / "fs" / drive, tail);
    }
    return std::nullopt;
  }
  // A relative path, or one with a single leading backslash, names no file here.
  return std::nullopt;
}

}  // namespace platform
