// SPDX-License-Identifier: MIT
#include "plugin/orva_filter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "plugin/effect_fixture.h"

namespace {

// Looks at the effect before Load or any block, so these are the values that later steps build on.
TEST(CORVAFilter, StartsWithTheConstructionValues) {
  EffectPtr effect = NewEffect(0);
  // A null effect must end the test here, as each line below dereferences it.
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->HostReserved, nullptr);
  EXPECT_EQ(effect->HostCallbacksPtr, nullptr);
  EXPECT_EQ(effect->HostSampleRate, 0);
  EXPECT_EQ(effect->SongTempo, 0);
  EXPECT_EQ(effect->SongPositionBeats, 0.0);
  // Zero means that no design has been made yet.
  EXPECT_EQ(effect->Core.Audio().DesignedSampleRate(), 0);
  EXPECT_EQ(effect->Frequency, 0.5f);
  EXPECT_EQ(effect->Resonance, 0.0f);
  EXPECT_EQ(effect->ResetButton, 0);
  EXPECT_EQ(effect->ExtendedRange, 0);
  const char empty[CORVAFilter::StatusTextSize] = {};
  // Compares the whole array, so leftovers behind the terminator would be noticed too.
  EXPECT_EQ(std::memcmp(effect->StatusText, empty, sizeof empty), 0);
  EXPECT_EQ(effect->Core.Band().highEdgeHz, 20000.0);
  EXPECT_EQ(effect->Core.Band().lowEdgeHz, 20.0);
  // Construction alone raises no change; it is Load that does.
  EXPECT_FALSE(effect->Core.ChangePending());
  for (const auto* stage : {&effect->Core.Audio().LowPassStage().State(0),
                            &effect->Core.Audio().LowPassStage().State(1),
                            &effect->Core.Audio().HighPassStage().State(0),
                            &effect->Core.Audio().HighPassStage().State(1)}) {
    EXPECT_EQ(stage->s1, 0.0);
    EXPECT_EQ(stage->s2, 0.0);
    // The offset starts at a small non-zero value, unlike the two state variables beside it.
    EXPECT_EQ(stage->guardOffset, 1e-8);
  }
  // -1 marks a stage that has never been designed. It differs from 0, which means designed and
  // with no glide under way.
  EXPECT_EQ(effect->Core.Audio().LowPassStage().RemainingSamples(), -1);
  EXPECT_EQ(effect->Core.Audio().HighPassStage().RemainingSamples(), -1);
  EXPECT_EQ(effect->Core.Audio().LowPassStage().TransitionSamples(), 1024);
}

// Writes to one instance and reads the other, which would expose controls kept in static storage.
TEST(CORVAFilter, InstancesShareNothing) {
  EffectPtr a = NewEffect(), b = NewEffect();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  a->Frequency = 0.1f;
  a->ExtendedRange = 1;
  EXPECT_EQ(b->Frequency, 0.5f);
  EXPECT_EQ(b->ExtendedRange, 0);
}

TEST(CORVAFilter, BaseAnswersAndUnnamedSlots) {
  EffectPtr effect = NewEffect();
  char text[8] = "abc";
  EXPECT_EQ(effect->GetParameterText(0, text, 8), E_NOTIMPL);
  // The declined call must leave the caller's buffer as it was.
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(effect->UnnamedSlot7(), S_OK);
  EXPECT_EQ(effect->UnnamedSlot8(), S_OK);
  // The unnamed slots answer S_OK but must have no effect: no change is raised and no design is
  // made.
  EXPECT_FALSE(effect->Core.ChangePending());
  EXPECT_EQ(effect->Core.Audio().DesignedSampleRate(), 0);
}

TEST(CORVAFilter, DescribeHandsOutConstantTexts) {
  EffectPtr effect = NewEffect();
  PluginInfoRecord first{}, second{};
  EXPECT_EQ(effect->Describe(&first), S_OK);
  EXPECT_EQ(effect->Describe(&second), S_OK);
  EXPECT_STREQ(first.Name, "ORVA Filter");
  EXPECT_STREQ(first.Author, "ORVA");
  EXPECT_STREQ(first.Description, "Alternative Filter");
  EXPECT_STREQ(first.Version, "2.0");
  // EXPECT_STREQ above compares characters, while this compares pointers: both calls must hand out
  // the same constant, not a fresh copy for each caller.
  EXPECT_EQ(first.Name, second.Name);
  EXPECT_EQ(first.Version, second.Version);
}

}  // namespace
