// How fast records are appended to a classic log: into an empty log and into a full,
// wrapping 20 MB one, where every record overwrites the oldest.
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true so that
// the two cases are measured side by side under the same load.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/FullLog.h"
#include "platform/eventlog/EventLog.h"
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
  bench::PrepareLog(computer, "Application", kMaxSize, full);
  // The first append of a process walks the file once; the figures are those of the
  // appends after it.
  long i = 0;
  if (platform::WriteEventRecord(computer, "Application", BenchRecord(i++)) != 0)
    return state.SkipWithError("a record was not written");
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
