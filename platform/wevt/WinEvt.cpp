#include "platform/wevt/WinEvt.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#include "platform/accounts/Sid.h"
#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/EvtFormat.h"
#include "platform/evtx/EvtxFile.h"
#include "platform/evtx/EvtxReader.h"
#include "platform/msgfile/MessageFile.h"
#include "platform/registry/Registry.h"
#include "platform/wevt/ClassicEvent.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

struct Object {
  virtual ~Object() = default;
};

struct Session final : Object {
  std::string computer;  // normalized name
};

// One log read whole: its records' values, and what renders their XML.
struct LogData final : Object {
  bool vista = false;
  fs::path path;
  std::string channel;
  std::uint64_t fileSize = 0;
  bool full = false;
  std::uint32_t attributes = 0;
  fs::file_time_type writeTime{};
  std::vector<evtx::EventValues> values;  // in record-number order
  // Vista-format logs render XML from the file on demand.
  evtx::EvtxFile file;
  std::unique_ptr<evtx::EvtxReader> reader;
  std::vector<evtx::RecordRef> refs;       // parallel to values
  std::mutex readerLock;
  // Classic logs keep their decoded records.
  std::vector<EventRecord> classic;        // parallel to values
  std::uint64_t damaged = 0;
};

struct ResultSet final : Object {
  std::shared_ptr<LogData> log;
  bool reverse = false;
  std::size_t position = 0;  // index into the query's order of the next record
  std::size_t Count() const { return log->values.size(); }
  std::size_t IndexAt(std::size_t n) const { return reverse ? Count() - 1 - n : n; }
};

struct Event final : Object {
  std::shared_ptr<LogData> log;
  std::size_t index = 0;
  // The XML a size query rendered, handed to the render that follows it (under the
  // log's readerLock).
  std::optional<std::string> sizedXml;
};

struct RenderContext final : Object {
  DWORD flags = 0;
  std::vector<std::string> paths;  // normalized, for EvtRenderContextValues
  // Parallel to paths: the system property a path names, found once for every render.
  std::vector<std::optional<DWORD>> systemIds;
};

struct LogInfo final : Object {
  std::shared_ptr<LogData> log;
  fs::path file;
  std::string channel;
};

struct ChannelConfig final : Object {
  bool classic = false;
  std::string logFilePath;
  DWORD maxSize = kDefaultLogMaxSize;
  DWORD retention = kDefaultLogRetention;
};

struct PublisherMetadata final : Object {
  std::string computer;
  std::string log;
  std::string source;
  // The source's message files, loaded on first use and kept while the handle lives.
  std::mutex lock;
  std::map<std::string, std::vector<HMODULE>> modules;  // by registry value name
  ~PublisherMetadata() override {
    for (auto& [value, list] : modules)
      for (HMODULE m : list) FreeLibrary(m);
  }
  const std::vector<HMODULE>& Modules(const std::string& value) {
    auto it = modules.find(value);
    if (it != modules.end()) return it->second;
    std::vector<HMODULE> list;
    for (const auto& file : SourceMessageFiles(computer, log, source, value))
      if (HMODULE m = LoadLibraryEx(file.string(), LOAD_LIBRARY_AS_DATAFILE)) list.push_back(m);
    return modules.emplace(value, std::move(list)).first->second;
  }
};

std::mutex gLock;
std::unordered_map<EVT_HANDLE, std::shared_ptr<Object>> gHandles;

// Publishers found unregistered, by computer and name, with the registry change stamp
// of the lookup that found them so.
constexpr std::size_t kUnknownPublishersKept = 4096;
std::mutex gUnknownLock;
std::unordered_map<std::string, std::uint64_t> gUnknownPublishers;
EVT_HANDLE gNext = 1;

EVT_HANDLE Register(std::shared_ptr<Object> object) {
  std::lock_guard lock(gLock);
  while (gNext == 0 || gHandles.contains(gNext)) ++gNext;
  const EVT_HANDLE h = gNext++;
  gHandles.emplace(h, std::move(object));
  return h;
}

// Every kind of object is a final class of its own, so an exact type match is the whole
// check, and cheaper than a cast that searches the hierarchy on every call.
template <class T>
std::shared_ptr<T> Find(EVT_HANDLE handle) {
  static_assert(std::is_final_v<T>);
  std::lock_guard lock(gLock);
  auto it = gHandles.find(handle);
  if (it == gHandles.end() || typeid(*it->second) != typeid(T)) return nullptr;
  return std::static_pointer_cast<T>(it->second);
}

EVT_HANDLE Failed(DWORD error) {
  SetLastError(error);
  return 0;
}
BOOL False(DWORD error) {
  SetLastError(error);
  return 0;
}

std::optional<std::string> SessionComputer(EVT_HANDLE session) {
  if (session == 0) return LocalComputerName();
  auto s = Find<Session>(session);
  if (!s) return std::nullopt;
  return s->computer;
}

// Channel names become file names as Windows names them ("/" written as "%4").
std::optional<std::string> ChannelFileStem(std::string_view channel) {
  if (channel.empty() || channel.find('\\') != std::string_view::npos || channel == "." || channel == ".." ||
      channel.find("..") != std::string_view::npos)
    return std::nullopt;
  std::string stem;
  for (char c : channel) {
    if (c == '/') {
      stem += "%4";
    } else {
      stem += c;
    }
  }
  return stem;
}

