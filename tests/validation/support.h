// SPDX-License-Identifier: MIT
// Signals, comparisons and settings shared by the checks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"

namespace Support {

// A small deterministic generator (xorshift64*), the same on every build, so
// every run of the battery sends the same samples and settings.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1u) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Uniform in [-1, 1).
  float Signed() { return static_cast<float>(2.0 * Unit() - 1.0); }
  // Uniform integer in [low, high].
  int32_t Between(int32_t low, int32_t high) {
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1u;
    return static_cast<int32_t>(static_cast<int64_t>(low) + static_cast<int64_t>(Next() % span));
  }

 private:
  uint64_t state_;
};

using Samples = std::vector<float>;  // interleaved stereo, left first

inline Samples Noise(int32_t frames, uint64_t seed, float amplitude = 0.5f) {
  Random random(seed);
  Samples s(2 * static_cast<size_t>(frames));
  for (float& x : s) {
    x = amplitude * random.Signed();
  }
  return s;
}

inline Samples Silence(int32_t frames) { return Samples(2 * static_cast<size_t>(frames), 0.0f); }

inline bool AllFinite(const float* x, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(x[i])) {
      return false;
    }
  }
  return true;
}
inline bool AllFinite(const Samples& s) { return AllFinite(s.data(), s.size()); }

inline bool SameBits(const Samples& a, const Samples& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Index of the first sample that differs, or -1.
inline long FirstDifference(const Samples& a, const Samples& b) {
  if (a.size() != b.size()) {
    return 0;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

inline uint64_t Hash(uint64_t h, const float* x, size_t count) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(x);
  for (size_t i = 0; i < count * sizeof(float); ++i) {
    h = (h ^ bytes[i]) * 0x100000001B3ull;
  }
  return h;
}
inline constexpr uint64_t HashStart = 0xCBF29CE484222325ull;

// The guard offset each channel adds against denormals (an alternating
// +-1e-8, shaped by the filter) keeps a "silent" output just above zero, so
// silence is anything below this level, never exact zero.
inline constexpr float SilenceLevel = 1e-6f;

// Processes `s` in place in blocks of `blockFrames`.
inline void ProcessInBlocks(Host::Effect& effect, Samples& s, int32_t blockFrames) {
  const auto frames = static_cast<int32_t>(s.size() / 2);
  for (int32_t start = 0; start < frames; start += blockFrames) {
    const int32_t n = frames - start < blockFrames ? frames - start : blockFrames;
    effect.ProcessBlock(s.data() + 2 * static_cast<size_t>(start), n);
  }
}

// A setting of the four controls as the host writes them.
struct Setting {
  float frequency = 0.5f;
  float resonance = 0.0f;
  int32_t extended = 0;
};

// Writes all controls and reports each change, switch first (the knob's
// band depends on the range).
inline void Apply(Host::Effect& effect, const Setting& s) {
  effect.SetInt(Host::Extended, s.extended);
  effect.Set(Host::Frequency, s.frequency);
  effect.Set(Host::Resonance, s.resonance);
}

inline std::string Describe(const Setting& s) {
  char text[96];
  std::snprintf(text, sizeof text, "knob %g, resonance %g, %s range",
                static_cast<double>(s.frequency), static_cast<double>(s.resonance),
                s.extended != 0 ? "extended" : "normal");
  return text;
}

// The status text's band, in Hz, parsed from one of the four formats
// "Range %.1fKHz - %.1fKHz", "Range %.1fKHz - %.0fHz", "Range %.0fHz - %.1fKHz"
// and "Range %.0fHz - %.0fHz". Answers false for anything else.
bool ParseStatus(const std::string& text, double* lowHz, double* highHz);

// Checks a status buffer read from the effect: zero-terminated within its
// 128 bytes, one of the four formats, and the band inside the range the
// switch selects (20 Hz to 20 kHz, or 4 Hz to 22 kHz when on). Records the
// cases under the given check. Answers whether all held.
bool ExpectValidStatus(Host::Effect& effect, int32_t extended, const char* context);

}  // namespace Support
