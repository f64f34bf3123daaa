// Classic event logs over .evt files: handles, reading, writing with wrap-around, clear
// and backup. Readers hold a shared lock while they take a file's image, writers an
// exclusive one while they change it, so no reader sees a half-written record.
#include "platform/eventlog/EventLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/accounts/Sid.h"
#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/eventlog/EvtFile.h"
#include "platform/registry/Registry.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEventLogRoot = "SYSTEM\\CurrentControlSet\\Services\\EventLog";

enum class Kind { Live, Backup, Source };

// A log file's header and the end-of-file record it points at.
using HeadAndEofBytes = std::array<std::uint8_t, kEvtHeaderSize + kEvtEofSize>;

struct HandleState {
  ~HandleState() {
    // A descriptor taken over from another copy of this layer stays open for its owner.
    if (!ownsDescriptor) file.Release();
  }
  std::mutex mutex;
  Kind kind = Kind::Live;
  bool ownsDescriptor = true;
  std::uint64_t device = 0, inode = 0;  // the file the descriptor names
  std::string computer;  // normalized name
  std::string logName;
  std::string sourceName;
  fs::path path;
  EvtFile file;
  // Image of the file as last read, and what it was read from.
  bool cached = false;
  EvtFile::Stamp stamp;
  HeadAndEofBytes headAndEof{};
  std::vector<std::uint8_t> image;
  std::optional<EvtLayout> layout;
  // Sequential reading position.
  bool started = false;
  DWORD nextNumber = 0;
};

// A log handle is the number of the descriptor that holds its file open. Every library
// of the process that carries this layer (a program and the in-process servers it loads
// each have their own copy) can therefore take a handle another copy opened: the file
// the descriptor names tells which log it is. Event-source handles never cross that
// boundary and are numbered apart, above any descriptor.
constexpr EventLogHandle kFirstSourceHandle = 0x40000000;

std::mutex tableMutex;
std::map<EventLogHandle, std::shared_ptr<HandleState>> table;
EventLogHandle nextSourceHandle = kFirstSourceHandle;

bool SameFile(int fd, const HandleState& s) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == s.device &&
         static_cast<std::uint64_t>(st.st_ino) == s.inode;
}

void NoteFile(HandleState& s) {
  struct stat st {};
  if (::fstat(s.file.Descriptor(), &st) == 0) {
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
  }
}

EventLogHandle AddHandle(std::shared_ptr<HandleState> state) {
  std::lock_guard lock(tableMutex);
  EventLogHandle handle;
  if (state->kind == Kind::Source) {
    handle = nextSourceHandle;
    nextSourceHandle = nextSourceHandle >= 0x7FFFFFF0u ? kFirstSourceHandle : nextSourceHandle + 4;
  } else {
    NoteFile(*state);
    handle = static_cast<EventLogHandle>(state->file.Descriptor());
  }
  table[handle] = std::move(state);
  return handle;
}

// The state of a descriptor that another copy of this layer opened, rebuilt from the file
// it names: a computer's log when it lies at hosts/<NAME>/logs/<Log>.evt, else a backup.
std::shared_ptr<HandleState> Adopt(EventLogHandle handle) {
  const int fd = static_cast<int>(handle);
  auto path = EvtFile::PathOf(fd);
  if (!path) return nullptr;
  auto state = std::make_shared<HandleState>();
  state->ownsDescriptor = false;
  state->file = EvtFile::Adopt(fd);
  std::uint8_t head[8] = {};
  if (state->file.ReadAt(0, head) != ERROR_SUCCESS || DetectLogFormat(head) != LogFormat::Evt) return nullptr;
  std::error_code ec;
  const fs::path hosts = fs::weakly_canonical(SiteRoot() / "hosts", ec);
  const fs::path logs = path->parent_path();
  state->path = *path;
  if (logs.filename() == "logs" && logs.parent_path().parent_path() == hosts && path->extension() == ".evt") {
    state->kind = Kind::Live;
    state->computer = logs.parent_path().filename().string();
    state->logName = path->stem().string();
  } else {
    state->kind = Kind::Backup;
  }
  NoteFile(*state);
  return state;
}

std::shared_ptr<HandleState> FindHandle(EventLogHandle handle, std::initializer_list<Kind> kinds) {
  std::lock_guard lock(tableMutex);
  auto it = table.find(handle);
  if (it != table.end() && it->second->kind != Kind::Source &&
      !SameFile(static_cast<int>(handle), *it->second)) {
    // The descriptor was closed or now names another file.
    it->second->ownsDescriptor = false;
    table.erase(it);
    it = table.end();
  }
  if (it == table.end() && handle > 2 && handle < kFirstSourceHandle) {
    auto adopted = Adopt(handle);
    if (adopted) it = table.emplace(handle, std::move(adopted)).first;
  }
  if (it == table.end()) return nullptr;
  for (Kind k : kinds)
    if (it->second->kind == k) return it->second;
  return nullptr;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

DWORD Now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<DWORD>(secs);
}