// Where a channel or a file is, and the name of the log it holds. A channel the
// computer keeps but has no file for yet gets its file only when make is set (its
// records are read); otherwise *file names the file it will have, which does not exist.
DWORD Locate(const std::string& computer, std::string_view path, bool isFile, fs::path* file,
             std::string* channel, bool make = true) {
  if (isFile) {
    auto mapped = MapWindowsPath(path, computer);
    if (!mapped) return ERROR_BAD_PATHNAME;
    std::error_code ec;
    if (!fs::is_regular_file(*mapped, ec)) return ERROR_FILE_NOT_FOUND;
    *file = *mapped;
    *channel = fs::path(*mapped).stem().string();
    return ERROR_SUCCESS;
  }
  auto folder = FindComputer(computer);
  if (!folder) return ERROR_BAD_NETPATH;
  auto stem = ChannelFileStem(path);
  if (!stem) return ERROR_EVT_CHANNEL_NOT_FOUND;
  std::error_code ec;
  const fs::path vista = FindPathNoCase(*folder, "logs/" + *stem + ".evtx");
  if (fs::is_regular_file(vista, ec)) {
    *file = vista;
    *channel = std::string(path);
    return ERROR_SUCCESS;
  }
  auto classic = EventLogFilePath(computer, path);
  // A log the computer keeps but that has no file yet is an empty log, as on Windows,
  // where a channel exists before its first record: the classic layer makes its file.
  if (classic && !fs::is_regular_file(*classic, ec) && EventLogKnown(computer, path)) {
    if (!make) {
      *file = *classic;
      *channel = std::string(path);
      return ERROR_SUCCESS;
    }
    if (EventLogHandle made = OpenEventLog(computer, path)) CloseEventLog(made);
  }
  if (classic && fs::is_regular_file(*classic, ec)) {
    *file = *classic;
    *channel = std::string(path);
    return ERROR_SUCCESS;
  }
  return ERROR_EVT_CHANNEL_NOT_FOUND;
}

// Vista-format logs read lately, newest first. An engine opens the same log pass after
// pass, and a log copied from another computer never changes: a file whose bytes, name
// and write time are those of a log read before is that log, and its records need not be
// parsed again. Comparing the file piece by piece with the kept bytes costs a small part
// of parsing it, and no memory the size of the log.
constexpr std::size_t kKeptLogs = 4;
constexpr std::size_t kKeptLogBytes = std::size_t{128} << 20;
std::mutex gKeptLock;
std::vector<std::shared_ptr<LogData>> gKeptLogs;

bool SameBytes(const fs::path& path, std::span<const std::uint8_t> kept) {
  evtx::EvtxStream stream;
  if (stream.Open(path) != ERROR_SUCCESS || stream.Size() != kept.size()) return false;
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<std::uint8_t> piece(std::min(kPiece, kept.size()));
  for (std::size_t at = 0; at < kept.size(); at += piece.size()) {
    const std::size_t n = std::min(piece.size(), kept.size() - at);
    DWORD error = ERROR_SUCCESS;
    if (stream.ReadAt(at, piece.data(), n, &error) != n || std::memcmp(piece.data(), kept.data() + at, n) != 0)
      return false;
  }
  // Read to its end: a file that grew since it was measured is not the kept log.
  std::uint8_t beyond;
  DWORD error = ERROR_SUCCESS;
  return stream.ReadAt(kept.size(), &beyond, 1, &error) == 0 && error == ERROR_SUCCESS;
}

std::shared_ptr<LogData> KeptLog(const fs::path& path, const std::string& channel) {
  std::error_code sized, dated;
  const auto size = fs::file_size(path, sized);
  const auto written = fs::last_write_time(path, dated);
  if (sized || dated) return nullptr;
  std::vector<std::shared_ptr<LogData>> candidates;
  {
    std::lock_guard lock(gKeptLock);
    for (const auto& kept : gKeptLogs)
      if (kept->channel == channel && kept->fileSize == size && kept->writeTime == written) candidates.push_back(kept);
  }
  for (auto& kept : candidates) {
    if (!SameBytes(path, kept->file.Bytes())) continue;
    std::lock_guard lock(gKeptLock);
    if (auto it = std::find(gKeptLogs.begin(), gKeptLogs.end(), kept); it != gKeptLogs.end())
      std::rotate(gKeptLogs.begin(), it, it + 1);
    return kept;
  }
  return nullptr;
}

// What was kept of a file that has changed since can never be taken again. Its memory,
// when no reader holds it any more, serves the file's new reading: the pages of the file
// and the room of its values are written over instead of being asked of the system anew.
std::shared_ptr<LogData> TakeStaleLog(const fs::path& path) {
  std::shared_ptr<LogData> reusable;
  std::lock_guard lock(gKeptLock);
  for (auto it = gKeptLogs.begin(); it != gKeptLogs.end();) {
    if ((*it)->path != path) {
      ++it;
      continue;
    }
    // Every other holder took its share under this lock, so a sole share stays sole.
    if (!reusable && it->use_count() == 1) reusable = std::move(*it);
    it = gKeptLogs.erase(it);
  }
  return reusable;
}

void KeepLog(std::shared_ptr<LogData> log) {
  if (log->fileSize > kKeptLogBytes) return;
  std::lock_guard lock(gKeptLock);
  gKeptLogs.insert(gKeptLogs.begin(), std::move(log));
  std::size_t total = 0, kept = 0;
  while (kept < gKeptLogs.size() && kept < kKeptLogs && total + gKeptLogs[kept]->fileSize <= kKeptLogBytes)
    total += gKeptLogs[kept++]->fileSize;
  gKeptLogs.resize(kept);
}

