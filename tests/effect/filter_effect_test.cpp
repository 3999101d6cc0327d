// SPDX-License-Identifier: MIT
#include "effect/filter_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "reference/test_signals.h"

namespace {

using Orva::FilterEffect;

std::string Status(const FilterEffect& effect) {
  char text[FilterEffect::StatusTextSize];
  effect.FormatStatus(text, sizeof text);
  return text;
}

TEST(FilterEffect, ControlsMoveTheBandAndTheText) {
  FilterEffect effect;
  EXPECT_EQ(Status(effect), "Range 20Hz - 20.0KHz");
  EXPECT_FALSE(effect.ChangePending());

  effect.Set({0.25f, 0.8f, false});
  EXPECT_TRUE(effect.ChangePending());
  EXPECT_NEAR(effect.Band().highEdgeHz, 3056.07, 0.005);
  EXPECT_EQ(Status(effect), "Range 20Hz - 3.1KHz");

  effect.SetExtended(true);
  EXPECT_EQ(effect.Band().lowEdgeHz, 4.0);
  effect.SetFrequency(1.0f);
  EXPECT_EQ(Status(effect), "Range 22.0KHz - 22.0KHz");

  effect.Reset();
  EXPECT_EQ(effect.Frequency(), 0.5f);
  EXPECT_EQ(effect.Resonance(), 0.0f);
  EXPECT_TRUE(effect.Extended()) << "Reset leaves the range";
  EXPECT_EQ(Status(effect), "Range 4Hz - 22.0KHz");
}

// Process takes band and resonance together, designs from them and clears
// the pending change; a rate of 0 or less waits.
TEST(FilterEffect, ProcessTakesTheChangeAndDesigns) {
  FilterEffect effect;
  effect.Set({0.75f, 1.0f, false});
  std::vector<float> block = TestSignals::Stereo(256);
  effect.Process(block.data(), 256, 0);
  EXPECT_TRUE(effect.ChangePending()) << "no design at rate 0";
  EXPECT_EQ(block, TestSignals::Stereo(256));
  effect.Process(block.data(), 256, 48000);
  EXPECT_FALSE(effect.ChangePending());
  const auto& low = effect.Audio().LowPassStage().TargetParameters();
  const auto& high = effect.Audio().HighPassStage().TargetParameters();
  EXPECT_EQ(low.sampleRate, 48000.0);
  EXPECT_EQ(low.cutoffHz, effect.Band().highEdgeHz);
  EXPECT_EQ(high.cutoffHz, effect.Band().lowEdgeHz);
  EXPECT_EQ(high.q, 2.7071067811865475);
  for (float s : block) ASSERT_TRUE(std::isfinite(s));
}

TEST(FilterEffect, ControlValuesOutsideTheirRangeStayInside) {
  struct Case {
    float knob, resonance;
    double low, high, q;
  };
  const Case cases[] = {
      {-1.0f, -3.0f, 20.0, 20.0, 0.7071067811865476},
      {2.0f, 5.0f, 20000.0, 20000.0, 2.7071067811865475},
      {std::nanf(""), std::nanf(""), 20.0, 20000.0, 0.7071067811865476},
  };
  for (const Case& c : cases) {
    FilterEffect effect;
    effect.Set({c.knob, c.resonance, false});
    EXPECT_EQ(effect.Band().lowEdgeHz, c.low) << c.knob;
    EXPECT_EQ(effect.Band().highEdgeHz, c.high) << c.knob;
    std::vector<float> block = TestSignals::Stereo(64);
    effect.Process(block.data(), 64, 44100);
    EXPECT_EQ(effect.Audio().LowPassStage().TargetParameters().q, c.q) << c.resonance;
  }
}

// ---------------------------------------------------------------------------
// The open band at low rates

// The left channel's impulse response, `seconds` long, of a fresh effect at
// `rate` with `controls`.
std::vector<double> ImpulseResponse(const FilterEffect::Controls& controls, int32_t rate,
                                    double seconds) {
  FilterEffect effect;
  effect.Set(controls);
  const auto frames = static_cast<int32_t>(seconds * rate);
  std::vector<float> block(2 * static_cast<size_t>(frames), 0.0f);
  block[0] = block[1] = 1.0f;
  for (int32_t done = 0; done < frames; done += 4096) {
    effect.Process(block.data() + 2 * static_cast<size_t>(done), std::min(4096, frames - done),
                   rate);
  }
  std::vector<double> left(static_cast<size_t>(frames));
  for (size_t i = 0; i < left.size(); ++i) left[i] = block[2 * i];
  return left;
}

// |H| in dB at `hz`, the impulse response's Fourier sum there.
double ResponseDb(const std::vector<double>& h, double hz, int32_t rate) {
  const std::complex<double> turn = std::polar(1.0, -6.283185307179586 * hz / rate);
  std::complex<double> z = 1.0, sum = 0.0;
  for (const double x : h) {
    sum += x * z;
    z *= turn;
  }
  return 20.0 * std::log10(std::abs(sum));
}

// The band's open top edge lies above half the rate below 40 kHz (44 kHz in
// the extended range), and its stage is held just below half the rate.
// Such a stage adds nothing the DJ asked for: at the centre, resonance 1
// sounds like resonance 0 from 1 kHz (far above the bottom edge, whose
// resonance is the DJ's) to half the rate, within 0.5 dB, on a grid that is
// 0.25 Hz fine or finer over the top 1 % below half the rate, where a held
// stage with the resonance's Q would ring. Where the top edge lies below
// half the rate, the resonance keeps its peak there.
TEST(FilterEffect, AHeldEdgeAddsNoResonance) {
  struct Case {
    int32_t rate;
    bool extended;
    bool held;  // whether the top edge lies at or above half the rate
  };
  const Case cases[] = {
      {8000, false, true},   {11025, false, true},  {16000, false, true},
      {22050, false, true},  {32000, false, true},  {44100, true, false},
      {48000, false, false}, {96000, false, false}, {192000, false, false},
  };
  constexpr double ToleranceDb = 0.5, FloorDb = -40.0, LeastPeakDb = 6.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz" << (c.extended ? ", extended" : ""));
    const double half = 0.5 * c.rate;
    const std::vector<double> plain = ImpulseResponse({0.5f, 0.0f, c.extended}, c.rate, 1.0);
    const std::vector<double> resonant = ImpulseResponse({0.5f, 1.0f, c.extended}, c.rate, 1.0);
    if (c.held) {
      std::vector<double> grid;
      for (int i = 0; i < 60; ++i)
        grid.push_back(1000.0 * std::pow(0.49 * half / 1000.0, i / 60.0));
      for (int i = 0; i <= 400; ++i) grid.push_back(half * (0.98 + 0.0199 * i / 400.0));
      double worst = 0.0, worstHz = 0.0;
      for (const double hz : grid) {
        const double r0 = ResponseDb(plain, hz, c.rate);
        if (!(r0 > FloorDb)) continue;
        const double difference = std::fabs(ResponseDb(resonant, hz, c.rate) - r0);
        if (!(difference <= worst)) {
          worst = difference;
          worstHz = hz;
        }
      }
      std::printf("    %g kHz: resonance 1 within %.3f dB of resonance 0 (at %.1f Hz)\n",
                  c.rate / 1000.0, worst, worstHz);
      EXPECT_LE(worst, ToleranceDb) << "at " << worstHz << " Hz";
    } else {
      const double top = c.extended ? ExtendedFrequencyRange.topHz : NormalFrequencyRange.topHz;
      const double lift = ResponseDb(resonant, top, c.rate) - ResponseDb(plain, top, c.rate);
      std::printf("    %g kHz%s: resonance 1 lifts the top edge by %.2f dB\n", c.rate / 1000.0,
                  c.extended ? " extended" : "", lift);
      EXPECT_GE(lift, LeastPeakDb);
    }
  }
}

}  // namespace