// Whether the computer keeps a log of that name: the three standard ones always, others
// when their registry key exists.
bool LogKnown(std::string_view computer, std::string_view logName) {
  for (std::string_view standard : {"Application", "System", "Security"})
    if (EqualsNoCase(logName, standard)) return true;
  HKEY root = 0;
  if (RegConnectRegistry(computer, HKEY_LOCAL_MACHINE, &root) != ERROR_SUCCESS) return false;
  HKEY key = 0;
  bool known = RegOpenKeyEx(root, EventLogKey(logName), 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (known) RegCloseKey(key);
  RegCloseKey(root);
  return known;
}

// The stored file name of a log: an existing file is found without regard to case.
// Callers refuse a name that is not one file name (IsValidLogName) before they come here.
fs::path LogPath(const fs::path& computerFolder, std::string_view logName) {
  return FindPathNoCase(computerFolder / "logs", std::string(logName) + ".evt");
}

struct LogSettings {
  DWORD maxSize = kDefaultLogMaxSize;
  DWORD retention = kDefaultLogRetention;
  bool sure = true;  // false when the defaults stand in for values that could not be read
};

LogSettings ReadSettings(std::string_view computer, std::string_view logName) {
  LogSettings s;
  // Both values under one opening of the key.
  HKEY root = 0, key = 0;
  // A missing key or value means the default; any other failure leaves the values unsure.
  auto answered = [](LONG status) {
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_MORE_DATA;
  };
  LONG status = RegConnectRegistry(computer, HKEY_LOCAL_MACHINE, &root);
  s.sure = status == ERROR_SUCCESS;
  if (status == ERROR_SUCCESS) {
    status = RegOpenKeyEx(root, EventLogKey(logName), 0, KEY_READ, &key);
    s.sure = answered(status);
    if (status == ERROR_SUCCESS) {
      auto dword = [&](std::string_view name, DWORD fallback) {
        DWORD type = 0, value = 0, size = 4;
        LONG read = RegQueryValueEx(key, name, &type, reinterpret_cast<std::uint8_t*>(&value), &size);
        s.sure = s.sure && answered(read);
        return read == ERROR_SUCCESS && type == REG_DWORD && size == 4 ? value : fallback;
      };
      s.maxSize = dword("MaxSize", kDefaultLogMaxSize);
      s.retention = dword("Retention", kDefaultLogRetention);
      RegCloseKey(key);
    }
    RegCloseKey(root);
  }
  // Sizes are kept in whole 64 KiB units, as the event-log service keeps them.
  constexpr DWORD unit = 0x10000;
  if (s.maxSize < unit) s.maxSize = unit;
  if (s.maxSize > 0xFFFF0000u) s.maxSize = 0xFFFF0000u;
  s.maxSize = (s.maxSize + unit - 1) / unit * unit;
  return s;
}

std::vector<std::uint8_t> EmptyLog(DWORD maxSize, DWORD retention) {
  EvtHeader h;
  h.startOffset = kEvtHeaderSize;
  h.endOffset = kEvtHeaderSize;
  h.currentRecordNumber = 1;
  h.oldestRecordNumber = 0;
  h.maxSize = maxSize;
  h.retention = retention;
  EvtEof e;
  e.beginRecord = kEvtHeaderSize;
  e.endRecord = kEvtHeaderSize;
  e.currentRecordNumber = 1;
  e.oldestRecordNumber = 0;
  auto bytes = h.Serialize();
  auto eof = e.Serialize();
  bytes.insert(bytes.end(), eof.begin(), eof.end());
  return bytes;
}

// A computer's log file exists from the moment its log is opened, empty at first, as the
// event-log service keeps one for each log it knows.
DWORD EnsureLogFile(std::string_view computer, std::string_view logName, const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) return ERROR_SUCCESS;
  fs::create_directories(path.parent_path(), ec);
  EvtFile file;
  if (DWORD e = file.Open(path, EvtFile::Mode::CreateReadWrite)) return e;
  if (DWORD e = file.LockExclusive()) return e;
  std::uint64_t size = 0;
  DWORD e = file.Size(&size);
  if (e == ERROR_SUCCESS && size == 0) {
    LogSettings settings = ReadSettings(computer, logName);
    e = file.WriteAt(0, EmptyLog(settings.maxSize, settings.retention));
  }
  file.Unlock();
  return e;
}

// The header and the end-of-file record it points at, as the file holds them now: the
// cheap part of a file's identity that every writer changes. False when unreadable.
bool ReadHeadAndEof(const EvtFile& file, std::uint64_t size, HeadAndEofBytes* head) {
  head->fill(0);
  if (size < kEvtHeaderSize) return false;
  if (file.ReadAt(0, std::span(*head).first(kEvtHeaderSize)) != ERROR_SUCCESS) return false;
  const auto& h = *head;
  const DWORD end = static_cast<DWORD>(h[20] | h[21] << 8 | h[22] << 16 | h[23] << 24);
  if (end < kEvtHeaderSize || end + std::uint64_t{kEvtEofSize} > size) return true;
  return file.ReadAt(end, std::span(*head).subspan(kEvtHeaderSize)) == ERROR_SUCCESS;
}

