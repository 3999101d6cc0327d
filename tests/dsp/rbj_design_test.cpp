// SPDX-License-Identifier: MIT
#include "dsp/rbj_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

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

// At and above half the rate the design would be unstable; it is held just
// below it instead, with the Butterworth Q whatever the resonance (a held
// stage adds no resonance of its own), and stays exact below it.
TEST(RbjDesign, CutoffsAtOrAboveHalfTheRateStayStable) {
  for (double rate : {8000.0, 22050.0, 32000.0, 40000.0}) {
    for (double cutoff : {rate / 2, rate / 2 + 1, 20000.0, 22000.0, 1e9, std::nan("")}) {
      if (cutoff < rate / 2) continue;
      for (double q : {0.7071067811865476, 2.7071067811865475}) {
        const StateVariableCoefficients lp = LowPass::Design(rate, cutoff, q);
        const StateVariableCoefficients hp = HighPass::Design(rate, cutoff, q);
        EXPECT_EQ(lp, LowPass::Design(rate, rate * 0.499, 0.7071067811865476));
        EXPECT_EQ(hp, HighPass::Design(rate, rate * 0.499, 0.7071067811865476));
        EXPECT_EQ(LowPass::Biquad(rate, cutoff, q),
                  LowPass::Biquad(rate, rate * 0.499, 0.7071067811865476));
        // The state update's eigenvalues inside the unit circle:
        // |det A| < 1 and |trace A| < 1 + det A.
        const double a22 = 1.0 - lp.b2;
        const double det = lp.c11 * a22 + lp.b1 * lp.b1;
        EXPECT_LT(std::abs(det), 1.0);
        EXPECT_LT(std::abs(lp.c11 + a22), 1.0 + det);
      }
    }
  }
  const double justBelow = std::nextafter(22050.0 / 2, 0.0);
  ExpectSameBits(LowPass::Design(22050, justBelow, 1.0),
                 Reference::Design(Reference::Kind::LowPass, 22050, justBelow, 1.0));
  EXPECT_NE(LowPass::Design(22050, justBelow, 1.0), LowPass::Design(22050, 22050 * 0.499, 1.0));
}

}  // namespace
