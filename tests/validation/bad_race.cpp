// SPDX-License-Identifier: MIT
// Test plug-in: hands the band to the audio thread in plain variables, with
// no atomic and no order. Caught by ThreadSanitizer in check 9.
#include "bad_plugin_core.h"

class RacyEffect final : public BadPlugin::Effect {
 public:
  HostStatus ParameterChanged(int32_t id) override {
    const HostStatus status = Effect::ParameterChanged(id);
    PlainHigh = HighEdge.load();
    PlainPending = true;
    return status;
  }
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    if (PlainPending) {
      PlainPending = false;
      HighEdge.store(PlainHigh);
    }
    return Effect::ProcessBlock(block, frames);
  }

 private:
  double PlainHigh = 20000.0;
  bool PlainPending = false;
};

ORVA_TEST_PLUGIN(RacyEffect)
