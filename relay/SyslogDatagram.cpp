// Priority-prefix parsing of relayed syslog datagrams.
#include "relay/SyslogDatagram.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "platform/core/Text.h"

namespace vardel {

namespace {
// Text that is not valid UTF-8 is converted as Windows-1252, so bytes of any value survive.
std::string DeviceText(std::string_view text) {
  return platform::IsValidUtf8(text) ? std::string(text) : platform::Windows1252ToUtf8(text);
}
}  // namespace

RelayedDatagram ParseSyslogDatagram(std::string_view datagram) {
  // Everything from the first zero byte on is dropped.
  datagram = datagram.substr(0, datagram.find('\0'));
  RelayedDatagram result;
  if (!datagram.empty() && datagram.front() == '<') {
    auto close = datagram.find('>');
    // close <= 5 allows at most four characters of number; otherwise the whole datagram, '<'
    // included, is text with category 23.
    if (close != std::string_view::npos && close <= 5) {
      std::string number(datagram.substr(1, close - 1));
      // e.g. '<13>link' gives 13 + 10 = 23 and 'link'; '<>' or '<ab>' give 10.
      result.category = static_cast<std::int32_t>(std::atol(number.c_str()) + 10);
      result.text = DeviceText(datagram.substr(close + 1));
      return result;
    }
  }
  result.text = DeviceText(datagram);
  return result;
}

std::string DeviceLabel(std::string_view deviceName, std::uint32_t address) {
  in_addr addr{};
  addr.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr, text, sizeof text);
  return std::string(deviceName) + " [" + text + "]";
}

}  // namespace vardel
