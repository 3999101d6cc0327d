// SPDX-License-Identifier: MIT
// Test plug-in: never returns from a block of 137 frames. Caught by the
// watchdog (check 3 sends that size).
#include "bad_plugin_core.h"

class HangingEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    volatile unsigned spin = 0;
    while (frames == 137) {
      spin = spin + 1u;
    }
    return Effect::ProcessBlock(block, frames);
  }
};

ORVA_TEST_PLUGIN(HangingEffect)
