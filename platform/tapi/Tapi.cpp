/*
 * TAPI-shaped line functions over Hayes modems listed as registry subkeys. A process-wide Registry
 * guarded by one mutex maps application, line and call handles and queues events. Each open Line
 * owns a raw serial descriptor, a nonblocking wake pipe and a worker thread. Callers queue Dial,
 * Drop and Stop commands through Send, and the worker runs them; between commands it reads modem
 * output lines and turns result codes into call-state changes. Workers only queue events, and
 * PumpLineEvents hands them to callbacks on the pumping thread.
 */
#include "platform/tapi/Tapi.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"

namespace platform {
namespace {

namespace chr = std::chrono;

std::string ModemKey(DWORD device) {
  char number[16];
  // Device 3 becomes subkey "0003"; %04u pads to four digits, and larger numbers simply get
  // longer.
  std::snprintf(number, sizeof number, "%04u", device);
  return std::string(kModemClassKey) + "\\" + number;
}

// A modem exists when its subkey opens for reading; the key is closed straight away.
bool ModemExists(DWORD device) {
  HKEY key = 0;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ModemKey(device), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// One queued callback invocation. The callback is stored with the event, so delivery needs no
// lookup in the apps map.
struct Event {
  HLINEAPP app;
  LINECALLBACK callback;
  DWORD device;
  DWORD message;
  DWORD_PTR instance, p1, p2, p3;
};

enum class CallState { None, Dialing, Connected, Disconnected };

struct Command {
  enum Kind { Dial, Drop, Stop } kind;
  LONG request = 0;
  std::string digits;
};

struct Line;

struct App {
  LINECALLBACK callback = nullptr;
};

// All maps and the event queue change only under lock. nextHandle issues app, line and call
// handles from one counter starting at 0x10000, so no two handles are equal. nextRequest starts at
// 1, which keeps request identifiers positive, as the header requires of successes.
struct Registry {
  std::mutex lock;
  std::map<HLINEAPP, App> apps;
  std::map<HLINE, std::shared_ptr<Line>> lines;
  std::map<HCALL, HLINE> calls;
  std::deque<Event> events;
  std::uintptr_t nextHandle = 0x10000;
  LONG nextRequest = 1;
};

Registry& State() {
  // Function-local static, built on first use.
  static Registry registry;
  return registry;
}

// One open line: its serial device and the worker that talks to the modem.
struct Line {
  HLINEAPP app = 0;
  HLINE handle = 0;
  DWORD device = 0;
  DWORD_PTR instance = 0;
  int fd = -1;
  int wake[2] = {-1, -1};
  std::thread worker;
  std::mutex lock;
  std::deque<Command> commands;
  CallState state = CallState::None;
  // Atomic because lineMakeCallA stores it on the caller's thread while the worker reads it in
  // Post.
  std::atomic<HCALL> call{0};
  std::string pending;  // modem output not yet a whole line

  void Post(DWORD message, DWORD_PTR p1, DWORD_PTR p2 = 0, DWORD_PTR p3 = 0) {
    Registry& r = State();
    std::lock_guard guard(r.lock);
    auto app = r.apps.find(this->app);
    // Events for an application that has shut down, or that gave no callback, are dropped.
    if (app == r.apps.end() || app->second.callback == nullptr) return;
    // The device field carries the call handle once a call was made, otherwise the line handle,
    // narrowed to DWORD.
    r.events.push_back({this->app, app->second.callback, static_cast<DWORD>(call.load() ? call.load() : handle), message, instance,
                        p1, p2, p3});
  }

  // The descriptor is nonblocking, so a full output buffer shows up as EAGAIN. The loop then waits
  // up to 100 ms for room and retries; any other error fails the write. Partial writes advance the
  // view.
  bool Write(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(fd, text.data(), text.size());
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
          pollfd p{fd, POLLOUT, 0};
          ::poll(&p, 1, 100);
          continue;
        }
        return false;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // The next whole line of modem output within timeout; nullopt when none came.
  std::optional<std::string> ReadLine(chr::milliseconds timeout, bool wakeOnCommand) {
    auto deadline = chr::steady_clock::now() + timeout;
    while (true) {
      std::size_t end = pending.find_first_of("\r\n");
      // Leading CR and LF are dropped, so "\r\nOK\r\n" yields "OK" and never an empty line.
      while (end == 0) {
        pending.erase(0, 1);
        end = pending.find_first_of("\r\n");
      }
      if (end != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
      }
      auto left = chr::duration_cast<chr::milliseconds>(deadline - chr::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // With wakeOnCommand set, the wake pipe is polled too, so a queued command cuts the wait
      // short. The pipe is left unread here for Run to drain.
      int ready = ::poll(p, wakeOnCommand ? 2 : 1, static_cast<int>(left.count()));
      // EINTR falls through and loops with the time that is left.
      if (ready < 0 && errno != EINTR) return std::nullopt;
      if (wakeOnCommand && (p[1].revents & POLLIN)) return std::nullopt;
      if (p[0].revents & POLLIN) {
        char buffer[256];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
      } else if (p[0].revents & (POLLHUP | POLLERR)) {
        // The far end of the device went away; nothing more will come.
        std::this_thread::sleep_for(chr::milliseconds{20});
      }
    }
  }

  // Waits for "OK" (or any final result) after a command.
  bool AwaitFinal(chr::milliseconds timeout) {
    // Only "OK" counts as success. "ERROR", a timeout, or no line at all returns false, and other
    // lines such as the echo are skipped.
    auto deadline = chr::steady_clock::now() + timeout;
    while (chr::steady_clock::now() < deadline) {
      auto line = ReadLine(chr::duration_cast<chr::milliseconds>(deadline - chr::steady_clock::now()), false);
      if (!line) return false;
      if (*line == "OK") return true;
      if (*line == "ERROR") return false;
    }
    return false;
  }

  // Matches by prefix, so a line such as "NO CARRIER 1" still counts; "ERROR" must match exactly.
  static std::optional<DWORD> DisconnectModeOf(std::string_view result) {
    if (result.rfind("NO CARRIER", 0) == 0) return LINEDISCONNECTMODE_NORMAL;
    if (result.rfind("BUSY", 0) == 0) return LINEDISCONNECTMODE_BUSY;
    if (result.rfind("NO ANSWER", 0) == 0) return LINEDISCONNECTMODE_NOANSWER;
    if (result.rfind("NO DIALTONE", 0) == 0 || result.rfind("NO DIAL TONE", 0) == 0)
      return LINEDISCONNECTMODE_NODIALTONE;
    if (result == "ERROR") return LINEDISCONNECTMODE_UNKNOWN;
    return std::nullopt;
  }

  void OnModemLine(const std::string& text) {
    if (text.rfind("AT", 0) == 0) return;  // the modem's echo of a command
    // While dialing, either a CONNECT line or a plain "OK" marks the call connected.
    if (state == CallState::Dialing && (text.rfind("CONNECT", 0) == 0 || text == "OK")) {
      state = CallState::Connected;
      Post(LINE_CALLSTATE, LINECALLSTATE_CONNECTED);
    } else if (state == CallState::Dialing || state == CallState::Connected) {
      if (auto mode = DisconnectModeOf(text)) {
        state = CallState::Disconnected;
        Post(LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, *mode);
      }
    }
  }

  void DoDial(const Command& command) {
    // No answer is awaited here: a LINE_REPLY of 0 only means the command was written. A failed
    // write replies LINEERR_OPERATIONFAILED and marks the call Disconnected without any
    // LINE_CALLSTATE.
    bool written = Write("ATDT" + command.digits + "\r");
    if (!written) {
      Post(LINE_REPLY, static_cast<DWORD_PTR>(command.request), static_cast<DWORD_PTR>(LINEERR_OPERATIONFAILED));
      state = CallState::Disconnected;
      return;
    }
    state = CallState::Dialing;
    Post(LINE_REPLY, static_cast<DWORD_PTR>(command.request), 0);
    Post(LINE_CALLSTATE, LINECALLSTATE_DIALING);
  }

  void DoDrop(const Command& command) {
    bool ok = true;
    if (state == CallState::Dialing) {
      // Any character ends a dial in progress.
      ok = Write("\r");
      // AwaitResult consumes the modem's answer to the abort without passing it to OnModemLine, so
      // no DISCONNECTED event is posted for it.
      AwaitResult(chr::milliseconds{2000});
    } else if (state == CallState::Connected) {
      // Back to command mode: a second of silence, the escape, another second.
      std::this_thread::sleep_for(chr::milliseconds{1100});
      ok = Write("+++");
      AwaitFinal(chr::milliseconds{2500});
    }
    // Write runs first, so ATH0 is sent in every state. A failed earlier write still makes the
    // reply fail through ok.
    ok = Write("ATH0\r") && AwaitFinal(chr::milliseconds{3000}) && ok;
    // Back to None, so OnModemLine ignores modem output until the next dial.
    state = CallState::None;
    Post(LINE_REPLY, static_cast<DWORD_PTR>(command.request), ok ? 0 : static_cast<DWORD_PTR>(LINEERR_OPERATIONFAILED));
    Post(LINE_CALLSTATE, LINECALLSTATE_IDLE);
  }

  // Returns on "OK", any disconnect result, a timeout, or a ReadLine that gives nothing.
  void AwaitResult(chr::milliseconds timeout) {
    auto deadline = chr::steady_clock::now() + timeout;
    while (chr::steady_clock::now() < deadline) {
      auto line = ReadLine(chr::duration_cast<chr::milliseconds>(deadline - chr::steady_clock::now()), false);
      if (!line || *line == "OK" || DisconnectModeOf(*line)) return;
    }
  }

  // Queued commands take precedence over modem output. Between commands it waits up to 200 ms for
  // a line, and Send wakes it early.
  void Run() {
    while (true) {
      std::optional<Command> command;
      {
        std::lock_guard guard(lock);
        if (!commands.empty()) {
          command = commands.front();
          commands.pop_front();
        }
      }
      if (command) {
        char drain[64];
        // The pipe is nonblocking, so this empties every pending wake byte and stops at EAGAIN.
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
        // Stop returns at once, and any commands queued behind it never run.
        if (command->kind == Command::Stop) return;
        if (command->kind == Command::Dial) DoDial(*command);
        else DoDrop(*command);
        continue;
      }
      if (auto text = ReadLine(chr::milliseconds{200}, true)) OnModemLine(*text);
    }
  }

  void Send(Command command) {
    {
      std::lock_guard guard(lock);
      commands.push_back(std::move(command));
    }
    // Only the pipe becoming readable matters, not the byte's value; the write's result is
    // discarded.
    char one = 1;
    (void)!::write(wake[1], &one, 1);
  }

  void Stop() {
    // The worker is joined before the descriptors it polls are closed. After a failed pipe2 there
    // is no worker, and only the descriptors are closed.
    if (worker.joinable()) {
      Send({Command::Stop, 0, {}});
      worker.join();
    }
    if (fd >= 0) ::close(fd);
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
    // Reset, so a second Stop closes nothing.
    fd = wake[0] = wake[1] = -1;
  }
};

int OpenSerial(const std::string& path) {
  // O_NONBLOCK is what Write and ReadLine are built around; O_NOCTTY keeps the device from
  // becoming the controlling terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    ::close(fd);
    return -1;
  }
  ::cfmakeraw(&tio);
  // CLOCAL makes the port ignore modem control lines; the speed is 57600 in both directions.
  tio.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&tio, B57600);
  ::cfsetospeed(&tio, B57600);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LONG lineInitializeExA(HLINEAPP* lphLineApp, HINSTANCE, LINECALLBACK lpfnCallback, const char*, DWORD* lpdwNumDevs,
                       DWORD* lpdwAPIVersion, LINEINITIALIZEEXPARAMS* params) {
  if (lphLineApp == nullptr || lpdwNumDevs == nullptr || lpdwAPIVersion == nullptr) return LINEERR_INVALPOINTER;
  if (params != nullptr && params->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS)) return LINEERR_STRUCTURETOOSMALL;
  // A requested version below 1.3 is refused, and anything above 2.2 is lowered to 2.2.
  if (*lpdwAPIVersion < TAPI_VERSION_1_3) return LINEERR_INCOMPATIBLEAPIVERSION;
  *lpdwAPIVersion = std::min<DWORD>(*lpdwAPIVersion, TAPI_VERSION_2_2);
  DWORD devices = 0;
  while (ModemExists(devices)) ++devices;
  Registry& r = State();
  std::lock_guard guard(r.lock);
  HLINEAPP app = r.nextHandle++;
  r.apps[app] = App{lpfnCallback};
  *lphLineApp = app;
  *lpdwNumDevs = devices;
  return 0;
}

LONG lineShutdown(HLINEAPP hLineApp) {
  Registry& r = State();
  std::vector<std::shared_ptr<Line>> closing;
  {
    std::lock_guard guard(r.lock);
    if (!r.apps.count(hLineApp)) return LINEERR_INVALAPPHANDLE;
    // Lines leave the map under the lock but are stopped after it is released, because Stop joins
    // a worker whose Post takes the same lock.
    for (auto it = r.lines.begin(); it != r.lines.end();) {
      if (it->second->app == hLineApp) {
        closing.push_back(it->second);
        it = r.lines.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& line : closing) line->Stop();
  std::lock_guard guard(r.lock);
  r.apps.erase(hLineApp);
  // The app's queued events are discarded so a later pump cannot call its callback, and calls
  // whose line no longer exists are forgotten.
  std::erase_if(r.events, [&](const Event& e) { return e.app == hLineApp; });
  std::erase_if(r.calls, [&](const auto& entry) { return !r.lines.count(entry.second); });
  return 0;
}

LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD low, DWORD high, DWORD* lpdwAPIVersion,
                             LINEEXTENSIONID* lpExtensionID) {
  if (lpdwAPIVersion == nullptr) return LINEERR_INVALPOINTER;
  {
    Registry& r = State();
    std::lock_guard guard(r.lock);
    if (!r.apps.count(hLineApp)) return LINEERR_INVALAPPHANDLE;
  }
  if (!ModemExists(dwDeviceID)) return LINEERR_BADDEVICEID;
  // The requested range must be ordered and overlap 1.3 to 2.2; the result is high, capped at 2.2.
  if (low > TAPI_VERSION_2_2 || high < TAPI_VERSION_1_3 || low > high) return LINEERR_INCOMPATIBLEAPIVERSION;
  *lpdwAPIVersion = std::min(high, TAPI_VERSION_2_2);
  if (lpExtensionID) *lpExtensionID = LINEEXTENSIONID{};
  return 0;
}

LONG lineGetDevCapsA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD, DWORD, LINEDEVCAPS* caps) {
  if (caps == nullptr) return LINEERR_INVALPOINTER;
  if (caps->dwTotalSize < sizeof(LINEDEVCAPS)) return LINEERR_STRUCTURETOOSMALL;
  {
    Registry& r = State();
    std::lock_guard guard(r.lock);
    if (!r.apps.count(hLineApp)) return LINEERR_INVALAPPHANDLE;
  }
  if (!ModemExists(dwDeviceID)) return LINEERR_BADDEVICEID;
  const std::string key = ModemKey(dwDeviceID);
  // The caller's dwTotalSize is saved so it survives the reset of the whole record.
  const DWORD total = caps->dwTotalSize;
  *caps = LINEDEVCAPS{};
  caps->dwTotalSize = total;
  caps->dwNeededSize = caps->dwUsedSize = sizeof(LINEDEVCAPS);
  std::string name = RegGetText("", HKEY_LOCAL_MACHINE, key, "FriendlyName");
  // snprintf cuts a long FriendlyName to 255 bytes plus the zero.
  std::snprintf(caps->szLineName, sizeof caps->szLineName, "%s", name.c_str());
  // Only a modem that names its serial device can carry calls.
  if (!RegGetText("", HKEY_LOCAL_MACHINE, key, "AttachedTo").empty()) {
    caps->dwBearerModes = LINEBEARERMODE_VOICE | LINEBEARERMODE_PASSTHROUGH;
    caps->dwMediaModes = LINEMEDIAMODE_DATAMODEM | LINEMEDIAMODE_INTERACTIVEVOICE;
    caps->dwLineFeatures = LINEFEATURE_MAKECALL;
    caps->dwMaxNumActiveCalls = 1;
  }
  return 0;
}

LONG lineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, HLINE* lphLine, DWORD, DWORD, DWORD_PTR dwCallbackInstance, DWORD,
              DWORD, const LINECALLPARAMS*) {
  if (lphLine == nullptr) return LINEERR_INVALPOINTER;
  {
    Registry& r = State();
    std::lock_guard guard(r.lock);
    if (!r.apps.count(hLineApp)) return LINEERR_INVALAPPHANDLE;
  }
  if (!ModemExists(dwDeviceID)) return LINEERR_BADDEVICEID;
  std::string path = RegGetText("", HKEY_LOCAL_MACHINE, ModemKey(dwDeviceID), "AttachedTo");
  if (path.empty()) return LINEERR_NODEVICE;
  auto line = std::make_shared<Line>();
  line->fd = OpenSerial(path);
  if (line->fd < 0) return LINEERR_RESOURCEUNAVAIL;
  // The wake pipe is needed for Send; if it fails, Stop closes the serial descriptor opened above.
  if (::pipe2(line->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    line->Stop();
    return LINEERR_RESOURCEUNAVAIL;
  }
  line->app = hLineApp;
  line->device = dwDeviceID;
  line->instance = dwCallbackInstance;
  {
    Registry& r = State();
    std::lock_guard guard(r.lock);
    line->handle = r.nextHandle++;
    r.lines[line->handle] = line;
  }
  // The thread holds a raw pointer. It stays valid because lineClose and lineShutdown keep a
  // shared_ptr until Stop has joined the worker.
  line->worker = std::thread([raw = line.get()] { raw->Run(); });
  *lphLine = line->handle;
  return 0;
}

LONG lineClose(HLINE hLine) {
  Registry& r = State();
  std::shared_ptr<Line> line;
  {
    std::lock_guard guard(r.lock);
    auto it = r.lines.find(hLine);
    if (it == r.lines.end()) return LINEERR_INVALLINEHANDLE;
    line = it->second;
    r.lines.erase(it);
    std::erase_if(r.calls, [&](const auto& entry) { return entry.second == hLine; });
  }
  line->Stop();
  return 0;
}

LONG lineMakeCallA(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress, DWORD, const LINECALLPARAMS*) {
  if (lphCall == nullptr) return LINEERR_INVALPOINTER;
  Registry& r = State();
  std::shared_ptr<Line> line;
  LONG request = 0;
  {
    std::lock_guard guard(r.lock);
    auto it = r.lines.find(hLine);
    if (it == r.lines.end()) return LINEERR_INVALLINEHANDLE;
    line = it->second;
    // One call per line: while any call handle of this line remains, whether dropped or not,
    // another call fails with LINEERR_CALLUNAVAIL until lineDeallocateCall or lineClose.
    for (const auto& [call, owner] : r.calls)
      if (owner == hLine) return LINEERR_CALLUNAVAIL;
    HCALL call = r.nextHandle++;
    r.calls[call] = hLine;
    request = r.nextRequest++;
    *lphCall = call;
  }
  line->call = *lphCall;
  // Only dial characters reach the modem: a line end or another command cannot be slipped in.
  std::string digits;
  for (const char* c = lpszDestAddress ? lpszDestAddress : ""; *c; ++c)
    if (std::string_view("0123456789*#,;!@WwPpTtABCDabcd").find(*c) != std::string_view::npos) digits += *c;
  line->Send({Command::Dial, request, digits});
  // The positive request identifier is returned; its LINE_REPLY arrives through PumpLineEvents
  // once the worker has written the dial.
  return request;
}

LONG lineDrop(HCALL hCall, const char*, DWORD) {
  Registry& r = State();
  std::shared_ptr<Line> line;
  LONG request = 0;
  {
    std::lock_guard guard(r.lock);
    auto call = r.calls.find(hCall);
    if (call == r.calls.end()) return LINEERR_INVALCALLHANDLE;
    auto it = r.lines.find(call->second);
    if (it == r.lines.end()) return LINEERR_INVALCALLHANDLE;
    line = it->second;
    // The call handle stays registered after a drop; only lineDeallocateCall or closing the line
    // removes it.
    request = r.nextRequest++;
  }
  line->Send({Command::Drop, request, {}});
  return request;
}

LONG lineDeallocateCall(HCALL hCall) {
  Registry& r = State();
  std::lock_guard guard(r.lock);
  // Only the handle is forgotten; a call still up on the modem is not hung up.
  if (!r.calls.erase(hCall)) return LINEERR_INVALCALLHANDLE;
  return 0;
}

int PumpLineEvents() {
  std::deque<Event> ready;
  {
    Registry& r = State();
    std::lock_guard guard(r.lock);
    // The queue is swapped out under the lock and callbacks run after it is released, so a
    // callback can call the line functions without deadlocking.
    ready.swap(r.events);
  }
  for (const Event& e : ready) e.callback(e.device, e.message, e.instance, e.p1, e.p2, e.p3);
  return static_cast<int>(ready.size());
}

}  // namespace platform