DWORD Load(const fs::path& path, const std::string& channel, bool tolerate, std::shared_ptr<LogData>* out) {
  if (auto kept = KeptLog(path, channel)) {
    if (kept->damaged > 0 && !tolerate) return ERROR_EVENTLOG_FILE_CORRUPT;
    *out = std::move(kept);
    return ERROR_SUCCESS;
  }
  auto log = std::make_shared<LogData>();
  log->path = path;
  log->channel = channel;
  if (auto stale = TakeStaleLog(path)) {
    log->file = std::move(stale->file);
    log->values = std::move(stale->values);
    log->refs = std::move(stale->refs);
    log->refs.clear();
  }
  if (const DWORD e = log->file.Open(path); e != ERROR_SUCCESS) return e;
  const auto bytes = log->file.Bytes();
  log->fileSize = bytes.size();
  std::error_code ec;
  log->writeTime = fs::last_write_time(path, ec);
  if (evtx::HasFileSignature(bytes)) {
    log->vista = true;
    log->reader = std::make_unique<evtx::EvtxReader>(bytes);
    if (!log->reader->Valid()) return ERROR_EVENTLOG_FILE_CORRUPT;
    // The signature alone makes no log: a header that is not of a version-3 log is refused
    // as Windows refuses it, and as a classic file whose header cannot be read is.
    if (log->reader->Header().majorVersion != 3 || log->reader->Header().headerBlockSize != evtx::kFileHeaderBlockSize)
      return ERROR_EVENTLOG_FILE_CORRUPT;
    log->full = log->reader->Header().Full();
    log->attributes = log->reader->Header().flags;
    // The records are found first, then each one's values are read straight into their
    // place: a log of many records is not moved about in memory.
    evtx::RecordRef r;
    while (log->reader->Next(r)) log->refs.push_back(r);
    log->damaged += log->reader->Problems().size();
    log->values.resize(log->refs.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < log->refs.size(); ++i) {
      if (!log->reader->ReadValues(log->refs[i], log->values[kept], nullptr)) {
        ++log->damaged;
        continue;
      }
      if (kept != i) log->refs[kept] = log->refs[i];
      ++kept;
    }
    log->refs.resize(kept);
    log->values.resize(kept);
    // Record-number order; a log that has not wrapped is in it already.
    const auto byId = [&](std::size_t a, std::size_t b) { return log->refs[a].recordId < log->refs[b].recordId; };
    std::vector<std::size_t> order(kept);
    for (std::size_t i = 0; i < kept; ++i) order[i] = i;
    if (!std::is_sorted(order.begin(), order.end(), byId)) {
      std::stable_sort(order.begin(), order.end(), byId);
      std::vector<evtx::RecordRef> refs(kept);
      std::vector<evtx::EventValues> values(kept);
      for (std::size_t i = 0; i < kept; ++i) {
        refs[i] = log->refs[order[i]];
        values[i] = std::move(log->values[order[i]]);
      }
      log->refs = std::move(refs);
      log->values = std::move(values);
    }
    KeepLog(log);
  } else {
    auto layout = ScanEvt(bytes);
    if (!layout) return ERROR_EVENTLOG_FILE_CORRUPT;
    log->values.clear();
    log->full = layout->full;
    log->attributes = layout->header.flags;
    log->damaged = layout->issues.size();
    for (const auto& entry : layout->entries) {
      auto record = ParseEvtRecord(ReadCircular(bytes, entry.offset, entry.length));
      if (!record) {
        ++log->damaged;
        continue;
      }
      log->values.push_back(ClassicEventValues(*record, channel));
      log->classic.push_back(std::move(*record));
    }
  }
  if (log->damaged > 0 && !tolerate) return ERROR_EVENTLOG_FILE_CORRUPT;
  *out = std::move(log);
  return ERROR_SUCCESS;
}

// --- value paths -----------------------------------------------------------------------

// The system properties by their path below Event/System.
constexpr struct {
  const char* path;
  DWORD id;
} kSystemPaths[] = {
    {"System/Provider/@Name", EvtSystemProviderName},
    {"System/Provider/@Guid", EvtSystemProviderGuid},
    {"System/EventID", EvtSystemEventID},
    {"System/EventID/@Qualifiers", EvtSystemQualifiers},
    {"System/Level", EvtSystemLevel},
    {"System/Task", EvtSystemTask},
    {"System/Opcode", EvtSystemOpcode},
    {"System/Keywords", EvtSystemKeywords},
    {"System/TimeCreated/@SystemTime", EvtSystemTimeCreated},
    {"System/EventRecordID", EvtSystemEventRecordId},
    {"System/Correlation/@ActivityID", EvtSystemActivityID},
    {"System/Correlation/@RelatedActivityID", EvtSystemRelatedActivityID},
    {"System/Execution/@ProcessID", EvtSystemProcessID},
    {"System/Execution/@ThreadID", EvtSystemThreadID},
    {"System/Channel", EvtSystemChannel},
    {"System/Computer", EvtSystemComputer},
    {"System/Security/@UserID", EvtSystemUserID},
    {"System/Version", EvtSystemVersion},
};

EVT_VARIANT Number(EVT_VARIANT_TYPE type, std::uint64_t n) {
  EVT_VARIANT v;
  v.type = type;
  v.number = n;
  return v;
}
EVT_VARIANT Text(EVT_VARIANT_TYPE type, std::string text) {
  EVT_VARIANT v;
  if (text.empty() && type != EvtVarTypeString) return v;
  v.type = type;
  v.text = std::move(text);
  return v;
}
template <class T>
EVT_VARIANT Optional(EVT_VARIANT_TYPE type, const std::optional<T>& n) {
  return n ? Number(type, *n) : EVT_VARIANT{};
}

