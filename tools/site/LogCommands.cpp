// vardel-site log: write records into a computer's classic log, dump and describe logs
// and .evt files, clear and back up logs.
#include <string>
#include <vector>

#include "platform/eventlog/LogTool.h"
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

int Write(Invocation& call) { return Forward("write", call); }
int Dump(Invocation& call) { return Forward("dump", call); }
int Info(Invocation& call) { return Forward("info", call); }
int Clear(Invocation& call) { return Forward("clear", call); }
int Backup(Invocation& call) { return Forward("backup", call); }

constexpr Command kCommands[] = {
    {"write", "COMPUTER LOG --source NAME [--type N] [--category N] [--event-id N] [--sid S-1-...] [STRING...]",
     "appends a record to the computer's classic log and prints its record number", "", 2, 1000, Write},
    {"dump", "(COMPUTER LOG | --file PATH)",
     "prints each record of a log or .evt file as one JSON line; damaged records as lines with \"error\"", "", 0, 2, Dump},
    {"info", "(COMPUTER LOG | --file PATH)", "prints the record count, oldest record and the dirty, wrapped and full flags",
     "", 0, 2, Info},
    {"clear", "COMPUTER LOG [--backup PATH]", "empties a log, backing it up first when asked", "", 2, 2, Clear},
    {"backup", "COMPUTER LOG PATH", "writes a copy of a log to a new .evt file", "", 3, 3, Backup},
};
constexpr Topic kTopic{"log", "classic event logs of a computer and .evt files", kCommands};

}  // namespace

const Topic& LogTopic() { return kTopic; }

}  // namespace vardel::site
