// Feeds arbitrary bytes to the classic event-log parser: a whole file image, and a single
// record in both of its forms. Nothing may read out of bounds, hang or allocate more than
// the input justifies.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/eventlog/EvtFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  platform::DetectLogFormat(bytes);
  if (auto layout = platform::ScanEvt(bytes)) {
    for (const auto& entry : layout->entries) {
      auto record = platform::ParseEvtRecord(platform::ReadCircular(bytes, entry.offset, entry.length));
      // Every record the layout lists decodes, and its caller form decodes again.
      if (!record) __builtin_trap();
      auto ansi = platform::BuildAnsiRecord(*record);
      if (!platform::ParseAnsiRecord(ansi)) __builtin_trap();
    }
  }
  platform::ParseEvtRecord(bytes);
  platform::ParseAnsiRecord(bytes);
  return 0;
}