EVT_VARIANT SystemValue(const evtx::EventValues& e, DWORD id) {
  switch (id) {
    case EvtSystemProviderName: return Text(EvtVarTypeString, e.provider);
    case EvtSystemProviderGuid: return Text(EvtVarTypeGuid, e.providerGuid);
    case EvtSystemEventID: return Number(EvtVarTypeUInt16, e.eventId & 0xFFFF);
    case EvtSystemQualifiers: return Optional(EvtVarTypeUInt16, e.qualifiers);
    case EvtSystemLevel: return Optional(EvtVarTypeByte, e.level);
    case EvtSystemTask: return Optional(EvtVarTypeUInt16, e.task);
    case EvtSystemOpcode: return Optional(EvtVarTypeByte, e.opcode);
    case EvtSystemKeywords: return Optional(EvtVarTypeHexInt64, e.keywords);
    case EvtSystemTimeCreated: return Optional(EvtVarTypeFileTime, e.timeCreated);
    case EvtSystemEventRecordId: return Number(EvtVarTypeUInt64, e.eventRecordId);
    case EvtSystemActivityID: return Text(EvtVarTypeGuid, e.activityId);
    case EvtSystemRelatedActivityID: return Text(EvtVarTypeGuid, e.relatedActivityId);
    case EvtSystemProcessID: return Optional(EvtVarTypeUInt32, e.processId);
    case EvtSystemThreadID: return Optional(EvtVarTypeUInt32, e.threadId);
    case EvtSystemChannel: return e.channel.empty() ? EVT_VARIANT{} : Text(EvtVarTypeString, e.channel);
    case EvtSystemComputer: return Text(EvtVarTypeString, e.computer);
    case EvtSystemUserID: {
      EVT_VARIANT v = Text(EvtVarTypeSid, e.userSid);
      if (v.type == EvtVarTypeSid && !ConvertStringSidToSid(e.userSid, &v.bytes)) v = EVT_VARIANT{};
      return v;
    }
    case EvtSystemVersion: return Optional(EvtVarTypeByte, e.version);
    default: return {};
  }
}

// SystemValue(e, id) written over out, whose buffers serve again: a caller rendering
// record after record into the same values allocates nothing for their texts.
void SetSystemValue(const evtx::EventValues& e, DWORD id, EVT_VARIANT& out) {
  const auto setText = [&](EVT_VARIANT_TYPE type, const std::string& text) {
    out.number = 0;
    out.bytes.clear();
    if (text.empty() && type != EvtVarTypeString) {
      out.type = EvtVarTypeNull;
      out.text.clear();
      return;
    }
    out.type = type;
    out.text.assign(text);
  };
  switch (id) {
    case EvtSystemProviderName: setText(EvtVarTypeString, e.provider); return;
    case EvtSystemComputer: setText(EvtVarTypeString, e.computer); return;
    case EvtSystemUserID:
      // Most records of a log name the same few accounts: a SID already in out keeps the
      // bytes it was converted to.
      if (out.type == EvtVarTypeSid && !out.bytes.empty() && out.text == e.userSid) return;
      setText(EvtVarTypeSid, e.userSid);
      if (out.type == EvtVarTypeSid && !ConvertStringSidToSid(e.userSid, &out.bytes)) setText(EvtVarTypeSid, {});
      return;
    default: out = SystemValue(e, id); return;
  }
}

// "Event/EventData/Data[@Name='X']" → X; nullopt for other forms.
std::optional<std::string> DataName(std::string_view path) {
  constexpr std::string_view prefix = "EventData/Data[@Name=";
  if (!path.starts_with(prefix) || !path.ends_with("]")) return std::nullopt;
  std::string_view quoted = path.substr(prefix.size(), path.size() - prefix.size() - 1);
  if (quoted.size() < 2 || quoted.front() != quoted.back() || (quoted.front() != '\'' && quoted.front() != '"'))
    return std::nullopt;
  return std::string(quoted.substr(1, quoted.size() - 2));
}

// A path as the API takes it, reduced to the part below the Event element.
std::optional<std::string> NormalizePath(std::string_view path) {
  std::string p(Trim(path));
  if (p.find("//") != std::string::npos) return std::nullopt;
  if (!p.empty() && p.front() == '/') p.erase(0, 1);
  if (p.starts_with("Event/")) p.erase(0, 6);
  if (p.empty() || p.front() == '/' || p.back() == '/') return std::nullopt;
  if (std::count(p.begin(), p.end(), '[') != std::count(p.begin(), p.end(), ']')) return std::nullopt;
  return p;
}

std::optional<DWORD> SystemPropertyOf(const std::string& path) {
  for (const auto& s : kSystemPaths)
    if (path == s.path) return s.id;
  return std::nullopt;
}

EVT_VARIANT PathValue(const evtx::EventValues& e, const std::string& path) {
  if (const auto id = SystemPropertyOf(path)) return SystemValue(e, *id);
  if (auto name = DataName(path)) {
    for (std::size_t i = 0; i < e.names.size() && i < e.strings.size(); ++i)
      if (e.names[i] == *name) return Text(EvtVarTypeString, e.strings[i]);
    return {};
  }
  if (path == "EventData/Data" && !e.strings.empty()) return Text(EvtVarTypeString, e.strings.front());
  if (path == "EventData/Binary" && !e.binary.empty()) {
    EVT_VARIANT v;
    v.type = EvtVarTypeBinary;
    for (std::size_t i = 0; i + 1 < e.binary.size(); i += 2)
      v.bytes.push_back(static_cast<std::uint8_t>(std::stoi(e.binary.substr(i, 2), nullptr, 16)));
    return v;
  }
  // UserData/<wrapper>/<Name>: the leaf of that name.
  if (path.starts_with("UserData/")) {
    const std::string leaf = path.substr(path.rfind('/') + 1);
    for (std::size_t i = 0; i < e.names.size() && i < e.strings.size(); ++i)
      if (e.names[i] == leaf) return Text(EvtVarTypeString, e.strings[i]);
  }
  return {};
}

}  // namespace

