// Help and unknown arguments of the windowed programs.
#include "common/ProgramArguments.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>

namespace vardel {

namespace {

// The options QGuiApplication and QApplication take out of argv themselves.
constexpr auto kQtOptionsWithValue = std::to_array<std::string_view>({
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry", "geometry",
    "qwindowicon", "icon", "qwindowtitle", "title", "display", "name", "style", "stylesheet", "session", "font",
    "fn", "bg", "background", "fg", "foreground", "btn", "button", "visual", "cmap", "inputstyle",
});
// These Qt options take no value; they are passed over without consuming the next argument.
constexpr auto kQtFlags = std::to_array<std::string_view>({
    "reverse", "widgetcount", "nograb", "dograb", "testability", "sync", "qwindowalert",
});

bool Among(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The usage is written as it is, with a newline added only when it lacks one, and the given code
// is passed through for the caller to return.
int Print(std::FILE* to, std::string_view usage, int code) {
  std::fwrite(usage.data(), 1, usage.size(), to);
  if (!usage.ends_with('\n')) std::fputc('\n', to);
  return code;
}

}  // namespace

std::optional<int> AnswerUsage(int argc, char** argv, std::string_view usage, int positional) {
  int plain = 0;
  // Arguments are checked left to right and the first decision wins, so an unknown option placed
  // before "--help" gives 2.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") return Print(stdout, usage, 0);
    if (arg.size() > 1 && arg[0] == '-') {
      // Qt takes "-name", "--name", and "-name=value" for the options with a value.
      std::string_view word = arg.substr(arg.starts_with("--") ? 2 : 1);
      std::size_t equals = word.find('=');
      if (equals != std::string_view::npos) {
        // With "=", only the value options are accepted, so "-reverse=1" is refused while
        // "-style=fusion" passes.
        if (Among(word.substr(0, equals), kQtOptionsWithValue)) continue;
      } else if (Among(word, kQtOptionsWithValue)) {
        // The option's value is skipped; when the option is the last argument, i runs past argc
        // and the loop ends.
        ++i;
        continue;
      } else if (Among(word, kQtFlags)) {
        continue;
      }
      return Print(stderr, usage, 2);
    }
    // A lone "-" is counted here as a plain argument. With positional 1, "prog -style fusion a"
    // runs, while "prog a b" gets 2.
    if (++plain > positional) return Print(stderr, usage, 2);
  }
  return std::nullopt;
}

}  // namespace vardel
