// The check a computer name from a received message passes before it goes to another
// program as an argument.
#pragma once

#include <string_view>

namespace vardel {

/// True for 1 to 63 letters, digits, "-", "_" and "." (a NetBIOS or DNS host name),
/// not beginning with "-" or "." and holding no "..": nothing a program could read as
/// an option or a path.
bool IsPlausibleComputerName(std::string_view name);

}  // namespace vardel