EVT_HANDLE EvtOpenSession(std::string_view computer) {
  const std::string name = NormalizeComputerName(computer);
  if (!FindComputer(name)) return Failed(ERROR_BAD_NETPATH);
  auto s = std::make_shared<Session>();
  s->computer = name;
  return Register(std::move(s));
}

EVT_HANDLE EvtQuery(EVT_HANDLE session, std::string_view path, std::string_view query, DWORD flags) {
  const bool isFile = (flags & EvtQueryFilePath) != 0;
  if (isFile == ((flags & EvtQueryChannelPath) != 0) ||
      ((flags & EvtQueryForwardDirection) && (flags & EvtQueryReverseDirection)) || path.empty())
    return Failed(ERROR_INVALID_PARAMETER);
  const std::string_view q = Trim(query);
  if (!q.empty() && q != "*") return Failed(ERROR_EVT_INVALID_QUERY);
  auto computer = SessionComputer(session);
  if (!computer) return Failed(ERROR_INVALID_HANDLE);
  fs::path file;
  std::string channel;
  if (const DWORD e = Locate(*computer, path, isFile, &file, &channel); e != ERROR_SUCCESS) return Failed(e);
  std::shared_ptr<LogData> log;
  if (const DWORD e = Load(file, channel, (flags & EvtQueryTolerateQueryErrors) != 0, &log); e != ERROR_SUCCESS)
    return Failed(e);
  auto set = std::make_shared<ResultSet>();
  set->log = std::move(log);
  set->reverse = (flags & EvtQueryReverseDirection) != 0;
  return Register(std::move(set));
}

BOOL EvtNext(EVT_HANDLE resultSet, DWORD count, std::vector<EVT_HANDLE>& events, DWORD timeout, DWORD flags) {
  events.clear();
  auto set = Find<ResultSet>(resultSet);
  if (!set) return False(ERROR_INVALID_HANDLE);
  if (count == 0 || flags != 0) return False(ERROR_INVALID_PARAMETER);
  while (events.size() < count && set->position < set->Count()) {
    auto e = std::make_shared<Event>();
    e->log = set->log;
    e->index = set->IndexAt(set->position++);
    events.push_back(Register(std::move(e)));
  }
  if (events.empty()) return False(ERROR_NO_MORE_ITEMS);
  return 1;
}

BOOL EvtSeek(EVT_HANDLE resultSet, std::int64_t position, EVT_HANDLE bookmark, DWORD timeout, DWORD flags) {
  auto set = Find<ResultSet>(resultSet);
  if (!set) return False(ERROR_INVALID_HANDLE);
  std::int64_t base;
  switch (flags & ~EvtSeekStrict) {
    case EvtSeekRelativeToFirst: base = 0; break;
    case EvtSeekRelativeToLast: base = static_cast<std::int64_t>(set->Count()) - 1; break;
    case EvtSeekRelativeToCurrent: base = static_cast<std::int64_t>(set->position); break;
    default: return False(ERROR_INVALID_PARAMETER);  // bookmarks are not kept
  }
  const std::int64_t target = base + position;
  if (target < 0 || target > static_cast<std::int64_t>(set->Count())) return False(ERROR_INVALID_PARAMETER);
  set->position = static_cast<std::size_t>(target);
  return 1;
}

EVT_HANDLE EvtCreateRenderContext(std::span<const std::string> valuePaths, DWORD flags) {
  auto context = std::make_shared<RenderContext>();
  context->flags = flags;
  if (flags == EvtRenderContextValues) {
    if (valuePaths.empty()) return Failed(ERROR_INVALID_PARAMETER);
    for (const auto& path : valuePaths) {
      auto normalized = NormalizePath(path);
      if (!normalized) return Failed(ERROR_INVALID_PARAMETER);
      context->systemIds.push_back(SystemPropertyOf(*normalized));
      context->paths.push_back(std::move(*normalized));
    }
  } else if (flags != EvtRenderContextSystem && flags != EvtRenderContextUser) {
    return Failed(ERROR_INVALID_PARAMETER);
  } else if (!valuePaths.empty()) {
    return Failed(ERROR_INVALID_PARAMETER);
  }
  return Register(std::move(context));
}

namespace {
// The bytes a text takes as UTF-16 with its terminating zero: a code unit for every
// character, two for one beyond the basic plane.
DWORD Utf16Bytes(std::string_view text) {
  std::size_t units = 1 + text.size();
  std::size_t i = 0;
  // Eight bytes at a time: the top bit of each byte of a word says whether the byte is
  // a continuation byte (10xxxxxx, no unit of its own) or leads a four-byte sequence
  // (11110xxx, two units). The marks are added up byte lane by byte lane over runs of at
  // most 255 words, and the lanes summed after each run.
  constexpr std::uint64_t kTops = 0x8080808080808080ull;
  while (i + 8 <= text.size()) {
    std::uint64_t leads = 0, continuations = 0;
    for (int run = 0; run < 255 && i + 8 <= text.size(); ++run, i += 8) {
      std::uint64_t x;
      std::memcpy(&x, text.data() + i, 8);
      leads += (x & (x << 1) & (x << 2) & (x << 3) & kTops) >> 7;
      continuations += (x & ~(x << 1) & kTops) >> 7;
    }
    // Eight lanes of up to 255 may pass a byte: they are paired into 16-bit lanes first,
    // whose sum a multiply gathers in its top 16 bits.
    const auto sum = [](std::uint64_t v) {
      constexpr std::uint64_t kEven = 0x00FF00FF00FF00FFull;
      const std::uint64_t pairs = (v & kEven) + ((v >> 8) & kEven);  // four 16-bit lanes
      return static_cast<std::size_t>((pairs * 0x0001000100010001ull) >> 48);
    };
    units += sum(leads) - sum(continuations);
  }
  for (; i < text.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if ((b & 0xC0) == 0x80) --units;
    if (b >= 0xF0) ++units;
  }
  return static_cast<DWORD>(2 * units);
}
}  // namespace

