// The one place where a .evtx file is read from disk. The file is read whole into
// memory (a mapping would fault if a writer truncated the file under us) and handed to
// the parsers as bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/core/WinError.h"

namespace platform::evtx {

class EvtxFile {
 public:
  /// Reads the file; ERROR_SUCCESS or the Win32 number of the failure.
  DWORD Open(const std::filesystem::path& path);
  void Close() { bytes_ = {}; }

  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace platform::evtx
