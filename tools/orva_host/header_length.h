// SPDX-License-Identifier: MIT
// The length an audio file's header promises, read from the header itself.
// libsndfile trusts the bytes that are there: a WAV whose header promises
// 30 s but holds 0.57 s opens as a 0.57 s file without a word. Comparing
// with the header tells a cut-short (truncated) file from a short one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace OrvaHost {

// The frames the header of the file at `path` promises, for the containers
// that state their length in a header (WAV, WAVEX, RF64, AIFF, AIFC, AU,
// W64) and sample kinds of a fixed size (PCM, float, double, u-law, A-law);
// nothing for other files, for a length the header leaves open (0 or all
// ones, as a writer that streams leaves it), or for a header it cannot
// read; for an MP3, the length in its encoder's Xing or Info header, less
// the delay and padding its LAME extension gives, and nothing without one.
// `format` and `channels` are libsndfile's view of the file.
std::optional<int64_t> HeaderFrames(const std::string& path, int format, int channels);

// An MP3 whose last frame breaks off at the end of the file: a copy or
// download that stopped early, even where no header gives the length.
struct BrokenFrame {
  int64_t at;     // where the frame starts, in bytes
  int64_t bytes;  // its length by its header
  int64_t there;  // the bytes of it the file holds
};
std::optional<BrokenFrame> Mp3BrokenOff(const std::string& path);

// The sample rate the header of a WAV, RF64, AIFF or AU file states, read
// from the header itself: for telling why libsndfile refused a file.
std::optional<uint64_t> HeaderSampleRate(const std::string& path);

}  // namespace OrvaHost
