// SPDX-License-Identifier: MIT
// A sound file read whole as floats, for the LV2 tests' tools (wav_tool.cpp,
// mixxx/band_tool.cpp).
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace Lv2Tests {

struct Audio {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;  // interleaved
  int64_t Frames() const {
    return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
  }
};

// The file at `path` into `audio`; false, with the reason on standard error
// under the name `tool`, when it cannot be read whole.
inline bool ReadAudio(const char* tool, const char* path, Audio& audio) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", tool, path, sf_strerror(nullptr));
    return false;
  }
  audio.channels = info.channels;
  audio.rate = info.samplerate;
  audio.samples.assign(static_cast<std::size_t>(info.frames * info.channels), 0.0f);
  const sf_count_t got = sf_readf_float(file, audio.samples.data(), info.frames);
  sf_close(file);
  if (got != info.frames) {
    std::fprintf(stderr, "%s: %s: read %lld of %lld frames\n", tool, path,
                 static_cast<long long>(got), static_cast<long long>(info.frames));
    return false;
  }
  return true;
}

}  // namespace Lv2Tests
