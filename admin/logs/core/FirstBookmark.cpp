// The first bookmark of a new registration, read from the log itself.
#include "admin/logs/core/FirstBookmark.h"

#include "admin/core/ComputerNames.h"
#include "platform/com/ComObject.h"
#include "platform/eventlog/EventLog.h"

namespace vardel {

namespace {

using platform::Variant;

constexpr std::int32_t kOldestRecordProperty = 6;
constexpr std::int32_t kRecordCountProperty = 5;

std::optional<std::uint32_t> LogProperty(platform::ComObject& reader, std::int32_t handle, std::int32_t property) {
  Variant high{std::int32_t{0}}, low{std::int32_t{0}}, text{std::string()}, result;
  if (platform::FAILED(reader.Call("GetLogProperty", {Variant(handle), Variant(property), Variant::Ref(high),
                                                      Variant::Ref(low), Variant::Ref(text)},
                                   &result)))
    return std::nullopt;
  bool ok = false;
  std::int32_t value = 0;
  if (platform::FAILED(result.Get(ok)) || !ok || platform::FAILED(low.Get(value))) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

FirstBookmarkReading ReadClassic(std::string_view computer, std::string_view logName) {
  FirstBookmarkReading reading;
  platform::EventLogHandle log = platform::OpenEventLog("\\\\" + StripBackslashes(computer), logName);
  if (!log) return reading;
  platform::DWORD oldest = 0, count = 0;
  if (platform::GetOldestEventLogRecord(log, &oldest) && platform::GetNumberOfEventLogRecords(log, &count)) {
    reading.bookmark = ClassicBookmark(count, oldest);
    reading.readable = true;
    reading.records = count;
  }
  platform::CloseEventLog(log);
  return reading;
}

FirstBookmarkReading ReadVista(std::string_view computer, std::string_view logName,
                               const platform::ComPtr<platform::IDispatch>& object) {
  FirstBookmarkReading reading;
  reading.vistaFormat = true;
  if (!object) return reading;
  platform::ComObject reader(object);
  Variant result;
  std::int32_t handle = 0;
  if (platform::FAILED(reader.Call("GetLogFileHandle", {Variant(StripBackslashes(computer)), Variant(logName)},
                                   &result)) ||
      platform::FAILED(result.Get(handle)) || handle == 0)
    return reading;
  auto oldest = LogProperty(reader, handle, kOldestRecordProperty);
  auto count = oldest ? LogProperty(reader, handle, kRecordCountProperty) : std::nullopt;
  if (oldest && count) {
    reading.bookmark = VistaBookmark(*count, *oldest);
    reading.readable = true;
    reading.records = *count;
  }
  reader.Call("CloseChannelConfigHandle", {Variant(handle)});
  return reading;
}

std::int32_t Clamp(std::uint64_t v) {
  return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(v);
}

}  // namespace

Bookmark ClassicBookmark(std::uint32_t count, std::uint32_t oldest) {
  if (oldest <= 1) return {Clamp(count), 1};
  return {Clamp(count), Clamp(std::uint64_t{count} + oldest - 1)};
}

Bookmark VistaBookmark(std::uint32_t count, std::uint32_t oldest) {
  const std::uint32_t first = oldest <= 1 ? 1 : oldest;
  // An empty log's newest record is the one before its first.
  return {Clamp(std::uint64_t{count} + first - 1), Clamp(first)};
}

std::optional<FirstBookmarkReading> ReadFirstBookmark(std::string_view computer, std::string_view logName,
                                                      std::int32_t major, bool isVistaHost,
                                                      const platform::ComPtr<platform::IDispatch>& reader) {
  if (major < 6) return ReadClassic(computer, logName);
  if (!isVistaHost) return std::nullopt;
  return ReadVista(computer, logName, reader);
}

}  // namespace vardel
