#include "dsp/rbj_design.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/reference_path.h"

namespace {

using Dsp::BiquadCoefficients;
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

void ExpectSameBits(const BiquadCoefficients& got, const Reference::Coefficients& want) {
  EXPECT_EQ(got.a1, want.a1);
  EXPECT_EQ(got.a2, want.a2);
  EXPECT_EQ(got.b0, want.b0);
  EXPECT_EQ(got.b1, want.b1);
  EXPECT_EQ(got.b2, want.b2);
}

TEST(RbjDesign, MatchesTheCookbookFormulasToTheBit) {
  for (const DesignCase& d : kDesigns) {
    SCOPED_TRACE(testing::Message() << d.rate << " Hz, cutoff " << d.cutoff << ", Q " << d.q);
    ExpectSameBits(LowPass::Design(d.rate, d.cutoff, d.q),
                   Reference::Cookbook(Reference::Kind::LowPass, d.rate, d.cutoff, d.q));
    ExpectSameBits(HighPass::Design(d.rate, d.cutoff, d.q),
                   Reference::Cookbook(Reference::Kind::HighPass, d.rate, d.cutoff, d.q));
  }
}

TEST(RbjDesign, ButterworthIsFlatInThePassBandAndMinus3DbAtTheCutoff) {
  const double q = 0.7071067811865476;
  const double rate = 44100;
  struct Check {
    double cutoff, probe;
  };
  for (const Check c :
       {Check{3056.07, 200}, Check{20000, 5000}, Check{20, 5000}, Check{1000, 100}}) {
    const BiquadCoefficients lp = LowPass::Design(rate, c.cutoff, q);
    const BiquadCoefficients hp = HighPass::Design(rate, c.cutoff, q);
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
  const BiquadCoefficients lp = LowPass::Design(48000, 1000, 2.7071067811865475);
  EXPECT_NEAR(lp.Magnitude(1000, 48000), 2.7071067811865475, 1e-6);
}

// At and above half the rate the design would be unstable; it is held just
// below it instead, and stays exact below it.
TEST(RbjDesign, CutoffsAtOrAboveHalfTheRateStayStable) {
  for (double rate : {8000.0, 22050.0, 32000.0, 40000.0}) {
    for (double cutoff : {rate / 2, rate / 2 + 1, 20000.0, 22000.0, 1e9, std::nan("")}) {
      if (cutoff < rate / 2) continue;
      for (double q : {0.7071067811865476, 2.7071067811865475}) {
        const BiquadCoefficients lp = LowPass::Design(rate, cutoff, q);
        const BiquadCoefficients hp = HighPass::Design(rate, cutoff, q);
        EXPECT_EQ(lp, LowPass::Design(rate, rate * 0.499, q));
        EXPECT_EQ(hp, HighPass::Design(rate, rate * 0.499, q));
        // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
        EXPECT_LT(std::abs(lp.a2), 1.0);
        EXPECT_LT(std::abs(lp.a1), 1.0 + lp.a2);
      }
    }
  }
  const double justBelow = std::nextafter(22050.0 / 2, 0.0);
  EXPECT_EQ(LowPass::Design(22050, justBelow, 1.0).a1,
            Reference::Cookbook(Reference::Kind::LowPass, 22050, justBelow, 1.0).a1);
}

}  // namespace
