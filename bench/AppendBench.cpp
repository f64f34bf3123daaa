// How fast records are appended to a classic log: into an empty log and into a full,
// wrapping 20 MB one, where every record overwrites the oldest.
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true so that
// the two cases are measured side by side under the same load.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/EvtFormat.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

namespace {

constexpr platform::DWORD kMaxSize = 20u << 20;

platform::EventRecord BenchRecord(long i) {
  platform::EventRecord record;
  record.eventId = 1;
  record.eventType = platform::EVENTLOG_INFORMATION_TYPE;
  record.source = "Bench";
  record.strings = {"record " + std::to_string(i)};
  return record;
}

// Writes the computer's Application log afresh: empty, or filled to its 20 MB limit in
// one go (as a writer would leave it just before its first wrap).
void PrepareLog(std::string_view computer, bool full) {
  std::string key = platform::EventLogKey("Application");
  platform::RegSetDword(computer, platform::HKEY_LOCAL_MACHINE, key, "MaxSize", kMaxSize);
  platform::RegSetDword(computer, platform::HKEY_LOCAL_MACHINE, key, "Retention", 0);
  auto path = *platform::EventLogFilePath(computer, "Application");
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::remove(path);
  if (!full) return;
  std::vector<std::uint8_t> body;
  platform::DWORD number = 1;
  for (;; ++number) {
    platform::EventRecord r = BenchRecord(number);
    r.recordNumber = number;
    r.computer = std::string(computer);
    r.timeGenerated = r.timeWritten = 1219611909u;
    std::vector<std::uint8_t> bytes = platform::BuildEvtRecord(r);
    if (platform::kEvtHeaderSize + body.size() + bytes.size() + platform::kEvtEofSize > kMaxSize) break;
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  platform::EvtHeader header;
  header.endOffset = static_cast<platform::DWORD>(platform::kEvtHeaderSize + body.size());
  header.currentRecordNumber = number;
  header.oldestRecordNumber = 1;
  header.maxSize = kMaxSize;
  platform::EvtEof eof;
  eof.endRecord = header.endOffset;
  eof.currentRecordNumber = number;
  eof.oldestRecordNumber = 1;
  std::vector<std::uint8_t> file = header.Serialize();
  file.insert(file.end(), body.begin(), body.end());
  std::vector<std::uint8_t> tail = eof.Serialize();
  file.insert(file.end(), tail.begin(), tail.end());
  file.resize(kMaxSize);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

testing_support::TempSite& Site() {
  static testing_support::TempSite site("BENCHHOST");
  static bool made = [] {
    site.AddComputer("EMPTYLOG");
    site.AddComputer("FULLLOG");
    return true;
  }();
  (void)made;
  return site;
}

void Append(benchmark::State& state, const char* computer, bool full) {
  Site();
  PrepareLog(computer, full);
  long i = 0;
  for (auto _ : state) {
    if (platform::WriteEventRecord(computer, "Application", BenchRecord(i++)) != 0) {
      state.SkipWithError("a record was not written");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AppendToEmptyLog(benchmark::State& state) { Append(state, "EMPTYLOG", false); }
void BM_AppendToFullWrappingLog(benchmark::State& state) { Append(state, "FULLLOG", true); }
BENCHMARK(BM_AppendToEmptyLog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendToFullWrappingLog)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
