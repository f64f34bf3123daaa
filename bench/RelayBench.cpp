// The relay under a burst: 10,000 datagrams sent at once by a registered device into an
// Application log that already holds 20 MB. Reports records written per second and how
// many datagrams were lost (the goal is none).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/FullLog.h"
#include "config/SyslogDeviceFiles.h"
#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "relay/VardelRelay.h"
#include "tests/support/FreePort.h"
#include "tests/support/TempSite.h"

namespace {

using namespace platform;

// Each burst is this many datagrams; a datagram counts as lost unless its record is found in its
// expected position by BurstRecordsInOrder.
constexpr int kBurst = 10000;
// 20u << 20 is 20,971,520 bytes, the size handed to PrepareLog for the Application log.
constexpr DWORD kLogSize = 20u << 20;
constexpr const char* kSettings = "Software\\QuillonSoft\\Vardel";

// The newest record number of the local Application log, taken from its file's header so
// that watching the log costs the relay nothing; 0 when it cannot be read.
DWORD NewestRecord() {
  std::ifstream file(*EventLogFilePath("", "Application"), std::ios::binary);
  std::vector<std::uint8_t> head(kEvtHeaderSize);
  if (!file.read(reinterpret_cast<char*>(head.data()), kEvtHeaderSize)) return 0;
  auto header = EvtHeader::Parse(head);
  // The header's current record number is the number the next record will get, so subtracting one
  // gives the newest existing record; a header that does not parse yields 0, like an unreadable
  // file.
  return header ? header->currentRecordNumber - 1 : 0;
}

// The relayed records among the newest `count` ones, in order, that carry the burst's texts.
int BurstRecordsInOrder(int count) {
  EventLogHandle log = OpenEventLog("", "Application");
  std::vector<std::uint8_t> buffer(0x10000);
  DWORD read = 0, needed = 0;
  std::vector<std::string> texts;
  // The reads run newest first and stop once count texts are collected or the log has no more to
  // give.
  while (static_cast<int>(texts.size()) < count &&
         ReadEventLog(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer.data(),
                      static_cast<DWORD>(buffer.size()), &read, &needed)) {
    // Four bytes must remain so that the record's leading length field can be read.
    for (DWORD offset = 0; offset + 4 <= read && static_cast<int>(texts.size()) < count;) {
      DWORD length = 0;
      std::memcpy(&length, buffer.data() + offset, 4);
      // A zero length or a record running past the bytes read ends the walk through this buffer;
      // the next ReadEventLog call continues from there.
      if (length == 0 || offset + length > read) break;
      auto record = ParseAnsiRecord(std::span(buffer.data() + offset, length));
      // A record that is not from the relay still takes a slot, as an empty string, so it can
      // never match a burst text.
      texts.push_back(record && record->source == vardel::kRelayServiceName && record->strings.size() == 2
                          ? record->strings[1]
                          : std::string());
      offset += length;
    }
  }
  CloseEventLog(log);
  int inOrder = 0;
  for (int i = 0; i < static_cast<int>(texts.size()); ++i)
    if (texts[static_cast<std::size_t>(i)] == "burst " + std::to_string(count - 1 - i)) ++inOrder;
  return inOrder;
}

void BM_RelayBurstIntoA20MBLog(benchmark::State& state) {
  testing_support::TempSite site;
  const std::uint16_t port = testing_support::FreePort(SOCK_DGRAM);
  RegSetDword("", HKEY_LOCAL_MACHINE, kSettings, "SyslogPort", port);
  RegSetText("", HKEY_LOCAL_MACHINE, kSettings, "DataFile", (site.root() / "syslog.dat").string());
  RegSetText("", HKEY_LOCAL_MACHINE, kSettings, "DataFileEx", (site.root() / "syslogex.dat").string());
  vardel::WriteSyslogDeviceFiles({{"edge-router", "127.0.0.1"}}, site.root() / "syslog.dat",
                                 site.root() / "syslogex.dat");
  bench::PrepareLog("", "Application", kLogSize, true);
  const std::string relay = std::string(VARDEL_BINARY_DIR) + "/bin/VardelRelay";
  // A failed install skips the run before any service handle is opened.
  if (std::system((relay + " -install >/dev/null").c_str()) != 0) return state.SkipWithError("relay not installed");
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenService(manager, vardel::kRelayServiceName, SERVICE_ALL_ACCESS);
  SERVICE_STATUS status{};
  StartService(service);
  // This polls at most 500 times at 20 ms, about 10 s, for the service to report running.
  for (int i = 0; i < 500 && !(QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The state is tested after the loop, so a timeout and a failed query are both reported here.
  if (status.dwCurrentState != SERVICE_RUNNING) return state.SkipWithError("the relay did not start");

  int sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int written = 0, whole = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Only records newer than this number count toward the burst.
    const DWORD before = NewestRecord();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBurst; ++i) {
      std::string text = "<14>burst " + std::to_string(i);
      sendto(sender, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Done when the log holds the whole burst, or when nothing more arrives for 5 s.
    DWORD last = before;
    auto quiet = std::chrono::steady_clock::now();
    // end tracks the moment of the last observed change, so the 5 s of silence that ends the wait
    // is not counted in the time.
    auto end = quiet;
    while (static_cast<int>(last - before) < kBurst &&
           std::chrono::steady_clock::now() - quiet < std::chrono::seconds(5)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      DWORD newest = NewestRecord();
      if (newest != last) {
        last = newest;
        // Each new record restarts the 5 s quiet window.
        end = quiet = std::chrono::steady_clock::now();
      }
    }
    // The time runs from the first send to the last observed growth of the log.
    seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    // This is the number of records added since before, whoever wrote them.
    written = static_cast<int>(last - before);
    whole = BurstRecordsInOrder(kBurst);
  }
  close(sender);
  // There is a single iteration, so these counters describe that one burst.
  state.counters["records_per_second"] = written / seconds;
  state.counters["datagrams_lost"] = kBurst - whole;
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  // Again this waits up to about 10 s, here for the stop, before the service is deleted.
  for (int i = 0; i < 500 && !(QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}
// With UseManualTime, the reported time is the value given to SetIterationTime, not the wall time
// of the loop.
BENCHMARK(BM_RelayBurstIntoA20MBLog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
