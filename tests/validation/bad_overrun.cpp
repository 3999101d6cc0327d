// SPDX-License-Identifier: MIT
// Test plug-in: an off-by-one that filters one frame past the block. Caught
// by check 3 (the guard page after the block).
#include "bad_plugin_core.h"

class OverrunEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    return Effect::ProcessBlock(block, frames > 0 ? frames + 1 : frames);
  }
};

ORVA_TEST_PLUGIN(OverrunEffect)
