// Reading the local Application log back in tests.
#include "tests/support/ApplicationLog.h"

#include <cstring>
#include <span>

#include "platform/core/LastError.h"
#include "platform/eventlog/EventLog.h"

namespace testing_support {

using namespace platform;

// Reads the log in chunks of up to 0x10000 bytes. Each chunk holds whole records, each one
// starting with its own 4-byte length, so the loop below walks from one record to the next by that
// length.
std::vector<EventRecord> ReadAllRecords(EventLogHandle log, std::string* failure) {
  std::vector<EventRecord> records;
  // Stores the reason only when the caller passed failure, then returns a copy of the records
  // gathered so far.
  auto fail = [&](std::string text) {
    if (failure) *failure = std::move(text);
    return records;
  };
  std::vector<std::uint8_t> buffer(0x10000);
  DWORD read = 0, needed = 0;
  while (ReadEventLog(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(),
                      static_cast<DWORD>(buffer.size()), &read, &needed)) {
    // The offset + 4 check keeps the length read inside the bytes this chunk returned.
    for (DWORD offset = 0; offset + 4 <= read;) {
      DWORD length = 0;
      std::memcpy(&length, buffer.data() + offset, 4);
      // A zero length would never advance offset; a length past read would parse bytes that were
      // not handed out.
      if (length == 0 || offset + length > read) return fail("a record handed out runs past the bytes read");
      auto record = ParseAnsiRecord(std::span(buffer.data() + offset, length));
      if (!record) return fail("a record handed out does not parse");
      records.push_back(std::move(*record));
      offset += length;
    }
  }
  // ERROR_HANDLE_EOF is the normal end of a forwards read. It is taken straight after the loop,
  // before any other call can change the last error.
  if (const DWORD error = GetLastError(); error != ERROR_HANDLE_EOF)
    return fail("reading ended with " + std::to_string(error));
  return records;
}

std::vector<EventRecord> ApplicationRecords() {
  // No failure text is asked for, so a read error only shortens the list rather than emptying it.
  EventLogHandle log = OpenEventLog("", "Application");
  if (!log) return {};
  std::vector<EventRecord> records = ReadAllRecords(log);
  CloseEventLog(log);
  return records;
}

// The source has to match exactly, case included.
std::vector<EventRecord> ApplicationRecords(std::string_view source) {
  std::vector<EventRecord> matching;
  for (EventRecord& record : ApplicationRecords())
    if (record.source == source) matching.push_back(std::move(record));
  return matching;
}

}  // namespace testing_support
