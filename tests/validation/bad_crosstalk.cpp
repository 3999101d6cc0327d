// SPDX-License-Identifier: MIT
// Test plug-in: leaks a little of the left channel into the right. Caught by
// check 7.
#include "bad_plugin_core.h"

class CrosstalkEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    const HostStatus status = Effect::ProcessBlock(block, frames);
    for (int32_t i = 0; block != nullptr && i < frames; ++i) {
      block[2 * i + 1] += 1e-3f * block[2 * i];
    }
    return status;
  }
};

ORVA_TEST_PLUGIN(CrosstalkEffect)
