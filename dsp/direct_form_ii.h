// One channel of a biquad in Direct Form II: its two delay values, the
// guard offset against denormal numbers, and the per-sample recursion.
#pragma once

#include <cmath>

#include "biquad_coefficients.h"

namespace Dsp {

struct DirectFormII {
  double z1 = 0.0;
  double z2 = 0.0;
  // A tiny offset of alternating sign keeps the recursion out of denormal
  // numbers when the input falls silent; it sums to nothing over two samples.
  double guardOffset = 1e-8;

  // One sample through the recursion, in double precision and in exactly
  // this order (the output is defined to the bit by it).
  double Process(double x, const BiquadCoefficients& c) noexcept {
    guardOffset = -guardOffset;
    const double w = x - c.a1 * z1 - c.a2 * z2 + guardOffset;
    const double y = (c.b1 * z1 + c.b0 * w) + c.b2 * z2;
    z2 = z1;
    z1 = w;
    return y;
  }

  // A non-finite input sample leaves the delay values non-finite, and the
  // recursion would carry that into every later sample. Clearing them lets
  // the channel recover; finite delay values are left exactly as they are.
  void ClearIfNonFinite() noexcept {
    if (!std::isfinite(z1) || !std::isfinite(z2)) {
      z1 = 0.0;
      z2 = 0.0;
    }
  }
};

}  // namespace Dsp
