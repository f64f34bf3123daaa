// vardel-site log: write records into a computer's classic log, dump and describe logs
// and .evt/.evtx files, clear and back up logs.
#include <fstream>
#include <string>
#include <vector>

#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/LogTool.h"
#include "platform/evtx/EvtxTool.h"
#include "tools/site/Commands.h"

namespace vardel::site {
namespace {

// The log library takes the words as typed after "log".
int Forward(std::string_view verb, Invocation& call) {
  std::vector<std::string> words{std::string(verb)};
  for (const auto& [name, value] : call.options) {
    words.push_back(name);
    words.push_back(value);
  }
  words.insert(words.end(), call.args.begin(), call.args.end());
  // Options go after the positional words that name the computer and the log.
  if (!call.options.empty() && call.args.size() >= 2) {
    std::vector<std::string> ordered{std::string(verb), call.args[0], call.args[1]};
    for (const auto& [name, value] : call.options) {
      ordered.push_back(name);
      ordered.push_back(value);
    }
    ordered.insert(ordered.end(), call.args.begin() + 2, call.args.end());
    words = std::move(ordered);
  }
  return platform::RunLogCommand(words, call.out, call.err);
}

// A Vista-format log: an .evtx file, or the file given whatever its name when its first
// bytes say so, or a computer's log that has only its .evtx form.
bool IsVistaFormat(Invocation& call) {
  std::filesystem::path path;
  if (call.Has("--file")) {
    path = call.Option("--file");
  } else if (call.args.size() == 2) {
    auto classic = platform::EventLogFilePath(call.args[0], call.args[1]);
    auto vista = platform::evtx::EvtxLogPath(call.args[0], call.args[1]);
    std::error_code ec;
    return classic && vista && !std::filesystem::exists(*classic, ec) && std::filesystem::exists(*vista, ec);
  } else {
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::uint8_t head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return platform::DetectLogFormat(std::span(head, static_cast<std::size_t>(in.gcount()))) == platform::LogFormat::Evtx;
}

// Dump and info serve both formats; only the Vista form knows --xml.
int Either(std::string_view verb, Invocation& call) {
  if (!IsVistaFormat(call)) {
    if (call.Has("--xml")) call.options.erase(call.options.find("--xml"));
    return Forward(verb, call);
  }
  std::vector<std::string> words{std::string(verb)};
  words.insert(words.end(), call.args.begin(), call.args.end());
  for (const auto& [name, value] : call.options) {
    words.push_back(name);
    if (!value.empty()) words.push_back(value);
  }
  return platform::evtx::RunEvtxCommand(words, call.out, call.err);
}

int Write(Invocation& call) { return Forward("write", call); }
int Dump(Invocation& call) { return Either("dump", call); }
int Info(Invocation& call) { return Either("info", call); }
int Clear(Invocation& call) { return Forward("clear", call); }
int Backup(Invocation& call) { return Forward("backup", call); }

constexpr Command kCommands[] = {
    {"write", "COMPUTER LOG --source NAME [--type N] [--category N] [--event-id N] [--sid S-1-...] [STRING...]",
     "appends a record to the computer's classic log and prints its record number", "", 2, 1000, Write},
    {"dump", "(COMPUTER LOG | --file PATH) [--xml]",
     "prints each record of a log, .evt or .evtx file as one JSON line (told apart by their first bytes; "
     "--xml adds a Vista record's XML); damaged records as lines with \"error\"",
     "--xml", 0, 2, Dump},
    {"info", "(COMPUTER LOG | --file PATH)", "prints the record count, oldest record and the dirty, wrapped and full flags",
     "", 0, 2, Info},
    {"clear", "COMPUTER LOG [--backup PATH]", "empties a log, backing it up first when asked", "", 2, 2, Clear},
    {"backup", "COMPUTER LOG PATH", "writes a copy of a log to a new .evt file", "", 3, 3, Backup},
};
constexpr Topic kTopic{"log", "classic event logs of a computer and .evt files", kCommands};

}  // namespace

const Topic& LogTopic() { return kTopic; }

}  // namespace vardel::site
