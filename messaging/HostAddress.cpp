/*
 * Turns a server or host text into one IPv4 address. ResolveIpv4 parses the text strictly when it
 * is flagged as an address. Otherwise it maps a site computer to the Address in its host.ini and
 * resolves the result through getaddrinfo.
 */
#include "messaging/HostAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <string>

#include "platform/profile/Profile.h"

namespace vardel {

namespace {

std::optional<in_addr> ParseDotted(const std::string& text) {
  in_addr address{};
  // inet_pton takes only the full four-part dotted form, so 10.1 or a trailing blank fails.
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return address;
}

std::optional<in_addr> LookUp(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &answer) != 0 || !answer) return std::nullopt;
  // Only the first answer is used, and the list is freed once its address is copied.
  in_addr address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr;
  ::freeaddrinfo(answer);
  return address;
}

// Computer names of the domain are NetBIOS names; anything else (dots, slashes) is no
// site folder and must not be looked for as one.
bool IsComputerName(std::string_view name) {
  if (name.empty() || name.size() > 15) return false;
  for (char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::optional<in_addr> ResolveIpv4(std::string_view text, bool isAddress) {
  std::string name(text);
  if (isAddress) return ParseDotted(name);
  if (name.empty()) return std::nullopt;
  if (IsComputerName(name)) {
    // When the site has no Address for the computer, or the Address is empty, the name itself goes
    // to DNS.
    if (auto siteAddress = platform::ReadHostValue(name, "Address"); siteAddress && !siteAddress->empty()) {
      return LookUp(*siteAddress);
    }
  }
  return LookUp(name);
}

}  // namespace vardel
