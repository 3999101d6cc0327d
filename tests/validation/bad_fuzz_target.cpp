// SPDX-License-Identifier: MIT
// Test plug-in: with the extended range on, a block over 1,024 frames is
// copied whole into a work buffer of 1,024 frames. Only a particular
// sequence of host calls reaches the overflow: the fuzzer must find it.
#include <cstdlib>

#include "bad_plugin_core.h"

class OverflowingEffect final : public BadPlugin::Effect {
 public:
  ~OverflowingEffect() override { std::free(Work); }
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    if (Work == nullptr) {
      Work = static_cast<float*>(std::calloc(2 * 1024, sizeof(float)));
    }
    if (Extended != 0 && frames > 0 && block != nullptr) {
      std::memcpy(Work, block, 2 * static_cast<size_t>(frames) * sizeof(float));
    }
    return Effect::ProcessBlock(block, frames);
  }

 private:
  float* Work = nullptr;
};

ORVA_TEST_PLUGIN(OverflowingEffect)
