// SPDX-License-Identifier: MIT
#include "dsp/smoothed_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "dsp/block_processing.h"
#include "reference/reference_path.h"
#include "reference/test_signals.h"

namespace {

using Dsp::ParameterSet;

// Checks a filter stage whose parameters glide to each new target, mostly by running it beside a
// reference model and expecting the same bits. The fixture hands every design to both and feeds
// both the same noise, so stage, model and clock have to move on together. The last two tests need
// no model: one compares two stages with each other, the other checks that empty blocks leave
// samples, glide and state alone.
ParameterSet Set(double rate, double cutoff, double q) {
  return Dsp::StageParameters(static_cast<int32_t>(rate), cutoff, q);
}

// One low-pass stage beside the reference model, fed the same noise.
class GlideTest : public testing::Test {
 protected:
  void Design(double rate, double cutoff, double q) {
    stage.SetParameters(Set(rate, cutoff, q));
    reference.Set(rate, cutoff, q);
  }

  // Processes `frames` samples in both and expects the same bits.
  void Run(int frames) {
    std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
    for (int i = 0; i < frames; ++i) {
      // Each sample is drawn from its own position, clock + i, so the noise is the same however
      // the blocks are cut. The right channel is half the left, so mixed-up channels would show.
      left[i] = TestSignals::Stereo(1, static_cast<uint32_t>(clock + i))[0];
      right[i] = 0.5f * left[i];
    }
    std::vector<float> refLeft = left, refRight = right;
    float* channels[2] = {left.data(), right.data()};
    stage.Process(frames, channels);
    reference.Process(frames, refLeft.data(), refRight.data());
    // A failed ASSERT returns from Run alone, before clock moves on; the calling test carries on.
    for (int i = 0; i < frames; ++i) {
      ASSERT_EQ(left[i], refLeft[i]) << "sample " << clock + i;
      ASSERT_EQ(right[i], refRight[i]) << "sample " << clock + i;
    }
    clock += frames;
  }

