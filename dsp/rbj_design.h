// SPDX-License-Identifier: MIT
// The low-pass and high-pass filters of the RBJ Audio EQ Cookbook, with
// alpha in its Q form. A design is a pure function of (sample rate, cutoff,
// Q). The stages run each one as a trapezoidal state-variable filter
// (state_variable.h), whose response at rest is exactly the cookbook's
// bilinear biquad; Biquad() gives that biquad's coefficients, the yardstick
// the stages' response is held to.
//
// The operations below are in a fixed order, evaluated in double precision,
// because the effect's output is defined to the bit by them. The sine and
// cosine are the stages' own (trig.h), the same on every target.
#pragma once

#include "dsp/biquad_coefficients.h"
#include "dsp/state_variable.h"
#include "dsp/trig.h"

namespace Dsp::RBJ::Design {

inline constexpr double TwoPi = 6.283185307179586;

// A cutoff at or above half the sample rate has no meaning for a digital
// filter: w0 reaches pi and the design turns unstable. Such a cutoff (a host
// running below 44.1 kHz with the widest band, or a rate glide through that
// point) is moved just below half the rate, where the filter is stable.
// Cutoffs below half the rate are used unchanged, so their output keeps
// every bit.
inline constexpr double NyquistLimitRatio = 0.499;

// The Butterworth Q, sqrt(2) / 2: the Q of the resonance knob at 0.
inline constexpr double ButterworthQ = 0.7071067811865476;

// Whether a cutoff is held below half the rate (a NaN cutoff is too).
inline bool IsHeld(double sampleRate, double cutoffHz) noexcept {
  return !(cutoffHz < sampleRate * 0.5);
}

inline double StableCutoff(double sampleRate, double cutoffHz) noexcept {
  return IsHeld(sampleRate, cutoffHz) ? sampleRate * NyquistLimitRatio : cutoffHz;
}

// A held stage stands for a cutoff the filter cannot reach, so it adds
// nothing of its own: it is designed with the Butterworth Q whatever the
// resonance. With the resonance's Q it would ring at the held cutoff, a
// needle of +8.5 dB within a few hertz of half the rate that the DJ never
// asked for, and a glide into or out of the hold would set it off as a tick.
// A stage below half the rate keeps the resonance's Q, and every bit.
inline double StableQ(double sampleRate, double cutoffHz, double q) noexcept {
  return IsHeld(sampleRate, cutoffHz) ? ButterworthQ : q;
}

// w0 = (fc * 2 pi) / fs, with the cutoff kept below half the rate.
inline double AngularFrequency(double sampleRate, double cutoffHz) noexcept {
  return (StableCutoff(sampleRate, cutoffHz) * TwoPi) / sampleRate;
}

// What both state-variable designs share: g = tan(w0 / 2), as the sine over
// the cosine of w0 / 2, k = 1 / Q (the stable Q), and a1 = 1 / (1 + g (g + k)),
// a2 = g a1, a3 = g a2, and the state update they give.
struct Integrators {
  double k, a1, a2, a3;

  static Integrators Of(double sampleRate, double cutoffHz, double q) noexcept {
    const Trig::SinCosResult half = Trig::SinCos(AngularFrequency(sampleRate, cutoffHz) * 0.5);
    const double g = half.sine / half.cosine;
    const double k = 1.0 / StableQ(sampleRate, cutoffHz, q);
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    return {k, a1, a2, g * a2};
  }

  StateVariableCoefficients With(StateVariableOutput output, double m0, double m1) const noexcept {
    return {output, a2 + a2, a3 + a3, (a1 + a1) - 1.0, m0, m1};
  }
};

// What both cookbook biquads share: cos(w0) and alpha = sin(w0) / 2Q (the
// stable Q), and
// the denominator 1 + alpha, -2 cos(w0), 1 - alpha.
struct Angle {
  double cosine;
  double alpha;

  static Angle Of(double sampleRate, double cutoffHz, double q) noexcept {
    const Trig::SinCosResult trig = Trig::SinCos(AngularFrequency(sampleRate, cutoffHz));
    const double stableQ = StableQ(sampleRate, cutoffHz, q);
    return {trig.cosine, trig.sine / (stableQ + stableQ)};
  }

  BiquadCoefficients WithNumerator(double b0, double b1) const noexcept {
    return BiquadCoefficients::Normalised(1.0 + alpha, -2.0 * cosine, 1.0 - alpha, b0, b1, b0);
  }
};

struct LowPass {
  // The low-pass output is the second integrator's.
  static StateVariableCoefficients Design(double sampleRate, double cutoffHz, double q) noexcept {
    return Integrators::Of(sampleRate, cutoffHz, q).With(StateVariableOutput::LowPass, 0.0, 0.0);
  }

  static BiquadCoefficients Biquad(double sampleRate, double cutoffHz, double q) noexcept {
    const Angle a = Angle::Of(sampleRate, cutoffHz, q);
    return a.WithNumerator((1.0 - a.cosine) * 0.5, 1.0 - a.cosine);
  }
};

struct HighPass {
  // The high-pass output, u - k v1 - v2, is a1 (u - s2) - (k a1 + a2) s1.
  static StateVariableCoefficients Design(double sampleRate, double cutoffHz, double q) noexcept {
    const Integrators i = Integrators::Of(sampleRate, cutoffHz, q);
    return i.With(StateVariableOutput::HighPass, i.a1, -(i.k * i.a1 + i.a2));
  }

  static BiquadCoefficients Biquad(double sampleRate, double cutoffHz, double q) noexcept {
    const Angle a = Angle::Of(sampleRate, cutoffHz, q);
    return a.WithNumerator((1.0 + a.cosine) * 0.5, -(1.0 + a.cosine));
  }
};

}  // namespace Dsp::RBJ::Design
