// How the directory and server calls name the computer they ask.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Resolves a server argument to the name of a reachable computer of the site: empty for
/// this computer; "\\NAME", "NAME" or a DNS name ("dc1.corp.example.com", whose first
/// label is the computer). False for a text of only backslashes and for a computer
/// without a folder (callers report ERROR_BAD_NETPATH or their own unreachable status).
bool ResolveServerName(std::string_view server, std::string* computer);

}  // namespace platform
