// One record of a watched log as the matcher sees it: the classic reader's eight values.
#pragma once

#include <cstdint>
#include <string>

namespace vardel {

/// The eight values a reader returns for a record, after shaping (Vista records take
/// the classic form before they get here).
struct EventRecord {
  std::string DateTime;
  std::string Source;
  std::string TypeOfEvent;
  std::string Category;
  std::int32_t EventID = 0;
  std::string AccountInfo;
  std::string Computer;
  std::string Description;
};

}  // namespace vardel
