// SPDX-License-Identifier: MIT
// Test plug-in: a linear approximation of the low-pass coefficient that
// leaves the unit circle when the cutoff nears the sample rate, as a wide
// band does at low rates. Caught by check 4 (impulse responses).
#include "bad_plugin_core.h"

class UnstableEffect final : public BadPlugin::Effect {
 protected:
  double LowPassCoefficient(double cutoffHz, double rate) override {
    return 6.283185307179586 * cutoffHz / rate;
  }
};

ORVA_TEST_PLUGIN(UnstableEffect)
