// Message-file texts of old-format log files, per reader.
#include "readers/vista/MessageFiles.h"

#include <algorithm>

#include "platform/core/LastError.h"
#include "readers/msgtext/MessageFileText.h"

namespace vardel {
namespace {

using platform::DWORD;

// Each cache list (each of files_, descriptions_, categories_ and parameters_) stops growing at
// this many entries; lookups past that point still work but their results are not kept.
constexpr std::size_t kTextCacheEntries = 1000;
// Once modules_ holds this many entries, ModuleFor no longer records new loads and instead reports
// them as owned, so the caller frees each one after a single use.
constexpr std::size_t kModuleCacheEntries = 200;
constexpr std::size_t kValueMax = 511;
// SharePaths keeps at most this many nonempty paths of a semicolon-separated value; any further
// paths are ignored.
constexpr std::size_t kMaxPaths = 4;
// Passed to FormatMessage as the size limit for the text of one "%%n" parameter.
constexpr std::size_t kParameterBuffer = 1024;
// A message number not found is tried again with the severity bits of the other kinds of
// message: each retry adds one more step than the last, so the four tries cover the
// prefixes 0, 4, C and 8 of the message identifier.
constexpr std::uint32_t kSeverityStep = 0x40000000;
// Indexed by the kind argument of SourceValue and matching files_: 0 for descriptions, 1 for
// categories, 2 for parameter texts.
constexpr const char* kValueNames[3] = {"EventMessageFile", "CategoryMessageFile", "ParameterMessageFile"};

// Linear search of a NumberedText cache; both number and source must match, because different
// sources reuse the same numbers. The result is cache.end() when nothing matches.
template <class Entries>
auto FindNumbered(Entries& cache, std::string_view source, std::uint32_t number) {
  return std::find_if(cache.begin(), cache.end(),
                      [&](const auto& e) { return e.number == number && e.source == source; });
}

}  // namespace

// Destruction frees the cached modules and the registry connection, the same way closing a log
// does.
VistaMessageFiles::~VistaMessageFiles() { Release(); }

// Release runs first, so a registry failure that turned lookups off for one log does not block
// lookups for the next log.
void VistaMessageFiles::Reset() {
  Release();
  lookupsEnabled_ = true;
}

// Entries recorded for files that failed to load hold a null module and are skipped. Neither
// lookupsEnabled_ nor messageText_ is changed here.
void VistaMessageFiles::Release() {
  for (Module& m : modules_)
    if (m.module) platform::FreeLibrary(m.module);
  modules_.clear();
  if (registry_) platform::RegCloseKey(registry_);
  registry_ = 0;
  for (auto& list : files_) list.clear();
  descriptions_.clear();
  categories_.clear();
  parameters_.clear();
}

// Example: server "srv" with value "%SystemRoot%\System32\x.dll;C:\y.dll" gives
// "\\srv\ADMIN$\System32\x.dll" and "\\srv\C$\y.dll". For a path starting with '%', the first 13
// characters are always dropped, whatever variable it names.
std::vector<std::string> VistaMessageFiles::SharePaths(std::string_view serverName, std::string_view value) {
  std::vector<std::string> paths;
  const std::string server(serverName);
  std::string_view rest = value;
  // Empty segments, such as those from ";;" or a trailing ';', are skipped and do not count toward
  // the limit.
  while (!rest.empty() && paths.size() < kMaxPaths) {
    const std::size_t semi = rest.find(';');
    const std::string_view path = rest.substr(0, semi);
    // When no ';' is left, rest becomes empty, so the loop ends after this path.
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    if (path.empty()) continue;
    if (path.front() == '%') {
      // "%SystemRoot%\" is the Windows folder, which the ADMIN$ share serves.
      paths.push_back("\\\\" + server + "\\ADMIN$\\" + std::string(path.size() > 13 ? path.substr(13) : ""));
    } else if (path.find("\\\\") == std::string_view::npos) {
      // "C:\x" is the drive's share "C$".
      paths.push_back("\\\\" + server + "\\" + path.front() + "$\\" +
                      std::string(path.size() > 3 ? path.substr(3) : ""));
    } else {
      // A path that already contains "\\" is kept exactly as written.
      paths.emplace_back(path);
    }
  }
  return paths;
}

// Reads the value from the source's key under the channel on the remote machine. Only successful
// reads are cached, so a source without a value is asked again on every call.
std::optional<std::string> VistaMessageFiles::SourceValue(const MessageFileLookup& lookup, std::string_view source,
                                                          int kind) {
  auto& cache = files_[kind];
  const auto hit = std::find_if(cache.begin(), cache.end(), [&](const FileList& f) { return f.source == source; });
  if (hit != cache.end()) return hit->value;
  const std::string path = "System\\CurrentControlSet\\Services\\EventLog\\" + std::string(lookup.channelName) +
                           "\\" + std::string(source);
  platform::HKEY key = 0;
  // With no connection yet, this status is made up so that the connect branch below runs.
  platform::LONG status = registry_ ? platform::RegOpenKeyEx(registry_, path, 0, platform::KEY_READ, &key)
                                    : static_cast<platform::LONG>(platform::ERROR_INVALID_HANDLE);
  if (status == static_cast<platform::LONG>(platform::ERROR_INVALID_HANDLE)) {
    // No connection yet, or one that no longer answers.
    if (registry_) platform::RegCloseKey(registry_);
    registry_ = 0;
    // A failed connection turns off every later lookup until Reset: FormatMessageText and
    // ExpandParameterInserts both check lookupsEnabled_ first.
    if (platform::RegConnectRegistry(lookup.serverName, platform::HKEY_LOCAL_MACHINE, &registry_) != 0) {
      registry_ = 0;
      lookupsEnabled_ = false;
      return std::nullopt;
    }
    status = platform::RegOpenKeyEx(registry_, path, 0, platform::KEY_READ, &key);
  }
  // Any other failure, such as a source with no key under this channel, gives no value.
  if (status != 0) return std::nullopt;
  std::uint8_t data[kValueMax];
  DWORD size = sizeof data, type = 0;
  status = platform::RegQueryValueEx(key, kValueNames[kind], &type, data, &size);
  platform::RegCloseKey(key);
  // Only string and expandable-string values are accepted; values of any other type give no
  // result.
  if (status != 0 || (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ)) return std::nullopt;
  std::string value(reinterpret_cast<const char*>(data), size);
  // The bytes read can include the terminating zero. Cutting at the first zero keeps it out of the
  // last path.
  if (const auto zero = value.find('\0'); zero != std::string::npos) value.resize(zero);
  // When the cache is full, the value is still returned; it just is not stored.
  if (cache.size() < kTextCacheEntries) cache.push_back({std::string(source), value});
  return value;
}

// The file is loaded as data only. A failed load is cached with a null module, so it is not
// retried and callers skip it. *owned is true only for a loaded module that was not cached, which
// the caller must free.
platform::HMODULE VistaMessageFiles::ModuleFor(const std::string& path, bool* owned) {
  *owned = false;
  for (const Module& m : modules_)
    if (m.path == path) return m.module;
  platform::HMODULE module = platform::LoadLibraryEx(path, platform::LOAD_LIBRARY_AS_DATAFILE);
  if (modules_.size() < kModuleCacheEntries)
    modules_.push_back({path, module});
  else
    *owned = module != nullptr;
  return module;
}

// On failure, messageText_ keeps its previous text.
std::optional<std::string> VistaMessageFiles::FinalText(const MessageFileLookup& lookup, std::string_view source,
                                                        std::string text) {
  auto processed = FinalMessageText(std::move(text), lookup.removeCRLF, [&](std::string t) {
    return ExpandParameterInserts(lookup, source, std::move(t));
  });
  if (processed) messageText_ = *processed;
  return processed;
}

std::optional<std::string> VistaMessageFiles::FormatMessageText(const MessageFileLookup& lookup,
                                                                std::string_view source,
                                                                std::span<const std::string> strings,
                                                                std::uint32_t number, MessageFileMode mode) {
  // Without a server name there is no machine to ask, so no lookup is tried.
  if (!lookupsEnabled_ || lookup.serverName.empty()) return std::nullopt;
  const bool description = mode == MessageFileMode::Description;
  auto& cache = description ? descriptions_ : categories_;
  // The cache key is the low 16 bits only, so identifiers that differ only in their high bits
  // share one cached template. The full number is still used for the lookup itself.
  const std::uint32_t key = number & 0xFFFF;
  std::optional<std::string> found;
  if (const auto hit = FindNumbered(cache, source, key); hit != cache.end()) found = hit->text;
  if (!found) {
    const auto list = SourceValue(lookup, source, description ? 0 : 1);
    if (!list) return std::nullopt;
    for (const std::string& path : SharePaths(lookup.serverName, *list)) {
      bool owned = false;
      const platform::HMODULE module = ModuleFor(path, &owned);
      if (!module) continue;
      std::uint32_t id = number;
      // Tries stop at the first success or at any error other than not-found; the loop then moves
      // on to the next path.
      for (std::uint32_t retry = 0; retry <= 3 && !found; ++retry) {
        id += retry * kSeverityStep;
        std::string text;
        if (platform::FormatMessage(platform::FORMAT_MESSAGE_FROM_HMODULE | platform::FORMAT_MESSAGE_IGNORE_INSERTS |
                                        platform::FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                    module, id, platform::LANG_USER_DEFAULT, text) != 0)
          found = std::move(text);
        else if (platform::GetLastError() != platform::ERROR_MR_MID_NOT_FOUND)
          break;
      }
      // Frees only modules that ModuleFor did not keep in modules_.
      if (owned) platform::FreeLibrary(module);
      if (found) break;
    }
    if (!found) return std::nullopt;
    // The raw template is cached before any strings are inserted, so one entry serves records with
    // different insertion strings.
    if (cache.size() < kTextCacheEntries) cache.push_back({std::string(source), key, *found});
  }
  // Category texts take no insertion strings; they only get the final processing.
  if (!description) return FinalText(lookup, source, *found);
  // The result is nullopt when the template uses an insert the record lacks, or when formatting
  // fails. In that case the record has no description.
  auto text = FormatDescription(*found, strings);
  if (!text) return std::nullopt;
  return FinalText(lookup, source, std::move(*text));
}

// Each marker is resolved from the parameters_ cache, or else from the source's parameter message
// files, and then all markers are replaced in one pass.
std::string VistaMessageFiles::ExpandParameterInserts(const MessageFileLookup& lookup, std::string_view source,
                                                      std::string text) {
  if (!lookupsEnabled_) return text;
  const std::vector<ParameterMarker> markers = FindParameterMarkers(text);
  // With no markers, no registry query is made.
  if (markers.empty()) return text;
  const auto list = SourceValue(lookup, source, 2);
  if (!list) return text;
  const auto paths = SharePaths(lookup.serverName, *list);
  std::vector<std::string> replacements;
  for (const ParameterMarker& marker : markers) {
    if (const auto hit = FindNumbered(parameters_, source, marker.number); hit != parameters_.end()) {
      replacements.push_back(hit->text);
      continue;
    }
    std::optional<std::string> parameter;
    for (const std::string& path : paths) {
      // Loaded outside modules_ and freed right after use.
      const platform::HMODULE module = platform::LoadLibraryEx(path, platform::LOAD_LIBRARY_AS_DATAFILE);
      if (!module) continue;
      std::string message;
      // The first path that loads decides the text: either the message found there or, failing
      // that, the number written in decimal. Later paths are not tried.
      if (platform::FormatMessage(platform::FORMAT_MESSAGE_FROM_HMODULE | platform::FORMAT_MESSAGE_IGNORE_INSERTS,
                                  module, marker.number, platform::LANG_USER_DEFAULT, message,
                                  kParameterBuffer) != 0)
        parameter = std::move(message);
      else
        parameter = std::to_string(marker.number);
      platform::FreeLibrary(module);
      break;
    }
    // The parameter is empty only when no path loaded. The marker then gets an empty replacement
    // and nothing is cached, so the next marker tries again.
    if (parameter && parameters_.size() < kTextCacheEntries)
      parameters_.push_back({std::string(source), marker.number, *parameter});
    replacements.push_back(parameter.value_or(std::string()));
  }
  // Replacements pair with markers by position; the tests show the result is cut at
  // kMessageTextMax.
  return ReplaceParameterMarkers(text, markers, replacements);
}

}  // namespace vardel
