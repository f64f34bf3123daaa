// Handles on watched logs (classic event-log handles, or channel log handles of the
// Vista reader), their optional cache across passes, the version questions that choose
// between the two kinds, and the one warning about logs the service cannot scan.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/eventlog/EventLog.h"
#include "service/ChannelReader.h"

namespace vardel {

/// "Application", "System", "Security", "DNS Server", "Directory Service", "File
/// Replication Service" for log types 1 to 6; empty for any other number.
std::string_view LogName(std::int32_t logType);

struct CachedLogHandle {
  std::string ComputerPath;
  std::int32_t LogType = 0;
  std::uint32_t LogHandle = 0;
  std::int32_t ConfigHandle = 0;
  /// The handles are the channel reader's.
  bool Channel = false;
  /// When the entry was last asked for, in OpenLogHandle calls.
  std::uint64_t LastUse = 0;
};

struct ServerVersion {
  std::int32_t major = 0;
  std::int32_t minor = 0;
};

/// NetServerGetInfo at level 101; both 0 on failure.
ServerVersion QueryServerVersion(std::string_view computer);
/// The major version of computer ("\\" put in front when missing); 0 when it cannot be
/// asked, which makes its logs classic ones.
std::int32_t GetRemoteOSMajor(std::string_view computer);
/// This computer's Windows major version is above 5.
bool IsLocalVistaOrLater();
/// The name without a leading "\\".
std::string StripBackslashes(std::string_view name);

class LogHandles {
 public:
  /// With the cache on, at most this many logs keep their handles (each an open file)
  /// from one pass to the next; the others are opened for their row and closed at its
  /// end, as without the cache.
  static constexpr std::size_t kOpenHandlesKept = 64;

  /// reader may be null (this computer is older than Vista: no channel logs).
  LogHandles(ChannelReader* reader, bool cacheHandles, bool isVistaHost)
      : reader_(reader), cacheHandles_(cacheHandles), isVistaHost_(isVistaHost) {}

  /// A handle on log type of computer path ("\\NAME"), a channel log when major is 6 or
  /// more on a Vista host; 0 when it cannot be opened. channelHandle is set only without
  /// the cache, for a channel log. The handle is a classic handle when channelHandle is
  /// 0 (or for a cached classic entry), else a channel log handle. When the log cannot
  /// be opened, nothing stays open for the row (channelHandle is 0) and LastOpenError
  /// says why.
  std::uint32_t OpenLogHandle(std::string_view path, std::int32_t logType, std::int32_t major,
                              std::int32_t* channelHandle);
  /// Closes the handles of one row when the cache is off, or when the cache had no room
  /// for them.
  void CloseRowHandles(bool channel, std::uint32_t logHandle, std::int32_t channelHandle);
  /// Closes every cached handle (once, at the end of the loop).
  void CloseLogHandles();

  bool IsChannelLog(std::int32_t major) const { return major >= 6 && isVistaHost_; }
  /// The error of the last open that gave 0; ERROR_SUCCESS when the reader gave none.
  platform::DWORD LastOpenError() const { return lastOpenError_; }
  const std::vector<CachedLogHandle>& Cache() const { return cache_; }
  /// Room reserved in the cache: 500 at start, doubled whenever it is full.
  std::size_t CacheCapacity() const { return capacity_; }
  /// The cache's entries whose handles are open now.
  std::size_t OpenHandles() const { return byUse_.size(); }

  /// A classic log's oldest record and record count, as GetOldestEventLogRecord and
  /// GetNumberOfEventLogRecords give them. The answers are kept with what the log's file
  /// was when they were read, and given again without opening the log while one look at
  /// the file finds it unchanged; otherwise the log is opened as OpenLogHandle opens a
  /// classic log, asked, and closed again unless the cache keeps it. False when the log
  /// cannot be opened (LastOpenError says why); a log that opens but cannot be read
  /// answers no records.
  bool ClassicLogRecords(std::string_view path, std::int32_t logType, platform::DWORD* oldest,
                         platform::DWORD* count);

  /// GetRemoteOSMajor, asked again only once the computer's registry has changed since
  /// the last answer (its change stamp moved), or when it cannot be stamped.
  std::int32_t RemoteOSMajor(std::string_view computer);

 private:
  std::uint32_t OpenClassic(std::string_view path, std::int32_t logType);
  /// Notes the error of an open that gave handle 0; passes the handle through.
  std::uint32_t Opened(std::uint32_t handle);
  /// Opens the entry's handles afresh (its old ones are closed) and keeps them when the
  /// cache has room: below the bound, or in place of the handles of a log not asked for
  /// in a whole round of the cache. Otherwise they serve the row alone.
  std::uint32_t Reopen(std::size_t index, bool channel, const std::string& server, const std::string& name);
  void CloseEntry(CachedLogHandle& entry);
  void CloseTransient();

  // Open entries by last use, the oldest first.
  std::map<std::uint64_t, std::size_t> byUse_;
  std::unordered_map<std::string, std::size_t> index_;
  std::uint64_t uses_ = 0;
  // The handles of the row that the cache had no room for.
  struct Transient {
    bool channel = false;
    std::uint32_t log = 0;
    std::int32_t config = 0;
  } transient_;
  struct KnownVersion {
    std::uint64_t stamp = 0;
    std::int32_t major = 0;
  };
  std::unordered_map<std::string, KnownVersion> versions_;
  // The last answers of each classic log, by path and log type; forgotten all at once
  // should the logs ever be more than this.
  static constexpr std::size_t kRangesKept = 65536;
  std::unordered_map<std::string, platform::EventLogRecordRange> ranges_;

  ChannelReader* reader_;
  bool cacheHandles_;
  bool isVistaHost_;
  std::vector<CachedLogHandle> cache_;
  std::size_t capacity_ = 500;
  platform::DWORD lastOpenError_ = 0;
};

/// Writes a warning once per computer and reason: the key is the computer in upper case
/// and the last 10 characters of the message in upper case.
class SkippedLogReporter {
 public:
  using Writer = std::function<void(const std::string& text, std::int16_t type)>;
  explicit SkippedLogReporter(Writer writer) : writer_(std::move(writer)) {}
  void ReportSkippedLog(std::int16_t type, const std::string& message, std::string_view computer);

 private:
  Writer writer_;
  std::unordered_set<std::string> keys_;
};

}  // namespace vardel
