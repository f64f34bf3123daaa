// The relay's receiver: syslog datagrams from registered devices become Application-log
// records; the control pipe asks for device-table reloads.
#include <arpa/inet.h>
#include <grp.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "common/SenderCheck.h"
#include "config/Settings.h"
#include "platform/core/Handle.h"
#include "platform/core/LastError.h"
#include "platform/eventlog/EventLog.h"
#include "platform/pipe/Pipe.h"
#include "platform/service/Service.h"
#include "relay/DatagramQueue.h"
#include "relay/SyslogDatagram.h"
#include "relay/VardelRelay.h"

using namespace platform;

namespace vardel {

namespace {
constexpr std::size_t kDatagramBytes = 1024;
constexpr WORD kInformationType = 4;

// Why the device table could not be loaded, naming the file, for the stop record.
std::string deviceTableProblem;

bool LoadDevices() {
  Reghack registry;
  Settings settings(registry);
  bool missing = false;
  if (!LoadDeviceTable(settings.Text("DataFile"), settings.Text("DataFileEx"), &Relay().devices, &deviceTableProblem,
                       &missing)) {
    SetLastError(missing ? ERROR_FILE_NOT_FOUND : ERROR_BAD_FORMAT);
    return false;
  }
  return true;
}

std::string DeviceTableFailure() {
  return "The syslog devices could not be loaded: " + deviceTableProblem + ".  The service is terminating.";
}

// Every failure of the receiver stops the relay; the stop code records why.
void Fail(const char* message) {
  DWORD error = GetLastError();
  ReportBridgeError(message, kRelayErrorMessage);
  Relay().failure = error ? error : ERROR_INVALID_FUNCTION;
}

// The event source of the relayed records, registered at the first one and kept until
// the relay stops: finding a source costs more than writing a record. Used by the
// receiving thread only.
EventLogHandle recordSource = 0;

void CloseRecordSource() {
  if (recordSource) DeregisterEventSource(recordSource);
  recordSource = 0;
}

bool LogSyslogEvent(std::string_view addressLabel, const RelayedDatagram& datagram) {
  if (Relay().debug) return true;
  if (!recordSource) recordSource = RegisterEventSource("", kRelayServiceName);
  if (!recordSource) return false;
  // The datagram's text travels as an insertion string only; the relay's source names
  // no parameter file, so no reader expands "%%n" found inside it.
  std::string strings[] = {std::string(addressLabel), datagram.text};
  return ReportEvent(recordSource, kInformationType, static_cast<WORD>(datagram.category), kRelayEventId, {}, strings,
                     {}) != 0;
}
}  // namespace

bool HandleSyslogDatagram(std::string_view datagram, std::string_view deviceName, std::uint32_t address) {
  return LogSyslogEvent(DeviceLabel(deviceName, address), ParseSyslogDatagram(datagram));
}

bool MayControlRelay(std::uint32_t uid) {
  if (uid == 0 || uid == geteuid()) return true;
  passwd* user = getpwuid(uid);
  if (!user) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
  for (int i = 0; i < count; ++i) {
    group* g = getgrgid(groups[static_cast<std::size_t>(i)]);
    if (g && (std::strcmp(g->gr_name, "sudo") == 0 || std::strcmp(g->gr_name, "wheel") == 0 ||
              std::strcmp(g->gr_name, "adm") == 0 || g->gr_gid == 0))
      return true;
  }
  return false;
}

bool ServeReload(const std::function<bool()>& load) {
  // The request is taken before the load starts, so one asked for while it runs is
  // served by the next pass rather than cleared with this one.
  if (!Relay().reloadEvent.exchange(false)) return true;
  return load();
}

namespace {

// A client of the control pipe that may not control the relay, reported at most once a
// minute for each user.
void ReportRefusedPipeClient(HANDLE pipe, DWORD uid, RefusalReports& refused) {
  MailslotSender client{true, 0, uid, {}};
  DWORD processId = 0;
  if (GetNamedPipeClientProcessId(pipe, &processId)) client.processId = processId;
  const auto unreported = refused.Due(&client);
  if (!unreported) return;
  ReportBridgeError(std::string("A request on the control pipe of ") + kRelayDisplayName +
                        " was refused, because it came from a process that runs neither as the relay's user, nor as "
                        "root, nor as an administrator: " +
                        SenderText(&client) + "." + RefusedSince(*unreported, "requests"),
                    kRelayWarningMessage);
}

}  // namespace

HANDLE CreateControlPipe() {
  return CreateNamedPipe(kRelayPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_WRITE_THROUGH,
                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4, 4, 1000);
}

void PipeControlThread(HANDLE pipe) {
  if (pipe == INVALID_HANDLE_VALUE) return;
  RefusalReports refused;
  for (;;) {
    if (!ConnectNamedPipe(pipe) && GetLastError() != ERROR_PIPE_CONNECTED) break;
    std::uint32_t command = 0xFFFFFFFFu;
    DWORD read = 0, uid = 0xFFFFFFFFu;
    // A client that connects and sends nothing is dropped after a while: the pipe has one
    // instance, and every reload would wait behind it.
    bool complete = ReadNamedPipe(pipe, &command, sizeof command, &read, kRelayPipeReadMilliseconds) &&
                    read == sizeof command;
    // Only the relay's own user and administrators may reload or end the pipe thread.
    bool allowed = GetNamedPipeClientUserId(pipe, &uid) && MayControlRelay(uid);
    if (complete && allowed && (command == kRelayCommandEnd || command == kRelayCommandReload)) {
      if (command == kRelayCommandReload) Relay().reloadEvent = true;
      std::uint32_t reply = kRelayReply;
      DWORD written = 0;
      (void)WriteFile(pipe, &reply, sizeof reply, &written);
      DisconnectNamedPipe(pipe);
      if (command == kRelayCommandEnd) break;
    } else {
      if (!allowed) ReportRefusedPipeClient(pipe, uid, refused);
      DisconnectNamedPipe(pipe);
    }
  }
  CloseHandle(pipe);
}

void DrainSocket(int sock, DatagramQueue& queue, const std::atomic<bool>& done) {
  // The kernel counts the datagrams it had to drop for a full receive buffer; after each
  // round of reads the growth of that count is added to the lost ones.
  std::uint32_t dropped = 0;
  auto countDrops = [&] {
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (getsockopt(sock, SOL_SOCKET, SO_MEMINFO, info, &length) != 0 || length <= SK_MEMINFO_DROPS * 4) return;
    queue.AddLost(info[SK_MEMINFO_DROPS] - dropped);
    dropped = info[SK_MEMINFO_DROPS];
  };
  char buffer[kDatagramBytes];
  while (!done) {
    pollfd p{sock, POLLIN, 0};
    if (poll(&p, 1, 100) == 1) {
      for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // A datagram longer than the buffer is written cut to its first 1024 bytes.
        ssize_t n = recvfrom(sock, buffer, kDatagramBytes, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                             &fromLength);
        if (n < 0) break;
        queue.Push({from.sin_addr.s_addr, std::string(buffer, static_cast<std::size_t>(n))});
      }
    }
    countDrops();
  }
}

