// The event writer: one record per call, the source opened and closed each time.
#include "common/EventWriter.h"

#include <cerrno>
#include <new>
#include <vector>

#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"

namespace vardel {

std::int16_t EventWriter::WriteEvent(const std::string& MessageString, const std::int16_t& TypeOfEvent,
                                     const std::string& YourAppName) {
  const std::size_t n = MessageString.size();
  // An empty name falls back to the running program's short name, without its folder.
  const std::string source = YourAppName.empty() ? std::string(program_invocation_short_name) : YourAppName;
  platform::WORD type = 0;
  switch (TypeOfEvent) {
    case 1: type = platform::EVENTLOG_ERROR_TYPE; break;
    case 2: type = platform::EVENTLOG_WARNING_TYPE; break;
    case 3: type = platform::EVENTLOG_INFORMATION_TYPE; break;
    // Unknown types return before any event source is opened, so there is nothing to release.
    default: return 0;
  }
  platform::EventLogHandle handle = platform::RegisterEventSource("", source);
  // The text with its terminating zero also travels as the record's data.
  std::vector<std::uint8_t> buffer;
  try {
    // n + 1 zero bytes leave the terminating zero in place after the copy of n characters; if the
    // allocation fails, the open source is released and 0 is returned.
    buffer.assign(n + 1, 0);
  } catch (const std::bad_alloc&) {
    if (handle != 0) platform::DeregisterEventSource(handle);
    return 0;
  }
  std::copy(MessageString.begin(), MessageString.end(), buffer.begin());
  const std::string strings[1] = {MessageString};
  // ReportEvent is reached only with an open source: category 0, event ID 1, no user, one string,
  // and the buffer as data.
  const bool written = handle != 0 &&
                       platform::ReportEvent(handle, type, 0, 1, {}, strings, buffer) != 0;
  // The source is closed whether or not the write succeeded.
  if (handle != 0) platform::DeregisterEventSource(handle);
  return written ? 1 : 0;
}

long RegisterVardelServiceSource(std::string_view programFolder) {
  std::string folder(programFolder);
  // A leading '/' marks a Linux folder. For example, "C:\Vardel" becomes
  // "C:\Vardel\vardelkeeper.exe", while "/opt/vardel/" gains no second slash.
  const char separator = !folder.empty() && folder.front() == '/' ? '/' : '\\';
  if (!folder.empty() && folder.back() != separator) folder += separator;
  const std::string key = platform::EventLogKey("Application") + "\\" + std::string(kVardelServiceSource);
  // The first nonzero registry status is returned as is, and TypesSupported is then left
  // unwritten.
  if (long e = platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, key, "EventMessageFile",
                                    folder + std::string(kVardelServiceMessageFile)))
    return e;
  return platform::RegSetDword("", platform::HKEY_LOCAL_MACHINE, key, "TypesSupported", 7);
}

}  // namespace vardel
