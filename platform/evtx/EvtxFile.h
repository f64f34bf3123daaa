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
  /// Reads the file; ERROR_SUCCESS or the Win32 number of the failure. The memory of the
  /// file read before is read into again when the new file fits in it.
  DWORD Open(const std::filesystem::path& path);
  void Close() {
    bytes_.reset();
    size_ = 0;
    capacity_ = 0;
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
  std::size_t capacity_ = 0;
};

/// A .evtx file read a piece at a time as a reader asks for it, for a pass in file
/// order: memory stays at one chunk however large the log is, and a fresh process does
/// not pay for zeroing pages that the whole file would take.
class EvtxStream {
 public:
  EvtxStream() = default;
  ~EvtxStream() { Close(); }
  EvtxStream(const EvtxStream&) = delete;
  EvtxStream& operator=(const EvtxStream&) = delete;

  /// Opens the file; ERROR_SUCCESS or the Win32 number of the failure.
  DWORD Open(const std::filesystem::path& path);
  void Close();

  /// The file's size when it was opened.
  std::uint64_t Size() const { return size_; }
  /// Reads up to n bytes at offset into buf: the number read, short where the file now
  /// ends; the Win32 number of a failed read in *error (0 otherwise).
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buf, std::size_t n, DWORD* error) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace platform::evtx
