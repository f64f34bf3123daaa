// Where the messaging library sends to: an IPv4 address for a server or host text.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string_view>

namespace vardel {

/// With isAddress set the text must be a dotted IPv4 address and is used as it is (a
/// malformed one fails instead of becoming some other address). Otherwise the text is a
/// name: a computer of the site answers with the Address of its host.ini, any other name
/// is looked up in DNS (which also accepts dotted addresses); the first IPv4 answer wins.
std::optional<in_addr> ResolveIpv4(std::string_view text, bool isAddress);

}  // namespace vardel
