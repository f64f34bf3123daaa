// The classic event-log and registry handles an engine keeps between jobs, and the
// choice of the registry under which the reader finds message files.
#pragma once

#include <cstddef>
#include <cstdint>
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
};

class LogHandleCache {
 public:
  LogHandleCache(Reghack& registry, platform::NetAdminControl& netApi, std::string thisComputer)
      : registry_(registry), netApi_(netApi), thisComputer_(std::move(thisComputer)) {
    Reset();
  }

  /// Empties the table, with room for 1000 entries.
  void Reset();

  /// The number (from 1) of the entry for the log: reused while its handles serve and
  /// the log's next record number has not fallen by more than 5, else (re)opened in
  /// place; a new log gets a new entry. A handle that fails to open is stored as 0.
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

 private:
  void Open(LogHandleEntry& entry);
  bool Serves(const LogHandleEntry& entry, std::int32_t& nextRecord) const;
  platform::HKEY LocalRegistry();

  Reghack& registry_;
  platform::NetAdminControl& netApi_;
  std::string thisComputer_;
  std::vector<LogHandleEntry> entries_;
  std::size_t upperBound_ = 1000;
  int opens_ = 0;
};

}  // namespace vardel
