// Logs and records for the event viewer.
#include "tools/eventvwr/EventLogSource.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/core/Site.h"
#include "platform/eventlog/EvtFormat.h"
#include "platform/evtx/EvtxReader.h"

namespace vardel {
namespace {

// Maps a classic event type to the viewer's label. Any value not listed, 0 included, shows as
// "Information".
std::string ClassicType(std::uint16_t type) {
  switch (type) {
    case 1: return "Error";
    case 2: return "Warning";
    case 8: return "Success Audit";
    case 16: return "Failure Audit";
    default: return "Information";
  }
}

// A record without a level counts as level 4. Levels 0, 4 and any other unlisted value show as
// "Information".
std::string LevelType(std::optional<std::uint8_t> level) {
  switch (level.value_or(4)) {
    case 1: return "Critical";
    case 2: return "Error";
    case 3: return "Warning";
    case 5: return "Verbose";
    default: return "Information";
  }
}

// Puts newlines only between strings: {"a","b"} gives "a\nb", and an empty list gives "".
std::string JoinLines(const std::vector<std::string>& strings) {
  std::string out;
  for (const std::string& s : strings) {
    if (!out.empty()) out += "\n";
    out += s;
  }
  return out;
}

}  // namespace

// Takes only regular .evt and .evtx files. A Vista log gets " (Vista)" added to its name, so a log
// kept in both formats appears twice under different names. An unknown computer or an unreadable
// folder gives an empty list.
std::vector<ViewerLog> ListLogs(std::string_view computer) {
  std::vector<ViewerLog> logs;
  const auto folder = platform::FindComputer(computer);
  if (!folder) return logs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(*folder / "logs", ec)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".evt" || extension == ".evtx"))
      logs.push_back({entry.path().stem().string() + (extension == ".evtx" ? " (Vista)" : ""), entry.path()});
  }
  // Sorting by display name puts Application before System, and the window opens whichever log
  // sorts first.
  std::sort(logs.begin(), logs.end(), [](const ViewerLog& a, const ViewerLog& b) { return a.name < b.name; });
  return logs;
}

// Loads the whole file and picks a reader by the detected format. Each record that decodes is kept
// and each one that fails adds a problem, then the list is reversed.
ViewerRecords ReadLog(const std::filesystem::path& file) {
  ViewerRecords result;
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Any failure other than reaching end of file means the image is incomplete, so nothing is
  // parsed.
  if (!in.good() && !in.eof()) {
    result.problems.push_back("The log " + file.string() + " cannot be read.");
    return result;
  }
  switch (platform::DetectLogFormat(image)) {
    case platform::LogFormat::Evt: {
      const auto layout = platform::ScanEvt(image);
      // When ScanEvt yields no layout, the result has no records and no problem.
      if (!layout) break;
      for (const auto& issue : layout->issues) result.problems.push_back(issue.message);
      for (const auto& entry : layout->entries) {
        std::string error;
        const auto record = platform::ParseEvtRecord(platform::ReadCircular(image, entry.offset, entry.length), &error);
        if (!record) {
          result.problems.push_back(error);
          continue;
        }
        // Only the low 16 bits of the classic event id are shown.
        result.records.push_back({record->recordNumber, ClassicType(record->eventType), record->timeGenerated,
                                  record->source, std::to_string(record->eventCategory), record->eventId & 0xFFFF,
                                  record->computer, JoinLines(record->strings)});
      }
      break;
    }
    case platform::LogFormat::Evtx: {
      platform::evtx::EvtxReader reader(image);
      if (!reader.Valid()) {
        result.problems.push_back(reader.Error());
        return result;
      }
      platform::evtx::RecordRef ref;
      while (reader.Next(ref)) {
        platform::evtx::EventValues values;
        std::string error;
        if (!reader.ReadValues(ref, values, &error)) {
          result.problems.push_back(error);
          continue;
        }
        // FILETIME counts 100 ns from 1601; the viewer shows whole seconds.
        const std::uint64_t filetime = values.timeCreated.value_or(ref.writtenTime);
        // A record without TimeCreated uses ref.writtenTime. For example, 116444736000000000 /
        // 10000000 = 11644473600, minus the offset gives 0, which is 1970-01-01.
        const auto seconds = static_cast<std::int64_t>(filetime / 10000000ULL) - 11644473600LL;
        result.records.push_back({values.eventRecordId, LevelType(values.level), seconds,
                                  values.provider.empty() ? values.eventSourceName : values.provider,
                                  std::to_string(values.task.value_or(0)), values.eventId, values.computer,
                                  JoinLines(values.strings)});
      }
      // Problems the reader itself found are added after the per-record errors.
      for (const auto& problem : reader.Problems()) result.problems.push_back(problem.message);
      break;
    }
    case platform::LogFormat::Unknown:
      result.problems.push_back("The file " + file.string() + " is not an event log.");
      return result;
  }
  // Reverses the reading order so the last record read comes first, as ViewerRecords lists newest
  // first.
  std::reverse(result.records.begin(), result.records.end());
  return result;
}

}  // namespace vardel
