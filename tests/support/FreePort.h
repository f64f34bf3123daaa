// A loopback port for a test's own servers.
#pragma once

#include <cstdint>

namespace testing_support {

/// A port of type (SOCK_STREAM or SOCK_DGRAM) that nothing is bound to now. Ports come
/// from below the kernel's ephemeral range, spread by process id, so that test processes
/// running at once do not pick the same one. 0 when none is found.
std::uint16_t FreePort(int type);

}  // namespace testing_support
