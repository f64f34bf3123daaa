// A minimal service program for the service-control tests: reports RUNNING, honours
// stop, pause and continue, and writes its arguments to the file named in argv[1]. A
// third argument makes it take that many milliseconds to start, as a slow service does;
// a fourth makes it take that many to stop: its handler then answers the stop with
// STOP_PENDING at once and the service reports STOPPED only when that time has passed,
// as the monitoring service does while its engines end. Each control the dispatcher
// refuses adds a line "<control> <user>" to argv[1] with ".refused" appended.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/core/LastError.h"
#include "platform/service/Service.h"

using namespace platform;

namespace {
std::atomic<bool> running{true};
std::atomic<bool> loopEnded{false};
SERVICE_STATUS_HANDLE statusHandle = 0;
SERVICE_STATUS status;
std::string serviceName;
std::string marker;
int startDelayMs = 0;
int stopDelayMs = 0;

void Report(DWORD state) {
  status.dwCurrentState = state;
  SetServiceStatus(statusHandle, status);
}

void Handler(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      Report(SERVICE_STOP_PENDING);
      running = false;
      if (stopDelayMs > 0) break;  // the service's own thread finishes the stop
      while (!loopEnded) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Report(SERVICE_STOPPED);
      break;
    case SERVICE_CONTROL_PAUSE:
      Report(SERVICE_PAUSED);
      break;
    case SERVICE_CONTROL_CONTINUE:
      Report(SERVICE_RUNNING);
      break;
    default:
      SetServiceStatus(statusHandle, status);
  }
}

void ServiceMain(DWORD, const std::vector<std::string>&) {
  statusHandle = RegisterServiceCtrlHandler(serviceName, Handler);
  Report(SERVICE_START_PENDING);
  std::this_thread::sleep_for(std::chrono::milliseconds(startDelayMs));
  status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
  Report(SERVICE_RUNNING);
  std::ofstream(marker) << "running\n";
  while (running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  loopEnded = true;
  if (stopDelayMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(stopDelayMs));
    Report(SERVICE_STOPPED);
  }
}
}  // namespace

int main(int argc, char** argv) {
  serviceName = argc > 2 ? argv[2] : "VardelTestService";
  marker = argc > 1 ? argv[1] : "/dev/null";
  startDelayMs = argc > 3 ? std::atoi(argv[3]) : 0;
  stopDelayMs = argc > 4 ? std::atoi(argv[4]) : 0;
  auto refused = [](DWORD control, std::uint32_t user, std::uint32_t) {
    std::ofstream(marker + ".refused", std::ios::app) << control << ' ' << user << '\n';
  };
  if (!StartServiceCtrlDispatcher({{serviceName, ServiceMain, refused}})) {
    std::printf("dispatcher failed %u\n", GetLastError());
    return static_cast<int>(GetLastError() & 0xFF);
  }
  return 0;
}
