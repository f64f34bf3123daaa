/*
 * Finds the records of an .evtx log slot by slot and hands their bodies to the chunk decoder. It
 * reads either from a span of the whole file or chunk by chunk through an EvtxStream. Next is a
 * state machine over chunk_, inChunk_, pos_ and end_: OpenChunk checks a slot and sets the record
 * range, then records are framed one by one, and a damaged stretch is passed by scanning for the
 * next well-framed record. Record content is reached through SelectChunk, which points decoder_ at
 * the record's chunk. Problems collect during the walk and are cleared by Rewind.
 */
#include "platform/evtx/EvtxReader.h"

#include <algorithm>
#include <cstring>

#include "platform/evtx/EvtxFile.h"

namespace platform::evtx {

namespace {

constexpr std::uint32_t kRecordSignature = 0x00002a2a;

// The slack after a chunk's last record is usually tens of kilobytes: compared eight
// bytes at a time.
bool AllZero(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  // memcpy reads each word with no alignment requirement; the last 0 to 7 bytes are checked
  // singly.
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word != 0) return false;
  }
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

std::string Hex(std::uint64_t v) {
  // 24 bytes hold "0x", up to 16 hex digits and the NUL.
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

EvtxReader::EvtxReader(std::span<const std::uint8_t> file) : file_(file) { ReadHeader(file, file.size()); }

EvtxReader::EvtxReader(const EvtxStream& stream) : stream_(&stream) {
  // Only the 4096-byte header block is read. The block shrinks to what was actually read, so a
  // file shorter than a header is rejected by ParseFileHeader. On a read error valid_ stays false
  // and Error() names the failure.
  std::vector<std::uint8_t> block(kFileHeaderBlockSize);
  DWORD e = ERROR_SUCCESS;
  block.resize(stream.ReadAt(0, block.data(), block.size(), &e));
  if (e != ERROR_SUCCESS) {
    error_ = "the file cannot be read (" + std::string(Win32ErrorName(e)) + ")";
    return;
  }
  ReadHeader(block, stream.Size());
}

void EvtxReader::ReadHeader(std::span<const std::uint8_t> block, std::uint64_t fileSize) {
  fileSize_ = fileSize;
  auto header = ParseFileHeader(block, &error_);
  if (!header) return;
  header_ = *header;
  valid_ = true;
  // valid_ is already true, so a log with a bad header checksum is still walked; the flag saying
  // the log keeps no checksums silences the report.
  if (!header_.checksumValid && !header_.NoCrc32())
    Report(0, std::nullopt, "file header checksum mismatch");
  // Slots come from the file size, not the header's chunk count. A file of 4096 + 2 * 65536 + 100
  // bytes leaves a rest of 131172 bytes and so 3 slots, the last one partial. A file no longer
  // than the header block leaves slots_ at 0.
  if (fileSize_ > chunkBase_) {
    const std::uint64_t rest = fileSize_ - chunkBase_;
    slots_ = rest / kChunkSize + (rest % kChunkSize ? 1 : 0);
  }
}

void EvtxReader::Report(std::uint64_t offset, std::optional<std::uint64_t> recordId, std::string message) {
  problems_.push_back(Problem{offset, recordId, std::move(message)});
}

std::span<const std::uint8_t> EvtxReader::ChunkBytes(std::uint32_t index, bool walking) {
  const std::uint64_t start = chunkBase_ + static_cast<std::uint64_t>(index) * kChunkSize;
  if (start >= fileSize_) return {};
  const std::size_t size = std::min<std::uint64_t>(kChunkSize, fileSize_ - start);
  if (!stream_) return file_.subspan(start, size);
  // walked_ is used whenever it already holds index, whoever asks. Otherwise the walk loads into
  // walked_ and out-of-turn requests into visited_.
  ChunkBuffer* b = walked_.index == index ? &walked_ : walking ? &walked_ : &visited_;
  if (b->index != index) {
    // The decoder's tables point into the buffer about to be overwritten.
    if (decoderBuffer_ == b) decoderChunk_.reset();
    // Resizing to a full chunk allocates only on the first fill, and size keeps what the read
    // returned, which is short when the file has shrunk. A failed read stays cached with its error
    // under index and is not retried until another chunk replaces it.
    b->bytes.resize(kChunkSize);
    DWORD e = ERROR_SUCCESS;
    b->size = stream_->ReadAt(start, b->bytes.data(), size, &e);
    b->error = e == ERROR_SUCCESS ? std::string() : std::string(Win32ErrorName(e));
    b->index = index;
  }
  return {b->bytes.data(), b->size};
}

bool EvtxReader::OpenChunk(std::uint32_t index) {
  const auto bytes = ChunkBytes(index, true);
  const std::uint64_t offset = chunkBase_ + static_cast<std::uint64_t>(index) * kChunkSize;
  // The checks run in order, each relying on the earlier ones. An unreadable or vanished chunk
  // cannot be examined at all, and an all-zero slot is unused space skipped without a report. Only
  // a signed chunk of at least 512 bytes gets its header parsed.
  if (stream_ && !walked_.error.empty()) {
    Report(offset, std::nullopt, "chunk " + std::to_string(index) + " cannot be read (" + walked_.error + ")");
    return false;
  }
  if (stream_ && bytes.empty()) {  // the file has become shorter since it was opened
    Report(offset, std::nullopt, "chunk " + std::to_string(index) + " is no longer in the file");
    return false;
  }
  if (!HasChunkSignature(bytes)) {
    if (!AllZero(bytes)) Report(offset, std::nullopt, "chunk " + std::to_string(index) + " has no chunk signature");
    return false;
  }
  if (bytes.size() < kChunkHeaderSize) {
    Report(offset, std::nullopt, "chunk " + std::to_string(index) + " is cut off inside its header");
    return false;
  }
  const ChunkHeader h = ParseChunkHeader(bytes);
  const bool checkCrc = !header_.NoCrc32();
  // A header checksum covers the string and template tables too, which only speed up a
  // writer: the records name their strings and templates by their own offsets, so a
  // damaged header costs none of the records whose own framing is sound.
  std::string damage = checkCrc && ChunkHeaderCrc(bytes) != h.checksum ? "header checksum mismatch" : "";
  if (bytes.size() < kChunkSize)
    Report(offset, std::nullopt, "chunk " + std::to_string(index) + " is cut off at the end of the file");
  // end_ is narrowed to the free space offset only when that lies between the header's end and the
  // bytes' end. For example, 0x3000 limits records and their checksum to bytes 512 up to 0x2FFF.
  end_ = static_cast<std::uint32_t>(bytes.size());
  if (h.freeSpaceOffset >= kChunkHeaderSize && h.freeSpaceOffset <= bytes.size()) {
    end_ = h.freeSpaceOffset;
    if (checkCrc && Crc32(bytes.subspan(kChunkHeaderSize, end_ - kChunkHeaderSize)) != h.recordsChecksum) {
      // Behind a damaged header the free space offset itself may be the damage: the
      // records' framing then finds where they end.
      if (!damage.empty()) end_ = static_cast<std::uint32_t>(bytes.size());
      damage += std::string(damage.empty() ? "" : " and ") + "record data checksum mismatch";
    }
  } else if (h.freeSpaceOffset > bytes.size() && bytes.size() == kChunkSize) {
    Report(offset, std::nullopt, "chunk " + std::to_string(index) + " free space offset is out of range");
  }
  // One line for the chunk, however many of its checks failed.
  if (!damage.empty()) Report(offset, std::nullopt, "chunk " + std::to_string(index) + " " + damage);
  pos_ = kChunkHeaderSize;
  return true;
}

bool EvtxReader::Next(RecordRef& record) {
  if (!valid_) return false;
  for (;;) {
    // Each turn of the loop returns a record or moves forward (next slot or a later offset), so it
    // ends once chunk_ reaches slots_.
    if (!inChunk_) {
      if (chunk_ >= slots_) return false;
      if (!OpenChunk(chunk_)) {
        ++chunk_;
        continue;
      }
      inChunk_ = true;
    }
    const auto bytes = ChunkBytes(chunk_, true);
    const std::uint64_t chunkOffset = chunkBase_ + static_cast<std::uint64_t>(chunk_) * kChunkSize;
    // end_ < pos_ is tested first so the subtraction cannot wrap. Fewer than 28 bytes cannot hold
    // a record header and its closing size copy, so the chunk is done.
    if (end_ < pos_ || end_ - pos_ < kRecordMinSize) {
      inChunk_ = false;
      ++chunk_;
      continue;
    }
    const std::uint8_t* p = bytes.data() + pos_;
    const std::uint32_t signature = ReadU32(p);
    const std::uint32_t size = ReadU32(p + 4);
    // size <= end_ - pos_ keeps the closing copy at p + size - 4 inside the record range.
    const bool framed = signature == kRecordSignature && size >= kRecordMinSize && size <= end_ - pos_;
    if (framed) {
      // A record whose closing size copy is missing was being written when the log was
      // last closed; its own data may still be whole, so it is read and the damage told.
      if (ReadU32(p + size - 4) != size)
        Report(chunkOffset + pos_, ReadU64(p + 8),
               "record at chunk offset " + Hex(pos_) + " lacks its closing size copy");
      record.recordId = ReadU64(p + 8);
      record.writtenTime = ReadU64(p + 16);
      record.fileOffset = chunkOffset + pos_;
      record.chunkIndex = chunk_;
      record.offsetInChunk = pos_;
      record.size = size;
      // pos_ advances by the framed size, so the next call starts at the following record.
      pos_ += size;
      return true;
    }
    // A non-record stretch of zeros up to end_ is the chunk's unused tail, so the chunk ends
    // without a report.
    if (signature != kRecordSignature && AllZero(bytes.subspan(pos_, end_ - pos_))) {
      inChunk_ = false;
      ++chunk_;
      continue;
    }
    std::optional<std::uint64_t> id;
    // The id is reported only when the signature matched and just the size was bad.
    if (signature == kRecordSignature) id = ReadU64(p + 8);
    Report(chunkOffset + pos_, id,
           signature != kRecordSignature ? "no record signature at chunk offset " + Hex(pos_)
                                         : "record at chunk offset " + Hex(pos_) + " has a bad size (" +
                                               std::to_string(size) + ")");
    // Look for the next soundly framed record.
    std::uint32_t next = pos_ + 1;
    bool found = false;
    // Unlike the framing test above, a candidate's closing size copy must also match. The bound
    // keeps its size field inside end_. For a bad record at 0x200 the search starts at 0x201.
    for (; end_ >= next + kRecordMinSize; ++next) {
      const std::uint8_t* q = bytes.data() + next;
      if (ReadU32(q) != kRecordSignature) continue;
      const std::uint32_t s = ReadU32(q + 4);
      if (s >= kRecordMinSize && s <= end_ - next && ReadU32(q + s - 4) == s) {
        found = true;
        break;
      }
    }
    // With no later well-framed record the rest of the chunk is given up; otherwise the loop
    // frames the record found at next.
    if (!found) {
      inChunk_ = false;
      ++chunk_;
      continue;
    }
    pos_ = next;
  }
}

// pos_ and end_ are left alone: with inChunk_ false, the next call reopens chunk 0 and OpenChunk
// sets them afresh. The header problem is re-added because clearing problems_ removed it.
void EvtxReader::Rewind() {
  chunk_ = 0;
  inChunk_ = false;
  problems_.clear();
  if (valid_ && !header_.checksumValid && !header_.NoCrc32())
    Report(0, std::nullopt, "file header checksum mismatch");
}

bool EvtxReader::SelectChunk(std::uint32_t index) {
  // A chunk already in the decoder is reused. ChunkBytes resets decoderChunk_ when it overwrites
  // the buffer the decoder reads, which forces a reload here.
  if (decoderChunk_ == index) return true;
  const auto bytes = ChunkBytes(index, false);
  if (bytes.size() < kChunkHeaderSize) return false;
  decoder_.Reset(bytes);
  decoderChunk_ = index;
  decoderBytes_ = bytes;
  // Records which stream buffer holds the decoder's bytes. In memory mode the span lasts as long
  // as the file, so nothing is tracked.
  decoderBuffer_ = !stream_ ? nullptr : bytes.data() == walked_.bytes.data() ? &walked_ : &visited_;
  return true;
}

std::span<const std::uint8_t> EvtxReader::EventBytes(const RecordRef& record, std::string* error) {
  if (!SelectChunk(record.chunkIndex)) {
    if (error) *error = "record's chunk is not in the file";
    return {};
  }
  const auto bytes = decoderBytes_;
  // Tested in this order so no subtraction underflows. The body lies between the 24-byte header
  // and the 4-byte closing size copy: a 200-byte record at 0x200 gives 172 bytes starting at
  // 0x218.
  if (record.offsetInChunk > bytes.size() || bytes.size() - record.offsetInChunk < record.size ||
      record.size < kRecordMinSize) {
    if (error) *error = "record lies outside its chunk";
    return {};
  }
  return bytes.subspan(record.offsetInChunk + kRecordHeaderSize, record.size - kRecordMinSize);
}

bool EvtxReader::Walk(const RecordRef& record, EventSink& sink, std::string* error) {
  const auto bytes = EventBytes(record, error);
  // The decoder runs only when EventBytes returned a non-empty body.
  return !bytes.empty() && decoder_.Walk(bytes, sink, error);
}

bool EvtxReader::RenderXml(const RecordRef& record, std::string& out, std::string* error) {
  const auto bytes = EventBytes(record, error);
  return !bytes.empty() && decoder_.RenderXml(bytes, out, error);
}

bool EvtxReader::RenderXml(const RecordRef& record, TextBuffer& out, std::string* error) {
  const auto bytes = EventBytes(record, error);
  return !bytes.empty() && decoder_.RenderXml(bytes, out, error);
}

bool EvtxReader::ReadValues(const RecordRef& record, EventValues& values, std::string* error) {
  // Cleared first, so a failure before the decoder runs leaves values empty instead of holding an
  // earlier record's.
  values.Clear();
  const auto bytes = EventBytes(record, error);
  return !bytes.empty() && decoder_.ReadValues(bytes, values, error);
}

LogFacts EvtxReader::Facts() {
  LogFacts facts;
  facts.header = header_;
  facts.chunkSlots = slots_;
  // Rewinds first, so the pass covers every slot and problemCount counts the whole log. It rewinds
  // again at the end, leaving the walk at the start and Problems() with at most the header report.
  Rewind();
  RecordRef r;
  std::uint32_t lastChunk = 0xFFFFFFFFu;
  std::uint64_t previous = 0;
  while (Next(r)) {
    // goodChunks counts chunks that yielded at least one record; the 0xFFFFFFFF start value makes
    // the first record open a new chunk.
    if (r.chunkIndex != lastChunk) {
      ++facts.goodChunks;
      lastChunk = r.chunkIndex;
    }
    // Any drop in id along file order marks the log as wrapped: ids 500, 501, 3, 4 give wrapped
    // true, oldest 3 and newest 501.
    if (facts.recordCount > 0 && r.recordId < previous) facts.wrapped = true;
    previous = r.recordId;
    if (facts.recordCount == 0 || r.recordId < facts.oldestRecordId) facts.oldestRecordId = r.recordId;
    facts.newestRecordId = std::max(facts.newestRecordId, r.recordId);
    ++facts.recordCount;
  }
  facts.problemCount = problems_.size();
  Rewind();
  return facts;
}

}  // namespace platform::evtx
