// A computer's classic log filled to its size limit in one go, as a writer leaves it just
// before its first wrap: the starting point of the benchmarks that append to a full log.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/EvtFormat.h"
#include "platform/registry/Registry.h"

namespace bench {

/// Sets the log's MaxSize to maxSize (retention 0) and writes it full of small records,
/// out of the page cache; with full false, removes the file so that the log starts empty.
inline void PrepareLog(std::string_view computer, std::string_view logName, platform::DWORD maxSize, bool full) {
  std::string key = platform::EventLogKey(logName);
  platform::RegSetDword(computer, platform::HKEY_LOCAL_MACHINE, key, "MaxSize", maxSize);
  platform::RegSetDword(computer, platform::HKEY_LOCAL_MACHINE, key, "Retention", 0);
  auto path = *platform::EventLogFilePath(computer, logName);
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::remove(path);
  if (!full) return;
  std::vector<std::uint8_t> body;
  platform::DWORD number = 1;
  for (;; ++number) {
    platform::EventRecord r;
    r.recordNumber = number;
    r.eventId = 1;
    r.eventType = platform::EVENTLOG_INFORMATION_TYPE;
    r.source = "Bench";
    r.strings = {"record " + std::to_string(number)};
    r.computer = std::string(computer);
    r.timeGenerated = r.timeWritten = 1219611909u;
    std::vector<std::uint8_t> bytes = platform::BuildEvtRecord(r);
    if (platform::kEvtHeaderSize + body.size() + bytes.size() + platform::kEvtEofSize > maxSize) break;
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  platform::EvtHeader header;
  header.endOffset = static_cast<platform::DWORD>(platform::kEvtHeaderSize + body.size());
  header.currentRecordNumber = number;
  header.oldestRecordNumber = 1;
  header.maxSize = maxSize;
  platform::EvtEof eof;
  eof.endRecord = header.endOffset;
  eof.currentRecordNumber = number;
  eof.oldestRecordNumber = 1;
  std::vector<std::uint8_t> file = header.Serialize();
  file.insert(file.end(), body.begin(), body.end());
  std::vector<std::uint8_t> tail = eof.Serialize();
  file.insert(file.end(), tail.begin(), tail.end());
  file.resize(maxSize);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Written in one go, the file sits in the page cache in pieces of up to 2 MB, which no
  // log writer leaves behind (it writes a record at a time), and every small write into
  // such a piece costs the kernel a walk over all its blocks. Written out and dropped
  // from the cache, the log is met as after a restart: read from disk by the first append.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

}  // namespace bench
