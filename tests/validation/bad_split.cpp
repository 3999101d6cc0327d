// SPDX-License-Identifier: MIT
// Test plug-in: fades in the first frames of every block (a per-block
// "declick"), so the output depends on how the host splits the audio.
// Caught by check 3 (one long block against splits of it).
#include "bad_plugin_core.h"

class BlockwiseEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    const HostStatus status = Effect::ProcessBlock(block, frames);
    for (int32_t i = 0; i < frames && i < 8; ++i) {
      block[2 * i] *= static_cast<float>(i + 1) / 9.0f;
      block[2 * i + 1] *= static_cast<float>(i + 1) / 9.0f;
    }
    return status;
  }
};

ORVA_TEST_PLUGIN(BlockwiseEffect)
