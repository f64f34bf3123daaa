// Loading message files as data modules, and finding the files an event source names.
#include "platform/msgfile/MessageFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/msgfile/MessageModule.h"
#include "platform/registry/Registry.h"

namespace platform {

namespace {

// The largest message DLLs of a Windows installation are a few MiB; anything far beyond
// that is not a message file and is not read into memory.
constexpr std::uintmax_t kMaxMessageFileSize = 64u << 20;

HMODULE FailLoad(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// True for a "\\NAME\..." path whose NAME FindComputer does not know; used to choose
// ERROR_BAD_NETPATH over ERROR_MOD_NOT_FOUND.
bool IsUnreachableShare(std::string_view path) {
  if (path.size() < 3 || path[0] != '\\' || path[1] != '\\') return false;
  std::string_view rest = path.substr(2);
  return !FindComputer(rest.substr(0, rest.find('\\'))).has_value();
}

}  // namespace

// Parses the bytes into a heap MessageModule that the caller releases with FreeLibrary. Bytes not
// starting with "MZ" are marked raw, so PickTable later ignores the language asked for.
HMODULE LoadMessageModule(std::span<const std::uint8_t> bytes) {
  DWORD error = ERROR_SUCCESS;
  auto resources = ParseMessageFile(bytes, &error);
  if (!resources) return FailLoad(error);
  auto* module = new MessageModule;
  module->raw = bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z';
  module->resources = std::move(*resources);
  SetLastError(ERROR_SUCCESS);
  return module;
}

HMODULE LoadLibraryEx(std::string_view fileName, DWORD flags) {
  constexpr DWORD kDataFlags =
      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE;
  // Only loading as data is supported; any call without one of these flags fails.
  if (!(flags & kDataFlags)) return FailLoad(ERROR_NOT_SUPPORTED);
  if (fileName.empty()) return FailLoad(ERROR_INVALID_PARAMETER);

  auto path = MapWindowsPath(fileName);
  if (!path) return FailLoad(IsUnreachableShare(fileName) ? ERROR_BAD_NETPATH : ERROR_MOD_NOT_FOUND);

  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) {
    DWORD error = Win32FromErrno(errno);
    // A missing file or folder is reported as a missing module; other stat errors pass through.
    return FailLoad(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_MOD_NOT_FOUND : error);
  }
  if (S_ISDIR(info.st_mode)) return FailLoad(ERROR_ACCESS_DENIED);
  // The size is checked before any byte is read into memory.
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxMessageFileSize) return FailLoad(ERROR_BAD_EXE_FORMAT);

  std::ifstream in(*path, std::ios::binary);
  if (!in) return FailLoad(ERROR_ACCESS_DENIED);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short read leaves only the bytes actually read for the parser.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return LoadMessageModule(bytes);
}

bool FreeLibrary(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Any non-null pointer is taken as a module from LoadMessageModule.
  delete module;
  return true;
}

namespace {

constexpr std::string_view kWindowsNtKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view kWindowsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr std::string_view kEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::string SystemRootOf(std::string_view computer) {
  // Read from the named computer's registry; an empty value falls back to C:\WINDOWS.
  std::string root = RegGetText(computer, HKEY_LOCAL_MACHINE, kWindowsNtKey, "SystemRoot");
  return root.empty() ? std::string("C:\\WINDOWS") : root;
}

std::optional<std::string> VariableValue(std::string_view name, std::string_view computer) {
  if (EqualsNoCase(name, "SystemRoot") || EqualsNoCase(name, "windir")) return SystemRootOf(computer);
  // The first two characters of the system root, "C:" under the fallback.
  if (EqualsNoCase(name, "SystemDrive")) return SystemRootOf(computer).substr(0, 2);
  std::string value;
  if (EqualsNoCase(name, "ProgramFiles")) {
    value = RegGetText(computer, HKEY_LOCAL_MACHINE, kWindowsKey, "ProgramFilesDir");
    if (value.empty()) value = SystemRootOf(computer).substr(0, 2) + "\\Program Files";
    return value;
  }
  if (EqualsNoCase(name, "CommonProgramFiles")) {
    value = RegGetText(computer, HKEY_LOCAL_MACHINE, kWindowsKey, "CommonFilesDir");
    if (value.empty()) value = SystemRootOf(computer).substr(0, 2) + "\\Program Files\\Common Files";
    return value;
  }
  // Other names come from the computer's environment key; an empty value counts as an unknown
  // variable.
  value = RegGetText(computer, HKEY_LOCAL_MACHINE, kEnvironmentKey, name);
  if (value.empty()) return std::nullopt;
  return value;
}

// Example: "100%%SystemRoot%" yields "100%C:\WINDOWS" under the fallback root, since the empty
// name between the two '%' is skipped.
std::string ExpandOnce(std::string_view text, std::string_view computer) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t open = text.find('%', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    std::string_view name = text.substr(open + 1, close - open - 1);
    auto value = name.empty() ? std::nullopt : VariableValue(name, computer);
    if (value) {
      out.append(*value);
      i = close + 1;
    } else {
      // Unknown: keep the first '%' and look again from the second, which may open a
      // known variable ("100%%SystemRoot%").
      out.push_back('%');
      i = open + 1;
    }
  }
  return out;
}

}  // namespace

std::string ExpandComputerEnvironment(std::string_view text, std::string_view computer) {
  // Values of the environment key may themselves hold variables (REG_EXPAND_SZ); a
  // second pass resolves those, and no more, so a value naming itself cannot loop.
  std::string once = ExpandOnce(text, computer);
  // The second pass runs only when a '%' is left over.
  return once.find('%') == std::string::npos ? once : ExpandOnce(once, computer);
}

// Splits on ';', trims each entry, skips empty ones, expands variables and maps each to a local
// path; entries MapWindowsPath cannot map are left out. The <= lets the entry after the last ';'
// be read.
std::vector<std::filesystem::path> ResolveMessageFiles(std::string_view value, std::string_view computer) {
  std::vector<std::filesystem::path> files;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view entry = Trim(value.substr(start, end - start));
    if (!entry.empty()) {
      std::string expanded = ExpandComputerEnvironment(entry, computer);
      if (auto path = MapWindowsPath(expanded, computer)) files.push_back(std::move(*path));
    }
    start = end + 1;
  }
  return files;
}

std::vector<std::filesystem::path> SourceMessageFiles(std::string_view computer, std::string_view log,
                                                      std::string_view source, std::string_view value) {
  // The source's key under EventLog; an empty or missing value gives no files.
  std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\" + std::string(log) + "\\" + std::string(source);
  std::string list = RegGetText(computer, HKEY_LOCAL_MACHINE, key, value);
  if (list.empty()) return {};
  return ResolveMessageFiles(list, computer);
}

}  // namespace platform
