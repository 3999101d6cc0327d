// SPDX-License-Identifier: MIT
// Test plug-in: turns on flush-to-zero and denormals-are-zero for its own
// speed and leaves them on for the host. Caught in every check (MXCSR).
#include <xmmintrin.h>

#include "bad_plugin_core.h"

class FlushToZeroEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    _mm_setcsr(_mm_getcsr() | 0x8040u);
    return Effect::ProcessBlock(block, frames);
  }
};

ORVA_TEST_PLUGIN(FlushToZeroEffect)
