// SPDX-License-Identifier: MIT
// Test plug-in: pads the status text with spaces to the buffer's full 128
// bytes, with no zero byte. Caught by check 5.
#include "bad_plugin_core.h"

class PaddedStatusEffect final : public BadPlugin::Effect {
 protected:
  void FormatStatus() override {
    Effect::FormatStatus();
    const size_t length = std::strlen(Status);
    std::memset(Status + length, ' ', sizeof Status - length);
  }
};

ORVA_TEST_PLUGIN(PaddedStatusEffect)
