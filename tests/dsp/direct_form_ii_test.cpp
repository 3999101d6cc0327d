#include "dsp/direct_form_ii.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/rbj_design.h"

namespace {

using Dsp::BiquadCoefficients;
using Dsp::DirectFormII;

TEST(DirectFormII, GuardOffsetAlternatesStartingNegative) {
  BiquadCoefficients wire;  // y = b0 * w, with w = x + offset
  wire.b0 = 1.0;
  DirectFormII state;
  EXPECT_EQ(state.guardOffset, 1e-8);
  EXPECT_EQ(state.Process(0.0, wire), -1e-8);
  EXPECT_EQ(state.Process(0.0, wire), 1e-8);
  EXPECT_EQ(state.Process(0.0, wire), -1e-8);
  EXPECT_EQ(state.z1, -1e-8);
  EXPECT_EQ(state.z2, 1e-8);
}

// The recursion is a biquad: its impulse response matches the difference
// equation y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
// (up to rounding and the tiny guard offset).
TEST(DirectFormII, ImpulseResponseIsTheDifferenceEquation) {
  const BiquadCoefficients c = Dsp::RBJ::Design::LowPass::Design(44100, 2000, 2.0);
  DirectFormII state;
  std::vector<double> y(200), x(200, 0.0);
  x[0] = 1.0;
  for (size_t n = 0; n < x.size(); ++n) {
    const double got = state.Process(x[n], c);
    double want = c.b0 * x[n];
    if (n >= 1) want += c.b1 * x[n - 1] - c.a1 * y[n - 1];
    if (n >= 2) want += c.b2 * x[n - 2] - c.a2 * y[n - 2];
    y[n] = want;
    EXPECT_NEAR(got, want, 1e-7) << n;
  }
}

TEST(DirectFormII, NonFiniteDelayValuesAreCleared) {
  const BiquadCoefficients c = Dsp::RBJ::Design::HighPass::Design(48000, 100, 0.7071067811865476);
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    DirectFormII state;
    state.Process(0.25, c);
    state.Process(bad, c);
    state.ClearIfNonFinite();
    EXPECT_EQ(state.z1, 0.0);
    EXPECT_EQ(state.z2, 0.0);
    EXPECT_TRUE(std::isfinite(state.Process(0.5, c)));
  }
  DirectFormII finite;
  finite.Process(0.25, c);
  const DirectFormII before = finite;
  finite.ClearIfNonFinite();
  EXPECT_EQ(finite.z1, before.z1);
  EXPECT_EQ(finite.z2, before.z2);
}

}  // namespace
