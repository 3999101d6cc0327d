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

// The low-pass near half the rate. Its bilinear design cramps there: as the
// cutoff nears half the rate its poles near z = -1, so a tone at the edge
// rings on after it stops (at 8 kHz with full resonance, over half a second
// to -60 dB at an edge of 3992 Hz). Above 0.46 of the rate the open top edge
// therefore fades into a plain pass. A cutoff the share r of the way from
// 0.46 of the rate to half the rate (r from 0 to 1 in a straight line, and 1
// at or above half the rate) plays, with the state-variable filter's
// outputs at 0.46 of the rate (low-pass v2, band-pass v1, input u) and its
// Q moved r of the way to the Butterworth Q (k = 1 / that Q):
//
//   y = (1 - r^2) v2 + (r sqrt 2 - r^2 k) v1 + r^2 u,
//
// which is (1 + sqrt 2 (r s) + (r s)^2) / (1 + k s + s^2) in the filter's
// own frequency s: a high shelf whose zeros, a Butterworth pair, come down
// from half the rate (r = 0, the low-pass) to meet the poles (r = 1, where
// k = sqrt 2 too and y = u). Its level at half the rate is r^2; it never
// notches. Its poles are never nearer half the rate than those of a cutoff
// at 0.46 of the rate (whose ring to -60 dB is 18.0 ms at 8 kHz with full
// resonance, less at every higher rate), the resonance fades out with them,
// and the whole is continuous in the cutoff, so a glide through the fade
// does not tick. A cutoff at or below 0.46 of the rate is designed as
// before, to the bit: every edge the knob gives at 44.1 kHz and above in the
// normal range, and at 88.2 kHz and above in either range.
inline constexpr double PassFadeStartRatio = 0.46;

// k of the Butterworth Q, sqrt 2 as 1 / ButterworthQ rounds it.
inline constexpr double ButterworthK = 1.0 / ButterworthQ;

// The share r of the way into the pass of a low-pass at `cutoffHz`: 0 at or
// below 0.46 of the rate, 1 at or above half the rate (and for NaN).
inline double PassShare(double sampleRate, double cutoffHz) noexcept {
  const double start = sampleRate * PassFadeStartRatio;
  if (cutoffHz <= start) {
    return 0.0;
  }
  if (IsHeld(sampleRate, cutoffHz)) {
    return 1.0;
  }
  return (cutoffHz - start) / (sampleRate * 0.5 - start);
}

// The Q a fading low-pass is designed with: the resonance's Q moved r of the
// way to the Butterworth Q (exactly Q at 0, exactly Butterworth at 1).
inline double FadedQ(double q, double r) noexcept { return (1.0 - r) * q + r * ButterworthQ; }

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
  // The low-pass output is the second integrator's, v2 = s2 + a2 s1 + a3 v.
  // Fading into the pass (see PassShare), with p = r^2 and
  // e = r sqrt 2 - p k, it is (1 - p) v2 + e v1 + p u, where
  // v1 = a1 s1 + a2 v and u = v + s2: s2 + m1 s1 + m0 v with
  // m1 = (1 - p) a2 + e a1 and m0 = ((1 - p) a3 + e a2) + p.
  static StateVariableCoefficients Design(double sampleRate, double cutoffHz, double q) noexcept {
    const double r = PassShare(sampleRate, cutoffHz);
    if (r == 0.0) {
      return Integrators::Of(sampleRate, cutoffHz, q).With(StateVariableOutput::LowPass, 0.0, 0.0);
    }
    const Integrators i =
        Integrators::Of(sampleRate, sampleRate * PassFadeStartRatio, FadedQ(q, r));
    const double p = r * r;
    const double e = r * ButterworthK - p * i.k;
    const double keep = 1.0 - p;
    return i.With(StateVariableOutput::LowPassToPass, (keep * i.a3 + e * i.a2) + p,
                  keep * i.a2 + e * i.a1);
  }

  // The cookbook biquad; fading, (1 - p) times it, plus e times the
  // band-pass v1 (numerator sin(w0) / 2 (1, 0, -1)), plus p.
  static BiquadCoefficients Biquad(double sampleRate, double cutoffHz, double q) noexcept {
    const double r = PassShare(sampleRate, cutoffHz);
    if (r == 0.0) {
      const Angle a = Angle::Of(sampleRate, cutoffHz, q);
      return a.WithNumerator((1.0 - a.cosine) * 0.5, 1.0 - a.cosine);
    }
    const double fadedQ = FadedQ(q, r);
    const Angle a = Angle::Of(sampleRate, sampleRate * PassFadeStartRatio, fadedQ);
    const double p = r * r;
    const double e = r * ButterworthK - p / fadedQ;
    const double keep = 1.0 - p;
    const double a0 = 1.0 + a.alpha, a1 = -2.0 * a.cosine, a2 = 1.0 - a.alpha;
    const double low = keep * ((1.0 - a.cosine) * 0.5), band = e * (a.alpha * fadedQ);
    return BiquadCoefficients::Normalised(a0, a1, a2, (low + band) + p * a0, (low + low) + p * a1,
                                          (low - band) + p * a2);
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
