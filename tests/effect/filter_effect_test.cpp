// SPDX-License-Identifier: MIT
#include "effect/filter_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "effect/pass_band.h"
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

// The band's open top edge lies above 0.46 of the rate below 43.5 kHz (47.8
// kHz in the extended range), where the low-pass fades into a plain pass,
// and at or above half the rate below 40 kHz (44 kHz extended), where it
// plays its input. Such a stage adds nothing the DJ asked for: at the
// centre, resonance 1 sounds like resonance 0 from 1 kHz (far above the
// bottom edge, whose resonance is the DJ's) to half the rate, within 0.08 dB
// (as docs/sound.md says),
// on a grid that is 0.25 Hz fine or finer over the top 1 % below half the
// rate, where a stage with the resonance's Q near half the rate would ring.
// Where the top edge lies at or below 0.46 of the rate, the resonance keeps
// its peak there.
TEST(FilterEffect, AHeldEdgeAddsNoResonance) {
  struct Case {
    int32_t rate;
    bool extended;
    bool passes;  // whether the top edge lies above 0.46 of the rate
  };
  const Case cases[] = {
      {8000, false, true},   {11025, false, true},   {16000, false, true},  {22050, false, true},
      {32000, false, true},  {44100, true, true},    {44100, false, false}, {48000, false, false},
      {96000, false, false}, {192000, false, false},
  };
  constexpr double ToleranceDb = 0.08, FloorDb = -40.0, LeastPeakDb = 6.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz" << (c.extended ? ", extended" : ""));
    const double half = 0.5 * c.rate;
    const std::vector<double> plain = ImpulseResponse({0.5f, 0.0f, c.extended}, c.rate, 1.0);
    const std::vector<double> resonant = ImpulseResponse({0.5f, 1.0f, c.extended}, c.rate, 1.0);
    if (c.passes) {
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
      const double top =
          c.extended ? Orva::ExtendedFrequencyRange.topHz : Orva::NormalFrequencyRange.topHz;
      const double lift = ResponseDb(resonant, top, c.rate) - ResponseDb(plain, top, c.rate);
      std::printf("    %g kHz%s: resonance 1 lifts the top edge by %.2f dB\n", c.rate / 1000.0,
                  c.extended ? " extended" : "", lift);
      EXPECT_GE(lift, LeastPeakDb);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The top edge near half the rate

// The knob below the centre whose low-pass edge is `edgeHz` in `range`: the
// curve's (2c)^e inverted.
float KnobForTopEdge(double edgeHz, const Orva::FrequencyRange& range) {
  const double d = (edgeHz - range.bottomHz) / (range.topHz - range.bottomHz);
  return static_cast<float>(0.5 * std::pow(d, 1.0 / 2.718281828459045));
}

struct Ring {
  double toneHz, ms;
};

// A tone of amplitude 0.5 at the band's top edge (or just under half the
// rate, at 0.499 of it, where the edge lies above that) through a fresh effect for 0.4 s,
// then silence: how long the output's top stays above -60 dB of the tone's
// peak there over its last 0.2 s, in ms after the tone stops. The top is the
// output's second difference y[n] - 2 y[n-1] + y[n-2], which gains 11 to 12
// dB from 0.40 of the rate to half the rate and takes 36 dB or more off 20
// Hz at 8 kHz (more at every higher rate), so the bottom edge's own
// resonance, which the tone's stop sets off too, is not counted as the top
// edge's ring.
Ring RingAtTheTopEdge(const FilterEffect::Controls& controls, int32_t rate) {
  FilterEffect effect;
  effect.Set(controls);
  const Orva::FrequencyRange range =
      controls.extended ? Orva::ExtendedFrequencyRange : Orva::NormalFrequencyRange;
  const double edge = Orva::PassBandFor(controls.frequency, range).highEdgeHz;
  const double tone = std::min(edge, 0.499 * rate);
  const auto toneFrames = static_cast<size_t>(0.4 * rate), frames = toneFrames + rate;
  std::vector<float> block(2 * frames, 0.0f);
  for (size_t i = 0; i < toneFrames; ++i) {
    block[2 * i] = block[2 * i + 1] = static_cast<float>(
        0.5 * std::sin(6.283185307179586 * tone * static_cast<double>(i) / rate));
  }
  for (size_t done = 0; done < frames; done += 512) {
    effect.Process(block.data() + 2 * done,
                   static_cast<int32_t>(std::min<size_t>(512, frames - done)), rate);
  }
  const auto top = [&](size_t i) {
    return std::fabs((static_cast<double>(block[2 * i]) - 2.0 * block[2 * (i - 1)]) +
                     block[2 * (i - 2)]);
  };
  double peak = 0.0;
  for (size_t i = toneFrames / 2; i < toneFrames; ++i) peak = std::max(peak, top(i));
  size_t last = toneFrames;
  for (size_t i = toneFrames; i < frames; ++i)
    if (top(i) > 1e-3 * peak) last = i + 1;
  return {tone, 1000.0 * static_cast<double>(last - toneFrames) / rate};
}

// No setting rings on at its top edge near half the rate: over every rate
// from 8 to 192 kHz, both ranges, resonance 0 and 1, and top edges from 0.40
// of the rate up to the hold (and the centre's, the range's top), a tone at
// the edge dies to -60 dB within 20 ms of stopping.
TEST(FilterEffect, NoTopEdgeRingsNearHalfTheRate) {
  constexpr double BoundMs = 20.0;
  const double shares[] = {0.40, 0.42,  0.44, 0.45,  0.46,  0.465, 0.47, 0.475,
                           0.48, 0.485, 0.49, 0.495, 0.498, 0.499, 0.5,  0.6};
  double worst[2] = {0.0, 0.0};  // at resonance 0 and 1
  for (const int32_t rate :
       {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000}) {
    for (const bool extended : {false, true}) {
      const Orva::FrequencyRange range =
          extended ? Orva::ExtendedFrequencyRange : Orva::NormalFrequencyRange;
      std::vector<float> knobs{0.5f};
      for (const double share : shares)
        if (share * rate < range.topHz) knobs.push_back(KnobForTopEdge(share * rate, range));
      for (const float resonance : {0.0f, 1.0f}) {
        std::printf("    %6.1f kHz %-8s resonance %g:", rate / 1000.0,
                    extended ? "extended" : "normal", resonance);
        for (const float knob : knobs) {
          const Ring ring = RingAtTheTopEdge({knob, resonance, extended}, rate);
          const double edge = Orva::PassBandFor(knob, range).highEdgeHz;
          std::printf(" %.3f:%.1f", edge / rate, ring.ms);
          worst[resonance > 0.0f] = std::max(worst[resonance > 0.0f], ring.ms);
          EXPECT_LE(ring.ms, BoundMs)
              << rate << " Hz" << (extended ? " extended" : "") << ", resonance " << resonance
              << ", knob " << knob << ", edge " << edge << " Hz, tone " << ring.toneHz << " Hz";
        }
        std::printf("  (edge / rate: ms)\n");
      }
    }
  }
  std::printf("    the longest: %.1f ms at resonance 0, %.1f ms at resonance 1\n", worst[0],
              worst[1]);
  RecordProperty("longest_ring_ms", std::to_string(worst[1]));
  // docs/sound.md gives the longest as 18.0 ms, and 4.8 ms at resonance 0.
  EXPECT_LE(worst[1], 18.05);
  EXPECT_LE(worst[0], 4.85);
}
