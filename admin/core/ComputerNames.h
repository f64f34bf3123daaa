// Computer names as the programs write them: "\\NAME" and the bare name.
#pragma once

#include <string>
#include <string_view>

namespace vardel {

/// "\\" followed by this computer's name (at most 254 characters of it).
std::string LocalComputerName();
/// The name without a leading "\\"; unchanged when it has none.
std::string StripBackslashes(std::string_view name);

}  // namespace vardel
