// The classic event-log file format (.evt): header, records, end-of-file record.
// Everything here works on bytes; reading and writing files is EvtFile's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/WinError.h"

namespace platform {

using WORD = std::uint16_t;

inline constexpr DWORD kEvtHeaderSize = 0x30;
inline constexpr DWORD kEvtEofSize = 0x28;
inline constexpr DWORD kEvtSignature = 0x654c664c;  // "LfLe"
inline constexpr DWORD kEvtRecordFixedSize = 56;
// Fixed part, two empty names and the trailing length copy.
inline constexpr DWORD kEvtMinRecordSize = kEvtRecordFixedSize + 4 + 4;

inline constexpr DWORD ELF_LOGFILE_HEADER_DIRTY = 0x1;
inline constexpr DWORD ELF_LOGFILE_HEADER_WRAP = 0x2;
inline constexpr DWORD ELF_LOGFILE_LOGFULL_WRITTEN = 0x4;
inline constexpr DWORD ELF_LOGFILE_ARCHIVE_SET = 0x8;

inline constexpr WORD EVENTLOG_SUCCESS = 0x0000;
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
inline constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
inline constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

/// The 48-byte file header.
struct EvtHeader {
  DWORD startOffset = kEvtHeaderSize;
  DWORD endOffset = kEvtHeaderSize;
  DWORD currentRecordNumber = 1;
  DWORD oldestRecordNumber = 0;
  DWORD maxSize = 0;
  DWORD flags = 0;
  DWORD retention = 0;

  /// nullopt unless the sizes, signature and version are those of a classic log.
  static std::optional<EvtHeader> Parse(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> Serialize() const;
};

/// The 40-byte end-of-file record that follows the newest record.
struct EvtEof {
  DWORD beginRecord = kEvtHeaderSize;
  DWORD endRecord = kEvtHeaderSize;
  DWORD currentRecordNumber = 1;
  DWORD oldestRecordNumber = 0;

  static std::optional<EvtEof> Parse(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> Serialize() const;
};

/// One event record with its texts decoded.
struct EventRecord {
  DWORD recordNumber = 0;
  DWORD timeGenerated = 0;  // seconds since 1970-01-01 UTC
  DWORD timeWritten = 0;
  DWORD eventId = 0;
  WORD eventType = 0;
  WORD eventCategory = 0;
  std::string source;
  std::string computer;
  std::vector<std::uint8_t> sid;  // binary SID, empty when the record has none
  std::vector<std::string> strings;
  std::vector<std::uint8_t> data;
};

/// Decodes a record as the file stores it (texts in UTF-16LE). Every length and offset is
/// checked against the record's own bounds; on failure *error says what is wrong.
std::optional<EventRecord> ParseEvtRecord(std::span<const std::uint8_t> bytes,
                                          std::string* error = nullptr);
/// The file form of a record; extraPad zero bytes go before the trailing length copy.
std::vector<std::uint8_t> BuildEvtRecord(const EventRecord& record, DWORD extraPad = 0);

/// The form ReadEventLog hands its callers: the same fixed part, texts as zero-terminated
/// single-byte (UTF-8) strings, offsets recomputed for them.
std::vector<std::uint8_t> BuildAnsiRecord(const EventRecord& record);
std::optional<EventRecord> ParseAnsiRecord(std::span<const std::uint8_t> bytes,
                                           std::string* error = nullptr);

/// A problem met while reading a file: the offset where it was and what was wrong.
struct EvtIssue {
  DWORD offset = 0;
  DWORD recordNumber = 0;  // 0 when not known
  std::string message;
};

/// Where each readable record of a file lies. Built from the whole file image.
struct EvtLayout {
  EvtHeader header;
  bool dirty = false;    // header not cleanly closed; positions came from the EOF record
  bool wrapped = false;  // records run past the end of the file back to the header
  bool full = false;     // the writer refused a record since the log filled
  bool eofFound = false;
  DWORD begin = kEvtHeaderSize;  // oldest record's offset
  DWORD end = kEvtHeaderSize;    // offset of the end-of-file record
  DWORD currentRecordNumber = 1;
  DWORD oldestRecordNumber = 0;
  DWORD fileSize = 0;
  struct Entry {
    DWORD number;
    DWORD offset;
    DWORD length;
  };
  std::vector<Entry> entries;  // oldest first
  std::vector<EvtIssue> issues;
};

/// Builds the layout of a classic log image. nullopt when the header is not that of a
/// classic log. With checkRecords, every record is decoded and undecodable ones are
/// reported and left out; otherwise only their framing is checked.
std::optional<EvtLayout> ScanEvt(std::span<const std::uint8_t> file, bool checkRecords = true);

/// The bytes of a record that may run past the end of the file and continue after the
/// header. Empty when the range leaves the file.
std::vector<std::uint8_t> ReadCircular(std::span<const std::uint8_t> file, DWORD offset,
                                       DWORD length);

enum class LogFormat { Unknown, Evt, Evtx };
/// Tells the format by its magic bytes, whatever the file is called.
LogFormat DetectLogFormat(std::span<const std::uint8_t> head);

}  // namespace platform
