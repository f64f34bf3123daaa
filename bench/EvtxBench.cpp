// Throughput of the .evtx reader on one thread: every record rendered as event XML, and
// every record read only for the values the scanning engine tests. Bytes are the file's
// size, items its records. The file is $VARDEL_BENCH_EVTX, else a sample log.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/evtx/EvtxFile.h"
#include "platform/evtx/EvtxReader.h"

using namespace platform::evtx;

namespace {

const EvtxFile& File() {
  static EvtxFile file = [] {
    std::filesystem::path path = std::filesystem::path(VARDEL_TESTDATA_DIR) / "evtx/omerbenamram-evtx/security.evtx";
    if (const char* chosen = std::getenv("VARDEL_BENCH_EVTX")) path = chosen;
    EvtxFile f;
    if (f.Open(path) != 0) std::cerr << "cannot read " << path << "\n";
    return f;
  }();
  return file;
}

void RenderAllXml(benchmark::State& state) {
  std::string xml;
  std::uint64_t records = 0;
  for (auto _ : state) {
    EvtxReader reader(File().Bytes());
    RecordRef r;
    while (reader.Next(r)) {
      xml.clear();
      if (reader.RenderXml(r, xml, nullptr)) ++records;
      benchmark::DoNotOptimize(xml.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * File().Bytes().size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
}
BENCHMARK(RenderAllXml)->Unit(benchmark::kMillisecond);

void ReadScanValues(benchmark::State& state) {
  EventValues values;
  std::uint64_t records = 0;
  for (auto _ : state) {
    EvtxReader reader(File().Bytes());
    RecordRef r;
    while (reader.Next(r)) {
      if (reader.ReadValues(r, values, nullptr)) ++records;
      benchmark::DoNotOptimize(values.eventId);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * File().Bytes().size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
}
BENCHMARK(ReadScanValues)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
