// Reading the alert sound's wave file.
#include "console/core/WaveFile.h"

#include <algorithm>

namespace vardel {

namespace {

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;

// Reads size bytes as little-endian; for example, bytes 10 00 00 00 give 16.
std::uint32_t Little(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Only these four tag and width pairs are accepted; 24-bit PCM, for instance, gives nothing.
std::optional<WaveSampleFormat> SampleFormat(std::uint16_t tag, std::uint16_t bits) {
  if (tag == kPcm && bits == 8) return WaveSampleFormat::UInt8;
  if (tag == kPcm && bits == 16) return WaveSampleFormat::Int16;
  if (tag == kPcm && bits == 32) return WaveSampleFormat::Int32;
  if (tag == kFloat && bits == 32) return WaveSampleFormat::Float;
  return std::nullopt;
}

}  // namespace

std::optional<WaveSound> ReadWaveSound(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
  WaveSound sound;
  std::optional<WaveSampleFormat> format;
  std::size_t frameBytes = 0;
  // Walks the chunks after the 12-byte RIFF header, and each chunk needs its 8-byte header inside
  // the bytes.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string_view id = bytes.substr(at, 4);
    const std::size_t size = Little(bytes, at + 4, 4);
    const std::size_t start = at + 8;
    // A size claiming more than the bytes hold is clipped to what is present.
    const std::size_t present = std::min(size, bytes.size() - start);
    if (id == "fmt ") {
      if (present < 16) return std::nullopt;
      std::uint16_t tag = static_cast<std::uint16_t>(Little(bytes, start, 2));
      // The extensible format names the plain one in the first two bytes of its subformat.
      if (tag == kExtensible) {
        if (present < 40) return std::nullopt;
        // The subformat begins 24 bytes into the chunk, which is why 40 bytes are required.
        tag = static_cast<std::uint16_t>(Little(bytes, start + 24, 2));
      }
      sound.channels = static_cast<std::uint16_t>(Little(bytes, start + 2, 2));
      sound.sampleRate = Little(bytes, start + 4, 4);
      const auto bits = static_cast<std::uint16_t>(Little(bytes, start + 14, 2));
      format = SampleFormat(tag, bits);
      if (!format) return std::nullopt;
      sound.format = *format;
      // Example: 2 channels of 16-bit samples make 4-byte frames.
      frameBytes = static_cast<std::size_t>(sound.channels) * (bits / 8);
    } else if (id == "data") {
      // A data chunk that comes before any fmt chunk gives nothing.
      if (!format || sound.channels == 0 || sound.sampleRate == 0 || frameBytes == 0) return std::nullopt;
      // Drops a partial last frame: 1003 bytes of 4-byte frames keep 1000.
      sound.samples = std::string(bytes.substr(start, present - present % frameBytes));
      return sound;
    }
    // Chunks are padded to an even length.
    at = start + size + size % 2;
  }
  // Reached when no data chunk is found.
  return std::nullopt;
}

}  // namespace vardel