  Dsp::LowPassStage stage{Dsp::TransitionSamples};
  Reference::Stage reference{Reference::Kind::LowPass};
  int clock = 0;
};

TEST_F(GlideTest, FirstDesignAppliesAtOnce) {
  // -1 means that no design has been set yet; 0 means a design at rest.
  EXPECT_EQ(stage.RemainingSamples(), -1);
  Design(44100, 3056.07, 0.7071067811865476);
  EXPECT_EQ(stage.RemainingSamples(), 0);
  EXPECT_EQ(stage.CurrentParameters(), stage.TargetParameters());
  Run(300);
  EXPECT_EQ(stage.RemainingSamples(), 0);
}

TEST_F(GlideTest, GlidesOver1024SamplesHoweverTheBlocksFall) {
  struct Case {
    std::vector<int> blocks;
    std::vector<int> remainingAfter;
  };
  // Each count is what the glide has left after that block, never below zero: 1024 - 17 = 1007,
  // 1007 - 137 = 870, and the block of 1023 then ends the glide partway through.
  const Case cases[] = {
      {{256, 256, 256, 256, 256}, {768, 512, 256, 0, 0}},
      {{1000, 100}, {24, 0}},
      {{1, 1023, 5}, {1023, 0, 0}},
      {{2048}, {0}},
      {{17, 137, 1023}, {1007, 870, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first block " << c.blocks[0]);
    // Each case needs a new pair, so that its first design applies at once and only the second one
    // glides.
    stage = Dsp::LowPassStage(Dsp::TransitionSamples);
    reference = Reference::Stage(Reference::Kind::LowPass);
    Design(44100, 20000, 0.7071067811865476);
    Run(64);
    Design(44100, 500, 2.7071067811865475);
    EXPECT_EQ(stage.RemainingSamples(), 1024);
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      Run(c.blocks[b]);
      EXPECT_EQ(stage.RemainingSamples(), c.remainingAfter[b]) << "after block " << b;
    }
    // At the end of the glide the current set is the target, exactly.
    EXPECT_EQ(stage.CurrentParameters(), stage.TargetParameters());
  }
}

TEST_F(GlideTest, ASecondChangeMidwayGlidesOnFromThePointReached) {
  Design(48000, 1000, 1.0);
  // Nothing has run since the first design, so this glide starts at exactly 1000 Hz and Q 1. After
  // 512 of 1024 samples it is halfway: 1000 + 2000 / 2 = 2000 Hz and Q 1.5.
  Design(48000, 3000, 2.0);
  Run(512);
  const ParameterSet halfway = stage.CurrentParameters();
  EXPECT_NEAR(halfway.cutoffHz, 2000.0, 1e-9);
  EXPECT_NEAR(halfway.q, 1.5, 1e-12);
  // The new glide takes the full 1024 samples again, not the 512 the old one had left.
  Design(48000, 100, 1.0);
  EXPECT_EQ(stage.RemainingSamples(), 1024);
  EXPECT_EQ(stage.CurrentParameters(), halfway);
  Run(512);
  EXPECT_NEAR(stage.CurrentParameters().cutoffHz, (2000.0 + 100.0) / 2, 1e-9);
  Run(512);
  EXPECT_EQ(stage.RemainingSamples(), 0);
  EXPECT_EQ(stage.CurrentParameters().cutoffHz, 100.0);
}

TEST_F(GlideTest, TheSampleRateGlidesToo) {
  Design(44100, 5000, 1.0);
  Design(48000, 5000, 1.0);
  Run(256);
  // 256 of 1024 samples is a quarter of the way: 44100 + 975 = 45075 Hz. The cutoff has equal ends
  // and has to stay exact.
  EXPECT_NEAR(stage.CurrentParameters().sampleRate, 44100 + (48000 - 44100) * 0.25, 1e-6);
  EXPECT_EQ(stage.CurrentParameters().cutoffHz, 5000.0);
  Run(768);
  EXPECT_EQ(stage.CurrentParameters().sampleRate, 48000.0);
}

TEST(SmoothedFilter, ARedesignToTheSameValuesSoundsLikeRest) {
  Dsp::HighPassStage resting{Dsp::TransitionSamples}, redesigned{Dsp::TransitionSamples};
  const ParameterSet p = Set(44100, 1203.5, 1.3);
  resting.SetParameters(p);
  redesigned.SetParameters(p);
  std::vector<float> a = TestSignals::Stereo(1500), b = a;
  // The 3000 floats of 1500 stereo frames serve here as two planar channels of 1500 samples.
  float* ca[2] = {a.data(), a.data() + 1500};
  float* cb[2] = {b.data(), b.data() + 1500};
  resting.Process(100, ca);
  redesigned.Process(100, cb);
  redesigned.SetParameters(p);
  ca[0] += 100, ca[1] += 100, cb[0] += 100, cb[1] += 100;
  resting.Process(1400, ca);
  redesigned.Process(1400, cb);
  EXPECT_EQ(a, b);
}

TEST(SmoothedFilter, ZeroOrNegativeCountsTouchNothing) {
  Dsp::LowPassStage stage{Dsp::TransitionSamples};
  stage.SetParameters(Set(44100, 1000, 1.0));
  // The second set starts a glide, so a call that wrongly used up samples would lower the
  // remaining 1024.
  stage.SetParameters(Set(44100, 2000, 1.0));
  float sample = 0.75f;
  float* channels[2] = {&sample, &sample};
  for (int frames : {0, -1, -50000}) {
    stage.Process(frames, channels);
    EXPECT_EQ(sample, 0.75f);
    EXPECT_EQ(stage.RemainingSamples(), 1024);
    EXPECT_EQ(stage.State(0).s1, 0.0);
    EXPECT_EQ(stage.State(0).guardOffset, 1e-8);
  }
}

}  // namespace
