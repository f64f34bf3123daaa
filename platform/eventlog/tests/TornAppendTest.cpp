// Every state an append can be cut short in, the way a storage engine is tested for its
// crash safety: the writes of one real append are recorded as they reach the file, and
// each prefix of them, byte by byte, is a file a crash or a full disk can leave. Each such
// file must give every record the append does not overwrite, to our reader and to
// Debian's evtexport, and the next append must keep them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/tests/EvtReaders.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// One write of the process to a .evt file, as the system call received it.
struct TracedWrite {
  bool truncate = false;  // ftruncate to offset; bytes empty
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

std::vector<TracedWrite>* tracing = nullptr;

bool IsLogFile(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 4 && std::string_view(target, static_cast<std::size_t>(n)).ends_with(".evt");
}

}  // namespace

// This test program's own pwrite and ftruncate stand in front of the C library's for the
// whole program (the log layer is linked into it), note what reaches a .evt file while
// tracing is on, and pass every call on to the kernel.
extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  if (tracing && IsLogFile(fd)) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    tracing->push_back({false, static_cast<std::uint64_t>(offset), {bytes, bytes + count}});
  }
  return syscall(SYS_pwrite64, fd, buffer, count, offset);
}
extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return pwrite64(fd, buffer, count, offset);
}
extern "C" int ftruncate64(int fd, off_t length) {
  if (tracing && IsLogFile(fd)) tracing->push_back({true, static_cast<std::uint64_t>(length), {}});
  return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}
extern "C" int ftruncate(int fd, off_t length) { return ftruncate64(fd, length); }

namespace {

constexpr DWORD kLogSize = 0x10000;
constexpr char kComputer[] = "VARDELHOST";

// A record of exactly length bytes in the file, its number as its text.
EventRecord RecordOfLength(DWORD number, std::size_t length) {
  EventRecord r;
  r.source = "Torn";
  r.computer = kComputer;
  r.eventId = 1000 + number;
  r.eventType = EVENTLOG_WARNING_TYPE;
  r.timeGenerated = r.timeWritten = 1700000000u + number;
  r.strings = {"record " + std::to_string(number)};
  for (std::size_t data = 0; data <= length; ++data) {
    r.data.assign(data, static_cast<std::uint8_t>(number));
    const std::size_t size = BuildEvtRecord(r).size();
    if (size == length) return r;
    if (size > length) break;
  }
  ADD_FAILURE() << "no record of " << length << " bytes";
  return r;
}

struct LogState {
  DWORD begin = 0, end = 0, size = 0;
  bool circular = false;
};

// The log as it stands, and the records written so far by number.
class TornLog {
 public:
  TornLog() {
    EXPECT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), "MaxSize", kLogSize), 0);
    EXPECT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), "Retention", 0), 0);
    path_ = *EventLogFilePath("", "Application");
  }
  const fs::path& Path() const { return path_; }
  const fs::path& Root() const { return site_.root(); }

  DWORD Append(std::size_t length) {
    EventRecord r = RecordOfLength(next_, length);
    DWORD number = 0;
    EXPECT_EQ(WriteEventRecord("", "Application", r, &number), 0u);
    EXPECT_EQ(number, next_);
    written_[number] = r;
    return next_++;
  }
  LogState State() const {
    auto layout = ScanEvt(evt_testing::ReadBytes(path_));
    if (!layout) return {};
    return {layout->begin, layout->end, layout->fileSize, layout->wrapped};
  }
  /// Appends records of length until the room between the end of the log and the end of
  /// the file lies in [low, high] with the log running round the file.
  void FillUntilRoomBefore(DWORD low, DWORD high, std::size_t length) {
    for (int i = 0; i < 4000; ++i) {
      LogState s = State();
      if (s.circular && s.size - s.end >= low && s.size - s.end <= high) return;
      Append(length);
    }
    ADD_FAILURE() << "the log never had that room before its end";
  }
  const std::map<DWORD, EventRecord>& Written() const { return written_; }
  DWORD Next() const { return next_; }

 private:
  testing_support::TempSite site_;
  fs::path path_;
  DWORD next_ = 1;
  std::map<DWORD, EventRecord> written_;
};

