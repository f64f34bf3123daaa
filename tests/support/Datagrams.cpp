// Datagrams from chosen loopback addresses.
#include "tests/support/Datagrams.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

// Binding to fromAddress with port 0 makes that address the datagram's source, with a port the
// kernel picks. Only a failure to create the socket returns early.
void SendDatagramFrom(const char* fromAddress, std::uint16_t port, const std::string& text) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, fromAddress, &from.sin_addr);
  bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(s);
}

}  // namespace testing_support