BOOL EvtRender(EVT_HANDLE context, EVT_HANDLE event, DWORD flags, std::vector<EVT_VARIANT>* values,
               std::string* xml, DWORD* bufferUsed) {
  auto e = Find<Event>(event);
  if (!e) return False(ERROR_INVALID_HANDLE);
  LogData& log = *e->log;
  if (flags == EvtRenderEventXml) {
    if (context != 0 || (!xml && !bufferUsed)) return False(ERROR_INVALID_PARAMETER);
    // As on Windows, the size is known only by rendering; the rendering a size query
    // made serves the call that follows it with a buffer.
    std::lock_guard lock(log.readerLock);
    std::string rendered;
    if (e->sizedXml) {
      rendered = std::move(*e->sizedXml);
      e->sizedXml.reset();
    } else if (!log.vista) {
      rendered = ClassicEventXml(log.classic[e->index], log.channel);
    } else if (!log.reader->RenderXml(log.refs[e->index], rendered, nullptr)) {
      if (xml) xml->clear();
      return False(ERROR_EVENTLOG_FILE_CORRUPT);
    }
    if (bufferUsed) *bufferUsed = Utf16Bytes(rendered);
    if (!xml) {
      e->sizedXml = std::move(rendered);
      return False(ERROR_INSUFFICIENT_BUFFER);
    }
    *xml = std::move(rendered);
    return 1;
  }
  if (flags != EvtRenderEventValues || !values) return False(ERROR_INVALID_PARAMETER);
  auto c = Find<RenderContext>(context);
  if (!c) return False(ERROR_INVALID_HANDLE);
  const evtx::EventValues& v = log.values[e->index];
  if (c->flags == EvtRenderContextSystem) {
    values->clear();
    for (DWORD id = 0; id < EvtSystemPropertyIdEND; ++id) values->push_back(SystemValue(v, id));
  } else if (c->flags == EvtRenderContextUser) {
    values->clear();
    for (const auto& s : v.strings) values->push_back(Text(EvtVarTypeString, s));
  } else {
    values->resize(c->paths.size());
    for (std::size_t i = 0; i < c->paths.size(); ++i) {
      if (c->systemIds[i]) {
        SetSystemValue(v, *c->systemIds[i], (*values)[i]);
      } else {
        (*values)[i] = PathValue(v, c->paths[i]);
      }
    }
  }
  return 1;
}

EVT_HANDLE EvtOpenLog(EVT_HANDLE session, std::string_view path, DWORD flags) {
  if (flags != EvtOpenChannelPath && flags != EvtOpenFilePath) return Failed(ERROR_INVALID_PARAMETER);
  auto computer = SessionComputer(session);
  if (!computer) return Failed(ERROR_INVALID_HANDLE);
  fs::path file;
  std::string channel;
  // Asking a log for its facts never makes its file: a channel without one is empty.
  if (const DWORD e = Locate(*computer, path, flags == EvtOpenFilePath, &file, &channel, false); e != ERROR_SUCCESS)
    return Failed(e);
  auto info = std::make_shared<LogInfo>();
  std::error_code ec;
  if (flags == EvtOpenChannelPath && !fs::exists(file, ec)) {
    info->log = std::make_shared<LogData>();
    info->log->path = file;
    info->log->channel = channel;
  } else if (const DWORD e = Load(file, channel, true, &info->log); e != ERROR_SUCCESS) {
    return Failed(e);
  }
  info->file = std::move(file);
  info->channel = std::move(channel);
  return Register(std::move(info));
}

namespace {
// An open log answers for the log as it is now, as Windows' does: a handle kept open
// from pass to pass must see the records written since it was opened.
void Refresh(LogInfo& info) {
  std::error_code ec;
  const auto size = fs::file_size(info.file, ec);
  if (ec) return;
  const auto written = fs::last_write_time(info.file, ec);
  if (ec || (size == info.log->fileSize && written == info.log->writeTime)) return;
  std::shared_ptr<LogData> fresh;
  if (Load(info.file, info.channel, true, &fresh) == ERROR_SUCCESS) info.log = std::move(fresh);
}
}  // namespace

BOOL EvtGetLogInfo(EVT_HANDLE log, DWORD propertyId, EVT_VARIANT* value) {
  auto info = Find<LogInfo>(log);
  if (!info) return False(ERROR_INVALID_HANDLE);
  if (!value) return False(ERROR_INVALID_PARAMETER);
  Refresh(*info);
  const LogData& d = *info->log;
  // FILETIME of the file's last write.
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::file_clock::to_sys(d.writeTime).time_since_epoch());
  const std::uint64_t writeFiletime = static_cast<std::uint64_t>(sinceEpoch.count()) * 10 + 116444736000000000ull;
  switch (propertyId) {
    case EvtLogCreationTime:
    case EvtLogLastAccessTime:
    case EvtLogLastWriteTime: *value = Number(EvtVarTypeFileTime, writeFiletime); return 1;
    case EvtLogFileSize: *value = Number(EvtVarTypeUInt64, d.fileSize); return 1;
    case EvtLogAttributes: *value = Number(EvtVarTypeUInt32, d.attributes); return 1;
    case EvtLogNumberOfLogRecords: *value = Number(EvtVarTypeUInt64, d.values.size()); return 1;
    case EvtLogOldestRecordNumber: {
      std::uint64_t oldest = 0;
      if (!d.values.empty()) oldest = d.values.front().eventRecordId;
      *value = Number(EvtVarTypeUInt64, oldest);
      return 1;
    }
    case EvtLogFull: *value = Number(EvtVarTypeBoolean, d.full ? 1 : 0); return 1;
    default: return False(ERROR_INVALID_PARAMETER);
  }
}