// Takes a fresh image of the handle's file when it changed since the last one.
DWORD Refresh(HandleState& s) {
  if (s.kind == Kind::Live) {
    // A log file removed or replaced under its name (restored, recreated) is read afresh,
    // under the same handle.
    struct stat named {};
    if (::stat(s.path.c_str(), &named) != 0 || static_cast<std::uint64_t>(named.st_ino) != s.inode ||
        static_cast<std::uint64_t>(named.st_dev) != s.device) {
      if (DWORD e = EnsureLogFile(s.computer, s.logName, s.path)) return e;
      if (DWORD e = s.file.Reopen(s.path, EvtFile::Mode::Read)) return e;
      NoteFile(s);
      s.cached = false;
    }
  }
  if (DWORD e = s.file.LockShared()) return e;
  EvtFile::Stamp stamp;
  DWORD e = s.file.GetStamp(&stamp);
  HeadAndEofBytes head;
  const bool headRead = e == ERROR_SUCCESS && ReadHeadAndEof(s.file, stamp.size, &head);
  if (e == ERROR_SUCCESS && !(s.cached && headRead && stamp == s.stamp && head == s.headAndEof)) {
    std::vector<std::uint8_t> image;
    e = s.file.ReadAll(&image);
    if (e == ERROR_SUCCESS) {
      s.image = std::move(image);
      s.layout = ScanEvt(s.image);
      s.stamp = stamp;
      s.headAndEof = head;
      s.cached = true;
    }
  }
  s.file.Unlock();
  if (e != ERROR_SUCCESS) return e;
  if (!s.layout) return ERROR_EVENTLOG_FILE_CORRUPT;
  return ERROR_SUCCESS;
}

// Index of the record to start at: number itself, or across a gap left by a damaged
// record, the next one in the reading direction.
std::optional<std::size_t> IndexOf(const EvtLayout& layout, DWORD number, bool forwards) {
  const auto& v = layout.entries;
  auto it = std::lower_bound(v.begin(), v.end(), number,
                             [](const EvtLayout::Entry& e, DWORD n) { return e.number < n; });
  if (it != v.end() && it->number == number) return static_cast<std::size_t>(it - v.begin());
  if (forwards) {
    if (it == v.end()) return std::nullopt;
    return static_cast<std::size_t>(it - v.begin());
  }
  if (it == v.begin()) return std::nullopt;
  return static_cast<std::size_t>(it - v.begin() - 1);
}

std::vector<std::uint8_t> AnsiRecordAt(const HandleState& s, const EvtLayout::Entry& entry) {
  auto bytes = ReadCircular(s.image, entry.offset, entry.length);
  auto record = ParseEvtRecord(bytes);
  // The layout holds only records that decoded, so this always succeeds.
  return record ? BuildAnsiRecord(*record) : std::vector<std::uint8_t>{};
}

DWORD WriteCircular(EvtFile& file, DWORD size, DWORD offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  DWORD at = offset;
  while (done < bytes.size()) {
    std::size_t take = std::min<std::size_t>(bytes.size() - done, size - at);
    if (DWORD e = file.WriteAt(at, bytes.subspan(done, take))) return e;
    done += take;
    at = static_cast<DWORD>(at + take);
    if (at == size) at = kEvtHeaderSize;
  }
  return ERROR_SUCCESS;
}

// The bytes at offset of a file used as a circular buffer of the given size.
DWORD ReadCircularAt(const EvtFile& file, DWORD size, DWORD offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  DWORD at = offset;
  while (done < out.size()) {
    if (at < kEvtHeaderSize || at >= size) return ERROR_EVENTLOG_FILE_CORRUPT;
    std::size_t take = std::min<std::size_t>(out.size() - done, size - at);
    if (DWORD e = file.ReadAt(at, out.subspan(done, take))) return e;
    done += take;
    at = static_cast<DWORD>(at + take);
    if (at == size) at = kEvtHeaderSize;
  }
  return ERROR_SUCCESS;
}

// What this process keeps of a log it appends to, from one append to its next, so that a
// record costs the same in an empty log and in a full, wrapping one: the log's settings
// while the computer's registry is unchanged, and the file's layout while the file is
// exactly as the last append left it. Anything else (another writer, a clear, a dirty
// header, a changed setting) is read afresh.
struct Appender {
  std::mutex mutex;  // one append at a time; the file lock keeps other processes apart
  pid_t owner = 0;
  fs::path path;  // the file found last, kept only when it carries the log's own name
  std::uint64_t registryStamp = 0;  // what the settings were read at; 0 = read them again
  LogSettings settings;
  bool known = false;  // the layout below is that of the file as the last append left it
  EvtFile::Stamp stamp;
  HeadAndEofBytes headAndEof{};
  EvtHeader header;
  DWORD begin = kEvtHeaderSize;
  DWORD end = kEvtHeaderSize;
  DWORD currentRecordNumber = 1;
  DWORD fileSize = 0;
  std::deque<EvtLayout::Entry> entries;  // oldest first
};

// By site, computer and log name.
std::mutex appendersMutex;
std::map<std::string, std::shared_ptr<Appender>> appenders;
constexpr std::size_t kMaxAppenders = 64;

// Bytes kept free between the end-of-file record and the oldest record of a full log: an
// end-of-file record that touches the oldest record makes other readers run on past it.
constexpr DWORD kEofClearance = 4;

std::shared_ptr<Appender> AppenderFor(const std::string& key) {
  std::lock_guard lock(appendersMutex);
  auto it = appenders.find(key);
  // A forked child starts afresh: a thread of its parent may have held the mutex then.
  if (it != appenders.end() && it->second->owner == ::getpid()) return it->second;
  if (it == appenders.end() && appenders.size() >= kMaxAppenders) appenders.clear();
  auto fresh = std::make_shared<Appender>();
  fresh->owner = ::getpid();
  appenders[key] = fresh;
  return fresh;
}

