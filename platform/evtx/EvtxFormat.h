// The fixed structures of a Vista-format (.evtx) event log: file header, chunk header,
// record framing, and the small encoders they share (CRC32, FILETIME text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/evtx/TextBuffer.h"

namespace platform::evtx {

inline constexpr std::size_t kFileHeaderSize = 128;
inline constexpr std::size_t kFileHeaderBlockSize = 4096;
inline constexpr std::size_t kChunkSize = 65536;
inline constexpr std::size_t kChunkHeaderSize = 512;
inline constexpr std::size_t kRecordHeaderSize = 24;
inline constexpr std::size_t kRecordMinSize = kRecordHeaderSize + 4;

inline constexpr std::uint32_t kFileFlagDirty = 0x1;
inline constexpr std::uint32_t kFileFlagFull = 0x2;
inline constexpr std::uint32_t kFileFlagNoCrc32 = 0x4;

struct FileHeader {
  std::uint64_t firstChunk = 0;
  std::uint64_t lastChunk = 0;
  std::uint64_t nextRecordId = 0;
  std::uint32_t headerSize = 0;
  std::uint16_t minorVersion = 0;
  std::uint16_t majorVersion = 0;
  std::uint16_t headerBlockSize = 0;
  std::uint16_t chunkCount = 0;
  std::uint32_t flags = 0;
  std::uint32_t checksum = 0;
  bool checksumValid = false;

  bool Dirty() const { return (flags & kFileFlagDirty) != 0; }
  bool Full() const { return (flags & kFileFlagFull) != 0; }
  bool NoCrc32() const { return (flags & kFileFlagNoCrc32) != 0; }
};

struct ChunkHeader {
  std::uint64_t firstRecordNumber = 0;
  std::uint64_t lastRecordNumber = 0;
  std::uint64_t firstRecordId = 0;
  std::uint64_t lastRecordId = 0;
  std::uint32_t headerSize = 0;
  std::uint32_t lastRecordOffset = 0;
  std::uint32_t freeSpaceOffset = 0;
  std::uint32_t recordsChecksum = 0;
  std::uint32_t flags = 0;
  std::uint32_t checksum = 0;
};

/// True when bytes begin with "ElfFile\0".
bool HasFileSignature(std::span<const std::uint8_t> bytes);
/// True when bytes begin with "ElfChnk\0".
bool HasChunkSignature(std::span<const std::uint8_t> bytes);

/// Reads the file header; nullopt (with a reason) when the signature is missing or the
/// bytes are too short. A wrong checksum is reported through checksumValid only.
std::optional<FileHeader> ParseFileHeader(std::span<const std::uint8_t> bytes,
                                          std::string* error = nullptr);

/// Reads a chunk header from at least kChunkHeaderSize bytes beginning with the signature.
ChunkHeader ParseChunkHeader(std::span<const std::uint8_t> chunk);
/// CRC32 of bytes 0-119 and 128-511, as the chunk header stores it.
std::uint32_t ChunkHeaderCrc(std::span<const std::uint8_t> chunk);

/// CRC-32 (RFC 1952 polynomial, initial value 0).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

/// "YYYY-MM-DDTHH:MM:SS.fffffffZ" for a FILETIME (100 ns ticks since 1601, UTC).
/// Out: std::string or TextBuffer.
template <class Out>
void AppendFiletime(Out& out, std::uint64_t filetime);
std::string FormatFiletime(std::uint64_t filetime);
/// The reverse for the text above (the fraction may have 0 to 9 digits, "Z" optional).
std::optional<std::uint64_t> ParseFiletime(std::string_view text);

inline std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t ReadU64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(ReadU32(p)) | (static_cast<std::uint64_t>(ReadU32(p + 4)) << 32);
}

}  // namespace platform::evtx