// Where the traced append lands, and how long its record is, for each row of the table.
struct TornCase {
  const char* name;
  // Brings the log to the state before the traced append; returns the record's length.
  std::function<std::size_t(TornLog&)> prepare;
};

void PrintTo(const TornCase& c, std::ostream* os) { *os << c.name; }

const TornCase kCases[] = {
    {"AppendToAGrowingLog", [](TornLog& log) -> std::size_t {
       for (int i = 0; i < 12; ++i) log.Append(160);
       return 180;
     }},
    {"AppendThatFillsTheLogAndWrapsIt", [](TornLog& log) -> std::size_t {
       // The last record that fits behind the newest, then one that does not.
       while (log.State().end + 2 * (160 + kEvtEofSize + 4) <= kLogSize) log.Append(160);
       return kLogSize - log.State().end - kEvtEofSize;
     }},
    {"AppendOverTheOldestRecordsMidFile", [](TornLog& log) -> std::size_t {
       log.FillUntilRoomBefore(kLogSize / 2 - 120, kLogSize / 2 + 120, 148);
       return 212;
     }},
    {"AppendRunningPastTheEndOfTheFile", [](TornLog& log) -> std::size_t {
       log.FillUntilRoomBefore(100, 250, 148);
       return log.State().size - log.State().end + 72;
     }},
    {"AppendEndingExactlyAtTheEndOfTheFile", [](TornLog& log) -> std::size_t {
       log.FillUntilRoomBefore(130, 280, 148);
       return log.State().size - log.State().end;
     }},
    {"AppendLeavingTooLittleRoomForTheEndOfFileRecord", [](TornLog& log) -> std::size_t {
       log.FillUntilRoomBefore(150, 300, 148);
       return log.State().size - log.State().end - 20;
     }},
    {"AppendWhoseEndOfFileRecordEndsTheFile", [](TornLog& log) -> std::size_t {
       log.FillUntilRoomBefore(170, 320, 148);
       return log.State().size - log.State().end - kEvtEofSize;
     }},
};

class TornAppendTest : public testing::TestWithParam<TornCase> {};

// The file a crash leaves after the first `bytes` bytes of the traced writes.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> image, const std::vector<TracedWrite>& writes,
                              std::size_t write, std::size_t bytes) {
  auto apply = [&](const TracedWrite& w, std::size_t count) {
    if (w.truncate) {
      image.resize(w.offset, 0);
      return;
    }
    if (image.size() < w.offset + count) image.resize(w.offset + count, 0);
    std::copy_n(w.bytes.begin(), count, image.begin() + static_cast<std::ptrdiff_t>(w.offset));
  };
  for (std::size_t i = 0; i < write; ++i) apply(writes[i], writes[i].bytes.size());
  apply(writes[write], bytes);
  return image;
}

std::string Describe(const std::vector<DWORD>& numbers) {
  std::string text;
  for (DWORD n : numbers) text += std::to_string(n) + " ";
  return text;
}

