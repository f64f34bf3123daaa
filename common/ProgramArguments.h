// The command line of the windowed programs: their usage on help or an unknown argument,
// answered before anything is created, with Qt's own options left to Qt.
#pragma once

#include <optional>
#include <string_view>

namespace vardel {

/// Looks at argv before the application object exists. Help ("--help", "-h", "/?")
/// prints usage on standard output and gives 0; an unknown option, or more than
/// `positional` plain arguments, prints it on standard error and gives 2. Qt's own
/// options (-platform NAME, -style=NAME, -reverse, ...) are passed over. nullopt: run.
std::optional<int> AnswerUsage(int argc, char** argv, std::string_view usage, int positional = 0);

}  // namespace vardel
