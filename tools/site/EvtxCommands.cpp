// vardel-site evtx: dump and describe a computer's Vista-format logs and .evtx files.
#include <string>
#include <vector>

#include "platform/evtx/EvtxTool.h"
#include "tools/site/Commands.h"

namespace vardel::site {
namespace {

// Builds the words the evtx library takes: the verb, then the positional words, then each option
// name, followed by its value only when the value is not empty, so a flag such as --xml stays one
// word. For dump with A and Security and --xml set, the words are dump A Security --xml.
int Forward(std::string_view verb, Invocation& call) {
  std::vector<std::string> words{std::string(verb)};
  words.insert(words.end(), call.args.begin(), call.args.end());
  for (const auto& [name, value] : call.options) {
    words.push_back(name);
    if (!value.empty()) words.push_back(value);
  }
  return platform::evtx::RunEvtxCommand(words, call.out, call.err);
}

// Both verbs go through Forward and differ only in the verb word they put first.
int Dump(Invocation& call) { return Forward("dump", call); }
int Info(Invocation& call) { return Forward("info", call); }

constexpr Command kCommands[] = {
    {"dump", "(COMPUTER LOG | --file PATH) [--xml | --xml-only]",
     "prints each record of a Vista-format log or .evtx file as one JSON line, with --xml its event XML; "
     "damage as lines with \"error\"; with --xml-only only each event's XML followed by a line feed, "
     "damage on standard error",
     "--xml --xml-only", 0, 2, Dump},
    {"info", "(COMPUTER LOG | --file PATH)",
     "prints the record count, oldest record, the dirty, wrapped and full flags and the damage found", "", 0, 2,
     Info},
};
constexpr Topic kTopic{"evtx", "Vista-format event logs of a computer and .evtx files", kCommands};

}  // namespace

const Topic& EvtxTopic() { return kTopic; }

}  // namespace vardel::site
