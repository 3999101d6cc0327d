// SPDX-License-Identifier: MIT
// Test plug-in: uses the knob's value as it comes, so values outside 0..1
// move the band outside the range and NaN makes the filter NaN. Caught by
// check 5.
#include "bad_plugin_core.h"

class UncheckedKnobEffect final : public BadPlugin::Effect {
 protected:
  void ComputeBand() override {
    const double bottom = Extended != 0 ? 4.0 : 20.0;
    const double top = Extended != 0 ? 22000.0 : 20000.0;
    const double k = static_cast<double>(Frequency);
    double low = bottom, high = top;
    if (k < 0.5) {
      high = bottom + (top - bottom) * (2.0 * k) * (2.0 * k);
    } else if (k > 0.5) {
      low = bottom + (top - bottom) * (2.0 * k - 1.0) * (2.0 * k - 1.0);
    }
    HighEdge.store(high, std::memory_order_relaxed);
    LowEdge.store(std::isnan(k) ? k : low, std::memory_order_relaxed);
    Redesign.store(true, std::memory_order_release);
  }
};

ORVA_TEST_PLUGIN(UncheckedKnobEffect)
