// SPDX-License-Identifier: MIT
#include "dsp/rbj_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "reference/reference_path.h"

namespace {

using Dsp::BiquadCoefficients;
using Dsp::StateVariableCoefficients;
using Dsp::RBJ::Design::HighPass;
using Dsp::RBJ::Design::LowPass;

struct DesignCase {
  double rate, cutoff, q;
};

const DesignCase kDesigns[] = {
    {44100, 20, 0.7071067811865476},
    {44100, 3056.0707, 0.7071067811865476},
    {44100, 20000, 0.7071067811865476},
    {48000, 1000, 2.7071067811865475},
    {96000, 4, 1.5},
    {8000, 3999, 0.7071067811865476},
    {192000, 22000, 2.7071067811865475},
    {11025, 5000, 1.0},
};

void ExpectSameBits(const StateVariableCoefficients& got, const Reference::Coefficients& want) {
  EXPECT_EQ(got.b1, want.b1);
  EXPECT_EQ(got.b2, want.b2);
  EXPECT_EQ(got.c11, want.c11);
  EXPECT_EQ(got.m0, want.m0);
  EXPECT_EQ(got.m1, want.m1);
  EXPECT_EQ(got.output == Dsp::StateVariableOutput::LowPassToPass, want.mixed);
}

TEST(RbjDesign, MatchesTheStateVariableFormulasToTheBit) {
  for (const DesignCase& d : kDesigns) {
    SCOPED_TRACE(testing::Message() << d.rate << " Hz, cutoff " << d.cutoff << ", Q " << d.q);
    ExpectSameBits(LowPass::Design(d.rate, d.cutoff, d.q),
                   Reference::Design(Reference::Kind::LowPass, d.rate, d.cutoff, d.q));
    ExpectSameBits(HighPass::Design(d.rate, d.cutoff, d.q),
                   Reference::Design(Reference::Kind::HighPass, d.rate, d.cutoff, d.q));
  }
}

// The cookbook's biquad, written out from its formulas.
TEST(RbjDesign, BiquadIsTheCookbooks) {
  const double fs = 48000, fc = 1234.5, q = 1.9;
  const double w0 = 2 * 3.141592653589793 * fc / fs;
  const double alpha = std::sin(w0) / (2 * q), cosine = std::cos(w0), a0 = 1 + alpha;
  const BiquadCoefficients lp = LowPass::Biquad(fs, fc, q);
  const BiquadCoefficients hp = HighPass::Biquad(fs, fc, q);
  EXPECT_NEAR(lp.a1, -2 * cosine / a0, 1e-15);
  EXPECT_NEAR(lp.a2, (1 - alpha) / a0, 1e-15);
  EXPECT_NEAR(lp.b0, (1 - cosine) / 2 / a0, 1e-15);
  EXPECT_NEAR(lp.b1, (1 - cosine) / a0, 1e-15);
  EXPECT_EQ(lp.b2, lp.b0);
  EXPECT_NEAR(hp.b0, (1 + cosine) / 2 / a0, 1e-15);
  EXPECT_NEAR(hp.b1, -(1 + cosine) / a0, 1e-15);
  EXPECT_EQ(hp.a1, lp.a1);
}

// At rest the stages sound exactly like the cookbook's biquads: over the
// whole audible band, for the cutoffs the knob reaches in both ranges, every
// Q the resonance gives and every common rate, the magnitude of the
// state-variable design is the biquad's within 0.001 dB. (That the recursion
// has this response is held in state_variable_test.cpp.)
TEST(RbjDesign, StateVariableResponseIsTheCookbooksAtRest) {
  double worst = 0;
  for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    for (double cutoff : {4.0, 20.0, 50.0, 200.0, 1000.0, 3056.07, 10000.0, 20000.0, 22000.0}) {
      for (double q : {0.7071067811865476, 1.7071067811865475, 2.7071067811865475}) {
        const StateVariableCoefficients lp = LowPass::Design(rate, cutoff, q);
        const StateVariableCoefficients hp = HighPass::Design(rate, cutoff, q);
        const BiquadCoefficients lpBiquad = LowPass::Biquad(rate, cutoff, q);
        const BiquadCoefficients hpBiquad = HighPass::Biquad(rate, cutoff, q);
        for (double f = 10; f <= 0.45 * rate; f *= 1.07) {
          const double dl = lp.MagnitudeDb(f, rate) - lpBiquad.MagnitudeDb(f, rate);
          const double dh = hp.MagnitudeDb(f, rate) - hpBiquad.MagnitudeDb(f, rate);
          worst = std::max({worst, std::abs(dl), std::abs(dh)});
          ASSERT_LT(std::abs(dl), 0.001)
              << "low-pass " << rate << " " << cutoff << " " << q << " at " << f << " Hz";
          ASSERT_LT(std::abs(dh), 0.001)
              << "high-pass " << rate << " " << cutoff << " " << q << " at " << f << " Hz";
        }
      }
    }
  }
  RecordProperty("worst_difference_db", std::to_string(worst));
}