// What one reader gave, in its order: each record as it was written, each once, and every
// required one there. Our reader must also give them in order.
struct ReadBack {
  DWORD number;
  std::vector<std::string> strings;
};
void ExpectWhole(const char* reader, const std::vector<ReadBack>& records, bool inOrder,
                 const std::set<DWORD>& required, const std::map<DWORD, EventRecord>& written) {
  std::vector<DWORD> numbers;
  for (const ReadBack& r : records) {
    numbers.push_back(r.number);
    auto it = written.find(r.number);
    if (it == written.end()) {
      ADD_FAILURE() << reader << " gave a record never written: " << r.number;
    } else {
      EXPECT_EQ(r.strings, it->second.strings) << reader << ", record " << r.number;
    }
  }
  std::vector<DWORD> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_TRUE((!inOrder || sorted == numbers) && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
      << reader << ": " << Describe(numbers);
  for (DWORD n : required)
    EXPECT_TRUE(std::binary_search(sorted.begin(), sorted.end(), n))
        << reader << " lost record " << n << " of " << Describe(numbers);
}

// Our reader and evtexport on one file. Returns the numbers our reader gave.
std::vector<DWORD> ExpectReadWhole(const fs::path& file, const std::set<DWORD>& required,
                                   const std::map<DWORD, EventRecord>& written, bool withEvtexport) {
  std::string failure;
  std::vector<ReadBack> ours;
  std::vector<DWORD> numbers;
  for (const EventRecord& r : evt_testing::ReadThroughEventLog(file, &failure)) {
    ours.push_back({r.recordNumber, r.strings});
    numbers.push_back(r.recordNumber);
    if (auto it = written.find(r.recordNumber); it != written.end()) {
      EXPECT_EQ(r.data, it->second.data) << "record " << r.recordNumber;
    }
  }
  EXPECT_EQ(failure, "");
  ExpectWhole("our reader", ours, true, required, written);
  if (withEvtexport) {
    std::vector<ReadBack> theirs;
    for (const auto& r : evt_testing::RunEvtexport(file)) theirs.push_back({r.number, r.strings});
    ExpectWhole("evtexport", theirs, false, required, written);
  }
  return numbers;
}

TEST_P(TornAppendTest, EveryCutLeavesTheRecordsNotOverwrittenAndTheNextAppendKeepsThem) {
  if (!evt_testing::HaveEvtexport()) GTEST_SKIP() << "evtexport (libevt-utils) not installed";
  TornLog log;
  const std::size_t length = GetParam().prepare(log);
  const std::vector<std::uint8_t> before = evt_testing::ReadBytes(log.Path());

  std::vector<TracedWrite> writes;
  tracing = &writes;
  const DWORD torn = log.Append(length);
  tracing = nullptr;
  const std::vector<std::uint8_t> after = evt_testing::ReadBytes(log.Path());
  ASSERT_FALSE(writes.empty());
  ASSERT_EQ(Cut(before, writes, writes.size() - 1, writes.back().bytes.size()), after)
      << "the traced writes do not make the file the append left";

  // What the whole append keeps: every record of the log after it but the new one.
  std::set<DWORD> kept;
  auto layout = ScanEvt(after);
  ASSERT_TRUE(layout);
  for (const auto& e : layout->entries)
    if (e.number != torn) kept.insert(e.number);
  ASSERT_FALSE(kept.empty());

  const fs::path cutFile = log.Root() / "cut.evt";
  const EventRecord next = RecordOfLength(torn + 1, 236);
  std::set<std::vector<std::uint8_t>> checkedByEvtexport;
  for (std::size_t w = 0; w < writes.size(); ++w) {
    // A header lies in the file's first sector and goes down in one piece; everything else
    // may be cut after any byte. Our own reader gets the headers cut byte by byte too.
    const bool header = !writes[w].truncate && writes[w].offset == 0;
    for (std::size_t k = 0; k <= writes[w].bytes.size(); ++k) {
      SCOPED_TRACE("write " + std::to_string(w) + " at " + std::to_string(writes[w].offset) + " cut after " +
                   std::to_string(k) + " of " + std::to_string(writes[w].bytes.size()) + " bytes");
      const std::vector<std::uint8_t> image = Cut(before, writes, w, k);
      evt_testing::ReplaceFile(cutFile, image);
      const bool whole = !header || k == 0 || k == writes[w].bytes.size();
      ExpectReadWhole(cutFile, kept, log.Written(), whole && checkedByEvtexport.insert(image).second);

      // The next append continues the log from what the cut left: it keeps every record
      // but the oldest few it needs the room of.
      evt_testing::ReplaceFile(log.Path(), image);
      DWORD number = 0;
      ASSERT_EQ(WriteEventRecord("", "Application", next, &number), 0u);
      ASSERT_TRUE(number == torn || number == torn + 1) << number;
      std::map<DWORD, EventRecord> written = log.Written();
      written[number] = next;
      const std::vector<std::uint8_t> appended = evt_testing::ReadBytes(log.Path());
      auto numbers = ExpectReadWhole(log.Path(), {number}, written, whole && checkedByEvtexport.insert(appended).second);
      ASSERT_FALSE(numbers.empty());
      EXPECT_EQ(numbers.back(), number);
      EXPECT_EQ(numbers.back() - numbers.front() + 1, numbers.size()) << "a gap: " << Describe(numbers);
      EXPECT_LE(numbers.front(), *kept.begin() + 3) << "the next append dropped more than it needed";
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TornAppendTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TornCase>& info) { return std::string(info.param.name); });

// The length of record n in the killed appender's log: short lengths that do not divide
// the file, so that records end, and get cut, all over it.
std::size_t KilledLength(DWORD n) { return 124 + (n * 52u) % 160u; }

// A real process appends to a full log as fast as it can and is killed at a random moment
// (SIGKILL, no chance to tidy up), round after round. Every record it was told was
// written, and the log has room for, is read back by both readers, each once, and the
// next process continues the numbering.
TEST(KilledAppenderTest, NoAcknowledgedRecordIsLostOrListedTwice) {
  if (!evt_testing::HaveEvtexport()) GTEST_SKIP() << "evtexport (libevt-utils) not installed";
  testing_support::TempSite site;
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), "MaxSize", kLogSize), 0);
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, EventLogKey("Application"), "Retention", 0), 0);
  const fs::path path = *EventLogFilePath("", "Application");
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);

  DWORD next = 1;
  std::vector<DWORD> acknowledged;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(channel[0]);
      for (DWORD n = next;; ++n) {
        DWORD number = 0;
        if (WriteEventRecord("", "Application", RecordOfLength(n, KilledLength(n)), &number) != 0 || number != n)
          _exit(1);
        if (write(channel[1], &number, sizeof number) != sizeof number) _exit(2);
      }
    }
    close(channel[1]);
    // The random moment is counted from the child's first append, so that a busy machine,
    // slow to start the child, still sees every round append and die mid-stream. The first
    // rounds run long enough to fill the log past its first turn.
    std::vector<DWORD> told(1);
    const bool started = read(channel[0], told.data(), sizeof(DWORD)) == sizeof(DWORD);
    if (started) std::this_thread::sleep_for(std::chrono::microseconds(round < 2 ? 60000 : 200 + rng() % 5000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(started && WIFSIGNALED(status)) << "the appender stopped by itself: " << status;
    for (DWORD number = 0; read(channel[0], &number, sizeof number) == sizeof number;) told.push_back(number);
    close(channel[0]);
    EXPECT_EQ(told.front(), next) << "the numbering did not continue from the log";
    acknowledged.insert(acknowledged.end(), told.begin(), told.end());

    // The newest acknowledged records that fit in the log beside the one being written.
    // A record written whole by a child killed before it could say so takes its room
    // too: every number below the newest acknowledged one is in the log or gone.
    std::set<DWORD> required;
    const std::set<DWORD> everTold(acknowledged.begin(), acknowledged.end());
    std::size_t room = kLogSize - kEvtHeaderSize - 2 * (kEvtEofSize + 4) - KilledLength(acknowledged.back() + 1) - 4;
    for (DWORD n = acknowledged.back(); n >= 1 && KilledLength(n) <= room; --n) {
      room -= KilledLength(n);
      if (everTold.contains(n)) required.insert(n);
    }
    std::map<DWORD, EventRecord> written;
    for (DWORD n = *required.begin() > 40 ? *required.begin() - 40 : 1; n <= acknowledged.back() + 1; ++n)
      written[n] = RecordOfLength(n, KilledLength(n));
    auto numbers = ExpectReadWhole(path, required, written, true);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back() - numbers.front() + 1, numbers.size()) << "a gap: " << Describe(numbers);
    EXPECT_LE(numbers.back(), acknowledged.back() + 1);
    if (HasFailure()) return;
    next = numbers.back() + 1;
  }
}

}  // namespace
