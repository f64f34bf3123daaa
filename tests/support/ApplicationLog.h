// The records of the local computer's Application log, as tests read back what a program
// wrote there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/eventlog/EventLog.h"

namespace testing_support {

/// Every record of an open log, read forwards to its end. *failure (when given) says what
/// went wrong; the records read before it are returned.
std::vector<platform::EventRecord> ReadAllRecords(platform::EventLogHandle log, std::string* failure = nullptr);

/// Every record of the local Application log, oldest first; empty when it cannot be read.
std::vector<platform::EventRecord> ApplicationRecords();
/// The records written under source.
std::vector<platform::EventRecord> ApplicationRecords(std::string_view source);

}  // namespace testing_support
