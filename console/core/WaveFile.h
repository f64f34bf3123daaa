// The alert sound's wave file, read whole when the sound is played: the samples and
// their format, as an audio output takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardel {

enum class WaveSampleFormat { UInt8, Int16, Int32, Float };

struct WaveSound {
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  WaveSampleFormat format = WaveSampleFormat::UInt8;
  /// The samples of the data chunk, whole frames only.
  std::string samples;
};

/// The sound of a RIFF wave file's bytes: 8, 16 or 32-bit integer or 32-bit float
/// samples (plain or extensible format); nothing for any other file. A data chunk cut
/// short gives the frames it holds.
std::optional<WaveSound> ReadWaveSound(std::string_view bytes);

}  // namespace vardel