// Opens the log's file for an append: by the path the last append found while that is
// the log's own name, else found afresh (the computer's first log makes its folder).
DWORD OpenForAppend(Appender& a, std::string_view computer, std::string_view logName, EvtFile* file) {
  if (!a.path.empty() && file->Open(a.path, EvtFile::Mode::CreateReadWrite) == ERROR_SUCCESS)
    return ERROR_SUCCESS;
  a.path.clear();
  if (!IsValidLogName(logName)) return ERROR_INVALID_NAME;
  auto folder = FindComputer(computer);
  if (!folder) return ERROR_BAD_NETPATH;
  const fs::path path = LogPath(*folder, logName);
  if (DWORD e = file->Open(path, EvtFile::Mode::CreateReadWrite)) {
    std::error_code ec;
    if (e != ERROR_PATH_NOT_FOUND && e != ERROR_FILE_NOT_FOUND) return e;
    fs::create_directories(path.parent_path(), ec);
    if (DWORD again = file->Open(path, EvtFile::Mode::CreateReadWrite)) return again;
  }
  // A file found under another case is looked for again each time: one of the log's
  // exact name, once it exists, is the one to write.
  if (path.filename() == std::string(logName) + ".evt") a.path = path;
  return ERROR_SUCCESS;
}

// The layout of the whole file, walked record by record.
DWORD WalkForAppend(Appender& a, const EvtFile& file) {
  std::vector<std::uint8_t> image;
  if (DWORD e = file.ReadAll(&image)) return e;
  // A file that is not a classic log is left as it is.
  auto scanned = ScanEvt(image, false);
  if (!scanned) return ERROR_EVENTLOG_FILE_CORRUPT;
  a.header = scanned->header;
  a.begin = scanned->begin;
  a.end = scanned->end;
  a.currentRecordNumber = scanned->currentRecordNumber;
  a.fileSize = scanned->fileSize;
  a.entries.assign(scanned->entries.begin(), scanned->entries.end());
  return ERROR_SUCCESS;
}

// Whether Retention lets the oldest record go: always at 0, never at kRetentionNever,
// else once it was written that many seconds ago (only then is its header read).
bool MayOverwrite(const EvtFile& file, DWORD size, const EvtLayout::Entry& oldest, DWORD retention, DWORD now) {
  if (retention == 0) return true;
  if (retention == kRetentionNever) return false;
  std::uint8_t head[20] = {};
  const DWORD written = ReadCircularAt(file, size, oldest.offset, head) == ERROR_SUCCESS
      ? static_cast<DWORD>(head[16] | head[17] << 8 | head[18] << 16 | head[19] << 24)
      : 0;
  return now >= written && now - written >= retention;
}

// Notes the file as the append leaves it, whose header and end-of-file record are read
// back unless given, so that the next append may trust the layout.
void KeepLayout(Appender& a, const EvtFile& file, std::span<const std::uint8_t> head,
                std::span<const std::uint8_t> eof) {
  a.known = file.GetStamp(&a.stamp) == ERROR_SUCCESS;
  if (!a.known) return;
  a.fileSize = static_cast<DWORD>(std::min<std::uint64_t>(a.stamp.size, 0xFFFFFFFFu));
  if (head.size() == kEvtHeaderSize && eof.size() == kEvtEofSize) {
    std::copy(head.begin(), head.end(), a.headAndEof.begin());
    std::copy(eof.begin(), eof.end(), a.headAndEof.begin() + kEvtHeaderSize);
  } else {
    a.known = ReadHeadAndEof(file, a.stamp.size, &a.headAndEof);
  }
}

std::optional<fs::path> ResolveFileName(std::string_view computer, std::string_view fileName) {
  if (fileName.empty()) return std::nullopt;
  return MapWindowsPath(fileName, computer);
}

// A clean copy of a log image: a stale or dirty header is rewritten from the layout.
std::vector<std::uint8_t> CleanImage(std::vector<std::uint8_t> image, const EvtLayout& layout) {
  EvtHeader h = layout.header;
  h.startOffset = layout.begin;
  h.endOffset = layout.end;
  h.currentRecordNumber = layout.currentRecordNumber;
  h.oldestRecordNumber = layout.entries.empty() ? 0 : layout.oldestRecordNumber;
  h.flags &= ~ELF_LOGFILE_HEADER_DIRTY;
  auto head = h.Serialize();
  std::copy(head.begin(), head.end(), image.begin());
  return image;
}

DWORD WriteNewFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  EvtFile out;
  if (DWORD e = out.Open(path, EvtFile::Mode::CreateNew)) return e;
  DWORD e = out.WriteAt(0, bytes);
  if (e == ERROR_SUCCESS) e = out.Sync();
  if (e != ERROR_SUCCESS) fs::remove(path, ec);
  return e;
}

DWORD BackupTo(HandleState& s, std::string_view backupFileName) {
  auto target = ResolveFileName(s.computer, backupFileName);
  if (!target) return ERROR_BAD_PATHNAME;
  std::error_code ec;
  if (fs::exists(*target, ec)) return ERROR_ALREADY_EXISTS;
  if (DWORD e = Refresh(s)) return e;
  return WriteNewFile(*target, CleanImage(s.image, *s.layout));
}

}  // namespace

std::string EventLogKey(std::string_view logName) {
  return std::string(kEventLogRoot) + "\\" + std::string(logName);
}