EVT_HANDLE EvtOpenChannelConfig(EVT_HANDLE session, std::string_view channel, DWORD flags) {
  if (flags != 0) return Failed(ERROR_INVALID_PARAMETER);
  auto computer = SessionComputer(session);
  if (!computer) return Failed(ERROR_INVALID_HANDLE);
  fs::path file;
  std::string name;
  const DWORD located = Locate(*computer, channel, false, &file, &name, false);
  if (located == ERROR_BAD_NETPATH) return Failed(located);
  const std::string key = EventLogKey(channel);
  HKEY hklm = 0, k = 0;
  bool hasKey = false;
  auto config = std::make_shared<ChannelConfig>();
  if (RegConnectRegistry(*computer, HKEY_LOCAL_MACHINE, &hklm) == ERROR_SUCCESS) {
    if (RegOpenKeyEx(hklm, key, 0, KEY_READ, &k) == ERROR_SUCCESS) {
      hasKey = true;
      config->maxSize = RegGetDword(*computer, HKEY_LOCAL_MACHINE, key, "MaxSize", kDefaultLogMaxSize);
      config->retention = RegGetDword(*computer, HKEY_LOCAL_MACHINE, key, "Retention", kDefaultLogRetention);
      config->logFilePath = RegGetText(*computer, HKEY_LOCAL_MACHINE, key, "File");
      RegCloseKey(k);
    }
    RegCloseKey(hklm);
  }
  if (located != ERROR_SUCCESS && !hasKey) return Failed(ERROR_EVT_CHANNEL_NOT_FOUND);
  config->classic = located == ERROR_SUCCESS ? file.extension() != ".evtx" : true;
  if (config->logFilePath.empty()) {
    auto stem = ChannelFileStem(channel);
    config->logFilePath = config->classic ? "%SystemRoot%\\System32\\config\\" + std::string(channel) + ".evt"
                                          : "%SystemRoot%\\System32\\Winevt\\Logs\\" + stem.value_or("") + ".evtx";
  }
  return Register(std::move(config));
}

BOOL EvtGetChannelConfigProperty(EVT_HANDLE config, DWORD propertyId, DWORD flags, EVT_VARIANT* value) {
  auto c = Find<ChannelConfig>(config);
  if (!c) return False(ERROR_INVALID_HANDLE);
  if (!value || flags != 0) return False(ERROR_INVALID_PARAMETER);
  switch (propertyId) {
    case EvtChannelConfigEnabled: *value = Number(EvtVarTypeBoolean, 1); return 1;
    case EvtChannelConfigIsolation:
    case EvtChannelConfigType: *value = Number(EvtVarTypeUInt32, 0); return 1;
    case EvtChannelConfigOwningPublisher: *value = Text(EvtVarTypeString, ""); return 1;
    case EvtChannelConfigClassicEventlog: *value = Number(EvtVarTypeBoolean, c->classic ? 1 : 0); return 1;
    case EvtChannelConfigAccess: return False(ERROR_NOT_SUPPORTED);
    case EvtChannelLoggingConfigRetention: *value = Number(EvtVarTypeBoolean, c->retention != 0 ? 1 : 0); return 1;
    case EvtChannelLoggingConfigAutoBackup: *value = Number(EvtVarTypeBoolean, 0); return 1;
    case EvtChannelLoggingConfigMaxSize: *value = Number(EvtVarTypeUInt64, c->maxSize); return 1;
    case EvtChannelLoggingConfigLogFilePath: *value = Text(EvtVarTypeString, c->logFilePath); return 1;
    default: return False(ERROR_INVALID_PARAMETER);
  }
}

EVT_HANDLE EvtOpenPublisherMetadata(EVT_HANDLE session, std::string_view publisher, std::string_view logFilePath,
                                    DWORD locale, DWORD flags) {
  if (publisher.empty() || flags != 0) return Failed(ERROR_INVALID_PARAMETER);
  auto computer = SessionComputer(session);
  if (!computer) return Failed(ERROR_INVALID_HANDLE);
  // A publisher that the computer's registry did not register stays unregistered while
  // that registry's change stamp stands; a lookup whose stamp cannot be read goes on
  // uncached.
  std::uint64_t stamp = 0;
  const bool stamped = RegQueryChangeStamp(*computer, &stamp) == ERROR_SUCCESS;
  std::string unknownKey = *computer + '\\' + std::string(publisher);
  if (stamped) {
    std::lock_guard lock(gUnknownLock);
    if (auto it = gUnknownPublishers.find(unknownKey); it != gUnknownPublishers.end() && it->second == stamp)
      return Failed(ERROR_EVT_PUBLISHER_METADATA_NOT_FOUND);
  }
  HKEY hklm = 0, logs = 0;
  if (const LONG e = RegConnectRegistry(*computer, HKEY_LOCAL_MACHINE, &hklm); e != ERROR_SUCCESS) return Failed(e);
  auto metadata = std::make_shared<PublisherMetadata>();
  // Only a registry that answered every question says the publisher is not there; a
  // lookup that failed otherwise is not remembered.
  bool answered = true;
  if (const LONG opened = RegOpenKeyEx(hklm, "SYSTEM\\CurrentControlSet\\Services\\EventLog", 0, KEY_READ, &logs);
      opened == ERROR_SUCCESS) {
    char name[256];
    for (DWORD i = 0; metadata->source.empty(); ++i) {
      DWORD length = sizeof name;
      if (const LONG listed = RegEnumKeyEx(logs, i, name, &length); listed != ERROR_SUCCESS) {
        answered = answered && listed == ERROR_NO_MORE_ITEMS;
        break;
      }
      const std::string log(name, length);
      HKEY source = 0;
      const LONG found = RegOpenKeyEx(logs, log + "\\" + std::string(publisher), 0, KEY_READ, &source);
      if (found == ERROR_SUCCESS) {
        metadata->log = log;
        metadata->source = std::string(publisher);
        RegCloseKey(source);
      } else {
        answered = answered && found == ERROR_FILE_NOT_FOUND;
      }
    }
    RegCloseKey(logs);
  } else {
    answered = opened == ERROR_FILE_NOT_FOUND;
  }
  RegCloseKey(hklm);
  if (metadata->source.empty()) {
    if (stamped && answered) {
      std::lock_guard lock(gUnknownLock);
      if (gUnknownPublishers.size() >= kUnknownPublishersKept) gUnknownPublishers.clear();
      gUnknownPublishers[std::move(unknownKey)] = stamp;
    }
    return Failed(ERROR_EVT_PUBLISHER_METADATA_NOT_FOUND);
  }
  metadata->computer = *computer;
  return Register(std::move(metadata));
}

