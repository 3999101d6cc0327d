// SPDX-License-Identifier: MIT
// Test plug-in: designs for whatever rate the host sets, 0 and negative
// ones included. Caught by check 4 (invalid rates).
#include "bad_plugin_core.h"

class AnyRateEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    const int32_t rate = std::atomic_ref<int32_t>(HostSampleRate).load(std::memory_order_relaxed);
    if (rate <= 0) {
      Design(rate);
    }
    return Effect::ProcessBlock(block, frames);
  }
};

ORVA_TEST_PLUGIN(AnyRateEffect)
