// Suppression filters: the records of SavedFilters.dat (448-byte slots, each beginning
// with a packed 236-byte record) and the test that drops matching messages on arrival.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/core/ConsoleMessage.h"

namespace vardel {

/// EventTypeMask bits.
inline constexpr std::int32_t kTypeInformation = 1, kTypeWarning = 2, kTypeError = 4,
                              kTypeFailureAudit = 8, kTypeSuccessAudit = 16;

struct SuppressionFilter {
  std::string FilterName;         ///< 50 bytes in the file
  std::int16_t FilterByDate = 0;  ///< -1 the date range is in use
  double BeginDate = 0;           ///< serial dates (days since 30 December 1899)
  double EndDate = 0;
  std::int32_t TypeMask = 0;
  std::string Source;    ///< 30
  std::string Category;  ///< 50
  std::string User;      ///< 50
  std::string Computer;  ///< 30
  std::int32_t EventID = -1;
  /// The slot the record was read from (1-based; 0 when not read from the file).
  std::int32_t Slot = 0;
};

inline constexpr std::size_t kFilterRecordSize = 236;
/// The width of the record's Source field.
inline constexpr std::size_t kFilterSourceWidth = 30;
inline constexpr std::size_t kFilterSlotSize = 448;

/// The 236 bytes of a record: texts blank-padded (cut on a character boundary).
std::vector<std::uint8_t> EncodeFilterRecord(const SuppressionFilter& filter);
/// A record from at least 236 bytes; the texts as stored, padding included.
SuppressionFilter DecodeFilterRecord(std::span<const std::uint8_t> bytes);
/// The record written into a deleted filter's slot: blanks and zeros.
SuppressionFilter FreeSlotRecord();

/// Text without NUL characters and without surrounding blanks.
std::string StripNulls(std::string_view text);

/// SavedFilters.dat, kept open from start-up to the end of the run.
class SuppressionFile {
 public:
  ~SuppressionFile() { Close(); }
  /// Closes and opens the file for reading and writing, creating it when missing.
  bool Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  /// The number of slots; a last slot cut short after its record counts.
  std::int32_t SlotCount() const;
  /// Slot k (1-based); nullopt beyond the end or for a slot shorter than a record.
  std::optional<SuppressionFilter> ReadSlot(std::int32_t slot) const;
  /// Writes the whole 448-byte slot k (its tail zero bytes).
  bool WriteSlot(std::int32_t slot, const SuppressionFilter& filter);
  /// The records in use, in slot order (LoadSuppressionFilters).
  std::vector<SuppressionFilter> LoadSuppressionFilters() const;
  /// A slot at the end of the file too short to hold a record, when there is one.
  bool HasDamagedTail() const;

 private:
  std::FILE* file_ = nullptr;
};

/// True when a filter in use matches the message's fields.
bool IsMessageSuppressed(const std::vector<SuppressionFilter>& filters, const CurrentMessage& message);

}  // namespace vardel
