// SPDX-License-Identifier: MIT
#include "dsp/state_variable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "dsp/rbj_design.h"

namespace {

using Dsp::StateVariableCoefficients;
using Dsp::TrapezoidalStateVariable;
using Dsp::RBJ::Design::HighPass;
using Dsp::RBJ::Design::LowPass;

// Checks the state-variable recursion from several sides: the guard offset alone, each sample
// against the textbook equations, the frequency response measured from the impulse response, and
// the clearing of states that are no longer finite. The coefficients are passed with every Process
// call, while the state object carries the memory and the sign of the guard offset from one sample
// to the next. Each filter under test therefore needs a state object of its own.
TEST(StateVariable, GuardOffsetOnTheInputAlternatesStartingNegative) {
  StateVariableCoefficients wire;  // y = u - s2 = u, the states left alone
  wire.output = Dsp::StateVariableOutput::HighPass;
  wire.m0 = 1.0;
  wire.c11 = 0.0;
  TrapezoidalStateVariable state;
  EXPECT_EQ(state.guardOffset, 1e-8);
  EXPECT_EQ(state.Process(0.0, wire), -1e-8);
  EXPECT_EQ(state.Process(0.0, wire), 1e-8);
  EXPECT_EQ(state.Process(0.25, wire), 0.25 - 1e-8);
}

// The recursion is the trapezoidal state-variable filter: sample for sample
// it gives what the textbook form (two trapezoidal integrators, solved for
// the instantaneous feedback) gives.
TEST(StateVariable, IsTheTextbookTrapezoidalFilter) {
  const double fs = 44100, fc = 2000, q = 2.0;
  // g is the integrator gain, with the tangent placing the cutoff exactly, and k is the damping.
  // Here g is about 0.1434 and k is 0.5, so a1 = 1 / (1 + 0.1434 * 0.6434), about 0.9155.
  const double g = std::tan(3.141592653589793 * fc / fs), k = 1 / q;
  const double a1 = 1 / (1 + g * (g + k)), a2 = g * a1, a3 = g * a2;
  const StateVariableCoefficients lp = LowPass::Design(fs, fc, q);
  const StateVariableCoefficients hp = HighPass::Design(fs, fc, q);
  TrapezoidalStateVariable lowState, highState;
  double ic1 = 0, ic2 = 0, guard = 1e-8;
  for (int n = 0; n < 400; ++n) {
    // An impulse at n = 0, then -0.5 at n = 5, 42, 79 and so on, so that later input meets states
    // that are already in motion.
    const double x = n == 0 ? 1.0 : (n % 37 == 5 ? -0.5 : 0.0);
    // The sign flips before use, so the first sample gets -1e-8, as in the recursion under test.
    guard = -guard;
    const double v0 = x + guard;
    const double v3 = v0 - ic2;
    const double v1 = a1 * ic1 + a2 * v3;
    const double v2 = ic2 + a2 * ic1 + a3 * v3;
    // The trapezoidal update needs the old integrator values, so v1 and v2 must both be worked out
    // before this.
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    EXPECT_NEAR(lowState.Process(x, lp), v2, 1e-14) << n;
    // The high-pass is the input less the damped band-pass and the low-pass. One pair of
    // integrators serves both outputs, because their update doesn't depend on which output is
    // taken.
    EXPECT_NEAR(highState.Process(x, hp), v0 - k * v1 - v2, 1e-14) << n;
  }
}

// What the recursion computes at rest, measured from its impulse response
// (run in double until it has died away), is the design's magnitude, and so
// the cookbook biquad's, within 0.001 dB from 10 Hz to 0.45 times the rate.
TEST(StateVariable, MeasuredResponseAtRestIsTheCookbooks) {
  struct Case {
    bool highPass;
    double rate, cutoff, q;
  };
  const Case cases[] = {
      {false, 44100, 3056.07, 0.7071067811865476}, {true, 44100, 3056.07, 0.7071067811865476},
      {false, 48000, 200, 2.7071067811865475},     {true, 48000, 1000, 1.7071067811865475},
      {false, 96000, 20000, 2.7071067811865475},   {true, 192000, 22000, 2.7071067811865475},
      {false, 8000, 3992, 0.7071067811865476},     {true, 44100, 22000, 2.7071067811865475},
      {true, 44100, 50, 2.7071067811865475},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.highPass ? "high-pass " : "low-pass ") << c.rate
                                    << " Hz, cutoff " << c.cutoff << ", Q " << c.q);
    const StateVariableCoefficients design = c.highPass ? HighPass::Design(c.rate, c.cutoff, c.q)
                                                        : LowPass::Design(c.rate, c.cutoff, c.q);
    const Dsp::BiquadCoefficients cookbook = c.highPass ? HighPass::Biquad(c.rate, c.cutoff, c.q)
                                                        : LowPass::Biquad(c.rate, c.cutoff, c.q);
    TrapezoidalStateVariable state;
    // A standing offset would add its own response to h, and the sum below would count it as part
    // of the impulse's.
    state.guardOffset = 0;  // the pure impulse response
    std::vector<double> h;
    int quiet = 0;
    // A ringing response passes through zero, so one tiny sample proves nothing; 64 in a row are
    // needed. The cap on n ends the loop if the response never dies away, and the ASSERT below
    // then reports it.
    for (int n = 0; quiet < 64 && n < 4000000; ++n) {
      h.push_back(state.Process(n == 0 ? 1.0 : 0.0, design));
      quiet = std::abs(h.back()) < 1e-18 && n > 16 ? quiet + 1 : 0;
    }
    ASSERT_EQ(quiet, 64) << "impulse response still ringing";
    for (double f = 10; f <= 0.45 * c.rate; f *= 1.25) {
      // The sum of h[n] * z^n is the response at f, with z turned by one fixed angle per sample.
      // At 10 Hz and 44100 Hz that angle is about -0.00142 radians.
      const std::complex<double> step = std::polar(1.0, -6.283185307179586 * f / c.rate);
      std::complex<double> sum = 0, z = 1;
      for (double v : h) {
        sum += v * z;
        z *= step;
      }
      const double measured = 20 * std::log10(std::abs(sum));
      EXPECT_NEAR(measured, design.MagnitudeDb(f, c.rate), 0.001) << f << " Hz";
      EXPECT_NEAR(measured, cookbook.MagnitudeDb(f, c.rate), 0.001) << f << " Hz";
    }
  }
}

TEST(StateVariable, NonFiniteStatesAreCleared) {
  const StateVariableCoefficients c = HighPass::Design(48000, 100, 0.7071067811865476);
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    TrapezoidalStateVariable state;
    // A finite sample first makes the states nonzero, so the zeros expected below come from the
    // clearing and not from a fresh state.
    state.Process(0.25, c);
    state.Process(bad, c);
    state.ClearIfNonFinite();
    EXPECT_EQ(state.s1, 0.0);
    EXPECT_EQ(state.s2, 0.0);
    EXPECT_TRUE(std::isfinite(state.Process(0.5, c)));
  }
  TrapezoidalStateVariable finite;
  finite.Process(0.25, c);
  const TrapezoidalStateVariable before = finite;
  finite.ClearIfNonFinite();
  EXPECT_EQ(finite.s1, before.s1);
  EXPECT_EQ(finite.s2, before.s2);
}

}  // namespace
