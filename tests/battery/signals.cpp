// SPDX-License-Identifier: MIT
#include "signals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace Battery {

// Both ends are clamped to the length of the signal, so a part that runs past the end comes out
// shorter and one that starts past it comes out empty: of 100 frames, Part(90, 20) holds 10. The
// length is taken from left, so right has to be as long.
Stereo Stereo::Part(size_t from, size_t count) const {
  const auto begin = static_cast<std::ptrdiff_t>(std::min(from, frames()));
  const auto end = static_cast<std::ptrdiff_t>(std::min(from + count, frames()));
  return {std::vector<float>(left.begin() + begin, left.begin() + end),
          std::vector<float>(right.begin() + begin, right.begin() + end)};
}

Stereo Silence(size_t frames) { return {std::vector<float>(frames), std::vector<float>(frames)}; }

Stereo Noise(size_t frames, uint32_t seed, float level) {
  // mt19937 and uniform_real_distribution<float> give the same numbers with
  // libstdc++ on every target, so the native and Windows builds play the
  // same signals.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> d(-level, level);
  Stereo s;
  s.left.resize(frames);
  s.right.resize(frames);
  // Left and right draw in turn from one generator, so a short noise is the start of a longer one
  // with the same seed and level.
  for (size_t i = 0; i < frames; ++i) {
    s.left[i] = d(random);
    s.right[i] = d(random);
  }
  return s;
}

// Compares bytes, not values: 0.0 and -0.0 differ, and a NaN equals a NaN with the same bits. The
// sizes are compared first, so memcmp stays inside both vectors.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

bool SameBits(const Stereo& a, const Stereo& b) {
  return SameBits(a.left, b.left) && SameBits(a.right, b.right);
}

// When the shared frames agree but the lengths differ, the result is the shorter length: 64 for
// signals of 64 and 100 frames.
size_t FirstDifference(const Stereo& a, const Stereo& b) {
  const size_t n = std::min(a.frames(), b.frames());
  for (size_t i = 0; i < n; ++i) {
    if (std::memcmp(&a.left[i], &b.left[i], sizeof(float)) != 0 ||
        std::memcmp(&a.right[i], &b.right[i], sizeof(float)) != 0) {
      return i;
    }
  }
  return a.frames() == b.frames() ? SIZE_MAX : n;
}

bool AllFinite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

// `to` is clamped to the size, so the default SIZE_MAX means up to the end. An empty range gives
// 0, and a NaN is passed over because no comparison with it holds, so a peak does not replace
// AllFinite.
float Peak(const std::vector<float>& v, size_t from, size_t to) {
  float peak = 0.0f;
  for (size_t i = from; i < std::min(to, v.size()); ++i) {
    peak = std::max(peak, std::fabs(v[i]));
  }
  return peak;
}

}  // namespace Battery
