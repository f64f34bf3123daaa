/*
 * Tests a mailslot layer end to end, through the same calls a program would use. A server made by
 * CreateMailslot binds a socket file under the temporary site's run/mailslot folder. Clients from
 * OpenMailslot write whole messages, and the server takes them one at a time with ReadFile, while
 * GetMailslotInfo and SetMailslotInfo report the queue and set the read timeout. Servers created
 * with Network reach also take UDP datagrams on the port named in site.ini, sent by "\\*"
 * broadcast clients or by clients naming a computer whose host.ini gives an address. The last test
 * forks listener processes, each with a site of its own, and collects what they read through
 * pipes.
 */
#include "platform/mailslot/Mailslot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/core/LastError.h"
#include "tests/support/FreePort.h"
#include "tests/support/TempSite.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// Each test binary run takes its own UDP port so that parallel runs do not meet.
std::uint16_t TestPort() { return static_cast<std::uint16_t>(30000 + ::getpid() % 20000); }

void WriteSiteNetwork(const std::filesystem::path& root, std::uint16_t port) {
  std::ofstream out(root / "site.ini");
  out << "[Network]\nBroadcastAddress=127.255.255.255\nBroadcastPort=" << port << "\n";
}

// Returns the message read, cut to the byte count ReadFile reports, or "<failed N>" with the last
// error, so failures compare as plain strings. The default 1000 bytes is above the 401-byte
// maximum used by these tests, so reads do not fail for want of room.
std::string ReadOne(HANDLE slot, DWORD size = 1000) {
  std::string buffer(size, '\0');
  DWORD read = 0;
  if (!ReadFile(slot, buffer.data(), size, &read)) return "<failed " + std::to_string(GetLastError()) + ">";
  buffer.resize(read);
  return buffer;
}

bool Write(HANDLE client, const std::string& text) {
  DWORD written = 0;
  return WriteFile(client, text.data(), static_cast<DWORD>(text.size()), &written) && written == text.size();
}

