// SPDX-License-Identifier: MIT
// Dsp::Trig::SinCos for two arguments at once, in one SSE2 vector: the same
// operations in the same order on each lane, so each lane's result has the
// same bits as the scalar SinCos of that lane.
#pragma once

#include "dsp/sse2_lanes.h"
#include "dsp/trig.h"

namespace Dsp::Trig {

// sin and cos of both lanes of x: lane i of `sine` and `cosine` has the bits
// of SinCos(lane i of x).
inline void SinCos2(__m128d x, __m128d& sine, __m128d& cosine) noexcept {
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
  if (_mm_movemask_pd(_mm_cmple_pd(magnitude, _mm_set1_pd(ReducedRange))) != 3) {
    const SinCosResult low = SinCos(_mm_cvtsd_f64(x));
    const SinCosResult high = SinCos(_mm_cvtsd_f64(_mm_unpackhi_pd(x, x)));
    sine = _mm_set_pd(high.sine, low.sine);
    cosine = _mm_set_pd(high.cosine, low.cosine);
    return;
  }
  Lanes y0(0.0);
  Lanes y1(0.0);
  const Lanes n = Detail::Reduce(Lanes(x), y0, y1);
  const __m128d s = Detail::KernelSin(y0, y1).v;
  const __m128d c = Detail::KernelCos(y0, y1).v;

  // The quadrant n mod 4 of each lane, as whole-lane masks: odd quadrants
  // swap sin and cos; quadrants 2 and 3 negate the sine, 1 and 2 the cosine
  // (Detail::ByQuadrant). Selecting and negating are exact.
  const __m128i quadrant = _mm_shuffle_epi32(_mm_cvttpd_epi32(n.v), _MM_SHUFFLE(1, 1, 0, 0));
  const auto bit = [&](__m128i q, int value) {
    return _mm_castsi128_pd(
        _mm_cmpeq_epi32(_mm_and_si128(q, _mm_set1_epi32(value)), _mm_set1_epi32(value)));
  };
  const __m128d swap = bit(quadrant, 1);
  const __m128d negateSine = bit(quadrant, 2);
  const __m128d negateCosine = bit(_mm_add_epi32(quadrant, _mm_set1_epi32(1)), 2);
  const __m128d signBit = _mm_set1_pd(-0.0);
  const __m128d sinPart = _mm_or_pd(_mm_and_pd(swap, c), _mm_andnot_pd(swap, s));
  const __m128d cosPart = _mm_or_pd(_mm_and_pd(swap, s), _mm_andnot_pd(swap, c));
  sine = _mm_xor_pd(sinPart, _mm_and_pd(negateSine, signBit));
  cosine = _mm_xor_pd(cosPart, _mm_and_pd(negateCosine, signBit));
}

}  // namespace Dsp::Trig
