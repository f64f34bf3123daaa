// vardel-site: administers a site by hand and in tests.
#include <cstdlib>
#include <iostream>

#include "platform/core/Site.h"
#include "tools/site/Commands.h"

using namespace vardel::site;

namespace {

// Every topic of the tool; a new topic adds its line here.
const Topic* const kTopics[] = {
    &ComputerTopic(),
    &RegistryTopic(),
    &LogTopic(),
    &ServiceTopic(),
    &MailslotTopic(),
    &SyslogTopic(),
    &DirectoryTopic(),
    &EvtxTopic(),
};

// Prints the general form, then every topic with each of its commands' usage and summary.
void Usage(std::ostream& out) {
  out << "usage: vardel-site [--site DIR] TOPIC VERB [ARGUMENTS] [OPTIONS]\n"
         "The site is DIR, else $VARDEL_SITE, else /var/lib/vardel.\n\n";
  for (const Topic* topic : kTopics) {
    out << topic->name << ": " << topic->summary << "\n";
    for (const auto& command : topic->commands)
      out << "  vardel-site " << topic->name << " " << command.verb << " " << command.usage << "\n      "
          << command.summary << "\n";
  }
}

// True when option is one of the space-separated words of the command's flags, e.g. "--utf8" for
// reg export; an empty flags text holds none.
bool IsFlag(const Command& command, std::string_view option) {
  std::string_view flags = command.flags;
  while (!flags.empty()) {
    std::size_t space = flags.find(' ');
    if (flags.substr(0, space) == option) return true;
    if (space == std::string_view::npos) break;
    flags.remove_prefix(space + 1);
  }
  return false;
}

// A command whose words begin with COMPUTER (and LOG) names folders and files of the
// site by them: a name that cannot be a computer's or a log's is refused before it runs.
std::string RefusedName(const Command& command, const Invocation& call) {
  std::string_view usage = command.usage;
  if (usage.starts_with("(")) usage.remove_prefix(1);
  // A leading "(" in the usage is skipped; the check applies only when COMPUTER then begins the
  // usage and a first argument exists.
  if (!usage.starts_with("COMPUTER") || call.args.empty()) return {};
  if (!platform::IsNamedComputer(call.args[0]))
    return platform::InvalidComputerNameText(call.args[0]);
  // substr(8) skips "COMPUTER", so a usage such as "COMPUTER LOG ..." also checks the second
  // argument as a log name.
  if (usage.substr(8).starts_with(" LOG") && call.args.size() >= 2 && !platform::IsValidLogName(call.args[1]))
    return platform::InvalidLogNameText(call.args[1]);
  return {};
}

}  // namespace

namespace vardel::site {
// Used by every command: prints the message with the tool's prefix on the command's error stream
// and gives exit status 1.
int Fail(Invocation& call, std::string_view message) {
  call.err << "vardel-site: " << message << "\n";
  return 1;
}
}  // namespace vardel::site

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  std::size_t next = 0;
  // --help is recognized only as the first word.
  if (next < words.size() && (words[next] == "--help" || words[next] == "-h")) {
    Usage(std::cout);
    return 0;
  }
  if (next + 1 < words.size() && words[next] == "--site") {
    // --site must come before the topic; it sets VARDEL_SITE for the rest of the run, which the
    // usage text names as the site's source after DIR.
    setenv("VARDEL_SITE", words[next + 1].c_str(), 1);
    next += 2;
  }
  // Topic and verb are both required; usage errors exit 2, command failures 1.
  if (next + 2 > words.size()) {
    Usage(std::cerr);
    return 2;
  }
  const std::string& topicName = words[next];
  const std::string& verb = words[next + 1];
  next += 2;

  for (const Topic* topic : kTopics) {
    if (topic->name != topicName) continue;
    for (const auto& command : topic->commands) {
      if (command.verb != verb) continue;
      Invocation call{{}, {}, std::cout, std::cerr};
      for (; next < words.size(); ++next) {
        const std::string& word = words[next];
        // Words not starting with --, and a lone --, are positional; options may be mixed among
        // them in any order.
        if (!word.starts_with("--") || word.size() == 2) {
          call.args.push_back(word);
          continue;
        }
        // Three option forms: --name=value, a flag the command lists with an empty value, or
        // --name followed by its value as the next word, e.g. --type REG_DWORD; a repeated option
        // keeps its last value.
        auto equals = word.find('=');
        if (equals != std::string::npos) {
          call.options[word.substr(0, equals)] = word.substr(equals + 1);
        } else if (IsFlag(command, word)) {
          call.options[word] = "";
        } else if (next + 1 < words.size()) {
          call.options[word] = words[++next];
        } else {
          std::cerr << "vardel-site: option " << word << " needs a value\n";
          return 2;
        }
      }
      // Only positional words count against the command's minimum and maximum.
      if (call.args.size() < command.minArgs || call.args.size() > command.maxArgs) {
        std::cerr << "usage: vardel-site " << topic->name << " " << command.verb << " " << command.usage << "\n";
        return 2;
      }
      // Computer and log names are checked before the command runs, so a refused name never
      // reaches the site's folders.
      if (std::string refused = RefusedName(command, call); !refused.empty()) return Fail(call, refused);
      return command.run(call);
    }
    // The first topic with the given name decides; a verb it lacks ends the run here.
    std::cerr << "vardel-site: unknown command \"" << topicName << " " << verb << "\"\n";
    Usage(std::cerr);
    return 2;
  }
  std::cerr << "vardel-site: unknown topic \"" << topicName << "\"\n";
  Usage(std::cerr);
  return 2;
}
