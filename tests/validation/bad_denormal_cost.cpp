// SPDX-License-Identifier: MIT
// Test plug-in: takes a slow path for every subnormal input sample, as a
// filter does on processors that handle subnormal arithmetic in microcode.
// (The slow path is made explicit so the fault shows on any processor.)
// Caught by check 6 (the cost of subnormal input).
#include "bad_plugin_core.h"

class SlowOnDenormalsEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    volatile double sink = 0.0;
    for (int32_t i = 0; block != nullptr && i < 2 * frames; ++i) {
      if (std::fpclassify(block[i]) == FP_SUBNORMAL) {
        for (int k = 0; k < 20; ++k) {
          sink = sink + std::sqrt(static_cast<double>(k) + sink);
        }
      }
    }
    return Effect::ProcessBlock(block, frames);
  }
};

ORVA_TEST_PLUGIN(SlowOnDenormalsEffect)
