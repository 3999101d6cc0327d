// SPDX-License-Identifier: MIT
// Test plug-in: "flushes" the first frame of a block of 0 frames. Caught by
// check 3 (the no-access page handed with frame counts of 0 or less).
#include "bad_plugin_core.h"

class FlushingEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    if (frames == 0 && block != nullptr) {
      block[0] = 0.0f;
      block[1] = 0.0f;
    }
    return Effect::ProcessBlock(block, frames);
  }
};

ORVA_TEST_PLUGIN(FlushingEffect)