bool EventLogKnown(std::string_view computer, std::string_view logName) { return LogKnown(computer, logName); }

std::optional<fs::path> EventLogFilePath(std::string_view computer, std::string_view logName) {
  auto folder = FindComputer(computer);
  if (!folder || !IsValidLogName(logName)) return std::nullopt;
  return LogPath(*folder, logName);
}

std::optional<fs::path> VistaLogFile(std::string_view computer, std::string_view logName) {
  auto folder = FindComputer(computer);
  if (!folder) return std::nullopt;
  fs::path file = FindPathNoCase(*folder / "logs", std::string(logName) + ".evtx");
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

EventLogHandle OpenEventLog(std::string_view uncServerName, std::string_view logName) {
  auto folder = FindComputer(uncServerName);
  if (!folder) return Fail(ERROR_BAD_NETPATH);
  if (logName.empty()) return Fail(ERROR_INVALID_PARAMETER);
  if (!IsValidLogName(logName)) return Fail(ERROR_INVALID_NAME);
  auto state = std::make_shared<HandleState>();
  state->kind = Kind::Live;
  state->computer = NormalizeComputerName(uncServerName);
  state->logName = std::string(logName);
  state->path = LogPath(*folder, logName);
  std::error_code ec;
  if (!fs::exists(state->path, ec) && !LogKnown(uncServerName, logName)) {
    state->logName = "Application";
    state->path = LogPath(*folder, "Application");
  }
  if (DWORD e = EnsureLogFile(state->computer, state->logName, state->path)) return Fail(e);
  if (DWORD e = state->file.Open(state->path, EvtFile::Mode::Read)) return Fail(e);
  NoteFile(*state);
  if (DWORD e = Refresh(*state)) return Fail(e);
  return AddHandle(std::move(state));
}

EventLogHandle OpenBackupEventLog(std::string_view uncServerName, std::string_view fileName) {
  if (!FindComputer(uncServerName)) return Fail(ERROR_BAD_NETPATH);
  auto path = ResolveFileName(uncServerName, fileName);
  if (!path) return Fail(ERROR_FILE_NOT_FOUND);
  auto state = std::make_shared<HandleState>();
  state->kind = Kind::Backup;
  state->computer = NormalizeComputerName(uncServerName);
  state->path = *path;
  if (DWORD e = state->file.Open(state->path, EvtFile::Mode::Read)) return Fail(e);
  NoteFile(*state);
  if (DWORD e = Refresh(*state)) return Fail(e);
  return AddHandle(std::move(state));
}

BOOL CloseEventLog(EventLogHandle log) {
  auto s = FindHandle(log, {Kind::Live, Kind::Backup});
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard lock(tableMutex);
  // Closing a handle closes it for the whole process, whichever copy opened it.
  s->ownsDescriptor = true;
  table.erase(log);
  return 1;
}

BOOL ReadEventLog(EventLogHandle log, DWORD readFlags, DWORD recordOffset, void* buffer,
                  DWORD numberOfBytesToRead, DWORD* bytesRead, DWORD* minNumberOfBytesNeeded) {
  auto s = FindHandle(log, {Kind::Live, Kind::Backup});
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  const bool sequential = (readFlags & EVENTLOG_SEQUENTIAL_READ) != 0;
  const bool seek = (readFlags & EVENTLOG_SEEK_READ) != 0;
  const bool forwards = (readFlags & EVENTLOG_FORWARDS_READ) != 0;
  const bool backwards = (readFlags & EVENTLOG_BACKWARDS_READ) != 0;
  if (sequential == seek || forwards == backwards || !bytesRead || !minNumberOfBytesNeeded ||
      (buffer == nullptr && numberOfBytesToRead != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  *bytesRead = 0;
  *minNumberOfBytesNeeded = 0;

  std::lock_guard lock(s->mutex);
  if (DWORD e = Refresh(*s)) return Fail(e);
  const EvtLayout& layout = *s->layout;
  if (layout.entries.empty()) return Fail(ERROR_HANDLE_EOF);

  std::optional<std::size_t> start;
  if (seek) {
    if (recordOffset < layout.entries.front().number || recordOffset > layout.entries.back().number)
      return Fail(ERROR_INVALID_PARAMETER);
    start = IndexOf(layout, recordOffset, forwards);
  } else if (!s->started) {
    start = forwards ? 0 : layout.entries.size() - 1;
  } else if (forwards && s->nextNumber < layout.entries.front().number) {
    // Records overwritten since the last read: go on with the oldest left.
    start = 0;
  } else {
    start = IndexOf(layout, s->nextNumber, forwards);
  }
  if (!start) return Fail(ERROR_HANDLE_EOF);

  auto* out = static_cast<std::uint8_t*>(buffer);
  DWORD used = 0;
  std::size_t i = *start;
  DWORD lastNumber = 0;
  while (i < layout.entries.size()) {
    auto record = AnsiRecordAt(*s, layout.entries[i]);
    const DWORD length = static_cast<DWORD>(record.size());
    if (length > numberOfBytesToRead - used) {
      if (used == 0) {
        *minNumberOfBytesNeeded = length;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
      }
      break;
    }
    std::memcpy(out + used, record.data(), length);
    used += length;
    lastNumber = layout.entries[i].number;
    if (!forwards && i == 0) {
      i = layout.entries.size();
      break;
    }
    i = forwards ? i + 1 : i - 1;
  }
  *bytesRead = used;
  s->started = true;
  s->nextNumber = forwards ? lastNumber + 1 : lastNumber - 1;
  if (!forwards && lastNumber == layout.entries.front().number) s->nextNumber = 0;
  return 1;
}

BOOL GetNumberOfEventLogRecords(EventLogHandle log, DWORD* numberOfRecords) {
  auto s = FindHandle(log, {Kind::Live, Kind::Backup});
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!numberOfRecords) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(s->mutex);
  if (DWORD e = Refresh(*s)) return Fail(e);
  // As Windows counts them: from the oldest record to the newest, so that callers may take
  // the newest to be oldest + count - 1 even where damage left a gap between them.
  const auto& entries = s->layout->entries;
  *numberOfRecords = entries.empty() ? 0 : entries.back().number - entries.front().number + 1;
  return 1;
}

BOOL GetOldestEventLogRecord(EventLogHandle log, DWORD* oldestRecord) {
  auto s = FindHandle(log, {Kind::Live, Kind::Backup});
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!oldestRecord) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(s->mutex);
  if (DWORD e = Refresh(*s)) return Fail(e);
  *oldestRecord = s->layout->entries.empty() ? 0 : s->layout->entries.front().number;
  return 1;
}

namespace {

// How long a file must have stood unchanged before its times tell of any later change:
// file systems stamp changes with a clock that moves in ticks of up to two seconds.
constexpr std::int64_t kSettleNsec = 2'000'000'000;

EventLogRecordRange::FileState StateOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::int64_t Nanoseconds(std::int64_t sec, std::int64_t nsec) { return sec * 1'000'000'000 + nsec; }

}  // namespace

BOOL GetEventLogRecordRange(EventLogHandle log, EventLogRecordRange* range) {
  auto s = FindHandle(log, {Kind::Live});
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!range) return Fail(ERROR_INVALID_PARAMETER);
  fs::path path;
  {
    std::lock_guard lock(s->mutex);
    path = s->path;
  }
  // The file as it stands before and after the reading: the answers are those of that
  // state when both looks agree and no change could have hidden in the clock's tick.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct stat before {};
  const bool looked = ::stat(path.c_str(), &before) == 0;
  DWORD oldest = 0, count = 0;
  if (!GetOldestEventLogRecord(log, &oldest) || !GetNumberOfEventLogRecords(log, &count)) return 0;
  struct stat after {};
  range->oldestRecord = oldest;
  range->numberOfRecords = count;
  range->path = path;
  {
    std::lock_guard lock(s->mutex);
    range->logName = s->logName;
  }
  range->file = StateOf(before);
  const std::int64_t settledBy = Nanoseconds(now.tv_sec, now.tv_nsec) - kSettleNsec;
  range->settled = looked && ::fstat(static_cast<int>(log), &after) == 0 && StateOf(after) == range->file &&
                   Nanoseconds(before.st_mtim.tv_sec, before.st_mtim.tv_nsec) < settledBy &&
                   Nanoseconds(before.st_ctim.tv_sec, before.st_ctim.tv_nsec) < settledBy;
  return 1;
}

bool EventLogRecordRangeHolds(const EventLogRecordRange& range) {
  struct stat st {};
  return range.settled && ::stat(range.path.c_str(), &st) == 0 && StateOf(st) == range.file;
}

BOOL BackupEventLog(EventLogHandle log, std::string_view backupFileName) {
  auto s = FindHandle(log, {Kind::Live, Kind::Backup});
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard lock(s->mutex);
  if (DWORD e = BackupTo(*s, backupFileName)) return Fail(e);
  return 1;
}

BOOL ClearEventLog(EventLogHandle log, std::string_view backupFileName) {
  auto s = FindHandle(log, {Kind::Live});
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard lock(s->mutex);
  if (!backupFileName.empty()) {
    if (DWORD e = BackupTo(*s, backupFileName)) return Fail(e);
  }
  std::error_code ec;
  fs::create_directories(s->path.parent_path(), ec);
  EvtFile file;
  if (DWORD e = file.Open(s->path, EvtFile::Mode::CreateReadWrite)) return Fail(e);
  if (DWORD e = file.LockExclusive()) return Fail(e);
  LogSettings settings = ReadSettings(s->computer, s->logName);
  auto empty = EmptyLog(settings.maxSize, settings.retention);
  DWORD e = file.Truncate(0);
  if (e == ERROR_SUCCESS) e = file.WriteAt(0, empty);
  if (e == ERROR_SUCCESS) e = file.Sync();
  file.Unlock();
  s->started = false;
  if (e != ERROR_SUCCESS) return Fail(e);
  return 1;
}

EventLogHandle RegisterEventSource(std::string_view uncServerName, std::string_view sourceName) {
  if (!FindComputer(uncServerName)) return Fail(ERROR_BAD_NETPATH);
  if (sourceName.empty()) return Fail(ERROR_INVALID_PARAMETER);
  auto state = std::make_shared<HandleState>();
  state->kind = Kind::Source;
  state->computer = NormalizeComputerName(uncServerName);
  state->sourceName = std::string(sourceName);
  state->logName = "Application";
  HKEY root = 0;
  if (RegConnectRegistry(uncServerName, HKEY_LOCAL_MACHINE, &root) == ERROR_SUCCESS) {
    HKEY logs = 0;
    if (RegOpenKeyEx(root, kEventLogRoot, 0, KEY_READ, &logs) == ERROR_SUCCESS) {
      bool found = false;
      for (DWORD i = 0; !found; ++i) {
        char name[256];
        DWORD cch = sizeof name;
        if (RegEnumKeyEx(logs, i, name, &cch) != ERROR_SUCCESS) break;
        HKEY source = 0;
        std::string sub = std::string(name, cch) + "\\" + std::string(sourceName);
        if (RegOpenKeyEx(logs, sub, 0, KEY_READ, &source) == ERROR_SUCCESS) {
          RegCloseKey(source);
          state->logName = std::string(name, cch);
          found = true;
        }
      }
      RegCloseKey(logs);
    }
    RegCloseKey(root);
  }
  return AddHandle(std::move(state));
}

BOOL DeregisterEventSource(EventLogHandle source) {
  std::lock_guard lock(tableMutex);
  auto it = table.find(source);
  if (it == table.end() || it->second->kind != Kind::Source) return Fail(ERROR_INVALID_HANDLE);
  table.erase(it);
  return 1;
}

BOOL ReportEvent(EventLogHandle source, WORD type, WORD category, DWORD eventId,
                 std::span<const std::uint8_t> userSid, std::span<const std::string> strings,
                 std::span<const std::uint8_t> rawData) {
  auto s = FindHandle(source, {Kind::Source});
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (strings.size() > 0xFFFF) return Fail(ERROR_INVALID_PARAMETER);
  if (!userSid.empty() && !IsValidSid(userSid)) return Fail(ERROR_INVALID_SID);
  if (VistaLogFile(s->computer, s->logName)) return Fail(ERROR_NOT_SUPPORTED);
  EventRecord record;
  record.eventType = type;
  record.eventCategory = category;
  record.eventId = eventId;
  record.source = s->sourceName;
  record.sid.assign(userSid.begin(), userSid.end());
  record.strings.assign(strings.begin(), strings.end());
  record.data.assign(rawData.begin(), rawData.end());
  if (DWORD e = WriteEventRecord(s->computer, s->logName, std::move(record))) return Fail(e);
  return 1;
}

DWORD WriteEventRecord(std::string_view computer, std::string_view logName, EventRecord record,
                       DWORD* recordNumber) {
  const std::string computerName = NormalizeComputerName(computer);
  const auto appender = AppenderFor(SiteRoot().native() + '\n' + computerName + '\n' + std::string(logName));
  std::lock_guard hold(appender->mutex);
  Appender& a = *appender;
  EvtFile file;
  if (DWORD e = OpenForAppend(a, computer, logName, &file)) return e;
  if (DWORD e = file.LockExclusive()) return e;
  struct Unlocker {
    EvtFile& f;
    ~Unlocker() { f.Unlock(); }
  } unlocker{file};

  // The layout this process left behind is trusted only while the file is exactly as it
  // left it; anything else (another writer, a clear, a dirty header) walks the file.
  EvtFile::Stamp stamp;
  if (DWORD e = file.GetStamp(&stamp)) return e;
  HeadAndEofBytes head;
  const bool unchanged = stamp.size != 0 && a.known && stamp == a.stamp &&
                         ReadHeadAndEof(file, stamp.size, &head) && head == a.headAndEof;
  a.known = false;  // until this append has left the file whole
  // The settings are kept while the registry is unchanged and the file is the one the
  // last append left: a file met anew may lie in a computer folder put in place of the
  // one whose registry gave the stamp. The stamp is taken before the values, so that a
  // change made between the two is read next time.
  std::uint64_t registryStamp = 0;  // 0: the settings are read again
  if (RegQueryChangeStamp(computer, &registryStamp) != ERROR_SUCCESS) registryStamp = 0;
  if (!unchanged || registryStamp == 0 || registryStamp != a.registryStamp) {
    a.settings = ReadSettings(computer, logName);
    // Defaults that stood in for a failed read are not kept: the next append asks again.
    a.registryStamp = a.settings.sure ? registryStamp : 0;
  }
  const LogSettings settings = a.settings;
  if (stamp.size == 0) {
    if (DWORD e = file.WriteAt(0, EmptyLog(settings.maxSize, settings.retention))) return e;
    if (DWORD e = file.GetStamp(&stamp)) return e;
  }
  if (!unchanged) {
    if (DWORD e = WalkForAppend(a, file)) return e;
  }

  const DWORD now = Now();
  record.recordNumber = a.currentRecordNumber;
  if (record.timeGenerated == 0) record.timeGenerated = now;
  if (record.timeWritten == 0) record.timeWritten = now;
  if (record.computer.empty()) record.computer = computerName;

  DWORD size = a.fileSize;
  DWORD begin = a.begin;
  const DWORD end = a.end;
  DWORD oldest = a.entries.empty() ? record.recordNumber : a.entries.front().number;
  if (a.entries.empty()) begin = end;
  DWORD flags = a.header.flags & ~(ELF_LOGFILE_HEADER_DIRTY | ELF_LOGFILE_LOGFULL_WRITTEN);
  const DWORD limit = std::max(size, settings.maxSize);

  std::vector<std::uint8_t> bytes = BuildEvtRecord(record);
  if (bytes.size() > 0x7FFFFFFFu) return ERROR_INVALID_PARAMETER;
  DWORD length = static_cast<DWORD>(bytes.size());

  DWORD newEnd = 0;
  std::size_t drop = 0;
  // Room behind the newest record: the file grows as far as its maximum size.
  const bool grows =
      begin <= end && std::uint64_t{end} + length + kEvtEofSize + kEofClearance <= limit;
  if (grows) {
    newEnd = end + length;
  } else {
    // Full: the file takes its maximum size and becomes a circular buffer in which
    // records run past its end to just behind the header.
    if (begin <= end && size < limit) {
      if (DWORD e = file.Truncate(limit)) return e;
      size = a.fileSize = limit;
    }
    const DWORD capacity = size - kEvtHeaderSize;
    // The end-of-file record is never split, and no record ends exactly at the end of the
    // file (other readers then look no further): a record that would leave less room
    // than an end-of-file record before the end takes that room as padding and runs on
    // behind the header.
    std::uint64_t after = std::uint64_t{end} + length;
    if (after <= size && size - after < kEvtEofSize) {
      bytes = BuildEvtRecord(record, static_cast<DWORD>(size - after) + 4);
      length = static_cast<DWORD>(bytes.size());
    }
    if (std::uint64_t{length} + kEvtEofSize + kEofClearance > capacity) return ERROR_LOG_FILE_FULL;
    auto used = [&]() -> DWORD {
      return begin <= end ? end - begin : (size - begin) + (end - kEvtHeaderSize);
    };
    while (std::uint64_t{used()} + length + kEvtEofSize + kEofClearance > capacity) {
      if (drop >= a.entries.size()) {
        begin = end;  // only damaged bytes were left
        break;
      }
      if (!MayOverwrite(file, size, a.entries[drop], settings.retention, now)) {
        // Nothing was written but the header's note of it: the layout stays good.
        EvtHeader h = a.header;
        h.flags |= ELF_LOGFILE_LOGFULL_WRITTEN;
        if (file.WriteAt(0, h.Serialize()) == ERROR_SUCCESS) {
          a.header = h;
          KeepLayout(a, file, {}, {});
        }
        return ERROR_LOG_FILE_FULL;
      }
      ++drop;
      flags |= ELF_LOGFILE_HEADER_WRAP;
      if (drop < a.entries.size()) {
        begin = a.entries[drop].offset;
        oldest = a.entries[drop].number;
      } else {
        begin = end;
        oldest = record.recordNumber;
      }
    }
    after = std::uint64_t{end} + length;
    newEnd = after < size ? static_cast<DWORD>(after) : static_cast<DWORD>(kEvtHeaderSize + (after - size));
  }
  EvtEof eof;
  eof.beginRecord = begin;
  eof.endRecord = newEnd;
  eof.currentRecordNumber = record.recordNumber + 1;
  eof.oldestRecordNumber = oldest;
  const std::vector<std::uint8_t> eofBytes = eof.Serialize();
  auto writeAt = [&](DWORD offset, std::span<const std::uint8_t> data) {
    return grows ? file.WriteAt(offset, data) : WriteCircular(file, size, offset, data);
  };

  // A write cut short anywhere leaves a log that every reader reads whole, but for the
  // records this append overwrites:
  // 1. The header, marked dirty, first points past the records about to be overwritten;
  //    its end offset stays at the old end-of-file record, which is still whole.
  EvtHeader h = a.header;
  h.maxSize = settings.maxSize;
  h.retention = settings.retention;
  h.startOffset = begin;
  h.endOffset = end;
  h.currentRecordNumber = record.recordNumber;
  h.oldestRecordNumber = begin == end ? 0 : oldest;
  h.flags = flags | ELF_LOGFILE_HEADER_DIRTY;
  if (DWORD e = file.WriteAt(0, h.Serialize())) return e;
  // 2. The new end-of-file record, with a zero where the record's closing length goes,
  //    so that a record cut short never looks whole.
  std::vector<std::uint8_t> tail(4, 0);
  tail.insert(tail.end(), eofBytes.begin(), eofBytes.end());
  const std::uint64_t closing = std::uint64_t{end} + length - 4;
  const DWORD tailAt = static_cast<DWORD>(closing < size || grows ? closing : kEvtHeaderSize + (closing - size));
  if (DWORD e = writeAt(tailAt, tail)) return e;
  // 3. The record, over the old end-of-file record.
  if (DWORD e = writeAt(end, bytes)) return e;
  // 4. The header brought up to date and clean again.
  h.endOffset = newEnd;
  h.currentRecordNumber = eof.currentRecordNumber;
  h.oldestRecordNumber = oldest;
  h.flags = flags;
  const std::vector<std::uint8_t> headBytes = h.Serialize();
  if (DWORD e = file.WriteAt(0, headBytes)) return e;
  if (recordNumber) *recordNumber = record.recordNumber;

  a.entries.erase(a.entries.begin(), a.entries.begin() + static_cast<std::ptrdiff_t>(std::min(drop, a.entries.size())));
  if (begin == end) a.entries.clear();
  a.entries.push_back({record.recordNumber, end, length});
  a.header = h;
  a.begin = begin;
  a.end = newEnd;
  a.currentRecordNumber = eof.currentRecordNumber;
  KeepLayout(a, file, headBytes, eofBytes);
  return ERROR_SUCCESS;
}

}  // namespace platform