TEST(MailslotTest, LocalServerAndClient) {
  testing_support::TempSite site;
  EXPECT_EQ(OpenMailslot("\\\\.\\mailslot\\VDJobDoneSlot"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // Maximum message size 401 and read timeout 0, so a read of an empty queue fails at once instead
  // of waiting.
  HANDLE server = CreateMailslot("\\\\.\\mailslot\\VDJobDoneSlot", 401, 0);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  struct stat info {};
  ASSERT_EQ(::stat((site.root() / "run/mailslot/vdjobdoneslot").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0660u);

  EXPECT_EQ(CreateMailslot("\\\\.\\mailslot\\vdjobdoneSLOT", 401, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  // The 99 sentinels show that GetMailslotInfo really writes the count and the timeout.
  DWORD maxSize = 0, next = 0, count = 99, timeout = 99;
  ASSERT_TRUE(GetMailslotInfo(server, &maxSize, &next, &count, &timeout));
  EXPECT_EQ(maxSize, 401u);
  EXPECT_EQ(next, MAILSLOT_NO_MESSAGE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(timeout, 0u);

  HANDLE client = OpenMailslot("\\\\.\\MAILSLOT\\vdjobdoneslot");
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Write(client, std::string("first") + '\0'));
  ASSERT_TRUE(Write(client, std::string(400, 'x') + '\0'));
  ASSERT_TRUE(Write(client, ""));
  std::string over(402, 'y');
  EXPECT_FALSE(Write(client, over));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  ASSERT_TRUE(GetMailslotInfo(server, nullptr, &next, &count, nullptr));
  EXPECT_EQ(count, 3u);
  // next is the size of the oldest message: "first" plus its NUL is 6 bytes.
  EXPECT_EQ(next, 6u);

  MailslotSender sender;
  // The sender is a local client in this same process, so the process and user ids are this test's
  // own.
  ASSERT_TRUE(GetMailslotSender(server, &sender));
  EXPECT_TRUE(sender.local);
  EXPECT_EQ(sender.processId, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(sender.userId, static_cast<std::uint32_t>(::getuid()));

  char small[4];
  DWORD read = 0;
  // A 4-byte buffer cannot hold the 6-byte message, so the read fails with
  // ERROR_INSUFFICIENT_BUFFER and leaves the message queued.
  EXPECT_FALSE(ReadFile(server, small, sizeof small, &read));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(ReadOne(server), std::string("first") + '\0');  // the message stayed
  // 400 'x' bytes plus the NUL give 401.
  EXPECT_EQ(ReadOne(server).size(), 401u);
  // A zero-length message is delivered as an empty read, not skipped.
  EXPECT_EQ(ReadOne(server), "");
  EXPECT_EQ(ReadOne(server), "<failed 121>");  // ERROR_SEM_TIMEOUT at once
  // With the queue empty there is no sender to report, hence ERROR_NO_DATA.
  EXPECT_FALSE(GetMailslotSender(server, &sender));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);

  // With a 100 ms timeout the failed read must wait; the check allows 90 ms, a little under the
  // timeout set.
  ASSERT_TRUE(SetMailslotInfo(server, 100));
  auto start = Clock::now();
  EXPECT_EQ(ReadOne(server), "<failed 121>");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));

  // A reader waiting without limit gets a message written meanwhile.
  ASSERT_TRUE(SetMailslotInfo(server, MAILSLOT_WAIT_FOREVER));
  // The writer sleeps 20 ms so the read below is already waiting when the message arrives.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Write(client, "late");
  });
  EXPECT_EQ(ReadOne(server), "late");
  writer.join();

  // A reader still waiting when the handle is closed gives up.
  DWORD error = 0;
  std::thread waiter([&] {
    char buffer[8];
    if (!ReadFile(server, buffer, sizeof buffer, nullptr)) error = GetLastError();
  });
  // The 30 ms pause gives the waiter time to enter ReadFile before the handle is closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // A client handle cannot read, a server handle cannot write.
  char byte = 0;
  EXPECT_FALSE(ReadFile(client, &byte, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(WriteFile(server, &byte, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

  // The server goes: the client's writes fail as for a missing mailslot.
  EXPECT_TRUE(CloseHandle(server));
  // Joined only after the close, which is what releases the waiting read with
  // ERROR_INVALID_HANDLE.
  waiter.join();
  EXPECT_EQ(error, ERROR_INVALID_HANDLE);
  // Closing the server removes its socket file from the site folder.
  EXPECT_FALSE(std::filesystem::exists(site.root() / "run/mailslot/vdjobdoneslot"));
  EXPECT_FALSE(Write(client, "lost"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  CloseHandle(client);

  // After CloseHandle the client handle is no longer valid for any call.
  EXPECT_FALSE(GetMailslotInfo(client, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The site's own computer is HERE; NOADDRESS is added without a host.ini, so like UNKNOWN it
// cannot be reached and gives ERROR_BAD_NETPATH.
TEST(MailslotTest, NamesAndComputers) {
  testing_support::TempSite site("HERE");
  site.AddComputer("NOADDRESS");
  struct Case {
    const char* path;
    DWORD error;
  } cases[] = {
      {"\\\\.\\mailslot\\", ERROR_INVALID_NAME},
      {"\\\\.\\mailslot\\a/b", ERROR_INVALID_NAME},
      {"\\\\.\\mailslot\\a\\b", ERROR_INVALID_NAME},
      {"\\\\.\\pipe\\x", ERROR_INVALID_NAME},
      {"mailslot\\x", ERROR_INVALID_NAME},
      {"\\\\UNKNOWN\\mailslot\\x", ERROR_BAD_NETPATH},
      {"\\\\NOADDRESS\\mailslot\\x", ERROR_BAD_NETPATH},
      {"\\\\HERE\\mailslot\\none", ERROR_FILE_NOT_FOUND},
  };
  // An empty name, a name holding a separator, a pipe path or a path without the leading
  // backslashes is refused as a name; a reachable computer with no such server gives
  // ERROR_FILE_NOT_FOUND.
  for (const auto& c : cases) {
    EXPECT_EQ(OpenMailslot(c.path), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // The "*" computer is for broadcast clients only; a server cannot be created under it.
  EXPECT_EQ(CreateMailslot("\\\\*\\mailslot\\x", 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

  // The local computer's own name reaches the local server.
  HANDLE server = CreateMailslot("\\\\.\\mailslot\\Here1", 0, 0);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // Both the computer name and the mailslot name are matched without regard to case.
  HANDLE client = OpenMailslot("\\\\here\\mailslot\\HERE1");
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Write(client, "hello"));
  EXPECT_EQ(ReadOne(server), "hello");
  CloseHandle(client);
  CloseHandle(server);

  // No site.ini was written here, so these are the built-in defaults.
  MailslotNetwork defaults = GetMailslotNetwork();
  EXPECT_EQ(defaults.broadcastAddress, "127.255.255.255");
  EXPECT_EQ(defaults.port, 7138);
}

TEST(MailslotTest, NetworkServersTakeBroadcastsAndDirectDatagrams) {
  testing_support::TempSite site("HERE");
  std::uint16_t port = TestPort();
  WriteSiteNetwork(site.root(), port);
  std::filesystem::path other = site.AddComputer("OTHER");
  // OTHER's address is loopback, so datagrams sent directly to OTHER come back to this process's
  // sockets.
  std::ofstream(other / "host.ini") << "[Host]\nAddress=127.0.0.1\n";
  EXPECT_EQ(GetMailslotNetwork().port, port);

  // engine and popups have Network reach and share the UDP port; localOnly, made without a reach,
  // listens only on its socket file.
  HANDLE engine = CreateMailslot("\\\\.\\mailslot\\VardelEngine", 401, 0, MailslotReach::Network);
  ASSERT_NE(engine, INVALID_HANDLE_VALUE);
  HANDLE popups = CreateMailslot("\\\\.\\mailslot\\messngr", 0, 0, MailslotReach::Network);
  ASSERT_NE(popups, INVALID_HANDLE_VALUE);
  HANDLE localOnly = CreateMailslot("\\\\.\\mailslot\\VDNotQueue", 0, 0);
  ASSERT_NE(localOnly, INVALID_HANDLE_VALUE);

  HANDLE broadcast = OpenMailslot("\\\\*\\mailslot\\VARDELENGINE");
  ASSERT_NE(broadcast, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Write(broadcast, std::string("alarm") + '\0'));
  HANDLE toQueue = OpenMailslot("\\\\*\\mailslot\\VDNotQueue");
  ASSERT_NE(toQueue, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Write(toQueue, "from the network"));
  // Direct datagrams to a computer's Address reach one of the servers sharing the
  // port; one that is not named hands the datagram on to the one that is.
  // Each client has a port of its own, which is what the kernel spreads them by.
  for (int i = 0; i < 6; ++i) {
    HANDLE direct = OpenMailslot("\\\\OTHER\\mailslot\\messngr");
    ASSERT_NE(direct, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Write(direct, "popup " + std::to_string(i)));
    CloseHandle(direct);
  }

  // A 2000 ms timeout lets the reads below wait for datagrams still in flight.
  ASSERT_TRUE(SetMailslotInfo(engine, 2000));
  // Polls up to 200 times at 10 ms until the broadcast arrives, since GetMailslotSender fails
  // while the queue is empty.
  for (int i = 0; i < 200; ++i) {
    DWORD waiting = 0;
    GetMailslotInfo(engine, nullptr, nullptr, &waiting, nullptr);
    if (waiting) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A datagram's writer is known by its address only, never by a user id.
  MailslotSender sender;
  ASSERT_TRUE(GetMailslotSender(engine, &sender));
  EXPECT_FALSE(sender.local);
  EXPECT_EQ(sender.userId, kUnknownUserId);
  EXPECT_EQ(sender.address.rfind("127.0.0.1:", 0), 0u) << sender.address;
  EXPECT_EQ(ReadOne(engine), std::string("alarm") + '\0');
  ASSERT_TRUE(SetMailslotInfo(popups, 2000));
  // Handed-on datagrams come in when the other server next looks at its socket, so
  // the order between different senders is not kept.
  std::set<std::string> texts, expected;
  // Each read waits up to 2000 ms; comparing sets ignores the order of arrival.
  for (int i = 0; i < 6; ++i) {
    texts.insert(ReadOne(popups));
    expected.insert("popup " + std::to_string(i));
  }
  EXPECT_EQ(texts, expected);
  // A server made for local use is not reachable from the network.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // After a 100 ms pause, both localOnly and engine must hold nothing: engine got the alarm only,
  // not the popups or the VDNotQueue datagram.
  DWORD count = 99;
  ASSERT_TRUE(GetMailslotInfo(localOnly, nullptr, nullptr, &count, nullptr));
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(GetMailslotInfo(engine, nullptr, nullptr, &count, nullptr));
  EXPECT_EQ(count, 0u);

  // Datagrams over the server's limit are dropped by the server; the sender cannot know.
  EXPECT_TRUE(Write(broadcast, std::string(402, 'z')));
  EXPECT_TRUE(Write(broadcast, "small"));
  EXPECT_EQ(ReadOne(engine), "small");

  for (HANDLE h : {engine, popups, localOnly, broadcast, toQueue}) CloseHandle(h);
}

TEST(MailslotTest, SeveralNetworkServersOfOneNameOnOneComputerEachTakeTheBroadcast) {
  testing_support::TempSite site("HERE");
  // FreePort(SOCK_DGRAM) supplies a UDP port nothing else is bound to.
  WriteSiteNetwork(site.root(), testing_support::FreePort(SOCK_DGRAM));
  HANDLE first = CreateMailslot("\\\\.\\mailslot\\VardelEngine", 401, 2000, MailslotReach::Network);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  HANDLE second = CreateMailslot("\\\\.\\mailslot\\vardelengine", 401, 2000, MailslotReach::Network);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  // A server for local use alone keeps its name to itself, either way round.
  EXPECT_EQ(CreateMailslot("\\\\.\\mailslot\\VardelEngine", 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE queue = CreateMailslot("\\\\.\\mailslot\\VDNotQueue", 0, 0);
  ASSERT_NE(queue, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateMailslot("\\\\.\\mailslot\\VDNotQueue", 0, 0, MailslotReach::Network), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  HANDLE broadcast = OpenMailslot("\\\\*\\mailslot\\VardelEngine");
  ASSERT_NE(broadcast, INVALID_HANDLE_VALUE);
  // One broadcast datagram is read by each of the two servers.
  ASSERT_TRUE(Write(broadcast, "one alarm"));
  EXPECT_EQ(ReadOne(first), "one alarm");
  EXPECT_EQ(ReadOne(second), "one alarm");
  // A local writer reaches the first server alone.
  HANDLE local = OpenMailslot("\\\\.\\mailslot\\VardelEngine");
  ASSERT_NE(local, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Write(local, "local text"));
  EXPECT_EQ(ReadOne(first), "local text");
  DWORD count = 99;
  ASSERT_TRUE(GetMailslotInfo(second, nullptr, nullptr, &count, nullptr));
  EXPECT_EQ(count, 0u);

  // The second closing leaves the first its socket; the first closing leaves the second
  // taking broadcasts.
  CloseHandle(second);
  // The first server still receives local writes after the second has closed.
  ASSERT_TRUE(Write(local, "still here"));
  EXPECT_EQ(ReadOne(first), "still here");
  // A third Network server joins after the second has gone, so broadcasts still have a taker once
  // the first closes.
  HANDLE third = CreateMailslot("\\\\.\\mailslot\\VardelEngine", 401, 2000, MailslotReach::Network);
  ASSERT_NE(third, INVALID_HANDLE_VALUE);
  CloseHandle(first);
  ASSERT_TRUE(Write(broadcast, "after the first"));
  EXPECT_EQ(ReadOne(third), "after the first");
  for (HANDLE h : {third, local, broadcast, queue}) CloseHandle(h);
}

// Two child processes each listen as a separate computer on the same port; the parent then
// broadcasts from a third site, ENGINEHOST.
TEST(MailslotTest, BroadcastReachesListenersOfTwoProcesses) {
  std::uint16_t port = TestPort() + 1;
  struct Listener {
    pid_t pid;
    int result;
  };
  std::vector<Listener> listeners;
  for (int i = 0; i < 2; ++i) {
    // One pipe per child carries a readiness byte, 'y' or 'n', and then the text the child read.
    int up[2];
    ASSERT_EQ(::pipe(up), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(up[0]);
      {
        // Each listener is a console on a computer of its own site folder.
        testing_support::TempSite own("CONSOLE" + std::to_string(i));
        WriteSiteNetwork(own.root(), port);
        HANDLE slot = CreateMailslot("\\\\.\\mailslot\\VardelEngine", 401, 5000, MailslotReach::Network);
        // Readiness is reported only after CreateMailslot returns, so the parent cannot broadcast
        // before the child's socket is bound.
        char ready = slot == INVALID_HANDLE_VALUE ? 'n' : 'y';
        (void)!::write(up[1], &ready, 1);
        // The 5000 ms timeout ends the wait if no broadcast arrives; the child then sends "<failed
        // N>", which fails the parent's comparison.
        std::string text = ReadOne(slot);
        (void)!::write(up[1], text.data(), text.size());
        CloseHandle(slot);
      }
      ::_exit(0);
    }
    ::close(up[1]);
    char ready = 0;
    // The parent blocks here until the child has created its mailslot.
    ASSERT_EQ(::read(up[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'y');
    listeners.push_back({child, up[0]});
  }

  testing_support::TempSite site("ENGINEHOST");
  WriteSiteNetwork(site.root(), port);
  HANDLE broadcast = OpenMailslot("\\\\*\\mailslot\\VardelEngine");
  ASSERT_NE(broadcast, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Write(broadcast, std::string("Alarm for everyone") + '\0'));
  CloseHandle(broadcast);

  for (auto& listener : listeners) {
    char buffer[200];
    // One read of up to 200 bytes takes the child's single write; a read that returns 0 or fails
    // is compared as an empty string.
    ssize_t n = ::read(listener.result, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), std::string("Alarm for everyone") + '\0');
    ::close(listener.result);
    int status = 0;
    ::waitpid(listener.pid, &status, 0);
  }
}

}  // namespace
