// What the event viewer shows of a computer: its logs, and the records of one log read
// through the classic and the Vista-format readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vardel {

struct ViewerLog {
  std::string name;             ///< "Application", "DNS Server", ...
  std::filesystem::path file;   ///< its .evt or .evtx file
};

struct ViewerRecord {
  std::uint64_t number = 0;
  std::string type;        ///< "Error", "Warning", "Information", "Success Audit", "Failure Audit", "Critical", "Verbose"
  std::int64_t time = 0;   ///< seconds since 1970-01-01 UTC
  std::string source;
  std::string category;
  std::uint32_t eventId = 0;
  std::string computer;
  std::string description;  ///< the insertion strings, one a line
};

struct ViewerRecords {
  std::vector<ViewerRecord> records;  ///< newest first, as the viewer lists them
  std::vector<std::string> problems;  ///< damaged parts that were skipped
};

/// The logs of computer ("NAME", "\\NAME" or empty for this one), by name; empty when
/// the computer cannot be reached or has no logs.
std::vector<ViewerLog> ListLogs(std::string_view computer);
/// Reads every record of a log file, of either format.
ViewerRecords ReadLog(const std::filesystem::path& file);

}  // namespace vardel
