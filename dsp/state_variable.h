// SPDX-License-Identifier: MIT
// One channel of a trapezoidal (topology-preserving) state-variable filter:
// its coefficients, its two integrator states with the guard offset against
// denormal numbers, and the per-sample recursion.
//
// Why this form: the two states are the charges of the filter's two
// integrators, so they mean the same thing whatever the coefficients are. A
// glide may redesign the filter at every sample, even from a 50 Hz low-pass
// to an open filter within a few samples, and the output stays within what
// the settings on the way would give. A Direct Form II biquad keeps instead
// a copy of the input scaled by about 1 / w0^2, which meets a new numerator
// as a burst of 20 to 70 dB when its coefficients move quickly.
//
// The recursion is written as the two integrators' state update, in the
// order below, which keeps the loop-carried chain at three dependent
// operations a sample and the work at eleven or twelve:
//   guard = -guard;  u = x + guard;  v = u - s2;
//   s2' = (s2 + b1 s1) + b2 v;
//   s1' = b1 v + c11 s1;
//   low-pass y = (s2 + s2') * 0.5,  high-pass y = m0 v + m1 s1,
//   low-pass to pass y = (m0 v + m1 s1) + s2.
// With g = tan(w0 / 2), k = 1 / Q, a1 = 1 / (1 + g (g + k)), a2 = g a1 and
// a3 = g a2, and b1 = 2 a2, b2 = 2 a3, c11 = 2 a1 - 1, m0 = a1,
// m1 = -(k a1 + a2), this is exactly the trapezoidal integrators' update
// (s' = 2 v - s for each) and the filter's low-pass output v2 and high-pass
// output u - k v1 - v2.
#pragma once

#include <cmath>
#include <complex>

namespace Dsp {

// LowPassToPass: a low-pass mixed with its input, s2 + m1 s1 + m0 v (the
// low-pass near half the rate, rbj_design.h).
enum class StateVariableOutput { LowPass, HighPass, LowPassToPass };

struct StateVariableCoefficients {
  StateVariableOutput output = StateVariableOutput::LowPass;
  // The state update (see above).
  double b1 = 0.0;   // 2 a2
  double b2 = 0.0;   // 2 a3
  double c11 = 1.0;  // 2 a1 - 1
  // The high-pass output's mix of v = u - s2 and s1.
  double m0 = 0.0;  // a1
  double m1 = 0.0;  // -(k a1 + a2)

  // |H(e^jw)| at `frequencyHz` for the filter running at `sampleRate`: the
  // response of exactly these numbers, H = C (zI - A)^-1 B + D, with the
  // state update s' = A s + B u, A = [[c11, -b1], [b1, 1 - b2]],
  // B = [b1, b2], and the output y = C s + D u.
  double Magnitude(double frequencyHz, double sampleRate) const {
    const double w = 6.283185307179586 * frequencyHz / sampleRate;
    const std::complex<double> z = std::polar(1.0, w);
    const double a22 = 1.0 - b2;
    // (zI - A)^-1 B by Cramer's rule.
    const std::complex<double> p = z - c11, q = z - a22;
    const std::complex<double> det = p * q + b1 * b1;
    const std::complex<double> x1 = (q * b1 - b1 * b2) / det;
    const std::complex<double> x2 = (p * b2 + b1 * b1) / det;
    std::complex<double> h;
    if (output == StateVariableOutput::LowPass) {  // (s2 + s2') / 2
      h = (b1 * x1 + (1.0 + a22) * x2 + b2) * 0.5;
    } else if (output == StateVariableOutput::HighPass) {  // m0 (u - s2) + m1 s1
      h = m1 * x1 - m0 * x2 + m0;
    } else {  // m0 (u - s2) + m1 s1 + s2
      h = m1 * x1 + (1.0 - m0) * x2 + m0;
    }
    return std::abs(h);
  }

  double MagnitudeDb(double frequencyHz, double sampleRate) const {
    return 20.0 * std::log10(Magnitude(frequencyHz, sampleRate));
  }

  bool operator==(const StateVariableCoefficients&) const = default;
};

// The numbers one sample's recursion reads, over doubles or over two
// channels at once in SSE2 lanes (sse2_lanes.h).
template <class T>
struct StateVariableTerms {
  T b1, b2, c11, m0, m1;
};

// One sample through the recursion, in exactly the order above (the output
// is defined to the bit by it).
template <StateVariableOutput Output, class T>
[[gnu::always_inline]] inline T StateVariableStep(T x, T& s1, T& s2, T& guard,
                                                  const StateVariableTerms<T>& c) noexcept {
  guard = -guard;
  const T u = x + guard;
  const T v = u - s2;
  const T next2 = (s2 + c.b1 * s1) + c.b2 * v;
  const T next1 = c.b1 * v + c.c11 * s1;
  T y = next2;
  if constexpr (Output == StateVariableOutput::LowPass) {
    y = (s2 + next2) * T(0.5);
  } else if constexpr (Output == StateVariableOutput::HighPass) {
    y = c.m0 * v + c.m1 * s1;
  } else {
    y = (c.m0 * v + c.m1 * s1) + s2;
  }
  s1 = next1;
  s2 = next2;
  return y;
}

struct TrapezoidalStateVariable {
  double s1 = 0.0;  // the first (band-pass) integrator's state
  double s2 = 0.0;  // the second (low-pass) integrator's state
  // A tiny offset of alternating sign on the input keeps the states out of
  // denormal numbers when the input falls silent; it sums to nothing over
  // two samples.
  double guardOffset = 1e-8;

  // One sample through the recursion, in double precision.
  double Process(double x, const StateVariableCoefficients& c) noexcept {
    const StateVariableTerms<double> terms{c.b1, c.b2, c.c11, c.m0, c.m1};
    switch (c.output) {
      case StateVariableOutput::LowPass:
        return StateVariableStep<StateVariableOutput::LowPass>(x, s1, s2, guardOffset, terms);
      case StateVariableOutput::HighPass:
        return StateVariableStep<StateVariableOutput::HighPass>(x, s1, s2, guardOffset, terms);
      case StateVariableOutput::LowPassToPass:
        break;
    }
    return StateVariableStep<StateVariableOutput::LowPassToPass>(x, s1, s2, guardOffset, terms);
  }

  // A non-finite input sample leaves the states non-finite, and the
  // recursion would carry that into every later sample. Clearing them lets
  // the channel recover; finite states are left exactly as they are.
  void ClearIfNonFinite() noexcept {
    if (!std::isfinite(s1) || !std::isfinite(s2)) {
      s1 = 0.0;
      s2 = 0.0;
    }
  }
};

}  // namespace Dsp
