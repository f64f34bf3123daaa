// Opening, positioning and reading a classic log, and decoding each record.
#include "readers/classic/VardelLogX.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "platform/directory/LmServer.h"
#include "platform/sysinfo/SysInfo.h"

namespace vardel {
namespace {

using platform::DWORD;

// The size of every read that does not follow a drained buffer.
constexpr std::uint32_t kFirstBuffer = 2048;
// A buffer that was read to its end asks for twice as many records next time, up to this
// size, so that a long forward or backward walk takes the log's lock once per batch
// rather than once per handful of records. A walk that seeks record by record (a log
// whose oldest record is not number 1, or a host that repositions) never reads a buffer
// to its end and keeps the first size.
constexpr std::uint32_t kLargestBatch = 64u << 10;
// No record of a classic log comes near this size; a larger request is taken for damage
// rather than allocated.
constexpr std::uint32_t kMaxRecordBuffer = 16u << 20;
// A read that fails because the buffer is too small is retried at the size the log asks for. There
// are at most eight such retries after the first attempt.
constexpr int kMaxGrowths = 8;

// Indexed by logType minus 1.
constexpr const char* kLogNames[] = {"Application", "System", "Security", "DNS Server", "Directory Service",
                                     "File Replication Service"};

// Reads a little-endian 32-bit value. The caller has checked that four bytes exist at `at`.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A value of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion of a computer, read into a
// buffer of the given size as the reader does; nullopt when it cannot be read.
std::optional<std::string> VersionValue(std::string_view computer, std::string_view name, DWORD bufferSize) {
  // Connects afresh on each call and closes both handles before returning. A value that does not
  // fit in bufferSize fails the query and gives nullopt.
  platform::HKEY root = 0, key = 0;
  if (platform::RegConnectRegistry(computer, platform::HKEY_LOCAL_MACHINE, &root) != 0) return std::nullopt;
  std::optional<std::string> result;
  if (platform::RegOpenKeyEx(root, platform::kWindowsVersionKey, 0, platform::KEY_READ, &key) == 0) {
    std::vector<std::uint8_t> data(bufferSize);
    DWORD size = bufferSize, type = 0;
    if (platform::RegQueryValueEx(key, name, &type, data.data(), &size) == 0 &&
        (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ)) {
      std::string text(reinterpret_cast<const char*>(data.data()), size);
      // The text is cut at its first zero byte, since the size counts the terminator.
      if (auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
      result = text;
    }
    platform::RegCloseKey(key);
  }
  platform::RegCloseKey(root);
  return result;
}

}  // namespace

// One state per process, shared by every control.
ClassicReadState& ReaderReadState() {
  static ClassicReadState state;
  return state;
}

// Builds ctime-style text, "Www Mmm dd hh:mm:ss yyyy", without the trailing newline. A conversion
// failure or an out-of-range weekday or month gives an empty string.
std::string CtimeText(std::uint32_t seconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm {};
  if (!localtime_r(&t, &tm) || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) return {};
  // Put together by hand rather than through a format string: every record has one.
  char text[40];
  char* at = text;
  auto name = [&at](const char* three) {
    std::memcpy(at, three, 3);
    at += 3;
    *at++ = ' ';
  };
  // A value of 10 or more writes two digits. A smaller one writes `lead` and then the digit, so
  // day 4 becomes " 4 " and hour 9 becomes "09:".
  auto two = [&at](int value, char lead, char after) {
    *at++ = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : lead;
    *at++ = static_cast<char>('0' + value % 10);
    *at++ = after;
  };
  name(kDays[tm.tm_wday]);
  name(kMonths[tm.tm_mon]);
  two(tm.tm_mday, ' ', ' ');
  two(tm.tm_hour, '0', ':');
  two(tm.tm_min, '0', ':');
  two(tm.tm_sec, '0', ' ');
  // The year is written unpadded, bounded by the end of the buffer.
  at = std::to_chars(at, text + sizeof text, tm.tm_year + 1900).ptr;
  return std::string(text, at);
}

CVardelLogXCtrl::CVardelLogXCtrl() = default;

CVardelLogXCtrl::~CVardelLogXCtrl() {
  // Handles the control opened itself go with it; the host's stay open.
  if (!useExternalHandle_) {
    if (logHandle_ != 0) platform::CloseEventLog(logHandle_);
    if (regHandle_ != 0) platform::RegCloseKey(regHandle_);
  }
}

void CVardelLogXCtrl::SetServerName(std::string_view value) {
  serverName_ = std::string(value);
  // Setting the server also reaches the server at once. As a side effect, this enables or disables
  // lookups for the whole process.
  sameRemotePlatform_ = ComputeSameRemotePlatform(serverName_);
  modified_ = true;
}

std::int32_t CVardelLogXCtrl::GetCurrentRecordNumber() const {
  // When reading newest first, the number counts back from the total taken at OpenLog. For
  // example, with 100 entries and position 1 it returns 99.
  return seekMostRecent_ ? totalLogEntries_ - position_ : position_;
}

void CVardelLogXCtrl::SetCurrentRecordNumber(std::int32_t value) {
  // For example, with 100 entries, seekMostRecent_ set and value 100, the position becomes 1.
  position_ = seekMostRecent_ ? totalLogEntries_ - value + 1 : value;
  modified_ = true;
}

void CVardelLogXCtrl::SetEnableOrdinalSeek(bool value) {
  enableOrdinalSeek_ = value;
  // Any change to this setting makes the next ViewNextLogRecord read afresh instead of using the
  // buffer.
  pendingSeek_ = value;
  modified_ = true;
}

// The string views point into this control's members, so the context must not outlive them or a
// change to them. regHandle also points here, so a reconnection during a lookup updates
// regHandle_, which CloseLog and the destructor then close.
LookupContext CVardelLogXCtrl::Context() {
  LookupContext c;
  c.serverName = serverName_;
  c.logType = logType_;
  c.customLogName = customLogName_;
  c.sameRemotePlatform = sameRemotePlatform_;
  c.removeCRLF = removeCRLF_;
  c.recordAccountInfo = recordAccountInfo_;
  c.regHandle = &regHandle_;
  return c;
}

// The local computer is always the same platform. An unreachable server disables every message
// lookup. Otherwise equal major versions decide, with special rules for major 5: both minor 1
// match; either minor below 2 does not; anything else compares the ProductName strings of both
// computers, up to 150 bytes.
bool CVardelLogXCtrl::ComputeSameRemotePlatform(std::string_view computer) {
  LogTextState& state = ReaderTextState();
  if (computer.empty()) {
    state.lookupsEnabled = true;
    return true;
  }
  platform::ServerInfo101 remote, local;
  if (platform::NetServerGetInfo(computer, 101, &remote) != platform::NERR_Success) {
    state.lookupsEnabled = false;
    return false;
  }
  state.lookupsEnabled = true;
  if (platform::NetServerGetInfo("", 101, &local) != platform::NERR_Success) return false;
  if (local.version_major != remote.version_major) return false;
  if (local.version_major != 5) return true;
  if (local.version_minor == 1 && remote.version_minor == 1) return true;
  if (local.version_minor < 2 || remote.version_minor < 2) return false;
  auto here = VersionValue("", "ProductName", 150);
  auto there = VersionValue(computer, "ProductName", 150);
  if (!here || !there) return false;
  return here->substr(0, 150) == there->substr(0, 150);
}

bool CVardelLogXCtrl::OpenLog() {
  if (!useExternalHandle_) {
    regHandle_ = 0;
    logHandle_ = 0;
  }
  // The read buffer and every cache, accounts included, are emptied, so a new server or log starts
  // clean.
  readBuffer_.clear();
  readBuffer_.shrink_to_fit();
  ClearAllCaches();

  if (readingBackup_) {
    // The first guess at the base is the 32-bit little-endian value at byte 28 of the backup file,
    // minus one. An unopenable file sets lastError_ to -1 and the base to 0.
    auto path = platform::MapWindowsPath(evtFileName_);
    std::ifstream file;
    if (path) file.open(*path, std::ios::binary);
    if (!file) {
      lastError_ = -1;
      oldestBase_ = 0;
    } else {
      std::uint8_t bytes[4];
      file.seekg(28);
      if (file.read(reinterpret_cast<char*>(bytes), 4))
        oldestBase_ = (static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                       static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24) - 1;
      else
        oldestBase_ = 0;
    }
    // A backup is opened only for log types 1..6, and always on this computer.
    if (logType_ >= 1 && logType_ <= 6) logHandle_ = platform::OpenBackupEventLog("", evtFileName_);
    // A file that was not closed cleanly keeps a stale oldest record number in its
    // header; the log itself knows the true one.
    DWORD oldest = 0;
    if (logHandle_ != 0 && platform::GetOldestEventLogRecord(logHandle_, &oldest) && oldest != 0)
      oldestBase_ = oldest - 1;
  } else if (!useExternalHandle_ && logType_ >= 1 && logType_ <= 6) {
    // Only log types 1..6 are opened by name. For any other type the handle stays 0 and OpenLog
    // returns false.
    logHandle_ = platform::OpenEventLog(serverName_, kLogNames[logType_ - 1]);
  }

  if (logHandle_ != 0) {
    if (!readingBackup_) {
      DWORD oldest = 0;
      // The base is one less than the oldest record number, so position p reads record base + p.
      // For example, oldest 501 gives base 500, and position 1 reads record 501.
      oldestBase_ = platform::GetOldestEventLogRecord(logHandle_, &oldest) ? oldest - 1 : 0;
    }
    DWORD count = 0;
    // This snapshot bounds the walk in ViewNextLogRecord until the next OpenLog.
    totalLogEntries_ = platform::GetNumberOfEventLogRecords(logHandle_, &count) ? static_cast<std::int32_t>(count) : 0;
  }

  if (useExternalHandle_)
    ReaderTextState().lookupsEnabled = true;
  else
    sameRemotePlatform_ = ComputeSameRemotePlatform(serverName_);

  LogTextState& text = ReaderTextState();
  // Read into 50 bytes. A longer path leaves haveLocalPathName false, and MessageFilePaths then
  // asks the system for the Windows folder.
  auto pathName = VersionValue("", "PathName", 50);
  text.haveLocalPathName = pathName.has_value();
  text.localPathName = pathName.value_or(std::string());
  return logHandle_ != 0;
}

bool CVardelLogXCtrl::CloseLog() {
  if (regHandle_ != 0 && !useExternalHandle_) {
    platform::RegCloseKey(regHandle_);
    regHandle_ = 0;
  }
  ReleaseCaches();
  // The log handle is closed only when the control opened it. The account cache stays until the
  // next OpenLog.
  if (logHandle_ != 0 && !useExternalHandle_) {
    platform::CloseEventLog(logHandle_);
    logHandle_ = 0;
  }
  readBuffer_.clear();
  readBuffer_.shrink_to_fit();
  totalLogEntries_ = 0;
  return true;
}

std::int32_t CVardelLogXCtrl::GetLogEntryTotal() {
  DWORD count = 0;
  // Counts the log as it is now, unlike totalLogEntries_, which OpenLog fixed. Returns 0 without a
  // handle or on failure.
  if (logHandle_ == 0 || !platform::GetNumberOfEventLogRecords(logHandle_, &count)) return 0;
  return static_cast<std::int32_t>(count);
}

std::int32_t CVardelLogXCtrl::GetOldestOrdinal() {
  DWORD oldest = 0;
  // The raw oldest record number, not the base, which is one less.
  if (logHandle_ == 0 || !platform::GetOldestEventLogRecord(logHandle_, &oldest)) return 0;
  return static_cast<std::int32_t>(oldest);
}

// Zeroing the counts makes the next call read afresh. The next read is then not drained, so it
// starts again at the first size.
void CVardelLogXCtrl::DropBuffer() {
  readBuffer_.clear();
  readBuffer_.shrink_to_fit();
  ClassicReadState& s = ReaderReadState();
  s.bytesRead = 0;
  s.bytesNeeded = 0;
  s.bytesConsumed = 0;
}

bool CVardelLogXCtrl::FreshRead(bool forward) {
  ClassicReadState& s = ReaderReadState();
  // The oldest record number of a live log can change while it is open, so the base is taken again
  // before each read.
  if (!readingBackup_ && logHandle_ != 0) {
    DWORD oldest = 0;
    oldestBase_ = platform::GetOldestEventLogRecord(logHandle_, &oldest) ? oldest - 1 : 0;
  }
  s.readPosition = position_;
  // A buffer counts as drained only when every byte returned was decoded and more than one record
  // came from it. For example, successive drained reads use 4096, 8192 and so on up to 65536
  // bytes; any other read uses 2048.
  const bool drained = s.bytesRead > 0 && s.bytesConsumed == s.bytesRead && recordsDecoded_ > 1;
  const std::uint32_t size =
      drained ? std::min<std::uint32_t>(std::max<std::uint32_t>(2 * lastBatch_, kFirstBuffer), kLargestBatch)
              : kFirstBuffer;
  lastBatch_ = size;
  recordsDecoded_ = 0;
  readBuffer_.assign(size, 0);
  s.bytesConsumed = 0;

  const DWORD flags = platform::EVENTLOG_SEEK_READ |
                      (forward ? platform::EVENTLOG_FORWARDS_READ : platform::EVENTLOG_BACKWARDS_READ);
  // With ordinal seek, the record number is used as it stands; otherwise it is the base plus the
  // position. For example, base 500 and position 3 read record 503.
  const DWORD offset = enableOrdinalSeek_ ? static_cast<DWORD>(ordinalRecordNumber_)
                                          : oldestBase_ + static_cast<DWORD>(s.readPosition);
  for (int attempt = 0;; ++attempt) {
    DWORD bytesRead = 0, bytesNeeded = 0;
    // The error is cleared first so that a failure reporting no error, but needing more bytes than
    // the first size, is still treated as too small.
    platform::SetLastError(0);
    const bool ok = platform::ReadEventLog(logHandle_, flags, offset, readBuffer_.data(),
                                           static_cast<DWORD>(readBuffer_.size()), &bytesRead, &bytesNeeded) != 0;
    s.bytesRead = bytesRead;
    s.bytesNeeded = bytesNeeded;
    if (ok) break;
    const DWORD error = platform::GetLastError();
    const bool grow = error == platform::ERROR_INSUFFICIENT_BUFFER || (error == 0 && bytesNeeded > size);
    // Any other error, a request beyond 16 MiB, or a ninth failure drops the buffer and fails the
    // read.
    if (!grow || bytesNeeded > kMaxRecordBuffer || attempt >= kMaxGrowths) {
      DropBuffer();
      return false;
    }
    readBuffer_.assign(bytesNeeded, 0);
  }
  // The position moves one step past the record asked for. DecodeAt then sets it again from the
  // record number actually returned.
  const int step = forward ? 1 : -1;
  s.readPosition += step;
  position_ = s.readPosition;
  if (enableOrdinalSeek_) ordinalRecordNumber_ += step;
  s.recordCursor = 0;
  return true;
}

bool CVardelLogXCtrl::ViewNextLogRecord(std::string& DateTime, std::string& Source, std::string& TypeOfEvent,
                                        std::string& Category, std::int32_t& EventID, std::string& AccountInfo,
                                        std::string& Computer, std::string& Description) {
  ClassicReadState& s = ReaderReadState();
  // Reading newest first walks the log backwards.
  const bool forward = !seekMostRecent_;
  const int step = forward ? 1 : -1;
  bool fresh = false;
  if (pendingSeek_) {
    pendingSeek_ = false;
    fresh = true;
  } else if ((forward && position_ > totalLogEntries_) || (!forward && position_ < 1)) {
    DropBuffer();
    // Past either end, the walk resets to position 1 and ends with false. In both directions, the
    // end is judged by the total taken at OpenLog.
    position_ = 1;
    ordinalRecordNumber_ = 1;
    s.readPosition = 1;
    return false;
  } else if (s.bytesConsumed < s.bytesRead &&
             static_cast<std::uint32_t>(position_) == static_cast<std::uint32_t>(s.readPosition) - oldestBase_ &&
             s.recordCursor < readBuffer_.size()) {
    // The next record is already in this control's buffer.
    s.readPosition += step;
    // The position follows the buffered record, so a host reading it sees the record about to be
    // decoded.
    if (enableOrdinalSeek_) ordinalRecordNumber_ += step;
    position_ = s.readPosition;
  } else {
    // The host moved the position, the buffer was used up, or the cursor reached its end, so a new
    // batch is read from the current position.
    fresh = true;
  }
  // A failed read returns false without decoding, and the buffer has already been dropped.
  if (fresh && !FreshRead(forward)) return false;
  return DecodeAt(DateTime, Source, TypeOfEvent, Category, EventID, AccountInfo, Computer, Description);
}

bool CVardelLogXCtrl::DecodeAt(std::string& DateTime, std::string& Source, std::string& TypeOfEvent,
                               std::string& Category, std::int32_t& EventID, std::string& AccountInfo,
                               std::string& Computer, std::string& Description) {
  ClassicReadState& s = ReaderReadState();
  // The record must lie wholly inside what the last read returned into this buffer.
  const std::size_t limit = std::min<std::size_t>(s.bytesRead, readBuffer_.size());
  const std::size_t at = s.recordCursor;
  // Too few bytes for a length, a length running past the data, or a record that does not parse
  // all drop the buffer. The next call then reads from the log again instead of trusting the rest
  // of this buffer.
  if (at + 4 > limit) {
    DropBuffer();
    return false;
  }
  const std::uint32_t length = Get32(readBuffer_, at);
  if (length > limit - at) {
    DropBuffer();
    return false;
  }
  auto record = platform::ParseAnsiRecord(std::span(readBuffer_).subspan(at, length));
  if (!record) {
    DropBuffer();
    return false;
  }

  DateTime = CtimeText(record->timeWritten);
  Source = record->source;
  // An event type not listed leaves TypeOfEvent as the caller passed it in.
  switch (record->eventType) {
    case 0:
    case 4: TypeOfEvent = "Information"; break;
    case 1: TypeOfEvent = "Error"; break;
    case 2: TypeOfEvent = "Warning"; break;
    case 8: TypeOfEvent = "Success Audit"; break;
    case 16: TypeOfEvent = "Failure Audit"; break;
    default: break;
  }
  LookupContext context = Context();
  // The category is looked up whether or not descriptions are, and "None" stands for any failure.
  auto category = FormatMessageText(context, record->source, {}, record->eventCategory, MessageMode::Category);
  Category = category ? *category : "None";
  // Only the low 16 bits are reported, so 0xC0000064 shows as 100. The full identifier is still
  // used for the description.
  EventID = static_cast<std::int32_t>(record->eventId & 0xFFFF);
  AccountInfo = record->sid.empty() ? std::string("None") : AccountText(context, record->sid, record->computer);
  Computer = record->computer;

  std::optional<std::string> description;
  if (lookupDescription_)
    description = FormatMessageText(context, record->source, record->strings, record->eventId, MessageMode::Description);
  if (description) {
    Description = *description;
  } else {
    // Without a message, the insertion strings are listed, each followed by "; ". For example,
    // with lookup off, "a" and "b" give "a; b; ". The prefix and the replacement of CR and LF by
    // spaces apply only when lookup was asked for.
    Description = lookupDescription_ ? "Event message source not available: raw insertion strings follow: " : "";
    for (std::string text : record->strings) {
      if (lookupDescription_ && removeCRLF_)
        for (char& ch : text)
          if (ch == '\r' || ch == '\n') ch = ' ';
      Description += text + "; ";
    }
  }

  // Where damage left a gap in the numbers, the record read is not the one asked for: the
  // reading goes on from the record returned, so that none is returned twice and none
  // after the gap is missed.
  const bool forward = !seekMostRecent_;
  if (enableOrdinalSeek_) {
    ordinalRecordNumber_ = static_cast<std::int32_t>(forward ? record->recordNumber + 1 : record->recordNumber - 1);
  } else {
    // For example, with base 500, reading forward, a returned record 507 sets the position and
    // read position to 8, however far that is from the position requested.
    position_ = static_cast<std::int32_t>(record->recordNumber - oldestBase_) + (forward ? 1 : -1);
    s.readPosition = position_;
  }

  // The cursor moves past this record, so the next buffered call decodes the one after it.
  // recordsDecoded_ feeds the drained test in FreshRead.
  s.bytesConsumed += length;
  s.recordCursor += length;
  ++recordsDecoded_;
  return true;
}

}  // namespace vardel
