// Opening pages in the user's browser: web addresses and files through the command
// registered for "http", and the program's help topics by context id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardel {

/// The argument vector that opens address with the browser command: every "%1" inside
/// an argument replaced by the address, or the address as one more argument when no
/// argument holds "%1". Empty when the command is empty.
std::vector<std::string> BrowserArguments(const std::string& command, const std::string& address);

/// Opens address (a web address or a file) in the default browser, never through a
/// shell; tells the user when no browser can be started.
void OpenUrl(const std::string& address);

/// Opens the page of help topic contextId from the help folder
/// <program folder>/help/VardelAdmin.CHM/<contextId>.html in the browser.
void ShowHelpTopic(std::int32_t contextId);

}  // namespace vardel
