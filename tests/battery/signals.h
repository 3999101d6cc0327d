// SPDX-License-Identifier: MIT
// The battery's test signals and their comparisons: planar stereo in
// vectors, seeded noise, bit-for-bit equality, peaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Battery {

// A stereo signal, one vector per channel.
struct Stereo {
  std::vector<float> left, right;
  size_t frames() const { return left.size(); }
  // Frames [from, from + count) of this signal.
  Stereo Part(size_t from, size_t count) const;
};

Stereo Silence(size_t frames);
// Uniform noise in [-level, level], the same for the same seed everywhere.
Stereo Noise(size_t frames, uint32_t seed, float level = 0.5f);

bool SameBits(const std::vector<float>& a, const std::vector<float>& b);
bool SameBits(const Stereo& a, const Stereo& b);
// The first frame at which a and b differ on either channel, or SIZE_MAX.
size_t FirstDifference(const Stereo& a, const Stereo& b);
bool AllFinite(const std::vector<float>& v);
float Peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX);

}  // namespace Battery
