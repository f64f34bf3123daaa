// The alert sound's wave file: the sample formats an audio output takes, the chunks a
// file may carry around them, and the files that are no sound to play.
#include "console/core/WaveFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vardel {
namespace {

// Writes the lowest `size` bytes of value, least significant first; Le(0x1234, 2) gives the bytes
// 0x34 then 0x12.
std::string Le(std::uint32_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

// Builds the chunk id, a 4-byte length and the body. An odd-length body is followed by one pad
// byte that the length does not count. `declared` lets a case state a length other than the
// body's, with 0xFFFFFFFF meaning "use the real size".
std::string Chunk(const std::string& id, const std::string& body, std::uint32_t declared = 0xFFFFFFFFu) {
  std::string chunk = id + Le(declared == 0xFFFFFFFFu ? static_cast<std::uint32_t>(body.size()) : declared, 4) + body;
  if (body.size() % 2) chunk.push_back('\0');
  return chunk;
}

// A 16-byte plain format body. The frame is channels times bytes per sample, so 2 channels of 16
// bits give a 4-byte frame and, at 44100 Hz, a byte rate of 176400.
std::string Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  const std::uint32_t frame = channels * (bits / 8u);
  return Chunk("fmt ", Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * frame, 4) + Le(frame, 2) + Le(bits, 2));
}

// The extensible format: the plain format's tag leads its subformat.
std::string Extensible(std::uint16_t subformat, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  const std::uint32_t frame = channels * (bits / 8u);
  // The 14 bytes that follow the two-byte subformat tag and complete the 16-byte subformat
  // identifier; they are the same for every case.
  const std::string guidRest = std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  // The extension size of 22 counts the valid-bits field (2), the channel mask (4) and the 16-byte
  // subformat identifier. Tag 0xFFFE marks the format as extensible.
  return Chunk("fmt ", Le(0xFFFE, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * frame, 4) + Le(frame, 2) +
                           Le(bits, 2) + Le(22, 2) + Le(bits, 2) + Le(3, 4) + Le(subformat, 2) + guidRest);
}

// The RIFF size counts the 4 bytes of "WAVE" plus all chunks, but not the 8-byte RIFF header
// itself.
std::string Riff(const std::string& chunks) { return "RIFF" + Le(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks; }

// When `plays` is false the remaining fields are never compared.
struct WaveCase {
  const char* what;
  std::string file;
  bool plays;
  std::uint16_t channels;
  std::uint32_t rate;
  WaveSampleFormat format;
  std::size_t sampleBytes;
};

TEST(WaveFileTest, ReadsTheFormatsAnAudioOutputTakes) {
  // 800 bytes divide evenly into frames of 1, 2, 4 or 8 bytes, so every playable case keeps them
  // all.
  const std::string samples(800, '\x80');
  const WaveCase cases[] = {
      {"8-bit mono", Riff(Fmt(1, 1, 8000, 8) + Chunk("data", samples)), true, 1, 8000, WaveSampleFormat::UInt8, 800},
      {"16-bit stereo after a list chunk of odd length",
       Riff(Fmt(1, 2, 44100, 16) + Chunk("LIST", "INFOabc") + Chunk("data", samples)), true, 2, 44100,
       WaveSampleFormat::Int16, 800},
      {"32-bit integer", Riff(Fmt(1, 1, 22050, 32) + Chunk("data", samples)), true, 1, 22050, WaveSampleFormat::Int32,
       800},
      {"32-bit float", Riff(Fmt(3, 2, 48000, 32) + Chunk("data", samples)), true, 2, 48000, WaveSampleFormat::Float,
       800},
      {"extensible 16-bit", Riff(Extensible(1, 2, 44100, 16) + Chunk("data", samples)), true, 2, 44100,
       WaveSampleFormat::Int16, 800},
      {"extensible float", Riff(Extensible(3, 1, 44100, 32) + Chunk("data", samples)), true, 1, 44100,
       WaveSampleFormat::Float, 800},
      {"a data chunk cut short gives its whole frames",
       Riff(Fmt(1, 2, 8000, 16) + Chunk("data", std::string(2000, '\0'), 4000)).substr(0, 12 + 24 + 8 + 1001), true, 2,
       8000, WaveSampleFormat::Int16, 1000},
      {"24-bit", Riff(Fmt(1, 1, 8000, 24) + Chunk("data", samples)), false, 0, 0, {}, 0},
      {"compressed (ADPCM)", Riff(Fmt(2, 1, 8000, 4) + Chunk("data", samples)), false, 0, 0, {}, 0},
      {"extensible of another kind", Riff(Extensible(2, 1, 8000, 16) + Chunk("data", samples)), false, 0, 0, {}, 0},
      {"no channels", Riff(Fmt(1, 0, 8000, 8) + Chunk("data", samples)), false, 0, 0, {}, 0},
      {"data before the format", Riff(Chunk("data", samples) + Fmt(1, 1, 8000, 8)), false, 0, 0, {}, 0},
      {"no data", Riff(Fmt(1, 1, 8000, 8)), false, 0, 0, {}, 0},
      {"a format chunk cut short", Riff(Chunk("fmt ", std::string(10, '\1'))), false, 0, 0, {}, 0},
      {"not a wave file", "RIFF" + Le(4, 4) + "AVI " + Fmt(1, 1, 8000, 8), false, 0, 0, {}, 0},
      {"empty", "", false, 0, 0, {}, 0},
  };
  // The cut-short case keeps 12 + 24 + 8 header bytes plus 1001 sample bytes against a declared
  // 4000. With 4-byte frames that is 250 whole frames, or 1000 bytes. The odd "INFOabc" list chunk
  // checks that the reader skips its pad byte before reaching the data chunk.
  for (const WaveCase& c : cases) {
    const std::optional<WaveSound> sound = ReadWaveSound(c.file);
    // ASSERT stops at the first case whose playability is wrong; the fields are then checked only
    // for sounds that were read.
    ASSERT_EQ(sound.has_value(), c.plays) << c.what;
    if (!sound) continue;
    EXPECT_EQ(sound->channels, c.channels) << c.what;
    EXPECT_EQ(sound->sampleRate, c.rate) << c.what;
    EXPECT_EQ(sound->format, c.format) << c.what;
    EXPECT_EQ(sound->samples.size(), c.sampleBytes) << c.what;
  }
}

}  // namespace
}  // namespace vardel
