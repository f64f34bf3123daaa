// The "evtx" commands of the site tool: dump and describe a computer's Vista-format log
// or any .evtx file.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace platform::evtx {

/// hosts/<COMPUTER>/logs/<LOG>.evtx (found without regard to case), whether or not it
/// exists; nullopt when the computer is unreachable.
std::optional<std::filesystem::path> EvtxLogPath(std::string_view computer, std::string_view logName);

/// Runs "<verb> ..." with args holding the verb and what follows it:
///   dump (COMPUTER LOG | --file PATH) [--xml]   one JSON line a record (LogDump.h)
///   dump (COMPUTER LOG | --file PATH) --xml-only  only each event's XML, damage to err
///   info (COMPUTER LOG | --file PATH)           one JSON line of log facts
/// Returns the exit code (0 success, 1 failure, 2 usage); errors go to err.
int RunEvtxCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace platform::evtx
