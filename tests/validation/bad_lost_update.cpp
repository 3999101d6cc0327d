// SPDX-License-Identifier: MIT
// Test plug-in: clears the redesign flag after the block instead of before
// reading the band, so a change that lands while a block plays is lost.
// Caught by check 9 (no lost update).
#include "bad_plugin_core.h"

class ForgetfulEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    const int32_t rate = std::atomic_ref<int32_t>(HostSampleRate).load(std::memory_order_relaxed);
    if (rate > 0 && (Redesign.load(std::memory_order_acquire) || rate != DesignedRate)) {
      Design(rate);
    }
    if (DesignedRate > 0 && frames > 0 && block != nullptr) {
      Filter(block, frames);
      ClearNonFinite();
    }
    Redesign.store(false, std::memory_order_release);
    return S_OK;
  }
};

ORVA_TEST_PLUGIN(ForgetfulEffect)
