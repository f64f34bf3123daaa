// Server arguments of the directory and server calls.
#include "platform/directory/ServerName.h"

#include <arpa/inet.h>

#include "platform/core/Site.h"
#include "platform/core/Text.h"

namespace platform {

// An empty or all-space argument skips the parsing below and goes straight to normalization.
bool ResolveServerName(std::string_view server, std::string* computer) {
  std::string_view name = Trim(server);
  if (!name.empty()) {
    while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
    if (name.empty()) return false;
    in_addr address{};
    // A dotted IPv4 address is kept whole; any other dotted text keeps its first label, so
    // "dc1.corp.example.com" becomes "dc1" and ".corp" becomes empty and fails.
    if (inet_pton(AF_INET, std::string(name).c_str(), &address) != 1) name = name.substr(0, name.find('.'));
    if (name.empty()) return false;
  }
  std::string normal = NormalizeComputerName(name);
  if (!FindComputer(normal)) return false;
  *computer = std::move(normal);
  return true;
}

}  // namespace platform
