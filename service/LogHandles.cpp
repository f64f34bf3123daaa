// Log handles and version checks.
#include "service/LogHandles.h"

#include <array>

#include "config/Versions.h"
#include "platform/core/Text.h"
#include "platform/directory/LmServer.h"
#include "platform/eventlog/EventLog.h"

namespace vardel {

namespace {
constexpr std::array<std::string_view, 6> kLogNames = {"Application", "System", "Security", "DNS Server",
                                                       "Directory Service", "File Replication Service"};
constexpr std::int32_t kOldestRecordProperty = 6;
}  // namespace

std::string_view LogName(std::int32_t logType) {
  if (logType < 1 || logType > 6) return {};
  return kLogNames[static_cast<std::size_t>(logType - 1)];
}

ServerVersion QueryServerVersion(std::string_view computer) {
  platform::ServerInfo101 info;
  if (platform::NetServerGetInfo(computer, 101, &info) != platform::NERR_Success) return {};
  return {static_cast<std::int32_t>(info.version_major), static_cast<std::int32_t>(info.version_minor)};
}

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

std::uint32_t LogHandles::Opened(std::uint32_t handle) {
  if (handle == 0) lastOpenError_ = platform::GetLastError();
  return handle;
}

std::uint32_t LogHandles::OpenLogHandle(std::string_view path, std::int32_t logType, std::int32_t major,
                                        std::int32_t* channelHandle) {
  bool channel = IsChannelLog(major) && reader_ && *reader_;
  std::string server = StripBackslashes(path);
  std::string name(LogName(logType));
  if (channelHandle) *channelHandle = 0;
  if (!cacheHandles_) {
    if (channel) {
      std::int32_t config = reader_->GetChannelConfigHandle(server, name);
      platform::SetLastError(platform::ERROR_SUCCESS);
      auto handle = Opened(static_cast<std::uint32_t>(reader_->GetLogFileHandle(server, name)));
      // A row whose log does not open ends here: its configuration handle must not stay.
      if (handle == 0) {
        platform::DWORD error = lastOpenError_;
        if (config != 0) reader_->CloseChannelConfigHandle(config);
        platform::SetLastError(error);
      } else if (channelHandle) {
        *channelHandle = config;
      } else if (config != 0) {
        reader_->CloseChannelConfigHandle(config);
      }
      return handle;
    }
    platform::SetLastError(platform::ERROR_SUCCESS);
    return Opened(OpenClassic(path, logType));
  }
  for (CachedLogHandle& entry : cache_) {
    if (entry.ComputerPath != path || entry.LogType != logType) continue;
    if (channel) {
      std::int32_t high = 0, low = 0;
      if (reader_->GetLogProperty(static_cast<std::int32_t>(entry.LogHandle), kOldestRecordProperty, &high, &low)) {
        return entry.LogHandle;
      }
      reader_->CloseChannelConfigHandle(static_cast<std::int32_t>(entry.LogHandle));
      reader_->CloseChannelConfigHandle(entry.ConfigHandle);
      entry.ConfigHandle = reader_->GetChannelConfigHandle(server, name);
      platform::SetLastError(platform::ERROR_SUCCESS);
      entry.LogHandle = Opened(static_cast<std::uint32_t>(reader_->GetLogFileHandle(server, name)));
      return entry.LogHandle;
    }
    platform::DWORD count = 0;
    if (entry.LogHandle && platform::GetNumberOfEventLogRecords(entry.LogHandle, &count)) return entry.LogHandle;
    if (entry.LogHandle) platform::CloseEventLog(entry.LogHandle);
    entry.ConfigHandle = 0;
    platform::SetLastError(platform::ERROR_SUCCESS);
    entry.LogHandle = Opened(OpenClassic(path, logType));
    return entry.LogHandle;
  }
  if (cache_.size() == capacity_) capacity_ *= 2;
  cache_.reserve(capacity_);
  CachedLogHandle entry;
  entry.ComputerPath = std::string(path);
  entry.LogType = logType;
  platform::SetLastError(platform::ERROR_SUCCESS);
  if (channel) {
    entry.ConfigHandle = reader_->GetChannelConfigHandle(server, name);
    platform::SetLastError(platform::ERROR_SUCCESS);
    entry.LogHandle = Opened(static_cast<std::uint32_t>(reader_->GetLogFileHandle(server, name)));
  } else {
    entry.LogHandle = Opened(OpenClassic(path, logType));
  }
  cache_.push_back(entry);
  return entry.LogHandle;
}

void LogHandles::CloseRowHandles(bool channel, std::uint32_t logHandle, std::int32_t channelHandle) {
  if (cacheHandles_) return;
  if (channel) {
    if (!reader_) return;
    if (channelHandle != 0) reader_->CloseChannelConfigHandle(channelHandle);
    if (logHandle != 0) reader_->CloseChannelConfigHandle(static_cast<std::int32_t>(logHandle));
  } else if (logHandle != 0) {
    platform::CloseEventLog(logHandle);
  }
}

void LogHandles::CloseLogHandles() {
  for (const CachedLogHandle& entry : cache_) {
    if (entry.ConfigHandle != 0 && reader_) {
      reader_->CloseChannelConfigHandle(entry.ConfigHandle);
      reader_->CloseChannelConfigHandle(static_cast<std::int32_t>(entry.LogHandle));
    } else if (entry.LogHandle != 0) {
      platform::CloseEventLog(entry.LogHandle);
    }
  }
}

void SkippedLogReporter::ReportSkippedLog(std::int16_t type, const std::string& message, std::string_view computer) {
  std::string tail = message.size() > 10 ? message.substr(message.size() - 10) : message;
  std::string key = platform::ToUpperAscii(computer) + platform::ToUpperAscii(tail);
  if (!keys_.insert(key).second) return;
  writer_(message, type);
}

}  // namespace vardel