void RunBridge(const std::vector<std::string>&) {
  RelayState& relay = Relay();
  int sock = -1;
  DatagramQueue queue(kRelayQueueBytes);
  std::atomic<bool> stopDraining{false};
  std::thread drainer;
  std::uint64_t unreported = 0;
  auto reportLost = [&] {
    if (!unreported) return;
    SetLastError(ERROR_SUCCESS);
    ReportBridgeError(std::to_string(unreported) +
                          " syslog datagrams could not be written to the Application log and were lost.",
                      kRelayWarningMessage);
    unreported = 0;
  };
  auto shutdown = [&] {
    std::uint32_t command = kRelayCommandEnd, reply = 0;
    DWORD read = 0;
    (void)CallNamedPipe(kRelayPipeName, &command, sizeof command, &reply, sizeof reply, &read, 1000);
    stopDraining = true;
    if (drainer.joinable()) drainer.join();
    if (sock >= 0) close(sock);
    CloseRecordSource();
    // What was taken but not yet written when the relay stopped is lost as well.
    while (queue.Pop(0)) ++unreported;
    unreported += queue.TakeLost();
    reportLost();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    relay.devices = DeviceTable{};
    ReportBridgeStatus(SERVICE_STOPPED, relay.failure, 0);
  };

  if (!ReportBridgeStatus(SERVICE_START_PENDING, 0, 7000)) return shutdown();
  relay.stopEvent = false;
  relay.reloadEvent = false;

  Reghack registry;
  const std::optional<std::int32_t> stored = Settings(registry).Number("SyslogPort");
  const std::optional<DWORD> port = stored ? std::optional<DWORD>(static_cast<DWORD>(*stored)) : std::nullopt;
  if (!port) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    Fail("The service could not determine the UDP port to receive syslog messages on.  The service is terminating.");
    return shutdown();
  }
  if (!RelayAcceptsSyslogPort(port)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    Fail("The UDP port to receive syslog messages on is invalid.  Please reconfigure it in the Vardel Control "
         "Panel.  The service is terminating.");
    return shutdown();
  }
  if (!LoadDevices()) {
    Fail(DeviceTableFailure().c_str());
    return shutdown();
  }
  sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    SetLastError(Win32FromErrno(errno));
    Fail("An inbound socket could not be created.  The service is terminating.");
    return shutdown();
  }
  if (!ReportBridgeStatus(SERVICE_START_PENDING, 0, 5000)) return shutdown();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(*port));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    SetLastError(Win32FromErrno(errno));
    Fail("The UDP listener socket could not be bound to this machine.  The service is terminating.");
    return shutdown();
  }
  // A burst is held by the socket until the draining thread takes it: as much as the
  // system grants (beyond its usual ceiling when the relay may raise it).
  int bufferSize = kRelayReceiveBufferBytes;
  if (setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize) != 0)
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
  drainer = std::thread(DrainSocket, sock, std::ref(queue), std::cref(stopDraining));
  // The control pipe exists only once the socket is bound, and before RUNNING is
  // reported: a client that had its reply (the configuration program after a device
  // change, a script waiting for the relay) may send a datagram at once and have it
  // received. Without the pipe the relay runs without reloads.
  std::thread(PipeControlThread, CreateControlPipe()).detach();
  if (!ReportBridgeStatus(SERVICE_RUNNING, 0, 0)) return shutdown();

  auto lastReport = std::chrono::steady_clock::now() - kRelayLossReportInterval;
  for (;;) {
    // Each datagram is checked against the table as it stands when it is written: a
    // reload happens only between two datagrams.
    if (auto datagram = queue.Pop(1)) {
      int device = FindDevice(relay.devices, datagram->address);
      // A record that cannot be written (a full log that may not be overwritten) is a
      // lost datagram too.
      if (device >= 0 && !HandleSyslogDatagram(datagram->bytes, relay.devices.names[static_cast<std::size_t>(device)],
                                               datagram->address))
        ++unreported;
    }
    // Losses are written at most every few seconds, so that a flood does not add a record
    // of its own for each datagram it costs.
    unreported += queue.TakeLost();
    if (unreported && std::chrono::steady_clock::now() - lastReport >= kRelayLossReportInterval) {
      reportLost();
      lastReport = std::chrono::steady_clock::now();
    }
    if (relay.stopEvent) break;
    if (!ServeReload(LoadDevices)) {
      Fail(DeviceTableFailure().c_str());
      break;
    }
  }
  shutdown();
}

}  // namespace vardel
