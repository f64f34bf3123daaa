/*
 * Tests of the named pipes through their Win32-shaped calls, each inside a temporary site whose
 * run/pipe folder holds the sockets. A server thread in CommandServer answers 4-byte commands one
 * client at a time, while forked and in-process clients use CallNamedPipe against it. Other tests
 * cover a missing server, a stale socket file, a server that never answers, message framing with
 * short reads, name parsing and a pending ConnectNamedPipe ended by CloseHandle.
 */
#include "platform/pipe/Pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/core/LastError.h"
#include "platform/core/Site.h"
#include "tests/support/TempSite.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr const char* kRelayPipe = "\\\\.\\pipe\\vardelsyslog";

// Decodes a little-endian 32-bit value, the same byte order the pipe uses for its frame headers.
std::uint32_t Number(const unsigned char* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
}

// The relay's control loop: 4-byte commands, 4-byte replies, one client at a time.
struct CommandServer {
  HANDLE pipe;
  std::thread thread;
  // Written by the server thread and read by the test only after a client has finished, so each
  // value belongs to the last client served.
  DWORD lastClientPid = 0;
  // Starts at the unknown-user value, so a missing credential cannot pass as user 0.
  DWORD lastClientUid = 0xFFFFFFFF;
  int reloads = 0;

  CommandServer() {
    // One instance with a default timeout of 1000 ms, which clients asking for
    // NMPWAIT_USE_DEFAULT_WAIT later read back.
    pipe = CreateNamedPipe(kRelayPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_WRITE_THROUGH,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4, 4, 1000);
    thread = std::thread([this] {
      for (;;) {
        // ERROR_PIPE_CONNECTED counts as success; any other failure, such as a closed handle, ends
        // the loop.
        if (!ConnectNamedPipe(pipe) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        GetNamedPipeClientProcessId(pipe, &lastClientPid);
        GetNamedPipeClientUserId(pipe, &lastClientUid);
        unsigned char command[4] = {};
        DWORD read = 0;
        bool stop = false;
        // A read that fails or gives fewer than 4 bytes drops the client without a reply.
        if (ReadFile(pipe, command, 4, &read) && read == 4) {
          std::uint32_t value = Number(command);
          if (value == 1) ++reloads;
          // Commands 0 and 1 get the reply, and 1 also counts a reload; any other value gets none,
          // so its client sees the pipe close.
          if (value <= 1) {
            unsigned char reply[4] = {0xE8, 0x03, 0, 0};  // 1000
            WriteFile(pipe, reply, 4, nullptr);
          }
          stop = value == 0;
        }
        // Every client is disconnected after one command, so the single instance can take the next
        // one.
        DisconnectNamedPipe(pipe);
        if (stop) return;
      }
    });
  }
  ~CommandServer() {
    // The loop ends only on command 0 or a failed connect, so each test that builds a
    // CommandServer must send command 0 before it goes out of scope, or this join waits forever.
    if (thread.joinable()) thread.join();
    CloseHandle(pipe);
  }
};

TEST(PipeTest, CommandTransaction) {
  testing_support::TempSite site;
  CommandServer server;
  ASSERT_NE(server.pipe, INVALID_HANDLE_VALUE);
  // The socket is a real file under the site root, named by the lowered pipe name.
  EXPECT_TRUE(std::filesystem::exists(site.root() / "run/pipe/vardelsyslog"));

  // A client in another process: the server sees its pid and uid.
  pid_t child = ::fork();
  if (child == 0) {
    unsigned char command[4] = {1, 0, 0, 0};
    unsigned char reply[4] = {};
    DWORD read = 0;
    // The name in mixed case reaches the same socket, because both ends lower it before building
    // the path.
    bool ok = CallNamedPipe("\\\\.\\PIPE\\VardelSyslog", command, 4, reply, 4, &read, 1000);
    ::_exit(ok && read == 4 && Number(reply) == 1000 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Pid and uid come from SO_PEERCRED on the accepted socket, so they name the forked child and
  // not this process.
  EXPECT_EQ(server.lastClientPid, static_cast<DWORD>(child));
  EXPECT_EQ(server.lastClientUid, static_cast<DWORD>(::getuid()));

  // An unknown command gets no reply: the client learns it from the closed pipe.
  unsigned char unknown[4] = {7, 0, 0, 0};
  unsigned char reply[4] = {};
  DWORD read = 0;
  // The server reads 7, disconnects without writing, and the client's recv returns 0, which
  // ReadAll reports as ERROR_BROKEN_PIPE.
  EXPECT_FALSE(CallNamedPipe(kRelayPipe, unknown, 4, reply, 4, &read, 1000));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);

  unsigned char stop[4] = {0, 0, 0, 0};
  // The default wait resolves to the 1000 ms the server wrote to its info file.
  EXPECT_TRUE(CallNamedPipe(kRelayPipe, stop, 4, reply, 4, &read, NMPWAIT_USE_DEFAULT_WAIT));
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(Number(reply), 1000u);
  // Only the child sent command 1; commands 7 and 0 leave the count alone.
  EXPECT_EQ(server.reloads, 1);
}

TEST(PipeTest, NoServerAndWaitLimit) {
  testing_support::TempSite site;
  unsigned char command[4] = {1, 0, 0, 0};
  unsigned char reply[4] = {};
  DWORD read = 0;
  // No pipe of that name at all: fails at once, as Windows does.
  EXPECT_FALSE(CallNamedPipe(kRelayPipe, command, 4, reply, 4, &read, 1000));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenNamedPipe(kRelayPipe), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A server that died and left its socket: the caller waits out the limit.
  {
    std::filesystem::path path = RunPath("pipe") / "vardelsyslog";
    // Bound and then closed, the socket leaves its file with nobody listening, so each connect is
    // refused, mapped to ERROR_PIPE_BUSY, and retried until the deadline.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    auto start = Clock::now();
    EXPECT_FALSE(CallNamedPipe(kRelayPipe, command, 4, reply, 4, &read, 200));
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
    auto waited = Clock::now() - start;
    // The lower bound is just under 200 ms to allow for clock granularity.
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::seconds(5));
  }

  // A live server that does not answer (busy elsewhere): the same limit applies.
  HANDLE pipe = CreateNamedPipe(kRelayPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 4, 4, 1000);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  // CreateNamedPipe replaced the stale file; this server never calls ConnectNamedPipe, so the
  // connect lands in the listen backlog, the write is buffered, and the client waits for a reply
  // until the deadline.
  auto start = Clock::now();
  EXPECT_FALSE(CallNamedPipe(kRelayPipe, command, 4, reply, 4, &read, 200));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
  CloseHandle(pipe);
  // Closing the last handle removes the socket file, since its inode still matches the one the
  // listener bound.
  EXPECT_FALSE(std::filesystem::exists(site.root() / "run/pipe/vardelsyslog"));
}

TEST(PipeTest, MessagesKeepTheirBoundaries) {
  testing_support::TempSite site;
  // A defaultTimeout of 0 is stored as 50 in the info file.
  HANDLE server = CreateNamedPipe("\\\\.\\pipe\\Framing", PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 0, 0, 0);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // The same name in another case finds this process's listener, whose single instance is taken,
  // so it fails with ERROR_PIPE_BUSY.
  EXPECT_EQ(CreateNamedPipe("\\\\.\\pipe\\framing", PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 0, 0, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  char buffer[16];
  DWORD read = 0;
  // With no client connected, the instance has no socket to read, which is reported as
  // ERROR_PIPE_LISTENING.
  EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, &read));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_LISTENING);