TEST(RbjDesign, ButterworthIsFlatInThePassBandAndMinus3DbAtTheCutoff) {
  const double q = 0.7071067811865476;
  const double rate = 44100;
  struct Check {
    double cutoff, probe;
  };
  for (const Check c :
       {Check{3056.07, 200}, Check{20000, 5000}, Check{20, 5000}, Check{1000, 100}}) {
    const StateVariableCoefficients lp = LowPass::Design(rate, c.cutoff, q);
    const StateVariableCoefficients hp = HighPass::Design(rate, c.cutoff, q);
    EXPECT_NEAR(lp.MagnitudeDb(c.cutoff, rate), -3.0103, 0.001) << c.cutoff;
    EXPECT_NEAR(hp.MagnitudeDb(c.cutoff, rate), -3.0103, 0.001) << c.cutoff;
    if (c.probe < c.cutoff) {
      EXPECT_NEAR(lp.MagnitudeDb(c.probe, rate), 0.0, 0.05) << c.cutoff;
    } else {
      EXPECT_NEAR(hp.MagnitudeDb(c.probe, rate), 0.0, 0.05) << c.cutoff;
    }
  }
  // A low-pass stops, a high-pass removes DC.
  EXPECT_LT(LowPass::Design(rate, 500, q).MagnitudeDb(15000, rate), -60.0);
  EXPECT_LT(HighPass::Design(rate, 500, q).MagnitudeDb(5, rate), -80.0);
}

TEST(RbjDesign, ResonanceRaisesTheGainAtTheCutoffToQ) {
  const StateVariableCoefficients lp = LowPass::Design(48000, 1000, 2.7071067811865475);
  EXPECT_NEAR(lp.Magnitude(1000, 48000), 2.7071067811865475, 1e-6);
}

// At and above half the rate the design would be unstable. The high-pass is
// held just below it, with the Butterworth Q whatever the resonance; the
// low-pass plays its input (a response of 1 to the last bit's noise),
// whatever the resonance, and stays stable. Both stay exact below it.
TEST(RbjDesign, CutoffsAtOrAboveHalfTheRateStayStable) {
  for (double rate : {8000.0, 22050.0, 32000.0, 40000.0}) {
    for (double cutoff : {rate / 2, rate / 2 + 1, 20000.0, 22000.0, 1e9, std::nan("")}) {
      if (cutoff < rate / 2) continue;
      for (double q : {0.7071067811865476, 2.7071067811865475}) {
        const StateVariableCoefficients lp = LowPass::Design(rate, cutoff, q);
        const StateVariableCoefficients hp = HighPass::Design(rate, cutoff, q);
        EXPECT_EQ(lp, LowPass::Design(rate, rate / 2, 0.7071067811865476));
        EXPECT_EQ(hp, HighPass::Design(rate, rate * 0.499, 0.7071067811865476));
        EXPECT_EQ(lp.output, Dsp::StateVariableOutput::LowPassToPass);
        for (double f : {20.0, 1000.0, rate * 0.3, rate * 0.46, rate * 0.499}) {
          EXPECT_NEAR(lp.Magnitude(f, rate), 1.0, 1e-12) << f;
          EXPECT_NEAR(LowPass::Biquad(rate, cutoff, q).Magnitude(f, rate), 1.0, 1e-12) << f;
        }
        // The state update's eigenvalues inside the unit circle:
        // |det A| < 1 and |trace A| < 1 + det A.
        for (const StateVariableCoefficients& c : {lp, hp}) {
          const double a22 = 1.0 - c.b2;
          const double det = c.c11 * a22 + c.b1 * c.b1;
          EXPECT_LT(std::abs(det), 1.0);
          EXPECT_LT(std::abs(c.c11 + a22), 1.0 + det);
        }
      }
    }
  }
  const double justBelow = std::nextafter(22050.0 / 2, 0.0);
  ExpectSameBits(LowPass::Design(22050, justBelow, 1.0),
                 Reference::Design(Reference::Kind::LowPass, 22050, justBelow, 1.0));
  EXPECT_NE(LowPass::Design(22050, justBelow, 1.0), LowPass::Design(22050, 22050 * 0.499, 1.0));
}

