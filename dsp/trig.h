// SPDX-License-Identifier: MIT
// The sine and cosine of the filter designs: the stages' own, in plain
// double arithmetic, so that a design gives the same bits on every target
// and in every thread.
//
// The C run-times differ here: MinGW-w64's sin and cos run on the x87 unit
// and follow the calling thread's x87 precision (a host thread left at 24
// bits by Direct3D would detune the filter), and glibc's, MSVC's and Wine's
// all round differently in the last bit. These do not depend on any of that.
//
// Method: the argument is reduced by multiples of pi/2 with a two-part pi/2
// (exact for the small multiples the designs need), then the classic
// minimax kernels for sin and cos on [-pi/4, pi/4] are evaluated, carrying
// the reduction's low part. Error below 1 ulp on [0, pi] against a
// long-double reference (tests/dsp/trig_test.cpp; the worst of 20 million
// random arguments measured 0.78 ulp). The kernels are templates over the
// number type so that the two-lane SSE2 form (trig_sse2.h) performs exactly
// the same operations in the same order, and so gives the same bits. The
// designs take the sine and cosine of w0 / 2, in (0, pi / 2).
#pragma once

#include <cmath>

namespace Dsp::Trig {

struct SinCosResult {
  double sine;
  double cosine;
};

// Arguments up to this size take the fast reduction; the designs only ever
// pass 0 < x < pi. Larger or non-finite ones go to the C library.
inline constexpr double ReducedRange = 8.0;

namespace Detail {

inline constexpr double TwoOverPi = 6.36619772367581382433e-01;
inline constexpr double PiOverTwoHigh = 1.57079632673412561417e+00;  // first 33 bits of pi/2
inline constexpr double PiOverTwoLow = 6.07710050650619224932e-11;   // pi/2 - PiOverTwoHigh
// Adding and subtracting 1.5 * 2^52 rounds a double to the nearest integer.
inline constexpr double RoundingShift = 6755399441055744.0;

// sin(x + y) for |x| <= pi/4, y a tiny correction of x.
template <class T>
T KernelSin(T x, T y) {
  const T z = x * x;
  const T v = z * x;
  const T r = T(8.33333333332248946124e-03) +
              z * (T(-1.98412698298579493134e-04) +
                   z * (T(2.75573137070700676789e-06) +
                        z * (T(-2.50507602534068634195e-08) + z * T(1.58969099521155010221e-10))));
  return x - ((z * (T(0.5) * y - v * r) - y) - v * T(-1.66666666666666324348e-01));
}

// cos(x + y) for |x| <= pi/4, y a tiny correction of x.
template <class T>
T KernelCos(T x, T y) {
  const T z = x * x;
  const T r =
      z *
      (T(4.16666666666666019037e-02) +
       z * (T(-1.38888888888741095749e-03) +
            z * (T(2.48015872894767294178e-05) +
                 z * (T(-2.75573143513906633035e-07) +
                      z * (T(2.08757232129817482790e-09) + z * T(-1.13596475577881948265e-11))))));
  const T hz = T(0.5) * z;
  const T w = T(1.0) - hz;
  return w + (((T(1.0) - w) - hz) + (z * r - x * y));
}

// x = n * pi/2 + (y0 + y1); answers n as a double.
template <class T>
T Reduce(T x, T& y0, T& y1) {
  const T n = (x * T(TwoOverPi) + T(RoundingShift)) - T(RoundingShift);
  const T r = x - n * T(PiOverTwoHigh);
  const T w = n * T(PiOverTwoLow);
  y0 = r - w;
  y1 = (r - y0) - w;
  return n;
}

// Picks sin and cos of x from the kernels' values at the reduced argument,
// by the quadrant n mod 4.
inline SinCosResult ByQuadrant(int n, double sinOfReduced, double cosOfReduced) noexcept {
  switch (n & 3) {
    case 0:
      return {sinOfReduced, cosOfReduced};
    case 1:
      return {cosOfReduced, -sinOfReduced};
    case 2:
      return {-sinOfReduced, -cosOfReduced};
    default:
      return {-cosOfReduced, sinOfReduced};
  }
}

}  // namespace Detail

inline SinCosResult SinCos(double x) noexcept {
  if (!(std::fabs(x) <= ReducedRange)) {
    return {std::sin(x), std::cos(x)};
  }
  double y0 = 0.0;
  double y1 = 0.0;
  const double n = Detail::Reduce(x, y0, y1);
  return Detail::ByQuadrant(static_cast<int>(n), Detail::KernelSin(y0, y1),
                            Detail::KernelCos(y0, y1));
}

}  // namespace Dsp::Trig
