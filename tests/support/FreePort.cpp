// Port choice for tests that start servers.
#include "tests/support/FreePort.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

std::uint16_t FreePort(int type) {
  static int next = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Ports stay in 20000 to 31999. For pid 100, the first try is 20000 + 3700 = 23700 and the
    // next is 20000 + (3700 + 7919) % 12000 = 31619. next is static, so later calls carry on the
    // sequence instead of repeating it.
    auto port = static_cast<std::uint16_t>(20000 + (getpid() * 37 + next++ * 7919) % 12000);
    int s = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // The socket is closed again, so the port is free for the test's server. It is free only at
    // this moment, though, and another process may still take it.
    bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (free) return port;
  }
  // After 200 ports that are all bound, the result is 0.
  return 0;
}

}  // namespace testing_support