// Between 0.46 of the rate and half the rate the low-pass fades into the
// pass: at or below 0.46 of the rate it is the plain cookbook design (the
// same bits as the reference model's, and a LowPass output), above it the
// design is continuous in the cutoff (a step of 1 mHz moves no coefficient
// by more than 1e-5), every response lies within 0.6 dB below and above
// the span between the low-pass at 0.46 of the rate and 1 (no notch,
// no new peak), and its poles stay those of a cutoff no higher than 0.46 of
// the rate: within the radius of that design.
TEST(RbjDesign, TheLowPassFadesIntoThePassAbove046OfTheRate) {
  for (double rate : {8000.0, 22050.0, 44100.0, 48000.0}) {
    for (double q : {0.7071067811865476, 2.7071067811865475}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, Q " << q);
      const double start = rate * 0.46;
      const StateVariableCoefficients atStart = LowPass::Design(rate, start, q);
      EXPECT_EQ(atStart.output, Dsp::StateVariableOutput::LowPass);
      ExpectSameBits(atStart, Reference::Design(Reference::Kind::LowPass, rate, start, q));
      // The radius of the state update's poles is sqrt(det A).
      const auto det = [](const StateVariableCoefficients& c) {
        return c.c11 * (1.0 - c.b2) + c.b1 * c.b1;
      };
      StateVariableCoefficients previous = atStart;
      // dB below the lower of the low-pass at 0.46 of the rate and 1, and
      // above the higher.
      double dip = 0, over = 0;
      for (double cutoff = std::nextafter(start, rate); cutoff < rate / 2;
           cutoff += (rate / 2 - start) / 97) {
        const StateVariableCoefficients c = LowPass::Design(rate, cutoff, q);
        EXPECT_EQ(c.output, Dsp::StateVariableOutput::LowPassToPass);
        ExpectSameBits(c, Reference::Design(Reference::Kind::LowPass, rate, cutoff, q));
        EXPECT_LE(det(c), det(atStart) + 1e-12) << cutoff;
        const StateVariableCoefficients near = LowPass::Design(rate, cutoff + 0.001, q);
        for (const auto& [a, b] :
             {std::pair{c.b1, near.b1}, std::pair{c.b2, near.b2}, std::pair{c.c11, near.c11},
              std::pair{c.m0, near.m0}, std::pair{c.m1, near.m1}}) {
          EXPECT_NEAR(a, b, 1e-5) << cutoff;
        }
        for (double f = 1000; f < rate / 2; f += rate / 400) {
          const double m = c.Magnitude(f, rate);
          const double low = atStart.Magnitude(f, rate);
          dip = std::max(dip, 20 * std::log10(std::min(low, 1.0) / m));
          over = std::max(over, 20 * std::log10(m / std::max(low, 1.0)));
          EXPECT_NEAR(m, LowPass::Biquad(rate, cutoff, q).Magnitude(f, rate), 1e-9);
        }
        previous = c;
      }
      std::printf("    %g Hz, Q %.2f: at most %.2f dB below the lower of the two, %.2f dB above\n",
                  rate, q, dip, over);
      EXPECT_LE(dip, 0.6);  // docs/sound.md: within 0.6 dB
      EXPECT_LE(over, 0.6);
      // Just below half the rate nearly all of it is the pass.
      EXPECT_NEAR(previous.m0, 1.0, 0.05);
    }
  }
}

}  // namespace
