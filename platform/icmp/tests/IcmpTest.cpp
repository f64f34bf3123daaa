/*
 * Tests the ICMP echo call and the address helpers against the running system. One test checks a
 * loopback reply. Another forks a child into a private network namespace, where an address outside
 * the local route goes unreachable until it is added back to lo. A third checks that addresses
 * come from a computer's host.ini before the resolver, and how inet_addr parses text. Tests skip
 * themselves when the system refuses an ICMP socket, root, the ip tool or namespaces.
 */
#include "platform/icmp/Icmp.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/TempSite.h"

using namespace platform;

namespace {
// The echo payload; the loopback test expects its full size back in the reply's DataSize.
const std::uint8_t kEcho[] = {'V', 'a', 'r', 'd', 'e', 'l', ' ', 'I', 'C', 'M', 'P'};

// Returns the reply status, or 0xFFFFFFFF when no socket opens; that value equals no IP_* status,
// so every check on it fails.
DWORD Ping(const char* address, DWORD timeout) {
  IcmpHandle h = IcmpCreateFile();
  if (h == INVALID_ICMP_HANDLE) return 0xFFFFFFFFu;
  ICMP_ECHO_REPLY reply;
  IcmpSendEcho(h, InetAddr(address), kEcho, timeout, &reply);
  IcmpCloseHandle(h);
  return reply.Status;
}
}  // namespace

TEST(IcmpTest, LoopbackAnswers) {
  IcmpHandle h = IcmpCreateFile();
  if (h == INVALID_ICMP_HANDLE) GTEST_SKIP() << "no ICMP socket allowed here";
  ICMP_ECHO_REPLY reply;
  EXPECT_EQ(IcmpSendEcho(h, InetAddr("127.0.0.1"), kEcho, 2000, &reply), 1u);
  EXPECT_EQ(reply.Status, IP_SUCCESS);
  EXPECT_EQ(reply.DataSize, sizeof kEcho);
  IcmpCloseHandle(h);
}

// In a network namespace of its own, only 127.0.0.1 stays reachable: another loopback
// address is an unreachable computer until it is added back.
TEST(IcmpTest, UnreachableComputerInsideATestNamespace) {
  if (geteuid() != 0 || std::system("command -v ip >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs root and ip";
  // The namespace change happens in a child so the test process keeps its own network. The child
  // reports through its exit code: 77 when unshare is refused, 78 or 79 when an ip command fails,
  // 1 when a status is wrong.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    if (std::system("ip link set lo up && ip route del local 127.0.0.0/8 dev lo table local") != 0) _exit(78);
    DWORD up = Ping("127.0.0.1", 1000);
    DWORD down = Ping("127.0.0.9", 300);
    if (std::system("ip addr add 127.0.0.9/32 dev lo") != 0) _exit(79);
    DWORD back = Ping("127.0.0.9", 1000);
    // Either failure status is accepted for the unreachable address.
    _exit(up == IP_SUCCESS && (down == IP_DEST_NET_UNREACHABLE || down == IP_REQ_TIMED_OUT) && back == IP_SUCCESS
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Only 77 turns into a skip; every other nonzero exit fails the test.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "network namespaces are not allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(IcmpTest, AddressesComeFromHostIniThenTheResolver) {
  testing_support::TempSite site;
  std::ofstream(site.AddComputer("SRV1") / "host.ini") << "[Host]\nAddress=127.0.0.7\n";
  // The leading backslashes and the lower case still find the folder added as SRV1.
  EXPECT_EQ(ResolveComputerAddress("\\\\srv1"), InetAddr("127.0.0.7"));
  EXPECT_EQ(ResolveComputerAddress("localhost"), InetAddr("127.0.0.1"));
  EXPECT_EQ(ResolveComputerAddress("no-such-host.invalid"), 0u);
  // In the three-part form the last part fills the low 16 bits, so 1.2.3 gives the same address as
  // 1.2.0.3.
  EXPECT_EQ(InetAddr("1.2.3"), InetAddr("1.2.0.3"));
  EXPECT_EQ(InetAddr("not an address"), INADDR_NONE_VALUE);
}
