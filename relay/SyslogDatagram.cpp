// Priority-prefix parsing of relayed syslog datagrams.
#include "relay/SyslogDatagram.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace vardel {

RelayedDatagram ParseSyslogDatagram(std::string_view datagram) {
  datagram = datagram.substr(0, datagram.find('\0'));
  RelayedDatagram result;
  if (!datagram.empty() && datagram.front() == '<') {
    auto close = datagram.find('>');
    if (close != std::string_view::npos && close <= 5) {
      std::string number(datagram.substr(1, close - 1));
      result.category = static_cast<std::int32_t>(std::atol(number.c_str()) + 10);
      result.text = std::string(datagram.substr(close + 1));
      return result;
    }
  }
  result.text = std::string(datagram);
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
