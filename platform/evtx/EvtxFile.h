// The one place where a .evtx file is read from disk. The file is read whole into
// memory (a mapping would fault if a writer truncated the file under us) and handed to
// the parsers as bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/core/WinError.h"

namespace platform::evtx {

class EvtxFile {
 public:
  /// Reads the file; ERROR_SUCCESS or the Win32 number of the failure.
  DWORD Open(const std::filesystem::path& path);
  void Close() {
    bytes_.reset();
    size_ = 0;
  }

  std::span<const std::uint8_t> Bytes() const { return {bytes_.get(), size_}; }

 private:
  // Not a vector: its zero-filling would cost a pass over the whole file before the
  // read writes it anyway.
  struct Free {
    void operator()(std::uint8_t* p) const noexcept;
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
  std::size_t size_ = 0;
};

}  // namespace platform::evtx
