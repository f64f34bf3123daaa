/*
 * Tests for the relay's threads and its datagram path. ServeReload must serve a reload asked for
 * during a running load on the next pass. The control pipe thread must keep serving reloads while
 * one client holds a connection and sends nothing, and must refuse another user with a single
 * warning. DatagramQueue must count what exceeds its byte budget as lost, and DrainSocket must add
 * the kernel's drops to that count. The tests share the process-wide Relay() state and reset
 * reloadEvent at their end, so each starts from a known flag.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/core/Handle.h"
#include "platform/core/LastError.h"
#include "platform/pipe/Pipe.h"
#include "relay/DatagramQueue.h"
#include "relay/VardelRelay.h"
#include "tests/support/ApplicationLog.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempSite.h"

using namespace platform;
using namespace vardel;

// ServeReload runs the load only while reloadEvent is set and clears the flag before calling it,
// so a flag raised during the load survives to the next pass.
TEST(RelayReloadTest, AReloadAskedForWhileALoadRunsIsServedByTheNextPass) {
  Relay().reloadEvent = true;
  int loads = 0;
  EXPECT_TRUE(ServeReload([&] {
    ++loads;
    Relay().reloadEvent = true;  // the control pipe's thread, meanwhile
    return true;
  }));
  EXPECT_TRUE(Relay().reloadEvent);
  EXPECT_TRUE(ServeReload([&] { return ++loads > 0; }));
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(Relay().reloadEvent);
  // With the flag down the load is never called, so its false result cannot show and the call
  // still reports success.
  EXPECT_TRUE(ServeReload([&] { return ++loads < 0; }));  // nothing asked for: no load
  EXPECT_EQ(loads, 2);
  Relay().reloadEvent = true;
  // A load that returns false makes ServeReload return false.
  EXPECT_FALSE(ServeReload([] { return false; }));
}

TEST(RelayPipeTest, AClientThatSendsNothingDoesNotBlockReloads) {
  testing_support::TempSite site;
  Relay().reloadEvent = false;
  std::thread server(PipeControlThread, CreateControlPipe());
  HANDLE idle = INVALID_HANDLE_VALUE;
  // The server thread creates the pipe asynchronously, so opening is retried for up to 200 rounds
  // of 10 ms.
  for (int i = 0; i < 200 && idle == INVALID_HANDLE_VALUE; ++i) {
    idle = OpenNamedPipe(kRelayPipeName);
    if (idle == INVALID_HANDLE_VALUE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(idle, INVALID_HANDLE_VALUE) << GetLastError();

  std::uint32_t command = kRelayCommandReload, reply = 0;
  DWORD read = 0;
  // The timeout allows three of the server's read waits, long enough for the server to stop
  // waiting on the silent client and serve this call.
  EXPECT_TRUE(CallNamedPipe(kRelayPipeName, &command, 4, &reply, 4, &read, 3 * kRelayPipeReadMilliseconds))
      << GetLastError();
  EXPECT_EQ(reply, kRelayReply);
  EXPECT_TRUE(Relay().reloadEvent);

  // The end command makes PipeControlThread return, so join does not hang; the idle handle is
  // closed only afterwards.
  command = kRelayCommandEnd;
  EXPECT_TRUE(CallNamedPipe(kRelayPipeName, &command, 4, &reply, 4, &read, 3 * kRelayPipeReadMilliseconds));
  server.join();
  CloseHandle(idle);
  Relay().reloadEvent = false;
}

// A member of the site's group who is neither the relay's user nor an administrator
// reaches the control pipe, but none of its requests is served; a flood of them leaves
// one warning, and the relay's own user is still served.
TEST(RelayPipeTest, RequestsOfAnotherUserAreRefusedAndReportedOnce) {
  // Switching to another user needs root, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  testing_support::TempSite site;
  Relay().reloadEvent = false;
  std::thread server(PipeControlThread, CreateControlPipe());
  constexpr int kRequests = 50;
  const int served = testing_support::RunAsOtherUser(site.root(), [] {
    int answered = 0;
    for (int i = 0; i < kRequests; ++i) {
      // Even requests ask for a reload and odd ones for the end, so a served request would either
      // raise the flag or stop the server.
      std::uint32_t command = i % 2 ? kRelayCommandEnd : kRelayCommandReload, reply = 0;
      DWORD read = 0;
      // The one instance may still be busy with the last refusal: ask until it is free.
      for (int tries = 0; tries < 100; ++tries) {
        // Only a full four-byte reply counts as an answer; any other error ends the retries for
        // that request.
        if (CallNamedPipe(kRelayPipeName, &command, 4, &reply, 4, &read, kRelayPipeReadMilliseconds)) {
          answered += read == 4;
          break;
        }
        if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PIPE_BUSY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return answered;
  });
  // No reply and no raised flag show that none of the 50 requests took effect.
  EXPECT_EQ(served, 0);
  EXPECT_FALSE(Relay().reloadEvent);

  // After the flood the relay's own user is still served, and the end command lets the thread be
  // joined.
  std::uint32_t command = kRelayCommandReload, reply = 0;
  DWORD read = 0;
  EXPECT_TRUE(CallNamedPipe(kRelayPipeName, &command, 4, &reply, 4, &read, 3 * kRelayPipeReadMilliseconds))
      << GetLastError();
  EXPECT_TRUE(Relay().reloadEvent);
  command = kRelayCommandEnd;
  EXPECT_TRUE(CallNamedPipe(kRelayPipeName, &command, 4, &reply, 4, &read, 3 * kRelayPipeReadMilliseconds));
  server.join();
  Relay().reloadEvent = false;

  std::vector<std::string> warnings;
  // Only records with at least one string count, and the first string is the message, so 50
  // refusals must leave exactly one of them.
  for (const auto& record : testing_support::ApplicationRecords(kRelayServiceName))
    if (!record.strings.empty()) warnings.push_back(record.strings[0]);
  ASSERT_EQ(warnings.size(), 1u);
  // rfind with position 0 matches only at the start, so this is a prefix check on the warning
  // text.
  EXPECT_EQ(warnings[0].rfind("A request on the control pipe of Vardel VardelRelay was refused, because it came from "
                              "a process that runs neither as the relay's user, nor as root, nor as an "
                              "administrator: user 65534, process ",
                              0),
            0u)
      << warnings[0];
}

TEST(DatagramQueueTest, WhatDoesNotFitIsCountedAsLost) {
  // Each entry costs sizeof(QueuedDatagram) plus its payload, so exactly ten 100-byte datagrams
  // fit: 15 pushes leave 5 lost, AddLost(3) makes 8, and TakeLost resets the count to 0.
  DatagramQueue queue(10 * (sizeof(QueuedDatagram) + 100));
  int taken = 0;
  for (int i = 0; i < 15; ++i) taken += queue.Push({1, std::string(100, 'x')}) ? 1 : 0;
  EXPECT_EQ(taken, 10);
  queue.AddLost(3);
  EXPECT_EQ(queue.TakeLost(), 8u);
  EXPECT_EQ(queue.TakeLost(), 0u);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(queue.Pop(0));
  EXPECT_FALSE(queue.Pop(0));
  // Popping gives back its bytes, so a full queue accepts a push again.
  EXPECT_TRUE(queue.Push({1, std::string(100, 'x')}));  // room again once written
}

// Datagrams the socket's buffer could not hold are counted by the kernel; the drain
// adds them to the lost ones, so that every datagram sent is either queued or counted.
TEST(RelayDrainTest, DatagramsTheSocketDroppedAreCountedAsLost) {
  // Binding loopback port 0 lets the kernel choose a free port, which getsockname then reads back;
  // the 4096-byte receive buffer is too small for the burst below.
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  int small = 4096;
  setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  socklen_t length = sizeof local;
  getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length);

  DatagramQueue queue(64u << 20);
  std::atomic<bool> done{false};
  // Nothing drains while the burst arrives, so the small buffer must overflow.
  int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  constexpr int kSent = 300;
  std::string text(200, 'd');
  // All 300 datagrams of 200 bytes are sent before the drainer starts, so the kernel must drop
  // some of them.
  for (int i = 0; i < kSent; ++i)
    sendto(sender, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&local), sizeof local);
  std::thread drainer(DrainSocket, sock, std::ref(queue), std::cref(done));
  std::uint64_t queued = 0, lost = 0;
  // The loop stops once all 300 are accounted for, or after 500 rounds.
  for (int i = 0; i < 500 && queued + lost < kSent; ++i) {
    while (queue.Pop(10)) ++queued;
    lost += queue.TakeLost();
  }
  // done tells DrainSocket to return so the thread can be joined before the sockets close.
  done = true;
  drainer.join();
  close(sender);
  close(sock);
  EXPECT_GT(lost, 0u);
  EXPECT_GT(queued, 0u);
  EXPECT_EQ(queued + lost, static_cast<std::uint64_t>(kSent));
}
