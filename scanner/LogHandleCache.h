// The classic event-log and registry handles an engine keeps between jobs, and the
// choice of the registry under which the reader finds message files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "platform/eventlog/EventLog.h"
#include "platform/netapi/NetAdminControl.h"

namespace vardel {

/// One cached log: its handles and whether this computer's message files describe its
/// Security records.
struct LogHandleEntry {
  std::string ServerName;  ///< without leading "\\"
  std::string LogName;
  platform::EventLogHandle EventLogHandle = 0;
  platform::HKEY RegistryHandle = 0;
  std::int32_t RecordMark = 0;  ///< oldest record number plus record count when opened
  bool SameRemotePlatform = false;
  /// Why EventLogHandle is 0 after the last opening (ERROR_SUCCESS when it opened).
  platform::DWORD OpenError = 0;
  /// When the entry was last asked for, in GetCachedLogHandles calls.
  std::uint64_t LastUse = 0;
};

class LogHandleCache {
 public:
  /// At most this many logs keep their handles (each an open file) from one job to the
  /// next; a log beyond them is opened for its job and closed at the next call.
  static constexpr std::size_t kOpenHandlesKept = 64;

  LogHandleCache(Reghack& registry, platform::NetAdminControl& netApi, std::string thisComputer)
      : registry_(registry), netApi_(netApi), thisComputer_(std::move(thisComputer)) {
    Reset();
  }

  /// Empties the table, with room for 1000 entries.
  void Reset();

  /// The number (from 1) of the entry for the log: reused while its handles serve and
  /// the log's next record number has not fallen by more than 5, else (re)opened in
  /// place; a new log gets a new entry. A handle that fails to open is stored as 0, with
  /// the reason in OpenError. The handles serve until the next call; whether they stay
  /// open after it depends on the room among the kept ones.
  std::size_t GetCachedLogHandles(std::string_view serverName, std::string_view logName);
  const LogHandleEntry& Entry(std::size_t number) const { return entries_[number - 1]; }

  /// Closes every entry's registry handle, then its event-log handle; the entries stay.
  void CloseCachedHandles();

  /// The SameRemotePlatform flag for a log of the computer uncName, and in registry the
  /// root under which its message files are looked up (this computer's or the target's).
  bool ChooseLogRegistry(std::string_view uncName, std::string_view logName, platform::HKEY& registry);

  std::size_t Count() const { return entries_.size(); }
  std::size_t UpperBound() const { return upperBound_; }
  /// How many times handles were opened (new entries and reopened ones).
  int Opens() const { return opens_; }
  /// The entries whose handles are open now.
  std::size_t OpenEntries() const { return byUse_.size() + (transient_ ? 1 : 0); }

 private:
  void Open(LogHandleEntry& entry);
  /// Keeps the handles of entry index open when there is room: below the bound, or in
  /// place of those of a log not asked for in a whole round of the table. Otherwise they
  /// serve this job alone.
  void Keep(std::size_t index);
  void Close(LogHandleEntry& entry);
  bool Serves(const LogHandleEntry& entry, std::int32_t& nextRecord) const;
  platform::HKEY LocalRegistry();

  Reghack& registry_;
  platform::NetAdminControl& netApi_;
  std::string thisComputer_;
  std::vector<LogHandleEntry> entries_;
  std::size_t upperBound_ = 1000;
  int opens_ = 0;
  // Entries whose handles are kept open, by last use, the oldest first.
  std::map<std::uint64_t, std::size_t> byUse_;
  std::uint64_t uses_ = 0;
  // The entry whose handles serve only the job they were opened for.
  std::optional<std::size_t> transient_;
};

}  // namespace vardel
