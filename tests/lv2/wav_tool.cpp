// SPDX-License-Identifier: MIT
// The LV2 host tests' audio files: makes the test signal and compares what a
// host rendered with what orva-host rendered, sample by sample, to the bit.
//
//   orva_lv2_wav make OUT --rate R [--seconds S]
//   orva_lv2_wav compare EXPECTED ACTUAL [--shift N] [--skip N]
//   orva_lv2_wav pad IN OUT N
//   orva_lv2_wav silent FILE
//
// make writes a 32-bit float stereo WAV: noise and tones, different on the
// two channels, at up to -3 dBFS, with 256 frames of silence at each end
// (so a host's fades over the file's edges change nothing).
//
// compare reads both files as floats (libsndfile reads float files exactly)
// and checks that they have the same channel count and rate, and that every
// sample of EXPECTED has the same bits in ACTUAL. --shift N reads ACTUAL N
// frames later (a host that writes N frames of its own first). ACTUAL may be
// longer than EXPECTED plus the shift only by frames that are all zero (a
// host that pads its last block). --skip N leaves out EXPECTED's first N
// frames (rendered from a file with N frames of silence in front, for a host
// that runs the plug-in on silence before the file: see pad). Prints one
// line; exit status 0 when identical, 1 when not, 2 on a usage or file error.
//
// pad writes IN with N frames of silence in front, as 32-bit float.
//
// silent answers (exit status 0) whether every sample of FILE is zero.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio_file.h"

namespace {

constexpr int SilentEdgeFrames = 256;

using TestAudio::Audio;

bool Read(const char* path, Audio& audio) { return TestAudio::Read("orva_lv2_wav", path, audio); }

uint32_t Bits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

int Make(const char* path, int rate, double seconds) {
  const auto frames = static_cast<int64_t>(seconds * rate);
  if (rate <= 0 || frames < 4 * SilentEdgeFrames) {
    std::fprintf(stderr, "orva_lv2_wav: make: rate and length too small\n");
    return 2;
  }
  std::vector<float> samples(static_cast<std::size_t>(frames * 2), 0.0f);
  uint32_t noise = 0x12345678u;
  auto next = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return static_cast<double>(noise >> 8) / 8388608.0 - 1.0;  // -1 .. 1
  };
  constexpr double Pi = 3.14159265358979323846;
  for (int64_t i = SilentEdgeFrames; i < frames - SilentEdgeFrames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Tones across the band (low, middle, high) and broadband noise; the
    // right channel has other tones and its own noise.
    const double left = 0.25 * std::sin(2 * Pi * 55.0 * t) + 0.12 * std::sin(2 * Pi * 1000.0 * t) +
                        0.08 * std::sin(2 * Pi * 9000.0 * t) + 0.15 * next();
    const double right = 0.25 * std::sin(2 * Pi * 110.0 * t) +
                         0.12 * std::sin(2 * Pi * 3300.0 * t) +
                         0.08 * std::sin(2 * Pi * 15000.0 * t) + 0.15 * next();
    samples[static_cast<std::size_t>(2 * i)] = static_cast<float>(left);
    samples[static_cast<std::size_t>(2 * i + 1)] = static_cast<float>(right);
  }
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "orva_lv2_wav: cannot write %s: %s\n", path, sf_strerror(nullptr));
    return 2;
  }
  const sf_count_t written = sf_writef_float(file, samples.data(), frames);
  sf_close(file);
  return written == frames ? 0 : 2;
}