namespace {

// The first message file of the list that has the message, formatted.
bool FormatFromModules(const std::vector<HMODULE>& modules, DWORD messageId, DWORD flags,
                       std::span<const std::string> arguments, std::string* text) {
  for (HMODULE module : modules) {
    std::string buffer;
    const DWORD length = FormatMessage(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | flags,
                                       MessageSource(module), messageId, 0, buffer, 0, arguments);
    if (length > 0) {
      *text = std::move(buffer);
      return true;
    }
  }
  return false;
}

// "%%N" markers of a formatted message name texts of the source's parameter file.
void ExpandParameters(const std::vector<HMODULE>& modules, std::string& text) {
  if (modules.empty() || text.find("%%") == std::string::npos) return;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "%%") == 0 && i + 2 < text.size() && text[i + 2] >= '0' && text[i + 2] <= '9') {
      std::size_t end = i + 2;
      DWORD number = 0;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - i < 12)
        number = number * 10 + static_cast<DWORD>(text[end++] - '0');
      std::string parameter;
      if (FormatFromModules(modules, number, FORMAT_MESSAGE_IGNORE_INSERTS, {}, &parameter)) {
        while (!parameter.empty() && (parameter.back() == '\n' || parameter.back() == '\r')) parameter.pop_back();
        out += parameter;
      } else {
        out += std::to_string(number);
      }
      i = end;
    } else {
      out += text[i++];
    }
  }
  text = std::move(out);
}

std::string LevelName(std::uint8_t level) {
  switch (level) {
    case 1: return "Critical";
    case 2: return "Error";
    case 3: return "Warning";
    case 5: return "Verbose";
    default: return "Information";
  }
}

}  // namespace

BOOL EvtFormatMessage(EVT_HANDLE publisherMetadata, EVT_HANDLE event, DWORD messageId,
                      std::span<const EVT_VARIANT> values, DWORD flags, std::string* text) {
  auto m = Find<PublisherMetadata>(publisherMetadata);
  if (!m) return False(ERROR_INVALID_HANDLE);
  if (!text) return False(ERROR_INVALID_PARAMETER);
  auto e = Find<Event>(event);
  if (!e) return False(ERROR_INVALID_HANDLE);
  const evtx::EventValues& v = e->log->values[e->index];
  text->clear();
  switch (flags) {
    case EvtFormatMessageEvent: {
      std::vector<std::string> arguments;
      if (values.empty()) {
        arguments = v.strings;
      } else {
        for (const auto& value : values) arguments.push_back(value.text);
      }
      const DWORD id = (static_cast<DWORD>(v.qualifiers.value_or(0)) << 16) | (v.eventId & 0xFFFF);
      std::lock_guard lock(m->lock);
      if (FormatFromModules(m->Modules("EventMessageFile"), id, FORMAT_MESSAGE_ARGUMENT_ARRAY, arguments, text)) {
        ExpandParameters(m->Modules("ParameterMessageFile"), *text);
        return 1;
      }
      return False(ERROR_EVT_MESSAGE_NOT_FOUND);
    }
    case EvtFormatMessageTask: {
      const std::uint16_t task = v.task.value_or(0);
      if (task == 0) {
        *text = "None";
        return 1;
      }
      std::lock_guard lock(m->lock);
      if (!FormatFromModules(m->Modules("CategoryMessageFile"), task, FORMAT_MESSAGE_IGNORE_INSERTS, {}, text))
        return False(ERROR_EVT_MESSAGE_NOT_FOUND);
      while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
      return 1;
    }
    case EvtFormatMessageLevel: *text = LevelName(v.level.value_or(0)); return 1;
    case EvtFormatMessageOpcode: *text = "Info"; return 1;
    case EvtFormatMessageKeyword: {
      const std::uint64_t k = v.keywords.value_or(0);
      if (k & kAuditSuccessKeyword) {
        *text = "Audit Success";
      } else if (k & kAuditFailureKeyword) {
        *text = "Audit Failure";
      } else if (k & kClassicKeyword) {
        *text = "Classic";
      } else {
        return False(ERROR_EVT_MESSAGE_NOT_FOUND);
      }
      return 1;
    }
    default: return False(ERROR_INVALID_PARAMETER);
  }
}

BOOL EvtClose(EVT_HANDLE handle) {
  std::lock_guard lock(gLock);
  if (gHandles.erase(handle) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return 1;
}

}  // namespace platform
