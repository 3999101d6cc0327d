// SPDX-License-Identifier: MIT
// Test plug-in: designs in long double, which runs on the x87 unit, so its
// sound follows the precision the calling thread's x87 control word sets.
// Caught by check 7.
#include "bad_plugin_core.h"

class ExtendedPrecisionEffect final : public BadPlugin::Effect {
 protected:
  double LowPassCoefficient(double cutoffHz, double rate) override {
    const long double cutoff = cutoffHz < 0.5 * rate ? cutoffHz : 0.499 * rate;
    const volatile long double w = 6.283185307179586L * cutoff / static_cast<long double>(rate);
    // 1 - e^-w from its series, in x87 arithmetic.
    long double term = w, sum = 0.0L;
    for (int n = 1; n < 40; ++n) {
      sum += (n % 2 == 1 ? term : -term);
      term = term * w / static_cast<long double>(n + 1);
    }
    return static_cast<double>(sum);
  }
};

ORVA_TEST_PLUGIN(ExtendedPrecisionEffect)
