// SPDX-License-Identifier: MIT
// Test plug-in: sets the x87 unit to 24-bit precision for speed and leaves
// it so for the host. Caught in every check (the x87 control word).
#include "bad_plugin_core.h"

class SinglePrecisionEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    unsigned short word = 0x07F;
    __asm__ volatile("fldcw %0" : : "m"(word));
    return Effect::ProcessBlock(block, frames);
  }
};

ORVA_TEST_PLUGIN(SinglePrecisionEffect)
