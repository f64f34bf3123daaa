// The "log" commands of the site tool: write, dump, info, clear and backup of classic logs.
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "platform/eventlog/EvtFormat.h"

namespace platform {

/// One record as a JSON object on one line (no line end): record, time_generated,
/// time_written, event_id, type, category, source, computer, sid, strings.
std::string EventRecordJson(const EventRecord& record);

/// Prints every record of a classic log image as one JSON line, then one line with
/// "record" (when known) and "error" for each damaged record. ERROR_EVENTLOG_FILE_CORRUPT
/// when the image is not a classic log at all.
DWORD DumpEvtImage(std::span<const std::uint8_t> image, std::ostream& out);
/// One JSON line: records, oldest, dirty, wrapped, full.
DWORD InfoEvtImage(std::span<const std::uint8_t> image, std::ostream& out);

/// Runs "log <verb> ..." with args holding what follows "log":
///   write COMPUTER LOG --source NAME [--type N] [--category N] [--event-id N]
///         [--sid S-1-...] [STRING ...]
///   dump  (COMPUTER LOG | --file PATH)
///   info  (COMPUTER LOG | --file PATH)
///   clear COMPUTER LOG [--backup PATH]
///   backup COMPUTER LOG PATH
/// Returns the process exit code (0 success, 1 failure, 2 usage); errors go to err.
int RunLogCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace platform
