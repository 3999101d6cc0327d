// SPDX-License-Identifier: MIT
// Deterministic test signals, for the tests and the benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace TestSignals {

// Interleaved stereo noise plus a tone, different on each channel.
inline std::vector<float> Stereo(int frames, uint32_t seed = 1) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> block(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    block[2 * i] = noise(random) + 0.3f * static_cast<float>(std::sin(0.01 * i));
    block[2 * i + 1] = noise(random) - 0.3f * static_cast<float>(std::sin(0.003 * i));
  }
  return block;
}

}  // namespace TestSignals
