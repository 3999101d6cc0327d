// SPDX-License-Identifier: MIT
// Two doubles in one SSE2 vector, with the arithmetic the templated kernels
// (the recursion, the sine and cosine) use: each operator is the one IEEE
// operation on each lane, so a kernel run on Lanes gives, lane by lane, the
// bits of the same kernel run on doubles.
#pragma once

#if !defined(__SSE2__)
#error "sse2_lanes.h needs SSE2, which every x86-64 processor has"
#endif
#include <emmintrin.h>

namespace Dsp {

struct Lanes {
  __m128d v;
  Lanes(__m128d value) : v(value) {}  // NOLINT(google-explicit-constructor)
  explicit Lanes(double both) : v(_mm_set1_pd(both)) {}
  friend Lanes operator+(Lanes a, Lanes b) { return _mm_add_pd(a.v, b.v); }
  friend Lanes operator-(Lanes a, Lanes b) { return _mm_sub_pd(a.v, b.v); }
  friend Lanes operator*(Lanes a, Lanes b) { return _mm_mul_pd(a.v, b.v); }
  friend Lanes operator-(Lanes a) { return _mm_xor_pd(a.v, _mm_set1_pd(-0.0)); }  // exact
};

}  // namespace Dsp
