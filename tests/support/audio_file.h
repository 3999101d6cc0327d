// SPDX-License-Identifier: MIT
// A sound file read whole as floats with libsndfile, for the test tools and
// tests that run natively (tests/lv2/wav_tool.cpp, tests/lv2/mixxx/
// band_tool.cpp, tests/tools/orva_host/orva_host_test.cpp). The battery's
// render mode, which the Windows builds run too, reads its WAV files
// without a library (tests/battery/wav_file.h).
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace TestAudio {

struct Audio {
  int channels = 0;
  int rate = 0;
  int format = 0;              // libsndfile's SF_FORMAT_* of the file
  std::vector<float> samples;  // interleaved
  int64_t Frames() const {
    return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
  }
};

// The file at `path` into `audio`; false, with "cannot read PATH: why" or
// "PATH: read N of M frames" in `error`, when it cannot be read whole.
inline bool Read(const std::string& path, Audio& audio, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    *error = "cannot read " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  audio.channels = info.channels;
  audio.rate = info.samplerate;
  audio.format = info.format;
  audio.samples.assign(static_cast<std::size_t>(info.frames * info.channels), 0.0f);
  const sf_count_t got = sf_readf_float(file, audio.samples.data(), info.frames);
  sf_close(file);
  if (got != info.frames) {
    *error =
        path + ": read " + std::to_string(got) + " of " + std::to_string(info.frames) + " frames";
    return false;
  }
  return true;
}

// The same for a command-line tool: the reason on standard error, after
// the tool's name.
inline bool Read(const char* tool, const std::string& path, Audio& audio) {
  std::string error;
  if (!Read(path, audio, &error)) {
    std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
    return false;
  }
  return true;
}

}  // namespace TestAudio
