// SPDX-License-Identifier: MIT
// WAV files for the render mode, without a library (the Windows builds have
// no libsndfile): reads 16-, 24- and 32-bit PCM and 32-bit float, plain or
// WAVE_FORMAT_EXTENSIBLE; writes 32-bit float.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Battery {

struct WavAudio {
  uint32_t rate = 0;
  uint32_t channels = 0;
  std::vector<float> samples;  // interleaved
  size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

// false with a message in `error` when the file cannot be read as such.
bool ReadWav(const char* path, WavAudio* audio, std::string* error);
bool WriteFloatWav(const char* path, const WavAudio& audio, std::string* error);

}  // namespace Battery
