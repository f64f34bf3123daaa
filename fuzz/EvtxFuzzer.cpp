// Feeds arbitrary bytes to the Vista-format log parser: as a whole file, and as the first
// chunk of a file whose header waives checksums, so that damage reaches the binary XML
// of the records. Every record is rendered as XML, read for its values and dumped;
// nothing may read out of bounds, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/evtx/EvtxReader.h"
#include "platform/evtx/LogDump.h"

using namespace platform::evtx;

namespace {

void ReadEverything(std::span<const std::uint8_t> bytes) {
  EvtxReader reader(bytes);
  if (!reader.Valid()) return;
  RecordRef r;
  std::string xml, error;
  EventValues values;
  while (reader.Next(r)) {
    xml.clear();
    reader.RenderXml(r, xml, &error);
    reader.ReadValues(r, values, &error);
    DumpRecordJson(reader, r, true);
  }
  reader.Facts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  ReadEverything(input);

  // The chunk: what follows a file header in the input, or the input itself.
  std::span<const std::uint8_t> chunk = input;
  if (HasFileSignature(input)) chunk = input.size() > kFileHeaderBlockSize ? input.subspan(kFileHeaderBlockSize)
                                                                            : std::span<const std::uint8_t>{};
  std::vector<std::uint8_t> file(kFileHeaderBlockSize, 0);
  std::memcpy(file.data(), "ElfFile\0", 8);
  file[32] = 128;
  file[36] = 1;
  file[38] = 3;
  file[41] = 0x10;  // header block size 4096
  file[42] = 1;
  file[120] = static_cast<std::uint8_t>(kFileFlagNoCrc32);
  file.insert(file.end(), chunk.begin(), chunk.end());
  ReadEverything(file);
  return 0;
}
