// Sending a UDP datagram from a chosen loopback address, as a registered network device
// would send one to the relay.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

/// Sends text from fromAddress (an address of 127.0.0.0/8) to 127.0.0.1:port.
void SendDatagramFrom(const char* fromAddress, std::uint16_t port, const std::string& text);

}  // namespace testing_support
