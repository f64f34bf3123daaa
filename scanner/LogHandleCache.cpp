// Classic log handles kept between jobs, and the message-file registry choice.
#include "scanner/LogHandleCache.h"

#include "platform/core/LastError.h"
#include "platform/core/Text.h"
#include "platform/core/WinError.h"
#include "platform/registry/Registry.h"
#include "platform/sysinfo/SysInfo.h"

namespace vardel {

namespace {

constexpr std::string_view kCurrentVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";

// The value is cut at its first NUL, so a stored terminator does not make two equal product names
// compare unequal.
std::string ProductName(Reghack& registry, platform::HKEY root) {
  std::string text = registry.GetRemoteKeyValue(kCurrentVersionKey, "ProductName", root);
  return text.substr(0, text.find('\0'));
}

}  // namespace

void LogHandleCache::Reset() {
  // Handles are closed before the entries are dropped, so none stay open. Entry numbers handed out
  // earlier are no longer valid.
  CloseCachedHandles();
  entries_.clear();
  upperBound_ = 1000;
  entries_.reserve(upperBound_);
}

platform::HKEY LogHandleCache::LocalRegistry() {
  // Each call opens a new handle, and the caller must close it.
  return registry_.OpenKeyForReading("", platform::HKEY_LOCAL_MACHINE);
}

bool LogHandleCache::Serves(const LogHandleEntry& entry, std::int32_t& nextRecord) const {
  platform::DWORD count = 0, oldest = 0;
  // An entry serves only when both handles are nonzero and the record count can be read.
  if (entry.EventLogHandle == 0 || !platform::GetNumberOfEventLogRecords(entry.EventLogHandle, &count)) return false;
  platform::DWORD type = 0, size = 0;
  // Only the size of the default value is queried. Any result but ERROR_INVALID_HANDLE, a missing
  // value included, counts as a live key.
  if (entry.RegistryHandle == 0 ||
      platform::RegQueryValueEx(entry.RegistryHandle, "", &type, nullptr, &size) ==
          static_cast<platform::LONG>(platform::ERROR_INVALID_HANDLE))
    return false;
  if (!platform::GetOldestEventLogRecord(entry.EventLogHandle, &oldest)) return false;
  // For example, an oldest record of 101 and a count of 50 give 151.
  nextRecord = static_cast<std::int32_t>(oldest + count);
  return true;
}

std::size_t LogHandleCache::GetCachedLogHandles(std::string_view serverName, std::string_view logName) {
  // When size reaches the bound, the bound doubles (1000 to 2000), and capacity is reserved for
  // it.
  if (entries_.size() == upperBound_) {
    upperBound_ *= 2;
    entries_.reserve(upperBound_);
  }
  // uses_ counts calls and is the clock that LastUse and Keep measure rounds by; each call gets a
  // distinct value.
  ++uses_;
  std::size_t i = 0;
  while (i < entries_.size() && !(platform::EqualsNoCase(entries_[i].ServerName, serverName) &&
                                   platform::EqualsNoCase(entries_[i].LogName, logName)))
    ++i;
  // The handles of the last job that the table had no room for were that job's alone.
  if (transient_ && *transient_ != i) Close(entries_[*transient_]);
  transient_.reset();
  if (i == entries_.size()) {
    entries_.push_back({std::string(serverName), std::string(logName)});
  } else {
    LogHandleEntry& entry = entries_[i];
    std::int32_t nextRecord = 0;
    // For example, with a mark of 151, a next record of 148 passes (146 <= 148), while 140 after a
    // clear fails and reopens the log. A mark left at 0 passes for any non-negative next record.
    if (Serves(entry, nextRecord) && entry.RecordMark - 5 <= nextRecord) {
      Keep(i);
      return i + 1;
    }
    // Gone stale, closed for want of room, or the log was cleared: its numbering starts
    // again lower.
    Close(entry);
  }
  Open(entries_[i]);
  Keep(i);
  return i + 1;
}

void LogHandleCache::Keep(std::size_t index) {
  LogHandleEntry& entry = entries_[index];
  // An entry with both handles 0 has nothing to close, so it is not tracked.
  if (entry.EventLogHandle == 0 && entry.RegistryHandle == 0) return;
  if (auto kept = byUse_.find(entry.LastUse); kept != byUse_.end() && kept->second == index) byUse_.erase(kept);
  // A log the table has no room for does not push out one asked for in the last round:
  // the service sends the jobs of its logs in the same order every pass, and a log pushed
  // out would be among the next to be opened again.
  if (byUse_.size() >= kOpenHandlesKept) {
    auto oldest = byUse_.begin();
    // For example, with 100 entries, uses_ 500 and an oldest LastUse of 450, 50 <= 100, so this
    // entry becomes transient. With an oldest LastUse of 390, 110 > 100, so the oldest is closed
    // and this entry is kept.
    if (uses_ - oldest->first <= entries_.size()) {
      entry.LastUse = uses_;
      transient_ = index;
      return;
    }
    Close(entries_[oldest->second]);
  }
  entry.LastUse = uses_;
  // Keys are unique, because Keep runs at most once per call and uses_ moves on every call.
  byUse_[entry.LastUse] = index;
}

void LogHandleCache::Close(LogHandleEntry& entry) {
  // The byUse_ record at this LastUse is erased only when it belongs to this very entry, compared
  // by address.
  if (auto kept = byUse_.find(entry.LastUse); kept != byUse_.end() && &entries_[kept->second] == &entry)
    byUse_.erase(kept);
  if (entry.RegistryHandle) registry_.CloseKeyHandle(entry.RegistryHandle);
  if (entry.EventLogHandle) platform::CloseEventLog(entry.EventLogHandle);
  // Zeroed handles make a later Close a no-op and make Serves fail.
  entry.RegistryHandle = 0;
  entry.EventLogHandle = 0;
}

void LogHandleCache::Open(LogHandleEntry& entry) {
  ++opens_;
  // Handles and mark are cleared first, so a failed open leaves them 0.
  entry.EventLogHandle = 0;
  entry.RegistryHandle = 0;
  entry.RecordMark = 0;
  // The last error is cleared first, so OpenError reflects only this call's OpenEventLog.
  platform::SetLastError(platform::ERROR_SUCCESS);
  // An empty server name makes OpenEventLog open this computer's log.
  if (platform::EqualsNoCase(entry.ServerName, thisComputer_)) {
    entry.EventLogHandle = platform::OpenEventLog("", entry.LogName);
    entry.OpenError = entry.EventLogHandle ? platform::ERROR_SUCCESS : platform::GetLastError();
    entry.RegistryHandle = LocalRegistry();
    entry.SameRemotePlatform = true;
  } else {
    std::string unc = "\\\\" + entry.ServerName;
    entry.EventLogHandle = platform::OpenEventLog(unc, entry.LogName);
    entry.OpenError = entry.EventLogHandle ? platform::ERROR_SUCCESS : platform::GetLastError();
    entry.SameRemotePlatform = ChooseLogRegistry(unc, entry.LogName, entry.RegistryHandle);
  }
  platform::DWORD count = 0, oldest = 0;
  if (entry.EventLogHandle && platform::GetOldestEventLogRecord(entry.EventLogHandle, &oldest) &&
      platform::GetNumberOfEventLogRecords(entry.EventLogHandle, &count))
    entry.RecordMark = static_cast<std::int32_t>(oldest + count);
}

void LogHandleCache::CloseCachedHandles() {
  for (LogHandleEntry& entry : entries_) Close(entry);
  // Close has already erased each kept record; the entries and their names remain.
  byUse_.clear();
  transient_.reset();
}

bool LogHandleCache::ChooseLogRegistry(std::string_view uncName, std::string_view logName,
                                       platform::HKEY& registry) {
  bool securityLog = platform::EqualsNoCase(logName, "SECURITY");
  std::int32_t major = 0, minor = 0;
  platform::OSVERSIONINFO local;
  // If either version cannot be read, the local root is used and the result is false.
  if (!netApi_.GetVersion(uncName, &major, &minor) || !platform::GetVersionEx(&local)) {
    registry = LocalRegistry();
    return false;
  }
  std::string remoteName(uncName);
  auto remote = [&] { return registry_.OpenRemoteReg(remoteName); };
  auto localMajor = static_cast<std::int32_t>(local.dwMajorVersion);
  auto localMinor = static_cast<std::int32_t>(local.dwMinorVersion);
  if (major != localMajor) {
    registry = remote();
    return false;
  }
  auto samePlatform = [&] {
    registry = securityLog ? LocalRegistry() : remote();
    return true;
  };
  // On the same major version other than 5, a Security log is read with this computer's root and
  // any other log with the target's.
  if (major != 5) return samePlatform();
  if (minor == 1 && localMinor == 1) return samePlatform();
  // Both at 5.2: the product names decide. If the remote root cannot be opened, the local root is
  // used and the result is false.
  if (minor == 2 && localMinor == 2) {
    platform::HKEY remoteRoot = remote();
    if (remoteRoot == 0) {
      registry = LocalRegistry();
      return false;
    }
    platform::HKEY localRoot = LocalRegistry();
    bool same = platform::EqualsNoCase(ProductName(registry_, remoteRoot), ProductName(registry_, localRoot));
    registry_.CloseKeyHandle(localRoot);
    if (same && securityLog) {
      // The remote root was opened only to compare the product names.
      registry_.CloseKeyHandle(remoteRoot);
      registry = LocalRegistry();
    } else {
      // When the names differ, the remote root is kept and the result is false.
      registry = remoteRoot;
    }
    return same;
  }
  // Any other 5.x pairing, 5.0 with 5.0 included, uses the remote root and is not the same
  // platform.
  registry = remote();
  return false;
}

}  // namespace vardel
