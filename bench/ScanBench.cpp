// How fast one engine scans a classic log of 100,000 records and a Vista computer's .evtx
// of at least 30 MB (the sample logs' chunks, joined and renumbered) against 10, 100 and
// 1000 watched alarms with TurboScan on, and how much of that time goes to matching and
// queueing rather than to the reader. Beside it, measured in the same run, the rate at
// which the .evtx parser alone reads the same file for the values a scan tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/ChannelNames.h"
#include "common/cvbMailslot.h"
#include "config/ConfigDatabaseFile.h"
#include "config/Settings.h"
#include "platform/ado/Connection.h"
#include "platform/com/ComObject.h"
#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/EvtFormat.h"
#include "platform/evtx/EvtxFile.h"
#include "platform/evtx/EvtxReader.h"
#include "platform/registry/Registry.h"
#include "scanner/ScanEngine.h"
#include "tests/support/TempSite.h"

namespace {

// SCAN_BENCH_RECORDS sets a smaller log for a quick look.
const int kRecords = std::getenv("SCAN_BENCH_RECORDS") ? std::atoi(std::getenv("SCAN_BENCH_RECORDS")) : 100000;
constexpr int kAlarmCounts[] = {10, 100, 1000};

// One site for every run: a watched computer whose System log holds kRecords records,
// and one watched log entry per alarm count, all on that log.
class BenchSite {
 public:
  BenchSite() : site_("SCANHOST") {
    site_.AddComputer("SCANHOST");
    site_.AddComputer("SRV1");
    site_.AddComputer("SRV7");
    for (std::string_view computer : {"SCANHOST", "SRV7"})
      platform::RegSetText(computer, platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                           "CurrentVersion", "6.1");
    WriteLog("SRV1");
    vistaRecords_ = JoinEvtx(site_.root() / "hosts" / "SRV7" / "logs" / "System.evtx");
    std::string database = (site_.root() / "config.mdb").string();
    vardel::CreateConfigDatabase(database);
    platform::ado::Connection db;
    (void)db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + database + ";");
    (void)db.Execute("INSERT INTO Notifications (Name) VALUES ('Mail')");
    for (int i = 0; i < 1000; ++i) {
      // Alarms that pass the ID and type and are turned down late, by their text criteria.
      std::string id = std::to_string(5000 + i);
      (void)db.Execute("INSERT INTO Alarms (AlarmID, Name, Source, EventDescription) VALUES (" + id + ", 'A" + id +
                       "', '" + (i % 2 ? "disk" : "service") + "', 'no such text " + id + "')");
    }
    for (int count : kAlarmCounts) {
      std::string log = "L" + std::to_string(count);
      for (int i = 0; i < count; ++i)
        (void)db.Execute("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('" + log + "', 'BENCH', " +
                         std::to_string(5000 + i) + ")");
      (void)db.Execute("INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('" + log +
                       "', 'BENCH', 'Mail')");
    }
    db.Close();
    auto setting = [](std::string_view name, platform::DWORD value) {
      platform::RegSetDword("", platform::HKEY_LOCAL_MACHINE, vardel::kSettingsKey, name, value);
    };
    platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, vardel::kSettingsKey, "ConfigMDBPath", database);
    platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, vardel::kSettingsKey, "LastDBUpdate", "2008-8-24-21-5-9");
    setting("CPURestFactor", 4);
    setting("TurboScan", 1);
    for (const char* flag : {"TransformASF", "TransformKO", "TransformUser", "CacheHandles", "ProcessStop"})
      setting(flag, 0);
    for (const char* library : {"VardelLogX.so", "VardelChannels.so", "Quillnet.so"}) {
      std::string regsvr = std::string(VARDEL_BINARY_DIR) + "/bin/vardel-regsvr /s " + VARDEL_BINARY_DIR + "/lib/" +
                           library + " >/dev/null 2>&1";
      if (std::system(regsvr.c_str()) != 0) std::abort();
    }
    (void)queue_.InitializeMailslot(vardel::kNotificationQueueName, true, true);
    (void)jobDone_.InitializeMailslot(vardel::kJobDoneSlotName, true);
    engine_ = std::make_unique<vardel::ScanEngine>("VDBenchQueue");
    if (!engine_->StartUp()) std::abort();
    classicReaderSeconds_ = std::min(ReadClassic(), ReadClassic());
    vistaReaderSeconds_ = std::min(ReadVista(), ReadVista());
  }

  // The sample logs' sound chunks joined into one file of at least 30 MB; its records.
  static int JoinEvtx(const std::filesystem::path& out) {
    std::filesystem::create_directories(out.parent_path());
    std::string command = std::string("find '") + VARDEL_TESTDATA_DIR + "/evtx' -name '*.evtx' -type f | sort | xargs '" +
                          VARDEL_SOURCE_DIR + "/bench/join-evtx' '" + out.string() + "' 31457280";
    FILE* join = popen(command.c_str(), "r");
    char line[64] = {};
    int records = join && fgets(line, sizeof line, join) ? std::atoi(line) : 0;
    if (join) pclose(join);
    if (records <= 0) std::abort();
    return records;
  }

  // Seconds the parser takes to read every record of the joined file for the values the
  // engine tests, on this thread.
  double ParseValues() const {
    platform::evtx::EvtxFile file;
    if (file.Open(site_.root() / "hosts" / "SRV7" / "logs" / "System.evtx") != 0) std::abort();
    auto start = std::chrono::steady_clock::now();
    platform::evtx::EvtxReader reader(file.Bytes());
    platform::evtx::RecordRef r;
    platform::evtx::EventValues values;
    int records = 0;
    while (reader.Next(r))
      if (reader.ReadValues(r, values, nullptr)) ++records;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (records != vistaRecords_) std::abort();
    return seconds;
  }

  // The log file is written in one go (header, records, end-of-file record), as a writer
  // of the classic format would leave it; appending record by record would take minutes.
  static void WriteLog(std::string_view computer) {
    std::vector<std::uint8_t> body;
    for (int i = 0; i < kRecords; ++i) {
      platform::EventRecord r;
      r.recordNumber = static_cast<platform::DWORD>(i + 1);
      r.source = i % 3 ? "Disk" : "Service Control Manager";
      r.computer = std::string(computer);
      r.eventType = static_cast<platform::WORD>(i % 5 ? 4 : 1);
      r.eventId = static_cast<platform::DWORD>(7000 + i % 50);
      r.strings = {"The service entered the running state.", std::to_string(i)};
      r.timeGenerated = r.timeWritten = 1219611909u + static_cast<platform::DWORD>(i);
      std::vector<std::uint8_t> record = platform::BuildEvtRecord(r);
      body.insert(body.end(), record.begin(), record.end());
    }
    platform::EvtHeader header;
    header.endOffset = static_cast<platform::DWORD>(platform::kEvtHeaderSize + body.size());
    header.currentRecordNumber = kRecords + 1;
    header.oldestRecordNumber = 1;
    platform::EvtEof eof;
    eof.endRecord = header.endOffset;
    eof.currentRecordNumber = kRecords + 1;
    eof.oldestRecordNumber = 1;
    std::vector<std::uint8_t> tail = eof.Serialize();
    std::size_t size = ((header.endOffset + tail.size()) / 65536 + 1) * 65536;
    header.maxSize = static_cast<platform::DWORD>(size);
    std::vector<std::uint8_t> file = header.Serialize();
    file.insert(file.end(), body.begin(), body.end());
    file.insert(file.end(), tail.begin(), tail.end());
    file.resize(size);
    std::string key = platform::EventLogKey("System");
    platform::RegSetDword(computer, platform::HKEY_LOCAL_MACHINE, key, "MaxSize", header.maxSize);
    platform::RegSetDword(computer, platform::HKEY_LOCAL_MACHINE, key, "Retention", 0);
    auto path = platform::EventLogFilePath(computer, "System");
    std::filesystem::create_directories(path->parent_path());
    std::ofstream(*path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
  }

  /// One job over the whole log; the seconds it took.
  // The .evtx as a log that changed since it was last read: its reader parses it afresh
  // instead of taking the records it kept of the unchanged file.
  void ChangeVistaLog() const {
    const auto path = site_.root() / "hosts" / "SRV7" / "logs" / "System.evtx";
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
  }

  double Scan(int alarms, bool vista) {
    std::vector<std::string> drained;
    vardel::cvbMailslot client(vardel::cvbMailslot::Build::Service);
    (void)client.InitializeMailslot("VDBenchQueue", false);
    (void)client.SendMessage("L" + std::to_string(alarms) + "|BENCH|" + (vista ? "SRV7" : "SRV1") + "|2|1|1");
    auto start = std::chrono::steady_clock::now();
    engine_->RunPass();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (void)jobDone_.ReadMessages(drained);
    (void)queue_.ReadMessages(drained);
    return seconds;
  }

  double ReaderSeconds(bool vista) const { return vista ? vistaReaderSeconds_ : classicReaderSeconds_; }
  int Records(bool vista) const { return vista ? vistaRecords_ : kRecords; }

 private:
  // Each reader alone, driven as the engine drives it.
  static double ReadClassic() {
    auto start = std::chrono::steady_clock::now();
    platform::ComObject reader;
    (void)reader.Create(vardel::kClassicReaderClsid);
    auto put = [&](platform::DISPID id, platform::Variant v) {
      (void)reader.Invoke(id, platform::DISPATCH_PROPERTYPUT, {std::move(v)});
    };
    put(2, std::int32_t{2});
    put(1, "\\\\SRV1");
    put(9, false);
    put(5, std::int32_t{1});
    platform::Variant found;
    (void)reader.Invoke(20, platform::DISPATCH_METHOD, {}, &found);
    int records = 0;
    while (true) {
      platform::Variant a, b, c, d, e, f, g, h;
      using platform::Variant;
      (void)reader.Invoke(22, platform::DISPATCH_METHOD,
                          {Variant::Ref(a), Variant::Ref(b), Variant::Ref(c), Variant::Ref(d), Variant::Ref(e),
                           Variant::Ref(f), Variant::Ref(g), Variant::Ref(h)},
                          &found);
      if (!(found == platform::Variant(true))) break;
      ++records;
    }
    (void)reader.Invoke(21, platform::DISPATCH_METHOD);
    // A reader that stops early would make every figure meaningless.
    if (records != kRecords) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  double ReadVista() const {
    using platform::Variant;
    ChangeVistaLog();
    auto start = std::chrono::steady_clock::now();
    platform::ComObject reader;
    (void)reader.Create(vardel::kVistaReaderProgId);
    (void)reader.Put("ElementArraySize", std::int32_t{40});
    (void)reader.Put("QueryString", "*");
    (void)reader.Put("LookupDescription", true);
    (void)reader.Put("ChannelName", "System");
    (void)reader.Put("ServerName", "\\\\SRV7");
    Variant found;
    (void)reader.Call("OpenLog", {}, &found);
    std::array<std::string, 10> paths = vardel::RenderValuePaths();
    (void)reader.Call("InitRC", {paths[0], paths[1], paths[2], paths[3], paths[4], paths[5], paths[6], paths[7],
                                 paths[8], paths[9]});
    int records = 0;
    while (true) {
      std::array<Variant, 15> v;
      (void)reader.Call("ViewNextLogRecordXML",
                        {Variant::Ref(v[0]), Variant::Ref(v[1]), Variant::Ref(v[2]), Variant::Ref(v[3]),
                         Variant::Ref(v[4]), Variant::Ref(v[5]), Variant::Ref(v[6]), Variant::Ref(v[7]),
                         Variant::Ref(v[8]), Variant::Ref(v[9]), Variant::Ref(v[10]), Variant::Ref(v[11]),
                         Variant::Ref(v[12]), Variant::Ref(v[13]), Variant::Ref(v[14])},
                        &found);
      bool more = false;
      if (platform::FAILED(found.Get(more)) || !more) break;
      ++records;
    }
    (void)reader.Call("CloseLog");
    if (records != vistaRecords_) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  testing_support::TempSite site_;
  vardel::cvbMailslot queue_{vardel::cvbMailslot::Build::Notifier};
  vardel::cvbMailslot jobDone_{vardel::cvbMailslot::Build::Service};
  std::unique_ptr<vardel::ScanEngine> engine_;
  int vistaRecords_ = 0;
  double classicReaderSeconds_ = 0;
  double vistaReaderSeconds_ = 0;
};

BenchSite& Site() {
  static BenchSite site;
  return site;
}

void Scan(benchmark::State& state, bool vista, bool changed = false) {
  BenchSite& site = Site();
  double total = 0, parsing = 0;
  for (auto _ : state) {
    // The parser alone is timed beside each scan, so that a machine whose speed drifts
    // during the run compares the two under the same conditions.
    if (vista) parsing += site.ParseValues();
    if (changed) site.ChangeVistaLog();
    double seconds = site.Scan(static_cast<int>(state.range(0)), vista);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  double perScan = total / static_cast<double>(state.iterations());
  state.counters["records_per_second"] = site.Records(vista) / perScan;
  if (vista) {
    const double valuesPerSecond = site.Records(vista) / (parsing / static_cast<double>(state.iterations()));
    state.counters["values_parse_per_second"] = valuesPerSecond;
    state.counters["share_of_values_parse"] = site.Records(vista) / perScan / valuesPerSecond;
  }
  // The reader alone was timed on a changed log.
  if (!vista || changed)
    state.counters["outside_reader_share"] = perScan > 0 ? 1.0 - site.ReaderSeconds(vista) / perScan : 0;
}

void BM_ClassicScan(benchmark::State& state) { Scan(state, false); }
// The .evtx unchanged since its last reading, as a copied log is met at every pass, and
// changed since then, as a log that receives records is.
void BM_VistaScan(benchmark::State& state) { Scan(state, true); }
void BM_VistaScanChangedLog(benchmark::State& state) { Scan(state, true, true); }
BENCHMARK(BM_ClassicScan)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
// The Vista target's System channel is its joined .evtx file.
BENCHMARK(BM_VistaScan)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VistaScanChangedLog)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