  HANDLE client = INVALID_HANDLE_VALUE;
  // ConnectNamedPipe blocks until a client arrives, so the open runs on its own thread.
  std::thread connector([&] { client = OpenNamedPipe("\\\\.\\pipe\\FRAMING"); });
  ASSERT_TRUE(ConnectNamedPipe(server));
  connector.join();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ConnectNamedPipe(server));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);

  ASSERT_TRUE(WriteFile(client, "0123456789", 10, nullptr));
  ASSERT_TRUE(WriteFile(client, "ab", 2, nullptr));
  // The 10-byte message comes out in pieces of 4, 4 and 2, and the 2-byte message that follows is
  // never merged into it.
  EXPECT_FALSE(ReadFile(server, buffer, 4, &read));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(std::string(buffer, read), "0123");
  EXPECT_FALSE(ReadFile(server, buffer, 4, &read));
  EXPECT_EQ(std::string(buffer, read), "4567");
  EXPECT_TRUE(ReadFile(server, buffer, 4, &read));
  EXPECT_EQ(std::string(buffer, read), "89");
  EXPECT_TRUE(ReadFile(server, buffer, sizeof buffer, &read));
  EXPECT_EQ(std::string(buffer, read), "ab");

  ASSERT_TRUE(WriteFile(server, "reply", 5, nullptr));
  EXPECT_TRUE(ReadFile(client, buffer, sizeof buffer, &read));
  EXPECT_EQ(std::string(buffer, read), "reply");

  CloseHandle(client);
  // The client's socket is closed, so the server's recv returns 0 and the read ends with
  // ERROR_BROKEN_PIPE.
  EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, &read));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_TRUE(DisconnectNamedPipe(server));
  CloseHandle(server);
}

TEST(PipeTest, Names) {
  // As the expected errors below show, HERE counts as this computer and OTHER as another one.
  testing_support::TempSite site("HERE");
  site.AddComputer("OTHER");
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {
      {"\\\\OTHER\\pipe\\x", ERROR_BAD_NETPATH},
      {"\\\\.\\pipe\\", ERROR_INVALID_NAME},
      {"\\\\.\\pipe\\a/b", ERROR_INVALID_NAME},
      {"\\\\.\\mailslot\\x", ERROR_INVALID_NAME},
      {"pipe\\x", ERROR_INVALID_NAME},
  };
  // Every case fails before any socket is touched: OTHER gives ERROR_BAD_NETPATH, and each
  // malformed name gives ERROR_INVALID_NAME.
  for (const auto& c : cases) {
    EXPECT_EQ(OpenNamedPipe(c.name), INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // A name with this computer's own name is accepted like one with ".".
  HANDLE local = CreateNamedPipe("\\\\HERE\\pipe\\x", PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 0, 0, 0);
  EXPECT_NE(local, INVALID_HANDLE_VALUE);
  CloseHandle(local);
}

}  // namespace

namespace {

TEST(PipeTest, ClosingTheHandleEndsAWaitForAClient) {
  testing_support::TempSite site;
  HANDLE pipe = CreateNamedPipe("\\\\.\\pipe\\waiting", PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 0, 0, 0);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  DWORD error = 0;
  std::thread waiter([&] {
    if (!ConnectNamedPipe(pipe)) error = GetLastError();
  });
  // Lets the waiter reach Connect's poll loop, which wakes every 200 ms to see the handle closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(CloseHandle(pipe));
  waiter.join();
  EXPECT_EQ(error, ERROR_INVALID_HANDLE);
  // Once closed, the handle is no longer found, so reads fail with ERROR_INVALID_HANDLE.
  EXPECT_EQ(ReadFile(pipe, nullptr, 0, nullptr), false);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
