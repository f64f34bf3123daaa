// Message-file lookups of the classic reader, with the caches that spare a remote
// computer's registry and shares for every further record of the same source.
#include "readers/classic/LogTexts.h"

#include <algorithm>

#include "platform/accounts/Accounts.h"
#include "platform/core/Text.h"
#include "platform/msgfile/MessageFile.h"
#include "platform/sysinfo/SysInfo.h"
#include "readers/msgtext/MessageFileText.h"

namespace vardel {
namespace {

using platform::DWORD;
using platform::HKEY;

// Limits of the caches below. A vector that reaches its limit is never evicted from. Later answers
// are still returned but are no longer remembered, so a long run against many sources falls back
// to reading the registry and files each time.
constexpr std::size_t kTextCacheEntries = 1000;
constexpr std::size_t kModuleCacheEntries = 50;
// Only the first four paths of a semicolon-separated message-file value are tried. Any path after
// the fourth non-empty one is ignored.
constexpr std::size_t kMaxPaths = 4;

// One cached message-file value of a source. The source is keyed in its truncated form (at most
// 255 bytes), so two sources that agree in their first 255 bytes share an entry.
struct FileListEntry {
  std::string source;
  std::string value;
};
// A message found by source and number. For descriptions the number is only the low 16 bits of the
// event identifier. Categories and parameters use the full number.
struct NumberedText {
  std::string source;
  std::uint32_t number;
  std::string text;
};
// A message file loaded as data, keyed by its path truncated to 512 bytes. A failed load is cached
// as well, so the same path is not tried again while the entry lives.
struct ModuleEntry {
  std::string path;
  platform::HMODULE module;  // nullptr: loading failed
};
struct AccountEntry {
  std::string sid;
  std::string account;
};

// File lists, descriptions, categories and parameters are filled only for remote lookups. Modules
// and accounts are filled for local and remote lookups alike.
struct Caches {
  // Indexed by kind, in the same order as kValueNames: 0 event, 1 category, 2 parameter.
  std::vector<FileListEntry> files[3];  // event, category, parameter message files
  std::vector<NumberedText> descriptions;
  std::vector<NumberedText> categories;
  std::vector<NumberedText> parameters;
  std::vector<ModuleEntry> modules;
  std::vector<AccountEntry> accounts;
};

// Built on first use and shared by every caller in the process.
Caches& TheCaches() {
  static Caches caches;
  return caches;
}

// Keys are always compared in this cut-down form, never in full.
std::string Truncated(std::string_view text, std::size_t max) {
  return std::string(text.substr(0, platform::Utf8Boundary(text, max)));
}

constexpr const char* kValueNames[3] = {"EventMessageFile", "CategoryMessageFile", "ParameterMessageFile"};

// The registry path of the control's log, ending in a backslash so that the source name can be
// appended. For example, logType 2 gives "...\EventLog\System\". A type outside 1..7 gives
// nullopt, which callers treat as a failure.
std::optional<std::string> LogKey(const LookupContext& c) {
  static constexpr const char* kLogs[] = {"Application", "System", "Security", "DNS Server",
                                         "Directory Service", "File Replication Service"};
  std::string key = "System\\CurrentControlSet\\Services\\EventLog\\";
  if (c.logType >= 1 && c.logType <= 6) return key + kLogs[c.logType - 1] + "\\";
  if (c.logType == 7) return key + std::string(c.customLogName) + "\\";
  return std::nullopt;
}

// Opens the source's key below the control's registry connection, connecting afresh when
// the connection is missing or no longer valid; the status of the last step.
platform::LONG OpenSourceKey(const LookupContext& c, std::string_view source, HKEY* key) {
  // Every failure to reach a registry, including an unknown log type, is reported as this one
  // status.
  constexpr auto kFailed = static_cast<platform::LONG>(platform::ERROR_BAD_NETPATH);
  auto logKey = LogKey(c);
  if (!logKey) return kFailed;
  const std::string path = *logKey + std::string(source);
  // A reference into the control's own handle, so a reconnection below replaces the control's
  // connection for every later lookup.
  HKEY& root = *c.regHandle;
  // The existing connection is tried first. Only an invalid handle leads to reconnecting; success,
  // not-found and every other status are returned as they are.
  if (root != 0) {
    platform::LONG status = platform::RegOpenKeyEx(root, path, 0, platform::KEY_READ, key);
    if (status != static_cast<platform::LONG>(platform::ERROR_INVALID_HANDLE)) return status;
  }
  if (IsRemoteLookup(c)) {
    // The stale remote handle is closed before it is replaced. On a failed connect root is left at
    // 0, so the next call connects again instead of retrying a dead handle.
    if (root != 0) platform::RegCloseKey(root);
    root = 0;
    if (platform::RegConnectRegistry(c.serverName, platform::HKEY_LOCAL_MACHINE, &root) != 0) {
      root = 0;
      return kFailed;
    }
  } else if (platform::RegConnectRegistry("", platform::HKEY_LOCAL_MACHINE, &root) != 0) {
    root = 0;
    return kFailed;
  }
  // The key is opened again through the new connection.
  return platform::RegOpenKeyEx(root, path, 0, platform::KEY_READ, key);
}

// A message-file value of the source (at most 511 bytes). *settled tells whether the
// answer is what the registry holds (the value, or no such key or value) rather than a
// failure to read it.
std::optional<std::string> ReadSourceValue(const LookupContext& c, std::string_view source, int kind,
                                           bool* settled) {
  constexpr auto kNotFound = static_cast<platform::LONG>(platform::ERROR_FILE_NOT_FOUND);
  HKEY key = 0;
  // After the open, only "not found" counts as settled. A failed connection is not, so its nullopt
  // is never stamped and the next record tries again.
  platform::LONG status = OpenSourceKey(c, source, &key);
  *settled = status == kNotFound;
  if (status != 0) return std::nullopt;
  // A value longer than 511 bytes fails with ERROR_MORE_DATA. That counts as settled, so its
  // nullopt is remembered like a missing value.
  std::uint8_t data[511];
  DWORD size = sizeof data, type = 0;
  status = platform::RegQueryValueEx(key, kValueNames[kind], &type, data, &size);
  platform::RegCloseKey(key);
  *settled = status == 0 || status == kNotFound || status == static_cast<platform::LONG>(platform::ERROR_MORE_DATA);
  // Only string types are accepted. Any other type gives nullopt even though the read itself
  // settled.
  if (status != 0 || (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ)) return std::nullopt;
  // The size reported includes the terminating zero, so the text is cut at its first zero byte.
  std::string value(reinterpret_cast<const char*>(data), size);
  if (auto zero = value.find('\0'); zero != std::string::npos) value.resize(zero);
  return value;
}

// Message-file values that the caches above keep no entry for (every local lookup, and a
// remote source without the value), remembered only while the registry's change stamp
// shows that nothing was written since they were read, so each answer is the one a fresh
// read would give.
struct StampedValue {
  // The connection the value was read through. Entries are matched on it as well as on kind and
  // key path.
  HKEY root;
  int kind;
  std::string key;
  std::uint64_t stamp;
  // A nullopt is stored too: the key or value is absent, the value is too long, or it is not a
  // string.
  std::optional<std::string> value;
};
// At this size existing entries are still refreshed in place, but no new ones are added.
constexpr std::size_t kStampedValues = 1000;

std::vector<StampedValue>& StampedValues() {
  static std::vector<StampedValue> values;
  return values;
}

// Without a connection, or when the stamp cannot be read, there is no stamp. Then stamped values
// are neither used nor stored.
std::optional<std::uint64_t> ChangeStampOf(HKEY root) {
  std::uint64_t stamp = 0;
  if (root == 0 || platform::RegGetChangeStamp(root, &stamp) != 0) return std::nullopt;
  return stamp;
}

std::optional<std::string> StampedSourceValue(const LookupContext& c, std::string_view source, int kind) {
  auto logKey = LogKey(c);
  if (!logKey) return std::nullopt;
  const std::string key = *logKey + std::string(source);
  const HKEY root = *c.regHandle;
  const std::optional<std::uint64_t> stamp = ChangeStampOf(root);
  auto& values = StampedValues();
  auto known = std::find_if(values.begin(), values.end(), [&](const StampedValue& v) {
    return v.root == root && v.kind == kind && v.key == key;
  });
  // The stamp is taken before the read. A write landing between the two leaves the stored stamp
  // older than the registry's, so the next call sees a mismatch and reads again rather than
  // keeping a stale answer.
  if (stamp && known != values.end() && known->stamp == *stamp) return known->value;
  bool settled = false;
  auto value = ReadSourceValue(c, source, kind, &settled);
  // Kept only when the read went through the connection the stamp was taken from.
  if (stamp && settled && *c.regHandle == root) {
    // An outdated entry for the same key is overwritten, not duplicated.
    if (known != values.end())
      *known = {root, kind, key, *stamp, value};
    else if (values.size() < kStampedValues)
      values.push_back({root, kind, key, *stamp, value});
  }
  return value;
}

// The file list of a source: from the cache for a remote lookup, else from the registry
// (and cached for a remote lookup).
std::optional<std::string> FileList(const LookupContext& c, std::string_view source, int kind) {
  const bool remote = IsRemoteLookup(c);
  // The remote file-list cache is consulted first. A hit never touches the remote registry. Local
  // lookups skip this cache and rely on the stamped store.
  if (remote) {
    int at = FindCachedSource(source, kind);
    if (at >= 0) return TheCaches().files[kind][static_cast<std::size_t>(at)].value;
  }
  auto value = StampedSourceValue(c, source, kind);
  if (!value) return std::nullopt;
  auto& cache = TheCaches().files[kind];
  // Only a value that was found is cached here. A missing value is left to the stamped store, so
  // it can appear later.
  if (remote && cache.size() < kTextCacheEntries) cache.push_back({Truncated(source, 255), *value});
  return value;
}

// The module of a path from the module cache, or loaded as a data file; *owned tells
// whether the caller must free it (it did not find room in the cache).
platform::HMODULE ModuleFor(const std::string& path, bool* owned) {
  *owned = false;
  auto& modules = TheCaches().modules;
  // A linear, case-insensitive search over at most 50 entries.
  for (const auto& m : modules)
    if (platform::EqualsNoCase(m.path, Truncated(path, 512))) return m.module;
  // A failed load returns nullptr. While there is room it is cached like any module, and *owned
  // stays false, so nothing is freed.
  platform::HMODULE module = platform::LoadLibraryEx(path, platform::LOAD_LIBRARY_AS_DATAFILE);
  // Once the cache is full, a loaded module belongs to the caller. FormatMessageText frees it
  // right after reading the message.
  if (modules.size() < kModuleCacheEntries) {
    modules.push_back({Truncated(path, 512), module});
  } else {
    *owned = module != nullptr;
  }
  return module;
}

// Inserts are ignored so that "%1"-style markers stay in the text for FormatDescription to fill. A
// count of 0 means the module holds no such message, and the next path is tried.
std::optional<std::string> MessageOf(platform::HMODULE module, std::uint32_t id) {
  std::string text;
  DWORD n = platform::FormatMessage(platform::FORMAT_MESSAGE_FROM_HMODULE | platform::FORMAT_MESSAGE_IGNORE_INSERTS |
                                        platform::FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                    module, id, platform::LANG_USER_DEFAULT, text);
  if (n == 0) return std::nullopt;
  return text;
}

// Passes the text, the control's removeCRLF setting and a callback that expands "%%n" markers
// through this source's parameter file. A successful result is also kept as the last message text;
// nullopt leaves the earlier text in place.
std::optional<std::string> FinalText(const LookupContext& c, std::string_view source, std::string text) {
  auto processed = FinalMessageText(std::move(text), c.removeCRLF,
                                    [&](std::string t) { return ExpandParameterInserts(c, source, std::move(t)); });
  if (processed) ReaderTextState().messageText = *processed;
  return processed;
}

// Returns the first entry that matches both the number and the truncated source.
NumberedText* FindNumbered(std::vector<NumberedText>& cache, std::string_view source, std::uint32_t number) {
  for (auto& e : cache)
    if (e.number == number && e.source == Truncated(source, 255)) return &e;
  return nullptr;
}

}  // namespace

// One state per process, shared by every control.
LogTextState& ReaderTextState() {
  static LogTextState state;
  return state;
}

// A lookup is remote when a server name is set, except for the Security log (logType 3) on a
// remote computer of the same platform, which is resolved locally. For example, "\\HOST" with
// logType 3 and sameRemotePlatform true gives false; with logType 1 it gives true.
bool IsRemoteLookup(const LookupContext& c) {
  return !c.serverName.empty() && !(c.sameRemotePlatform && c.logType == 3);
}

int FindCachedSource(std::string_view source, int kind) {
  // Kinds outside 0..2 return -1 instead of indexing past the array.
  if (kind < 0 || kind > 2) return -1;
  const auto& cache = TheCaches().files[kind];
  const std::string key = Truncated(source, 255);
  for (std::size_t i = 0; i < cache.size(); ++i)
    if (cache[i].source == key) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> MessageFilePaths(const LookupContext& c, std::string_view value) {
  std::vector<std::string> paths;
  const bool remote = IsRemoteLookup(c);
  const LogTextState& state = ReaderTextState();
  // Only the first 511 bytes of the value are split. Empty segments between semicolons are skipped
  // and do not count toward the four paths.
  std::string_view rest = value.substr(0, 511);
  while (!rest.empty() && paths.size() < kMaxPaths) {
    std::size_t semi = rest.find(';');
    std::string_view path = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    if (path.empty()) continue;
    std::string rewritten;
    if (path.front() == '%') {
      // Taken to begin with the 12 characters of "%SystemRoot%".
      std::string_view tail = path.size() > 12 ? path.substr(12) : std::string_view();
      // A remote path goes through the remote computer's ADMIN$ share, with the first 12
      // characters dropped as the comment above says.
      if (remote) {
        rewritten = std::string(c.serverName) + "\\ADMIN$\\" + std::string(tail);
      } else {
        // A local path uses the Windows folder recorded in the registry at OpenLog. When that is
        // missing it asks the system. If the folder does not fit in 260 bytes, root stays empty
        // and only the tail remains.
        std::string root = state.haveLocalPathName ? state.localPathName : std::string();
        if (!state.haveLocalPathName) {
          char folder[260];
          platform::UINT n = platform::GetWindowsDirectory(folder, sizeof folder);
          if (n > 0 && n < sizeof folder) root.assign(folder, n);
        }
        rewritten = root + std::string(tail);
      }
    } else if (remote) {
      // A remote absolute path goes through the drive's administrative share. For example,
      // "C:\b.dll" on "\\HOST" becomes "\\HOST\C$\b.dll", since path[0] is the drive letter and
      // the first three characters are dropped.
      rewritten = std::string(c.serverName) + "\\" + path[0] + "$\\" +
                  std::string(path.size() > 3 ? path.substr(3) : std::string_view());
    } else {
      rewritten = std::string(path);
    }
    paths.push_back(std::move(rewritten));
  }
  return paths;
}

std::optional<std::string> FormatMessageText(const LookupContext& c, std::string_view source,
                                             std::span<const std::string> strings, std::uint32_t number,
                                             MessageMode mode) {
  // Lookups are disabled when the remote computer could not be reached. In that case descriptions
  // and categories are never looked up.
  if (!ReaderTextState().lookupsEnabled) return std::nullopt;
  Caches& caches = TheCaches();
  const bool remote = IsRemoteLookup(c);
  const bool description = mode == MessageMode::Description;
  // Description cache entries are keyed by the low 16 bits only, while the module is still asked
  // for the full number. For example, 0xC0000064 and 0x40000064 share cache key 0x64.
  const std::uint32_t key = description ? (number & 0xFFFF) : number;
  std::optional<std::string> found;
  if (remote) {
    if (auto* hit = FindNumbered(description ? caches.descriptions : caches.categories, source, key))
      found = hit->text;
  }
  if (!found) {
    // Descriptions come from the event message file (kind 0), categories from the category file
    // (kind 1).
    auto list = FileList(c, source, description ? 0 : 1);
    if (!list) return std::nullopt;
    // Paths are tried in order. A path that does not load is skipped, and the first module holding
    // the message wins.
    for (const auto& path : MessageFilePaths(c, *list)) {
      bool owned = false;
      platform::HMODULE module = ModuleFor(path, &owned);
      if (!module) continue;
      found = MessageOf(module, number);
      if (owned) platform::FreeLibrary(module);
      if (found) break;
    }
    if (!found) return std::nullopt;
    auto& cache = description ? caches.descriptions : caches.categories;
    // The raw message is cached before inserts and line handling. Each record still goes through
    // FormatDescription with its own strings.
    if (remote && cache.size() < kTextCacheEntries) cache.push_back({Truncated(source, 255), key, *found});
  }
  // Categories take no insertion strings.
  if (!description) return FinalText(c, source, *found);

  auto text = FormatDescription(*found, strings);
  if (!text) return std::nullopt;
  return FinalText(c, source, std::move(*text));
}

// Each marker is resolved on its own. A remote lookup uses the parameter cache; otherwise the
// paths are tried in order, and the first one that loads decides. Its message is used, or the
// marker's number as decimal text when it holds none. When no path loads, the replacement is
// empty.
std::string ExpandParameterInserts(const LookupContext& c, std::string_view source, std::string text) {
  const std::vector<ParameterMarker> markers = FindParameterMarkers(text);
  if (markers.empty()) return text;

  auto list = FileList(c, source, 2);
  if (!list) return text;
  const auto paths = MessageFilePaths(c, *list);
  const bool remote = IsRemoteLookup(c);
  auto& cache = TheCaches().parameters;

  std::vector<std::string> replacements;
  for (const auto& marker : markers) {
    if (remote) {
      if (auto* hit = FindNumbered(cache, source, marker.number)) {
        replacements.push_back(hit->text);
        continue;
      }
    }
    std::string parameter;
    for (const auto& path : paths) {
      platform::HMODULE module = platform::LoadLibraryEx(path, platform::LOAD_LIBRARY_AS_DATAFILE);
      if (!module) continue;
      std::string message;
      if (platform::FormatMessage(platform::FORMAT_MESSAGE_FROM_HMODULE | platform::FORMAT_MESSAGE_IGNORE_INSERTS,
                                  module, marker.number, platform::LANG_USER_DEFAULT, message, 1024) != 0)
        parameter = message;
      else
        parameter = std::to_string(marker.number);
      platform::FreeLibrary(module);
      break;
    }
    // The decimal fallback and the empty replacement are cached as well, so later records of a
    // remote source give the same text.
    if (remote && cache.size() < kTextCacheEntries) cache.push_back({Truncated(source, 255), marker.number, parameter});
    replacements.push_back(std::move(parameter));
  }

  // One replacement per marker, in marker order.
  return ReplaceParameterMarkers(text, markers, replacements);
}

// Byte 1 holds the sub-authority count and bytes 2..7 the authority, read big-endian. Each later
// group of 4 bytes is a sub-authority, read little-endian. The count is clamped to the bytes
// present. For example, 01 02 00 00 00 00 00 05 20 00 00 00 20 02 00 00 gives "S-1-5-32-544".
// Fewer than 8 bytes give an empty string.
std::string SidToText(std::span<const std::uint8_t> sid) {
  if (sid.size() < 8) return {};
  std::uint64_t authority = 0;
  for (std::size_t i = 2; i < 8; ++i) authority = authority << 8 | sid[i];
  std::string text = "S-1-" + std::to_string(authority);
  const std::size_t count = std::min<std::size_t>(sid[1], (sid.size() - 8) / 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 8 + 4 * i;
    std::uint32_t value = static_cast<std::uint32_t>(sid[at]) | static_cast<std::uint32_t>(sid[at + 1]) << 8 |
                          static_cast<std::uint32_t>(sid[at + 2]) << 16 | static_cast<std::uint32_t>(sid[at + 3]) << 24;
    text += "-" + std::to_string(value);
  }
  return text;
}

std::string AccountText(const LookupContext& c, std::span<const std::uint8_t> sid, std::string_view recordComputer) {
  const std::string sidText = SidToText(sid);
  // With account lookup off, only the SID text is returned, and nothing is cached.
  if (!c.recordAccountInfo) return sidText;
  auto& cache = TheCaches().accounts;
  // The cache is keyed by the SID text cut to 100 bytes.
  const std::string key = Truncated(sidText, 100);
  for (const auto& e : cache)
    if (e.sid == key) return e.account;
  std::string name, domain, account = sidText;
  platform::SID_NAME_USE use{};
  // This computer is asked first, then the computer named in the record.
  if (platform::LookupAccountSid("", sid, &name, &domain, &use) ||
      platform::LookupAccountSid(recordComputer, sid, &name, &domain, &use)) {
    name = Truncated(name, 255);
    domain = Truncated(domain, 255);
    // With an empty domain, the name stands alone.
    account = domain.empty() ? name : domain + "\\" + name;
  }
  // A failed lookup caches the SID text, so the same SID is not looked up again until the account
  // cache is cleared.
  if (cache.size() < kTextCacheEntries) cache.push_back({key, Truncated(account, 255)});
  return account;
}

// Every module that loaded is freed before the list is emptied. The account cache survives, so
// accounts stay resolved across a close and reopen.
void ReleaseCaches() {
  Caches& caches = TheCaches();
  for (auto& m : caches.modules)
    if (m.module) platform::FreeLibrary(m.module);
  caches.modules.clear();
  for (auto& f : caches.files) f.clear();
  StampedValues().clear();
  caches.descriptions.clear();
  caches.categories.clear();
  caches.parameters.clear();
}

void ClearAllCaches() {
  ReleaseCaches();
  // Only this path empties the account cache.
  TheCaches().accounts.clear();
}

// Kinds outside 0..7 give 0.
std::size_t CacheSize(int kind) {
  Caches& caches = TheCaches();
  switch (kind) {
    case 0:
    case 1:
    case 2: return caches.files[kind].size();
    case 3: return caches.descriptions.size();
    case 4: return caches.categories.size();
    case 5: return caches.parameters.size();
    case 6: return caches.modules.size();
    case 7: return caches.accounts.size();
    default: return 0;
  }
}

}  // namespace vardel
