// Log handles and version checks.
#include "service/LogHandles.h"

#include <array>

#include "config/Versions.h"
#include "platform/core/Text.h"
#include "platform/directory/LmServer.h"
#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"

namespace vardel {

namespace {
// Indexed by log type minus one, so type 1 is "Application" and type 6 is "File Replication
// Service".
constexpr std::array<std::string_view, 6> kLogNames = {"Application", "System", "Security", "DNS Server",
                                                       "Directory Service", "File Replication Service"};
// The property asked of a cached channel handle only to test whether the handle still works.
constexpr std::int32_t kOldestRecordProperty = 6;
}  // namespace

// For example, type 3 gives "Security"; 0 or 7 gives an empty name, and OpenClassic then opens
// nothing.
std::string_view LogName(std::int32_t logType) {
  if (logType < 1 || logType > 6) return {};
  return kLogNames[static_cast<std::size_t>(logType - 1)];
}

ServerVersion QueryServerVersion(std::string_view computer) {
  platform::ServerInfo101 info;
  if (platform::NetServerGetInfo(computer, 101, &info) != platform::NERR_Success) return {};
  return {static_cast<std::int32_t>(info.version_major), static_cast<std::int32_t>(info.version_minor)};
}

// For example, "SRV1" is asked as "\\SRV1", while "\\SRV1" is passed unchanged.
std::int32_t GetRemoteOSMajor(std::string_view computer) {
  std::string name(computer);
  if (!name.starts_with("\\\\")) name = "\\\\" + name;
  return QueryServerVersion(name).major;
}

bool IsLocalVistaOrLater() { return IsVistaOrLater(); }

std::string StripBackslashes(std::string_view name) {
  if (name.size() >= 2 && name.starts_with("\\\\")) name.remove_prefix(2);
  return std::string(name);
}

std::uint32_t LogHandles::OpenClassic(std::string_view path, std::int32_t logType) {
  std::string_view name = LogName(logType);
  if (name.empty()) return 0;
  return platform::OpenEventLog(path, name);
}

// The callers set ERROR_SUCCESS just before each open, so a failed open whose reader set no error
// records ERROR_SUCCESS.
std::uint32_t LogHandles::Opened(std::uint32_t handle) {
  if (handle == 0) lastOpenError_ = platform::GetLastError();
  return handle;
}

std::uint32_t LogHandles::OpenLogHandle(std::string_view path, std::int32_t logType, std::int32_t major,
                                        std::int32_t* channelHandle) {
  // A channel log needs a Vista host, major 6 or more, and a reader that is present and tests
  // true; otherwise the log is opened as a classic one.
  bool channel = IsChannelLog(major) && reader_ && *reader_;
  std::string server = StripBackslashes(path);
  std::string name(LogName(logType));
  // Cleared first so that every failing path leaves the caller no configuration handle.
  if (channelHandle) *channelHandle = 0;
  if (!cacheHandles_) {
    if (channel) {
      std::int32_t config = reader_->GetChannelConfigHandle(server, name);
      // Cleared between the two opens so that Opened records only the error of the log-file open.
      platform::SetLastError(platform::ERROR_SUCCESS);
      auto handle = Opened(static_cast<std::uint32_t>(reader_->GetLogFileHandle(server, name)));
      // A row whose log does not open ends here: its configuration handle must not stay.
      if (handle == 0) {
        // Closing the configuration handle may change the last error, so the open's error is saved
        // and put back for the caller.
        platform::DWORD error = lastOpenError_;
        if (config != 0) reader_->CloseChannelConfigHandle(config);
        platform::SetLastError(error);
      } else if (channelHandle) {
        *channelHandle = config;
      } else if (config != 0) {
        // A caller that passes no channelHandle never closes the configuration handle, so it is
        // closed here at once.
        reader_->CloseChannelConfigHandle(config);
      }
      return handle;
    }
    platform::SetLastError(platform::ERROR_SUCCESS);
    return Opened(OpenClassic(path, logType));
  }
  // The handles the cache had no room for serve a single row, so they are closed when the next row
  // asks.
  CloseTransient();
  // The key joins path and log type with a 0x1F byte, for example "\\SRV1", 0x1F, "3".
  const std::string key = std::string(path) + '\x1f' + std::to_string(logType);
  ++uses_;
  if (auto found = index_.find(key); found != index_.end()) {
    CachedLogHandle& entry = cache_[found->second];
    // A handle is reused only when it is open and of the same kind; a computer whose version
    // changed between classic and channel is reopened.
    if (entry.LogHandle != 0 && entry.Channel == channel) {
      bool works;
      if (channel) {
        std::int32_t high = 0, low = 0;
        works = reader_->GetLogProperty(static_cast<std::int32_t>(entry.LogHandle), kOldestRecordProperty, &high, &low);
      } else {
        platform::DWORD count = 0;
        works = platform::GetNumberOfEventLogRecords(entry.LogHandle, &count);
      }
      // A handle that fails its query is stale and is opened afresh through Reopen.
      if (works) {
        // Moves the entry to the newest end of byUse_, so eviction finds the least recently asked
        // log first.
        byUse_.erase(entry.LastUse);
        entry.LastUse = uses_;
        byUse_[entry.LastUse] = found->second;
        return entry.LogHandle;
      }
    }
    return Reopen(found->second, channel, server, name);
  }
  // Entries are kept by index in index_ and byUse_, so a reallocation of cache_ leaves them valid;
  // the capacity goes 500, 1000, 2000 and so on.
  if (cache_.size() == capacity_) capacity_ *= 2;
  cache_.reserve(capacity_);
  CachedLogHandle entry;
  entry.ComputerPath = std::string(path);
  entry.LogType = logType;
  cache_.push_back(entry);
  index_.emplace(key, cache_.size() - 1);
  return Reopen(cache_.size() - 1, channel, server, name);
}

std::uint32_t LogHandles::Reopen(std::size_t index, bool channel, const std::string& server, const std::string& name) {
  CloseEntry(cache_[index]);
  std::int32_t config = 0;
  std::uint32_t handle = 0;
  platform::SetLastError(platform::ERROR_SUCCESS);
  if (channel) {
    config = reader_->GetChannelConfigHandle(server, name);
    platform::SetLastError(platform::ERROR_SUCCESS);
    handle = Opened(static_cast<std::uint32_t>(reader_->GetLogFileHandle(server, name)));
  } else {
    handle = Opened(OpenClassic(cache_[index].ComputerPath, cache_[index].LogType));
  }
  // A log the cache has no room for does not push out one asked for in the last round:
  // the loop meets the logs in the same order every pass, and a log pushed out would be
  // the next but one to be opened again.
  if (handle != 0 && byUse_.size() >= kOpenHandlesKept) {
    auto oldest = byUse_.begin();
    // The oldest entry is closed only if it was not asked for within one round of the cache. With
    // 100 entries, uses_ at 250 and an oldest use of 140, 110 > 100 closes it; with an oldest use
    // of 160, 90 <= 100 keeps it.
    if (uses_ - oldest->first > cache_.size()) {
      CloseEntry(cache_[oldest->second]);
    } else {
      // The new handle becomes the row's own, and this entry stays closed, since CloseEntry ran
      // above, until a later call has room.
      transient_ = {channel, handle, config};
      return handle;
    }
  }
  CachedLogHandle& entry = cache_[index];
  entry.LogHandle = handle;
  entry.ConfigHandle = config;
  entry.Channel = channel;
  entry.LastUse = uses_;
  // Only open handles are entered in byUse_; a failed open leaves the entry closed, with its error
  // noted.
  if (handle != 0) byUse_[entry.LastUse] = index;
  return handle;
}

void LogHandles::CloseEntry(CachedLogHandle& entry) {
  // byUse_ holds an entry only while its handle is open, so it is erased by the use under which it
  // was filed.
  if (entry.LogHandle != 0) byUse_.erase(entry.LastUse);
  if (entry.Channel && reader_) {
    if (entry.ConfigHandle != 0) reader_->CloseChannelConfigHandle(entry.ConfigHandle);
    if (entry.LogHandle != 0) reader_->CloseChannelConfigHandle(static_cast<std::int32_t>(entry.LogHandle));
  } else if (entry.LogHandle != 0) {
    platform::CloseEventLog(entry.LogHandle);
  }
  entry.LogHandle = 0;
  entry.ConfigHandle = 0;
}

void LogHandles::CloseTransient() {
  if (transient_.log == 0) return;
  CloseRowHandles(transient_.channel, transient_.log, transient_.config);
}

// With the cache on, the arguments count only when they name the transient handle; its own kind
// and configuration handle are used, and the cache's handles stay open.
void LogHandles::CloseRowHandles(bool channel, std::uint32_t logHandle, std::int32_t channelHandle) {
  if (cacheHandles_) {
    // Only handles the cache had no room for are the row's own.
    if (logHandle == 0 || logHandle != transient_.log) return;
    channel = transient_.channel;
    channelHandle = transient_.config;
    transient_ = {};
  }
  if (channel) {
    if (!reader_) return;
    if (channelHandle != 0) reader_->CloseChannelConfigHandle(channelHandle);
    if (logHandle != 0) reader_->CloseChannelConfigHandle(static_cast<std::int32_t>(logHandle));
  } else if (logHandle != 0) {
    platform::CloseEventLog(logHandle);
  }
}

void LogHandles::CloseLogHandles() {
  CloseTransient();
  for (CachedLogHandle& entry : cache_) CloseEntry(entry);
}

// Passes major 0, so the log is always opened as a classic one, cached or not.
bool LogHandles::ClassicLogRecords(std::string_view path, std::int32_t logType, platform::DWORD* oldest,
                                   platform::DWORD* count) {
  // A pass asks every log, and most have not changed since the last: their answers are
  // those of the last reading while the file stands as it was then.
  const std::string key = std::string(path) + '\x1f' + std::to_string(logType);
  if (auto known = ranges_.find(key); known != ranges_.end() && platform::EventLogRecordRangeHolds(known->second)) {
    *oldest = known->second.oldestRecord;
    *count = known->second.numberOfRecords;
    return true;
  }
  const std::uint32_t handle = OpenLogHandle(path, logType, 0, nullptr);
  if (handle == 0) {
    ranges_.erase(key);
    return false;
  }
  platform::EventLogRecordRange range;
  *oldest = *count = 0;
  if (platform::GetEventLogRecordRange(handle, &range)) {
    *oldest = range.oldestRecord;
    *count = range.numberOfRecords;
  }
  // A log opened in place of one the computer does not keep is asked again each time: the
  // log's own file may appear.
  if (range.settled && platform::EqualsNoCase(range.logName, LogName(logType))) {
    // Cleared all at once rather than one by one; the next pass simply opens and asks each log
    // again.
    if (ranges_.size() >= kRangesKept) ranges_.clear();
    ranges_[key] = std::move(range);
  } else {
    ranges_.erase(key);
  }
  // With the cache on, this closes the handle only when the cache had no room for it.
  CloseRowHandles(false, handle, 0);
  return true;
}

std::int32_t LogHandles::RemoteOSMajor(std::string_view computer) {
  // The version is a value of the computer's registry: a pass need not ask a computer
  // again while nothing in its registry has changed.
  std::uint64_t stamp = 0;
  const bool stamped = platform::RegQueryChangeStamp(computer, &stamp) == platform::ERROR_SUCCESS;
  const std::string key = platform::ToUpperAscii(computer);
  // Nothing is remembered for a computer that cannot be stamped, so it is asked every time; an
  // answer of 0 is kept like any other.
  if (stamped) {
    if (auto known = versions_.find(key); known != versions_.end() && known->second.stamp == stamp) {
      return known->second.major;
    }
  }
  const std::int32_t major = GetRemoteOSMajor(computer);
  if (stamped) versions_[key] = {stamp, major};
  return major;
}

void SkippedLogReporter::ReportSkippedLog(std::int16_t type, const std::string& message, std::string_view computer) {
  // The key uses the last 10 characters, so different messages that end alike for one computer are
  // reported only once; a shorter message is used whole.
  std::string tail = message.size() > 10 ? message.substr(message.size() - 10) : message;
  std::string key = platform::ToUpperAscii(computer) + platform::ToUpperAscii(tail);
  if (!keys_.insert(key).second) return;
  writer_(message, type);
}

}  // namespace vardel
