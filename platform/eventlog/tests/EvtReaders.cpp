/*
 * Supplies the helpers that let the classic-log tests compare two readers. The evtexport tool is
 * found on PATH, run, and its tab-separated listing parsed into ExportedRecord values. Our own
 * reader is driven through OpenBackupEventLog and ReadAllRecords. Whole files can also be read and
 * replaced under the same name; the shown tests check HaveEvtexport before calling RunEvtexport.
 */
#include "platform/eventlog/tests/EvtReaders.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/core/LastError.h"
#include "platform/eventlog/EventLog.h"
#include "tests/support/ApplicationLog.h"
#include "tests/support/RunTool.h"

namespace evt_testing {

using namespace platform;
namespace fs = std::filesystem;

namespace {
// Reads evtexport's date text, e.g. "Sep 13, 2020 12:26:40", as UTC through timegm, and gives -1
// when the text does not match the pattern.
std::int64_t ParseTime(const std::string& text) {
  std::tm tm{};
  if (!strptime(text.c_str(), "%b %d, %Y %H:%M:%S", &tm)) return -1;
  return timegm(&tm);
}
}  // namespace

namespace {
// evtexport's place on PATH, looked up once: the torn-append tests run it hundreds of times.
const fs::path& EvtexportPath() {
  // PATH falls back to "/usr/bin:/bin" when unset; the first folder holding an executable
  // evtexport wins, and an empty path means none was found.
  static const fs::path path = [] {
    const char* variable = std::getenv("PATH");
    std::istringstream folders(variable ? variable : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
      if (!folder.empty() && ::access((fs::path(folder) / "evtexport").c_str(), X_OK) == 0)
        return fs::path(folder) / "evtexport";
    return fs::path();
  }();
  return path;
}
}  // namespace

bool HaveEvtexport() { return !EvtexportPath().empty(); }

std::vector<ExportedRecord> RunEvtexport(const fs::path& file) {
  // Only the program's standard output is parsed.
  const std::string output = vardel::site::testing::RunProgram(EvtexportPath().string(), {file.string()}).out;
  std::vector<ExportedRecord> records;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    // Lines without the "\t: " separator are skipped; the key is the text before the first tab and
    // the value the text after the separator.
    auto separator = line.find("\t: ");
    if (separator == std::string::npos) continue;
    std::string key = line.substr(0, line.find('\t'));
    std::string value = line.substr(separator + 3);
    // Each "Event number" line opens a new record, and field lines before the first one are
    // dropped.
    if (key == "Event number") {
      records.emplace_back();
      records.back().number = static_cast<DWORD>(std::stoul(value));
      continue;
    }
    if (records.empty()) continue;
    ExportedRecord& r = records.back();
    // Takes the number after the last '(' (a value such as "Warning (2)" gives 2); without '('
    // rfind returns npos, +1 wraps to 0 and the whole value is parsed, and stoul throws on
    // non-numeric text.
    auto paren = [&] { return static_cast<DWORD>(std::stoul(value.substr(value.rfind('(') + 1))); };
    if (key == "Creation time") r.created = ParseTime(value);
    else if (key == "Written time") r.written = ParseTime(value);
    else if (key == "Event type") r.type = paren();
    else if (key == "Computer name") r.computer = value;
    else if (key == "Source name") r.source = value;
    else if (key == "Event category") r.category = static_cast<DWORD>(std::stoul(value));
    else if (key == "Event identifier") r.eventId = paren();
    else if (key == "User security identifier") r.sid = value;
    else if (key.rfind("String: ", 0) == 0) r.strings.push_back(value);
  }
  return records;
}

std::vector<EventRecord> ReadThroughEventLog(const fs::path& file, std::string* failure) {
  // An empty server name opens the local file; a handle of 0 means failure, and the error code
  // goes into the message.
  EventLogHandle log = OpenBackupEventLog("", file.string());
  if (log == 0) {
    if (failure) *failure = "the file does not open: " + std::to_string(GetLastError());
    return {};
  }
  // Records read before a failure are still returned together with the failure text.
  std::vector<EventRecord> records = testing_support::ReadAllRecords(log, failure);
  CloseEventLog(log);
  return records;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ReplaceFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::path temp = path;
  temp += ".new";
  {
    // The inner scope closes the stream before the rename, so every written byte is on disk when
    // the new file takes the old name.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  fs::rename(temp, path);
}

}  // namespace evt_testing
