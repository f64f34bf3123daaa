// Classic .evt decoding and encoding. Offsets and lengths read from a file are never
// trusted: each one is checked against the bytes it points into before use.
#include "platform/eventlog/EvtFormat.h"

#include <algorithm>
#include <cstring>

#include "platform/accounts/Sid.h"
#include "platform/core/Text.h"

namespace platform {
namespace {

DWORD Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<DWORD>(b[at]) | static_cast<DWORD>(b[at + 1]) << 8 |
         static_cast<DWORD>(b[at + 2]) << 16 | static_cast<DWORD>(b[at + 3]) << 24;
}
WORD Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<WORD>(b[at] | b[at + 1] << 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, DWORD v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  b[at + 2] = static_cast<std::uint8_t>(v >> 16);
  b[at + 3] = static_cast<std::uint8_t>(v >> 24);
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, WORD v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Append(std::vector<std::uint8_t>& b, std::string_view bytes) {
  b.insert(b.end(), bytes.begin(), bytes.end());
}
void AlignTo4(std::vector<std::uint8_t>& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// A UTF-16LE text that starts at `at` and ends with a NUL code unit before `limit`.
// Returns the offset just past the NUL, or 0 when no NUL lies within the bounds.
std::size_t ReadUtf16Z(std::span<const std::uint8_t> b, std::size_t at, std::size_t limit,
                       std::string* out) {
  for (std::size_t i = at; i + 1 < limit; i += 2) {
    if (b[i] == 0 && b[i + 1] == 0) {
      *out = Utf16LeToUtf8(b.subspan(at, i - at));
      return i + 2;
    }
  }
  return 0;
}

std::size_t ReadAnsiZ(std::span<const std::uint8_t> b, std::size_t at, std::size_t limit,
                      std::string* out) {
  for (std::size_t i = at; i < limit; ++i) {
    if (b[i] == 0) {
      out->assign(reinterpret_cast<const char*>(b.data() + at), i - at);
      return i + 1;
    }
  }
  return 0;
}

// The fixed part and the framing (length, signature, trailing copy) shared by both forms.
bool CheckFraming(std::span<const std::uint8_t> b, std::string* error) {
  if (b.size() < kEvtMinRecordSize) return Fail(error, "record shorter than its fixed part");
  DWORD length = Get32(b, 0);
  if (length != b.size()) return Fail(error, "record length does not match its bytes");
  if (Get32(b, 4) != kEvtSignature) return Fail(error, "record signature missing");
  if (Get32(b, length - 4) != length) return Fail(error, "record length copy differs");
  return true;
}

void ReadFixed(std::span<const std::uint8_t> b, EventRecord& r) {
  r.recordNumber = Get32(b, 8);
  r.timeGenerated = Get32(b, 12);
  r.timeWritten = Get32(b, 16);
  r.eventId = Get32(b, 20);
  r.eventType = Get16(b, 24);
  r.eventCategory = Get16(b, 28);
}

// Strings, SID and data of either form; names are read by the caller.
template <typename ReadZ>
bool ReadVariable(std::span<const std::uint8_t> b, std::size_t namesEnd, EventRecord& r,
                  ReadZ readZ, std::string* error) {
  const std::size_t limit = b.size() - 4;
  WORD numStrings = Get16(b, 26);
  DWORD stringOffset = Get32(b, 36);
  DWORD sidLength = Get32(b, 40);
  DWORD sidOffset = Get32(b, 44);
  DWORD dataLength = Get32(b, 48);
  DWORD dataOffset = Get32(b, 52);

  if (sidLength != 0) {
    if (sidOffset < namesEnd || sidOffset > limit || sidLength > limit - sidOffset)
      return Fail(error, "SID lies outside the record");
    auto sid = b.subspan(sidOffset, sidLength);
    if (!IsValidSid(sid)) return Fail(error, "SID malformed");
    r.sid.assign(sid.begin(), sid.end());
  }
  if (dataLength != 0) {
    if (dataOffset < kEvtRecordFixedSize || dataOffset > limit || dataLength > limit - dataOffset)
      return Fail(error, "data lies outside the record");
    r.data.assign(b.begin() + dataOffset, b.begin() + dataOffset + dataLength);
  }
  if (numStrings != 0) {
    if (stringOffset < namesEnd || stringOffset > limit)
      return Fail(error, "insertion strings lie outside the record");
    // Each string takes at least its terminator, so the count is bounded by the bytes.
    if (numStrings > limit - stringOffset) return Fail(error, "too many insertion strings");
    r.strings.reserve(numStrings);
    std::size_t at = stringOffset;
    for (WORD i = 0; i < numStrings; ++i) {
      std::string text;
      std::size_t next = readZ(b, at, limit, &text);
      if (next == 0) return Fail(error, "insertion string " + std::to_string(i + 1) + " runs past the record");
      r.strings.push_back(std::move(text));
      at = next;
    }
  }
  return true;
}

}  // namespace

std::optional<EvtHeader> EvtHeader::Parse(std::span<const std::uint8_t> b) {
  if (b.size() < kEvtHeaderSize) return std::nullopt;
  if (Get32(b, 0) != kEvtHeaderSize || Get32(b, 4) != kEvtSignature || Get32(b, 8) != 1 ||
      Get32(b, 12) != 1 || Get32(b, 44) != kEvtHeaderSize)
    return std::nullopt;
  EvtHeader h;
  h.startOffset = Get32(b, 16);
  h.endOffset = Get32(b, 20);
  h.currentRecordNumber = Get32(b, 24);
  h.oldestRecordNumber = Get32(b, 28);
  h.maxSize = Get32(b, 32);
  h.flags = Get32(b, 36);
  h.retention = Get32(b, 40);
  return h;
}

std::vector<std::uint8_t> EvtHeader::Serialize() const {
  std::vector<std::uint8_t> b(kEvtHeaderSize, 0);
  Put32(b, 0, kEvtHeaderSize);
  Put32(b, 4, kEvtSignature);
  Put32(b, 8, 1);
  Put32(b, 12, 1);
  Put32(b, 16, startOffset);
  Put32(b, 20, endOffset);
  Put32(b, 24, currentRecordNumber);
  Put32(b, 28, oldestRecordNumber);
  Put32(b, 32, maxSize);
  Put32(b, 36, flags);
  Put32(b, 40, retention);
  Put32(b, 44, kEvtHeaderSize);
  return b;
}

std::optional<EvtEof> EvtEof::Parse(std::span<const std::uint8_t> b) {
  if (b.size() < kEvtEofSize) return std::nullopt;
  if (Get32(b, 0) != kEvtEofSize || Get32(b, 4) != 0x11111111 || Get32(b, 8) != 0x22222222 ||
      Get32(b, 12) != 0x33333333 || Get32(b, 16) != 0x44444444 || Get32(b, 36) != kEvtEofSize)
    return std::nullopt;
  EvtEof e;
  e.beginRecord = Get32(b, 20);
  e.endRecord = Get32(b, 24);
  e.currentRecordNumber = Get32(b, 28);
  e.oldestRecordNumber = Get32(b, 32);
  return e;
}

std::vector<std::uint8_t> EvtEof::Serialize() const {
  std::vector<std::uint8_t> b(kEvtEofSize, 0);
  Put32(b, 0, kEvtEofSize);
  Put32(b, 4, 0x11111111);
  Put32(b, 8, 0x22222222);
  Put32(b, 12, 0x33333333);
  Put32(b, 16, 0x44444444);
  Put32(b, 20, beginRecord);
  Put32(b, 24, endRecord);
  Put32(b, 28, currentRecordNumber);
  Put32(b, 32, oldestRecordNumber);
  Put32(b, 36, kEvtEofSize);
  return b;
}

std::optional<EventRecord> ParseEvtRecord(std::span<const std::uint8_t> b, std::string* error) {
  if (!CheckFraming(b, error)) return std::nullopt;
  EventRecord r;
  ReadFixed(b, r);
  const std::size_t limit = b.size() - 4;
  std::size_t at = ReadUtf16Z(b, kEvtRecordFixedSize, limit, &r.source);
  if (at == 0) return Fail(error, "source name runs past the record"), std::nullopt;
  at = ReadUtf16Z(b, at, limit, &r.computer);
  if (at == 0) return Fail(error, "computer name runs past the record"), std::nullopt;
  if (!ReadVariable(b, at, r, ReadUtf16Z, error)) return std::nullopt;
  return r;
}

std::optional<EventRecord> ParseAnsiRecord(std::span<const std::uint8_t> b, std::string* error) {
  if (!CheckFraming(b, error)) return std::nullopt;
  EventRecord r;
  ReadFixed(b, r);
  const std::size_t limit = b.size() - 4;
  std::size_t at = ReadAnsiZ(b, kEvtRecordFixedSize, limit, &r.source);
  if (at == 0) return Fail(error, "source name runs past the record"), std::nullopt;
  at = ReadAnsiZ(b, at, limit, &r.computer);
  if (at == 0) return Fail(error, "computer name runs past the record"), std::nullopt;
  if (!ReadVariable(b, at, r, ReadAnsiZ, error)) return std::nullopt;
  return r;
}

namespace {

template <typename Encode>
std::vector<std::uint8_t> BuildRecord(const EventRecord& r, DWORD extraPad, Encode encodeZ) {
  std::vector<std::uint8_t> b(kEvtRecordFixedSize, 0);
  Append(b, encodeZ(r.source));
  Append(b, encodeZ(r.computer));
  AlignTo4(b);
  const DWORD sidOffset = static_cast<DWORD>(b.size());
  b.insert(b.end(), r.sid.begin(), r.sid.end());
  const DWORD stringOffset = static_cast<DWORD>(b.size());
  for (const auto& s : r.strings) Append(b, encodeZ(s));
  const DWORD dataOffset = static_cast<DWORD>(b.size());
  b.insert(b.end(), r.data.begin(), r.data.end());
  AlignTo4(b);
  b.insert(b.end(), extraPad, 0);
  b.resize(b.size() + 4);
  const DWORD length = static_cast<DWORD>(b.size());
  Put32(b, 0, length);
  Put32(b, 4, kEvtSignature);
  Put32(b, 8, r.recordNumber);
  Put32(b, 12, r.timeGenerated);
  Put32(b, 16, r.timeWritten);
  Put32(b, 20, r.eventId);
  Put16(b, 24, r.eventType);
  Put16(b, 26, static_cast<WORD>(r.strings.size()));
  Put16(b, 28, r.eventCategory);
  Put32(b, 36, stringOffset);
  Put32(b, 40, static_cast<DWORD>(r.sid.size()));
  Put32(b, 44, sidOffset);
  Put32(b, 48, static_cast<DWORD>(r.data.size()));
  Put32(b, 52, dataOffset);
  Put32(b, length - 4, length);
  return b;
}

}  // namespace

std::vector<std::uint8_t> BuildEvtRecord(const EventRecord& record, DWORD extraPad) {
  return BuildRecord(record, extraPad, [](std::string_view s) {
    return Utf8ToUtf16LeBytes(s) + std::string(2, '\0');
  });
}

std::vector<std::uint8_t> BuildAnsiRecord(const EventRecord& record) {
  return BuildRecord(record, 0, [](std::string_view s) { return std::string(s) + '\0'; });
}

std::vector<std::uint8_t> ReadCircular(std::span<const std::uint8_t> file, DWORD offset,
                                       DWORD length) {
  const std::size_t size = file.size();
  if (size <= kEvtHeaderSize || offset < kEvtHeaderSize || offset >= size) return {};
  if (length > size - kEvtHeaderSize) return {};
  std::vector<std::uint8_t> out;
  out.reserve(length);
  std::size_t at = offset;
  while (out.size() < length) {
    std::size_t take = std::min<std::size_t>(length - out.size(), size - at);
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
               file.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
    if (at == size) at = kEvtHeaderSize;
  }
  return out;
}

namespace {

// Bytes from a to b going forward through the circular area [header, size).
std::size_t Distance(std::size_t a, std::size_t b, std::size_t size) {
  return b >= a ? b - a : (size - a) + (b - kEvtHeaderSize);
}
std::size_t Advance(std::size_t at, std::size_t by, std::size_t size) {
  std::size_t capacity = size - kEvtHeaderSize;
  std::size_t rel = (at - kEvtHeaderSize + by) % capacity;
  return kEvtHeaderSize + rel;
}

// The framing of a record at `at` when its length, signature and trailing copy agree and
// it ends no later than `limitDistance` bytes ahead; 0 otherwise.
DWORD FramedLength(std::span<const std::uint8_t> file, std::size_t at, std::size_t limitDistance) {
  auto head = ReadCircular(file, static_cast<DWORD>(at), 8);
  if (head.size() != 8) return 0;
  DWORD length = Get32(head, 0);
  if (length < kEvtMinRecordSize || length % 4 != 0 || length > limitDistance) return 0;
  if (Get32(head, 4) != kEvtSignature) return 0;
  auto tail = ReadCircular(file, static_cast<DWORD>(Advance(at, length - 4, file.size())), 4);
  if (tail.size() != 4 || Get32(tail, 0) != length) return 0;
  return length;
}

// A writer that does not split records leaves the end of the file unused; such a tail
// holds one repeated filler value (or zeros) and is not damage.
bool IsFillerTail(std::span<const std::uint8_t> file, std::size_t at) {
  if (at >= file.size()) return false;
  std::size_t n = file.size() - at;
  if (n % 4 != 0 || n >= kEvtMinRecordSize + kEvtEofSize) return false;
  for (std::size_t i = at + 4; i < file.size(); i += 4)
    if (Get32(file, i) != Get32(file, at)) return false;
  return true;
}

}  // namespace

std::optional<EvtLayout> ScanEvt(std::span<const std::uint8_t> file, bool checkRecords) {
  auto header = EvtHeader::Parse(file);
  if (!header) return std::nullopt;
  EvtLayout layout;
  layout.header = *header;
  layout.fileSize = static_cast<DWORD>(std::min<std::size_t>(file.size(), 0xFFFFFFFFu));
  layout.dirty = (header->flags & ELF_LOGFILE_HEADER_DIRTY) != 0;
  layout.full = (header->flags & ELF_LOGFILE_LOGFULL_WRITTEN) != 0;
  const std::size_t size = layout.fileSize;
  if (size < kEvtHeaderSize + kEvtEofSize) {
    layout.issues.push_back({0, 0, "file too short for an end-of-file record"});
    return layout;
  }
  auto offsetInFile = [&](DWORD at) { return at >= kEvtHeaderSize && at < size && at % 4 == 0; };
  auto eofAt = [&](std::size_t at) -> std::optional<EvtEof> {
    if (at < kEvtHeaderSize || at % 4 != 0 || at + kEvtEofSize > size) return std::nullopt;
    auto eof = EvtEof::Parse(file.subspan(at, kEvtEofSize));
    if (!eof || eof->endRecord != at || !offsetInFile(eof->beginRecord)) return std::nullopt;
    return eof;
  };

  // A cleanly closed header points at the end-of-file record; a dirty or stale one does
  // not, and the newest end-of-file record in the file tells the truth.
  std::optional<EvtEof> eof;
  if (!layout.dirty) eof = eofAt(header->endOffset);
  if (!eof) {
    for (std::size_t at = kEvtHeaderSize; at + kEvtEofSize <= size; at += 4) {
      if (file[at] != kEvtEofSize || file[at + 4] != 0x11) continue;
      auto candidate = eofAt(at);
      if (candidate && (!eof || candidate->currentRecordNumber > eof->currentRecordNumber))
        eof = candidate;
    }
  }
  // Without an end-of-file record (a write cut short inside a record) the header still
  // holds the offsets of the last whole write: the records between them are read, around
  // any damage. A header whose offsets lie outside the file is read from its start once
  // round the file.
  bool bounded = true;
  if (eof) {
    layout.eofFound = true;
    layout.begin = eof->beginRecord;
    layout.end = eof->endRecord;
    layout.currentRecordNumber = eof->currentRecordNumber;
    layout.oldestRecordNumber = eof->oldestRecordNumber;
    // A writer that is about to overwrite the oldest records first marks the header dirty
    // and points it at the oldest record that stays. Those before it may already be partly
    // overwritten, so the log begins where the header says when the header names a newer
    // oldest record than the end-of-file record and that record stands there.
    const DWORD start = header->startOffset;
    if (layout.dirty && header->oldestRecordNumber > eof->oldestRecordNumber && offsetInFile(start) &&
        Distance(eof->beginRecord, start, size) < Distance(eof->beginRecord, eof->endRecord, size)) {
      const DWORD length = FramedLength(file, start, Distance(start, eof->endRecord, size));
      if (length != 0 && Get32(ReadCircular(file, start, 12), 8) == header->oldestRecordNumber) {
        layout.begin = start;
        layout.oldestRecordNumber = header->oldestRecordNumber;
      }
    }
  } else {
    layout.issues.push_back({header->endOffset, 0, "end-of-file record not found; records read around the damage"});
    bounded = offsetInFile(header->startOffset) && offsetInFile(header->endOffset);
    layout.begin = bounded ? header->startOffset
                           : std::clamp<DWORD>(header->startOffset & ~3u, kEvtHeaderSize, static_cast<DWORD>(size - 4));
    layout.end = bounded ? header->endOffset : layout.begin;
    layout.currentRecordNumber = header->currentRecordNumber;
    layout.oldestRecordNumber = header->oldestRecordNumber;
  }
  layout.wrapped = (header->flags & ELF_LOGFILE_HEADER_WRAP) != 0 || layout.begin > layout.end;

  const std::size_t capacity = size - kEvtHeaderSize;
  // The log's records follow each other in increasing number, below the next number to
  // be written. A framed record out of that order is a leftover of an overwritten or
  // unfinished write, not part of the log.
  const DWORD nextNumber = layout.currentRecordNumber;
  std::size_t at = layout.begin;
  std::size_t remaining = bounded ? Distance(layout.begin, layout.end, size) : capacity;
  while (remaining > 0) {
    DWORD length = FramedLength(file, at, remaining);
    if (length == 0) {
      if (IsFillerTail(file, at) && file.size() - at < remaining) {
        remaining -= file.size() - at;
        at = kEvtHeaderSize;
        continue;
      }
      // Look for the next intact record before the end of the log.
      std::size_t skipped = 4;
      DWORD next = 0;
      for (; skipped < remaining; skipped += 4) {
        next = FramedLength(file, Advance(at, skipped, size), remaining - skipped);
        if (next != 0) break;
      }
      layout.issues.push_back({static_cast<DWORD>(at), 0,
                               "damaged record: " + std::to_string(skipped) + " bytes skipped"});
      if (next == 0) break;
      at = Advance(at, skipped, size);
      remaining -= skipped;
      continue;
    }
    auto bytes = ReadCircular(file, static_cast<DWORD>(at), length);
    DWORD number = Get32(bytes, 8);
    std::string error;
    if (!layout.entries.empty() && number <= layout.entries.back().number) {
      layout.issues.push_back({static_cast<DWORD>(at), number, "record out of order: left over from an earlier write"});
    } else if (nextNumber != 0 && number >= nextNumber) {
      layout.issues.push_back({static_cast<DWORD>(at), number, "record beyond the end of the log: an unfinished write"});
    } else if (checkRecords && !ParseEvtRecord(bytes, &error)) {
      layout.issues.push_back({static_cast<DWORD>(at), number, error});
    } else {
      layout.entries.push_back({number, static_cast<DWORD>(at), length});
    }
    at = Advance(at, length, size);
    remaining -= length;
  }
  if (!eof) {
    if (!bounded) layout.end = static_cast<DWORD>(at);
    if (!layout.entries.empty()) layout.currentRecordNumber = layout.entries.back().number + 1;
  } else if (!layout.entries.empty()) {
    // An end-of-file record written ahead of a record that never followed (a write cut
    // short): the log ends behind its newest whole record, and the next record takes the
    // number and the place of the missing one.
    const auto& newest = layout.entries.back();
    const auto newestEnd = static_cast<DWORD>(Advance(newest.offset, newest.length, size));
    if (newestEnd != layout.end) {
      layout.end = newestEnd;
      layout.currentRecordNumber = newest.number + 1;
    }
  }
  if (!layout.entries.empty()) {
    // A begin that points at damage moves to the oldest record left.
    layout.begin = layout.entries.front().offset;
    layout.oldestRecordNumber = layout.entries.front().number;
  }
  return layout;
}

LogFormat DetectLogFormat(std::span<const std::uint8_t> head) {
  if (head.size() >= 8 && std::memcmp(head.data(), "ElfFile", 8) == 0) return LogFormat::Evtx;
  if (head.size() >= 8 && Get32(head, 0) == kEvtHeaderSize && Get32(head, 4) == kEvtSignature)
    return LogFormat::Evt;
  return LogFormat::Unknown;
}

}  // namespace platform
