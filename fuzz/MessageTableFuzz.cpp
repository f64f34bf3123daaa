// Feeds arbitrary bytes to the message-file loader and to FormatMessage as a message text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/msgfile/MessageFile.h"
#include "platform/msgfile/MessageTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  const std::vector<std::string> arguments = {"one", "2", "-3", "0x40", "five"};
  // The bytes as a message text: inserts, printf forms and line widths of any shape.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string out;
  FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | (size ? data[0] : 0), text, 0, 0, out, 0,
                arguments);

  DWORD error = 0;
  auto resources = ParseMessageFile(std::span<const std::uint8_t>(data, size), &error);
  // A failure always carries its reason.
  if (!resources) {
    if (error == 0) __builtin_trap();
    return 0;
  }
  for (const MessageResource& resource : *resources) {
    int ranges = 0;
    for (auto [low, high] : resource.table.IdRanges()) {
      if (++ranges > 16) break;
      for (DWORD id : {low, high, low + (high - low) / 2}) {
        auto text = resource.table.Find(id, &error);
        if (!text) {
          if (error == 0) __builtin_trap();
          continue;
        }
        FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, *text, 0, 0, out, 0, arguments);
        FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                          FORMAT_MESSAGE_MAX_WIDTH_MASK,
                      *text, 0, 0, out, 0);
        FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | 20, *text, 0, 0, out, 0,
                      arguments);
      }
    }
  }
  return 0;
}
