// vardel-site's command table: each topic ("computer", "reg", ...) lives in its own file
// and is listed once in main.cpp.
#pragma once

#include <initializer_list>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardel::site {

/// The words after "vardel-site <topic> <verb>": positional arguments and options.
struct Invocation {
  std::vector<std::string> args;
  std::map<std::string, std::string, std::less<>> options;  ///< "--name value" or "--flag" ("")
  std::ostream& out;
  std::ostream& err;

  bool Has(std::string_view option) const { return options.contains(option); }
  std::string Option(std::string_view option, std::string_view fallback = {}) const {
    auto it = options.find(option);
    return it == options.end() ? std::string(fallback) : it->second;
  }
};

/// One verb of a topic. run returns the exit status (0 success, 1 failure, 2 usage).
struct Command {
  std::string_view verb;
  std::string_view usage;    ///< arguments after the verb, e.g. "COMPUTER KEY [VALUE]"
  std::string_view summary;  ///< one line for the help text
  std::string_view flags;    ///< options without a value, space separated ("--utf8")
  std::size_t minArgs;
  std::size_t maxArgs;
  int (*run)(Invocation& call);
};

struct Topic {
  std::string_view name;
  std::string_view summary;
  std::span<const Command> commands;
};

// One line per topic; each is defined in its own file.
const Topic& ComputerTopic();  // ComputerCommands.cpp
const Topic& RegistryTopic();  // RegistryCommands.cpp
const Topic& LogTopic();       // LogCommands.cpp
const Topic& ServiceTopic();   // ServiceCommands.cpp
const Topic& MailslotTopic();  // MailslotCommands.cpp
const Topic& SyslogTopic();    // SyslogCommands.cpp
const Topic& DirectoryTopic();  // DirectoryCommands.cpp
const Topic& EvtxTopic();      // EvtxCommands.cpp

/// Reports a failure on call.err as "vardel-site: message" and returns 1.
int Fail(Invocation& call, std::string_view message);

}  // namespace vardel::site
