// SPDX-License-Identifier: MIT
#include "effect/filter_effect.h"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
