// Classic log handles kept between jobs, and the message-file registry choice.
#include "scanner/LogHandleCache.h"

#include "platform/core/Text.h"
#include "platform/core/WinError.h"
#include "platform/registry/Registry.h"
#include "platform/sysinfo/SysInfo.h"

namespace vardel {

namespace {

constexpr std::string_view kCurrentVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";

std::string ProductName(Reghack& registry, platform::HKEY root) {
  std::string text = registry.GetRemoteKeyValue(kCurrentVersionKey, "ProductName", root);
  return text.substr(0, text.find('\0'));
}

}  // namespace

void LogHandleCache::Reset() {
  entries_.clear();
  upperBound_ = 1000;
  entries_.reserve(upperBound_);
}

platform::HKEY LogHandleCache::LocalRegistry() {
  return registry_.OpenKeyForReading("", platform::HKEY_LOCAL_MACHINE);
}

bool LogHandleCache::Serves(const LogHandleEntry& entry, std::int32_t& nextRecord) const {
  platform::DWORD count = 0, oldest = 0;
  if (entry.EventLogHandle == 0 || !platform::GetNumberOfEventLogRecords(entry.EventLogHandle, &count)) return false;
  platform::DWORD type = 0, size = 0;
  if (entry.RegistryHandle == 0 ||
      platform::RegQueryValueEx(entry.RegistryHandle, "", &type, nullptr, &size) ==
          static_cast<platform::LONG>(platform::ERROR_INVALID_HANDLE))
    return false;
  if (!platform::GetOldestEventLogRecord(entry.EventLogHandle, &oldest)) return false;
  nextRecord = static_cast<std::int32_t>(oldest + count);
  return true;
}

std::size_t LogHandleCache::GetCachedLogHandles(std::string_view serverName, std::string_view logName) {
  if (entries_.size() == upperBound_) {
    upperBound_ *= 2;
    entries_.reserve(upperBound_);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    LogHandleEntry& entry = entries_[i];
    if (!platform::EqualsNoCase(entry.ServerName, serverName) || !platform::EqualsNoCase(entry.LogName, logName))
      continue;
    std::int32_t nextRecord = 0;
    if (Serves(entry, nextRecord) && entry.RecordMark - 5 <= nextRecord) return i + 1;
    // Gone stale, or the log was cleared: its numbering starts again lower.
    if (entry.RegistryHandle) registry_.CloseKeyHandle(entry.RegistryHandle);
    if (entry.EventLogHandle) platform::CloseEventLog(entry.EventLogHandle);
    Open(entry);
    return i + 1;
  }
  entries_.push_back({std::string(serverName), std::string(logName)});
  Open(entries_.back());
  return entries_.size();
}

void LogHandleCache::Open(LogHandleEntry& entry) {
  ++opens_;
  entry.EventLogHandle = 0;
  entry.RegistryHandle = 0;
  entry.RecordMark = 0;
  if (platform::EqualsNoCase(entry.ServerName, thisComputer_)) {
    entry.EventLogHandle = platform::OpenEventLog("", entry.LogName);
    entry.RegistryHandle = LocalRegistry();
    entry.SameRemotePlatform = true;
  } else {
    std::string unc = "\\\\" + entry.ServerName;
    entry.EventLogHandle = platform::OpenEventLog(unc, entry.LogName);
    entry.SameRemotePlatform = ChooseLogRegistry(unc, entry.LogName, entry.RegistryHandle);
  }
  platform::DWORD count = 0, oldest = 0;
  if (entry.EventLogHandle && platform::GetOldestEventLogRecord(entry.EventLogHandle, &oldest) &&
      platform::GetNumberOfEventLogRecords(entry.EventLogHandle, &count))
    entry.RecordMark = static_cast<std::int32_t>(oldest + count);
}

void LogHandleCache::CloseCachedHandles() {
  for (LogHandleEntry& entry : entries_) {
    if (entry.RegistryHandle) registry_.CloseKeyHandle(entry.RegistryHandle);
    if (entry.EventLogHandle) platform::CloseEventLog(entry.EventLogHandle);
    entry.RegistryHandle = 0;
    entry.EventLogHandle = 0;
  }
}

bool LogHandleCache::ChooseLogRegistry(std::string_view uncName, std::string_view logName,
                                       platform::HKEY& registry) {
  bool securityLog = platform::EqualsNoCase(logName, "SECURITY");
  std::int32_t major = 0, minor = 0;
  platform::OSVERSIONINFO local;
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
  if (major != 5) return samePlatform();
  if (minor == 1 && localMinor == 1) return samePlatform();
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
      registry = remoteRoot;
    }
    return same;
  }
  registry = remote();
  return false;
}

}  // namespace vardel
