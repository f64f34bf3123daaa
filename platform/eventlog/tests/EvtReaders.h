// The two readers the classic-log tests hold side by side: ours, through the event-log
// calls, and Debian's evtexport (libevt-utils), a reader written by others.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/eventlog/EvtFormat.h"

namespace evt_testing {

/// One record as evtexport prints it.
struct ExportedRecord {
  platform::DWORD number = 0;
  std::int64_t created = 0, written = 0;
  platform::DWORD type = 0, category = 0, eventId = 0;
  std::string computer, source, sid;
  std::vector<std::string> strings;
};

bool HaveEvtexport();
/// The records evtexport lists for a file, in its order.
std::vector<ExportedRecord> RunEvtexport(const std::filesystem::path& file);
/// Every record our reader gives for a file opened as a backup log, read forwards.
/// *failure (when given) says what went wrong; the records read before it are returned.
std::vector<platform::EventRecord> ReadThroughEventLog(const std::filesystem::path& file,
                                                       std::string* failure = nullptr);
/// The whole file.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file);
/// Writes bytes to a new file and renames it over path, so that a log met under that
/// name afterwards is a different file.
void ReplaceFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace evt_testing
