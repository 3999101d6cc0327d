// SPDX-License-Identifier: MIT
// Test plug-in: builds its output gain table at the host's first
// ParameterChanged and assumes it exists when processing. Processing before
// any ParameterChanged crashes. Caught by check 2 (the crash handler).
#include "bad_plugin_core.h"

class OrderDependentEffect final : public BadPlugin::Effect {
 public:
  ~OrderDependentEffect() override { delete[] Table; }
  HostStatus ParameterChanged(int32_t id) override {
    if (Table == nullptr) {
      Table = new double[2]{1.0, 1.0};
    }
    return Effect::ParameterChanged(id);
  }
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    const HostStatus status = Effect::ProcessBlock(block, frames);
    if (frames > 0 && block != nullptr) {
      double* volatile table = Table;  // read as the code meant: no null check
      block[0] = static_cast<float>(block[0] * table[0]);
    }
    return status;
  }

 private:
  double* Table = nullptr;
};

ORVA_TEST_PLUGIN(OrderDependentEffect)