int Compare(const char* expectedPath, const char* actualPath, int64_t shift, int64_t skip) {
  Audio expected;
  Audio actual;
  if (!Read(expectedPath, expected) || !Read(actualPath, actual)) {
    return 2;
  }
  if (skip > expected.Frames()) {
    std::printf("differ: cannot skip %lld of %lld expected frames\n", static_cast<long long>(skip),
                static_cast<long long>(expected.Frames()));
    return 1;
  }
  expected.samples.erase(
      expected.samples.begin(),
      expected.samples.begin() + static_cast<std::ptrdiff_t>(skip * expected.channels));
  if (expected.channels != actual.channels || expected.rate != actual.rate) {
    std::printf("differ: %d channels at %d Hz expected, %d channels at %d Hz written\n",
                expected.channels, expected.rate, actual.channels, actual.rate);
    return 1;
  }
  const int channels = expected.channels;
  const int64_t frames = expected.Frames();
  if (actual.Frames() < frames + shift) {
    std::printf("differ: %lld frames expected after a shift of %lld, %lld written\n",
                static_cast<long long>(frames), static_cast<long long>(shift),
                static_cast<long long>(actual.Frames()));
    return 1;
  }
  for (int64_t i = 0; i < shift * channels; ++i) {
    if (actual.samples[static_cast<std::size_t>(i)] != 0.0f) {
      std::printf("differ: the %lld frames of the shift are not silent\n",
                  static_cast<long long>(shift));
      return 1;
    }
  }
  int64_t differing = 0;
  int64_t first = -1;
  for (int64_t i = 0; i < frames * channels; ++i) {
    const float want = expected.samples[static_cast<std::size_t>(i)];
    const float got = actual.samples[static_cast<std::size_t>(i + shift * channels)];
    if (Bits(want) != Bits(got)) {
      if (first < 0) {
        first = i;
      }
      ++differing;
    }
  }
  if (differing > 0) {
    const auto at = static_cast<std::size_t>(first);
    std::printf(
        "differ: %lld of %lld samples; first at frame %lld channel %lld: %.9g expected, "
        "%.9g written\n",
        static_cast<long long>(differing), static_cast<long long>(frames * channels),
        static_cast<long long>(first / channels), static_cast<long long>(first % channels),
        static_cast<double>(expected.samples[at]),
        static_cast<double>(actual.samples[at + static_cast<std::size_t>(shift * channels)]));
    return 1;
  }
  int64_t padding = 0;
  for (int64_t i = (frames + shift) * channels; i < actual.Frames() * channels; ++i) {
    if (actual.samples[static_cast<std::size_t>(i)] != 0.0f) {
      std::printf("differ: %lld extra frames written, not all silent\n",
                  static_cast<long long>(actual.Frames() - frames - shift));
      return 1;
    }
    ++padding;
  }
  std::printf("identical: %lld samples (%lld frames x %d channels) at %d Hz",
              static_cast<long long>(frames * channels), static_cast<long long>(frames), channels,
              expected.rate);
  if (shift > 0) {
    std::printf(", after a shift of %lld silent frames", static_cast<long long>(shift));
  }
  if (padding > 0) {
    std::printf(", plus %lld silent padding frames", static_cast<long long>(padding / channels));
  }
  std::printf("\n");
  return 0;
}

int Pad(const char* inPath, const char* outPath, int64_t lead) {
  Audio audio;
  if (!Read(inPath, audio) || lead < 0) {
    return 2;
  }
  audio.samples.insert(audio.samples.begin(), static_cast<std::size_t>(lead * audio.channels),
                       0.0f);
  SF_INFO info{};
  info.channels = audio.channels;
  info.samplerate = audio.rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(outPath, SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "orva_lv2_wav: cannot write %s: %s\n", outPath, sf_strerror(nullptr));
    return 2;
  }
  const sf_count_t written = sf_writef_float(file, audio.samples.data(), audio.Frames());
  sf_close(file);
  return written == audio.Frames() ? 0 : 2;
}

int Usage() {
  std::fprintf(stderr,
               "usage: orva_lv2_wav make OUT --rate R [--seconds S]\n"
               "       orva_lv2_wav compare EXPECTED ACTUAL [--shift N] [--skip N]\n"
               "       orva_lv2_wav pad IN OUT N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return Usage();
  }
  const std::string command = argv[1];
  if (command == "make") {
    int rate = 0;
    double seconds = 1.0;
    for (int i = 3; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      if (option == "--rate") {
        rate = std::atoi(argv[i + 1]);
      } else if (option == "--seconds") {
        seconds = std::atof(argv[i + 1]);
      } else {
        return Usage();
      }
    }
    return Make(argv[2], rate, seconds);
  }
  if (command == "compare" && argc >= 4) {
    int64_t shift = 0;
    int64_t skip = 0;
    for (int i = 4; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      if (option == "--shift") {
        shift = std::atoll(argv[i + 1]);
      } else if (option == "--skip") {
        skip = std::atoll(argv[i + 1]);
      } else {
        return Usage();
      }
    }
    if (shift < 0 || skip < 0) {
      return Usage();
    }
    return Compare(argv[2], argv[3], shift, skip);
  }
  if (command == "silent") {
    Audio audio;
    if (!Read(argv[2], audio)) {
      return 2;
    }
    return std::all_of(audio.samples.begin(), audio.samples.end(),
                       [](float x) { return x == 0.0f; })
               ? 0
               : 1;
  }
  if (command == "pad" && argc == 5) {
    return Pad(argv[2], argv[3], std::atoll(argv[4]));
  }
  return Usage();
}
