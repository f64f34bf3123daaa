// Walks the records of a Vista-format event log held in memory. Every chunk slot is
// examined, whatever the (often stale) file header says; damage is reported, what cannot
// be read is skipped, and every record whose own framing is sound is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/evtx/BinXml.h"
#include "platform/evtx/EvtxFormat.h"

namespace platform::evtx {
class EvtxStream;
}

namespace platform::evtx {

/// Something damaged that the reader skipped.
struct Problem {
  std::uint64_t fileOffset = 0;
  std::optional<std::uint64_t> recordId;  // when the record's header could be read
  std::string message;
};

/// One record as found in its chunk.
struct RecordRef {
  std::uint64_t recordId = 0;
  std::uint64_t writtenTime = 0;  // FILETIME from the record header
  std::uint64_t fileOffset = 0;
  std::uint32_t chunkIndex = 0;
  std::uint32_t offsetInChunk = 0;
  std::uint32_t size = 0;
};

/// Facts of a log as a whole.
struct LogFacts {
  FileHeader header;
  std::uint64_t chunkSlots = 0;    // whole or partial 64 KiB slots after the header
  std::uint64_t goodChunks = 0;
  std::uint64_t recordCount = 0;   // records whose framing is sound
  std::uint64_t oldestRecordId = 0;
  std::uint64_t newestRecordId = 0;
  std::uint64_t problemCount = 0;
  bool wrapped = false;            // record numbers fall somewhere in file order
};

class EvtxReader {
 public:
  /// file: the whole file; it must outlive the reader. Check Valid() before use.
  explicit EvtxReader(std::span<const std::uint8_t> file);
  /// Reads the file through stream a chunk at a time; it must outlive the reader. A
  /// record of an earlier chunk is read again when asked for.
  explicit EvtxReader(const EvtxStream& stream);

  /// False when the bytes are not a Vista-format log (see Error()).
  bool Valid() const { return valid_; }
  const std::string& Error() const { return error_; }
  const FileHeader& Header() const { return header_; }
  std::uint64_t ChunkSlots() const { return slots_; }

  /// The next record in file order; false after the last. Damage met on the way is
  /// added to Problems().
  bool Next(RecordRef& record);
  /// Starts again from the first chunk; problems are gathered afresh.
  void Rewind();

  /// Renders a record returned by Next as event XML, appended to out.
  bool RenderXml(const RecordRef& record, std::string& out, std::string* error);
  bool RenderXml(const RecordRef& record, TextBuffer& out, std::string* error);
  /// Reads the values callers test from a record returned by Next.
  bool ReadValues(const RecordRef& record, EventValues& values, std::string* error);
  /// Walks a record returned by Next into any sink.
  bool Walk(const RecordRef& record, EventSink& sink, std::string* error);

  const std::vector<Problem>& Problems() const { return problems_; }

  /// Counts records and gathers the header facts in one pass (rewinds afterwards).
  LogFacts Facts();

 private:
  bool OpenChunk(std::uint32_t index);  // false when the slot holds no usable chunk
  bool SelectChunk(std::uint32_t index);
  // walking: for the walk of Next, else for a record asked for out of turn.
  std::span<const std::uint8_t> ChunkBytes(std::uint32_t index, bool walking);
  void ReadHeader(std::span<const std::uint8_t> block, std::uint64_t fileSize);
  std::span<const std::uint8_t> EventBytes(const RecordRef& record, std::string* error);
  void Report(std::uint64_t offset, std::optional<std::uint64_t> recordId, std::string message);

  std::span<const std::uint8_t> file_;
  std::uint64_t fileSize_ = 0;
  // Reading through a stream: the chunk the walk of Next is in, and the last one a
  // record was asked for out of turn from. Going back to an earlier record never
  // takes away the chunk the walk is in.
  struct ChunkBuffer {
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint32_t> index;
    std::size_t size = 0;
    std::string error;  // why reading it failed
  };
  const EvtxStream* stream_ = nullptr;
  ChunkBuffer walked_;
  ChunkBuffer visited_;
  bool valid_ = false;
  std::string error_;
  FileHeader header_;
  std::uint64_t slots_ = 0;
  std::uint64_t chunkBase_ = kFileHeaderBlockSize;

  // Iteration state.
  std::uint32_t chunk_ = 0;      // current slot
  bool inChunk_ = false;
  std::uint32_t pos_ = 0;        // next record offset inside the chunk
  std::uint32_t end_ = 0;        // end of record data inside the chunk

  ChunkDecoder decoder_;
  std::optional<std::uint32_t> decoderChunk_;
  std::span<const std::uint8_t> decoderBytes_;         // the chunk the decoder reads
  const ChunkBuffer* decoderBuffer_ = nullptr;        // and where it lies
  std::vector<Problem> problems_;
};

}  // namespace platform::evtx
