// fill-log COMPUTER LOG COUNT: appends COUNT ordinary records to a computer's classic
// log as fast as the log layer takes them, for the system benchmark.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/eventlog/EventLog.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fill-log COMPUTER LOG COUNT\n");
    return 2;
  }
  long count = std::strtol(argv[3], nullptr, 10);
  for (long i = 0; i < count; ++i) {
    platform::EventRecord record;
    record.eventId = 1;
    record.eventType = platform::EVENTLOG_INFORMATION_TYPE;
    record.source = "Bench";
    record.strings = {"record " + std::to_string(i)};
    if (platform::WriteEventRecord(argv[1], argv[2], record) != 0) {
      std::fprintf(stderr, "fill-log: record %ld was not written\n", i);
      return 1;
    }
  }
  return 0;
}
