#include "plugin/orva_filter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "plugin/effect_fixture.h"

namespace {

TEST(CORVAFilter, StartsWithTheConstructionValues) {
  EffectPtr effect = NewEffect(0);
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->HostReserved, nullptr);
  EXPECT_EQ(effect->HostCallbacksPtr, nullptr);
  EXPECT_EQ(effect->HostSampleRate, 0);
  EXPECT_EQ(effect->SongTempo, 0);
  EXPECT_EQ(effect->SongPositionBeats, 0.0);
  EXPECT_EQ(effect->DesignedSampleRate, 0);
  EXPECT_EQ(effect->BufferFrames, 1024);
  EXPECT_NE(effect->LeftBuffer, nullptr);
  EXPECT_NE(effect->RightBuffer, nullptr);
  EXPECT_NE(effect->LeftBuffer, effect->RightBuffer);
  EXPECT_EQ(effect->Frequency, 0.5f);
  EXPECT_EQ(effect->Resonance, 0.0f);
  EXPECT_EQ(effect->ResetButton, 0);
  EXPECT_EQ(effect->ExtendedRange, 0);
  const char empty[CORVAFilter::StatusTextSize] = {};
  EXPECT_EQ(std::memcmp(effect->StatusText, empty, sizeof empty), 0);
  EXPECT_EQ(effect->HighEdgeHz.load(), 20000.0);
  EXPECT_EQ(effect->LowEdgeHz.load(), 20.0);
  EXPECT_FALSE(effect->NeedsRedesign.load());
  for (const auto* stage : {&effect->LowPassStage.State(0), &effect->LowPassStage.State(1),
                            &effect->HighPassStage.State(0), &effect->HighPassStage.State(1)}) {
    EXPECT_EQ(stage->s1, 0.0);
    EXPECT_EQ(stage->s2, 0.0);
    EXPECT_EQ(stage->guardOffset, 1e-8);
  }
  EXPECT_EQ(effect->LowPassStage.RemainingSamples(), -1);
  EXPECT_EQ(effect->HighPassStage.RemainingSamples(), -1);
  EXPECT_EQ(effect->LowPassStage.TransitionSamples(), 1024);
  // The whole buffers are usable (AddressSanitizer checks the bounds).
  effect->LeftBuffer[1023] = 1.0f;
  effect->RightBuffer[1023] = 1.0f;
}

TEST(CORVAFilter, InstancesShareNothing) {
  EffectPtr a = NewEffect(), b = NewEffect();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(a->LeftBuffer, b->LeftBuffer);
  a->Frequency = 0.1f;
  a->ExtendedRange = 1;
  EXPECT_EQ(b->Frequency, 0.5f);
  EXPECT_EQ(b->ExtendedRange, 0);
}

TEST(CORVAFilter, BaseAnswersAndUnnamedSlots) {
  EffectPtr effect = NewEffect();
  char text[8] = "abc";
  EXPECT_EQ(effect->GetParameterText(0, text, 8), E_NOTIMPL);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(effect->UnnamedSlot7(), S_OK);
  EXPECT_EQ(effect->UnnamedSlot8(), S_OK);
  EXPECT_FALSE(effect->NeedsRedesign.load());
  EXPECT_EQ(effect->DesignedSampleRate, 0);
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
  EXPECT_EQ(first.Name, second.Name);
  EXPECT_EQ(first.Version, second.Version);
}

}  // namespace
