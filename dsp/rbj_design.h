// The low-pass and high-pass biquads of the RBJ Audio EQ Cookbook, with
// alpha in its Q form. A design is a pure function of (sample rate, cutoff,
// Q); the operations below are in a fixed order, evaluated in double
// precision, because the effect's output is defined to the bit by them. The
// sine and cosine are the stages' own (trig.h), the same on every target.
#pragma once

#include "biquad_coefficients.h"
#include "trig.h"

namespace Dsp::RBJ::Design {

inline constexpr double TwoPi = 6.283185307179586;

// A cutoff at or above half the sample rate has no meaning for a digital
// biquad: w0 reaches pi, sin(w0) turns negative and the poles leave the unit
// circle. Such a cutoff (a host running below 44.1 kHz with the widest band,
// or a rate glide through that point) is moved just below half the rate,
// where the filter is stable and its ringing dies away within a second or two
// even at the highest Q and a low rate. Cutoffs below half the rate are used
// unchanged, so their output keeps every bit.
inline constexpr double NyquistLimitRatio = 0.499;

inline double StableCutoff(double sampleRate, double cutoffHz) noexcept {
  if (cutoffHz < sampleRate * 0.5) {
    return cutoffHz;
  }
  return sampleRate * NyquistLimitRatio;  // also catches a NaN cutoff
}

// What both designs share: cos(w0) and alpha = sin(w0) / 2Q, with
// w0 = (fc * 2 pi) / fs, and the denominator 1 + alpha, -2 cos(w0), 1 - alpha.
struct Angle {
  double cosine;
  double alpha;

  static Angle Of(double sampleRate, double cutoffHz, double q) noexcept {
    const double w0 = (StableCutoff(sampleRate, cutoffHz) * TwoPi) / sampleRate;
    const Trig::SinCosResult trig = Trig::SinCos(w0);
    return {trig.cosine, trig.sine / (q + q)};
  }

  BiquadCoefficients WithNumerator(double b0, double b1) const noexcept {
    return BiquadCoefficients::Normalised(1.0 + alpha, -2.0 * cosine, 1.0 - alpha, b0, b1, b0);
  }
};

struct LowPass {
  static BiquadCoefficients Design(double sampleRate, double cutoffHz, double q) noexcept {
    const Angle a = Angle::Of(sampleRate, cutoffHz, q);
    return a.WithNumerator((1.0 - a.cosine) * 0.5, 1.0 - a.cosine);
  }
};

struct HighPass {
  static BiquadCoefficients Design(double sampleRate, double cutoffHz, double q) noexcept {
    const Angle a = Angle::Of(sampleRate, cutoffHz, q);
    return a.WithNumerator((1.0 + a.cosine) * 0.5, -(1.0 + a.cosine));
  }
};

}  // namespace Dsp::RBJ::Design
