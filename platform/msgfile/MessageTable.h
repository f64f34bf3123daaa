// Message tables as message compilers write them and PE files carry them (RT_MESSAGETABLE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/WinError.h"

namespace platform {

/// One MESSAGE_RESOURCE_DATA: blocks of consecutive message ids, each pointing at its run
/// of MESSAGE_RESOURCE_ENTRY records. The block headers are checked when parsed; the entry
/// run of a block is walked, within bounds, when one of its ids is asked for. A table
/// shares the bytes of the file it came from.
class MessageTable {
 public:
  /// Checks the block headers: a block list that runs past the end, a block whose LowId
  /// exceeds its HighId or whose OffsetToEntries points outside fails with
  /// ERROR_INVALID_DATA.
  static std::optional<MessageTable> Parse(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                           std::size_t offset, std::size_t size, DWORD* error);
  static std::optional<MessageTable> Parse(std::span<const std::uint8_t> bytes, DWORD* error);

  /// The text of message id as UTF-8, exactly as stored up to its terminating zero (ANSI
  /// entries are code page 1252, Unicode entries UTF-16LE). Fails with
  /// ERROR_MR_MID_NOT_FOUND when no block holds id, ERROR_INVALID_DATA when the entry run
  /// leading to it is damaged.
  std::optional<std::string> Find(DWORD id, DWORD* error) const;

  /// The (LowId, HighId) of every block, in file order.
  std::vector<std::pair<DWORD, DWORD>> IdRanges() const;

 private:
  std::span<const std::uint8_t> Bytes() const;

  std::shared_ptr<const std::vector<std::uint8_t>> file_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

/// The message tables of one message file, one per language (and resource name).
struct MessageResource {
  DWORD nameId;      // the resource's integer name (1 for compiler output); 0 for a named one
  DWORD languageId;  // LANGID of the resource, or 0 for a raw blob
  MessageTable table;
};

/// Reads a message file's bytes: a PE image ("MZ") yields its RT_MESSAGETABLE resources,
/// anything else is taken as one raw message-table blob (a compiler's MSGxxxxx.bin).
/// Malformed PE headers or resource directories fail with ERROR_BAD_EXE_FORMAT, a
/// malformed message-table header with ERROR_INVALID_DATA. A PE without message tables
/// gives an empty list, as Windows loads such a module and fails only when asked for a
/// message.
std::optional<std::vector<MessageResource>> ParseMessageFile(std::span<const std::uint8_t> bytes,
                                                             DWORD* error);

}  // namespace platform
