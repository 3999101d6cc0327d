// One channel of a biquad in Direct Form II: its two delay values, the
// guard offset against denormal numbers, and the per-sample recursion.
#pragma once

#include <cmath>

#include "biquad_coefficients.h"

namespace Dsp {

// One sample through the Direct Form II recursion, in exactly this order (the
// output is defined to the bit by it), over doubles or over two channels at
// once in SSE2 lanes (sse2_lanes.h): the guard offset changes sign, then
//   w = x - a1 z1 - a2 z2 + guard,   y = (b1 z1 + b0 w) + b2 z2.
template <class T>
[[gnu::always_inline]] inline T DirectFormIIStep(T x, T& z1, T& z2, T& guard, T a1, T a2, T b0,
                                                 T b1, T b2) noexcept {
  guard = -guard;
  const T w = x - a1 * z1 - a2 * z2 + guard;
  const T y = (b1 * z1 + b0 * w) + b2 * z2;
  z2 = z1;
  z1 = w;
  return y;
}

struct DirectFormII {
  double z1 = 0.0;
  double z2 = 0.0;
  // A tiny offset of alternating sign keeps the recursion out of denormal
  // numbers when the input falls silent; it sums to nothing over two samples.
  double guardOffset = 1e-8;

  // One sample through the recursion, in double precision.
  double Process(double x, const BiquadCoefficients& c) noexcept {
    return DirectFormIIStep(x, z1, z2, guardOffset, c.a1, c.a2, c.b0, c.b1, c.b2);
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
