// SPDX-License-Identifier: MIT
#include "effect/audio_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "reference/reference_path.h"
#include "reference/test_signals.h"

namespace {

// The audio path beside the reference model; every block goes through both
// and must come out with the same bits. Bands reach it through the
// hand-over, as the control side hands them.
class AudioPathTest : public testing::Test {
 protected:
  // The model reads the new band from controls, the path takes it from the hand-over. Both must be
  // told, or the next Block compares two different filters.
  void Change(double high, double low, float resonance) {
    controls.highEdgeHz = high;
    controls.lowEdgeHz = low;
    controls.resonance = resonance;
    controls.changed = true;
    handover.Publish({high, low, resonance});
  }

  // The rate is kept twice: controls carries it to the model, and rate is passed to the path with
  // each block. No band is published, so a rate change can be tested alone.
  void SetRate(int32_t newRate) {
    controls.sampleRate = newRate;
    rate = newRate;
  }

  // One block of `frames` frames through both; answers the effect's output.
  std::vector<float> Block(int frames) {
    std::vector<float> block = TestSignals::Stereo(frames, seed++);
    // Both sides work in place, so the model's copy has to be made before the path runs.
    std::vector<float> expected = block;
    path.Process(handover, block.data(), frames, rate);
    model.Block(controls, expected.data(), frames);
    // The change has been delivered with this block; left set, the flag would announce it to the
    // model again with the next one.
    controls.changed = false;
    for (size_t i = 0; i < block.size(); ++i) {
      // NaN compares unequal to itself, so a NaN on both sides is accepted as a match. Samples are
      // interleaved, hence i / 2 for the frame and i % 2 for the channel.
      if (block[i] != expected[i] && !(std::isnan(block[i]) && std::isnan(expected[i]))) {
        ADD_FAILURE() << "sample " << i / 2 << " channel " << i % 2 << ": " << block[i]
                      << " != " << expected[i];
        break;
      }
    }
    return block;
  }

  Orva::BandHandover handover;
  Orva::AudioPath path;
  int32_t rate = 44100;
  Reference::Path model;
  Reference::Controls controls;
  uint32_t seed = 1;
};

TEST_F(AudioPathTest, TheFirstBlockIsFilteredAtTheBandWithoutAGlide) {
  // Nothing was published before this block, so the band comes from the defaults: 20 Hz to 20000
  // Hz without resonance.
  Block(300);
  EXPECT_EQ(path.DesignedSampleRate(), 44100);
  EXPECT_EQ(path.LowPassStage().RemainingSamples(), 0);
  EXPECT_EQ(path.LowPassStage().TargetParameters().cutoffHz, 20000.0);
  EXPECT_EQ(path.HighPassStage().TargetParameters().cutoffHz, 20.0);
  EXPECT_EQ(path.HighPassStage().TargetParameters().q, 0.7071067811865476);
}

TEST_F(AudioPathTest, AChangeGlidesAcrossBlocks) {
  Block(64);
  Change(3056.0707, 20, 1.0f);
  EXPECT_TRUE(handover.Pending());
  // Four blocks of 256 frames are exactly the 1024 of one glide, so the current values have just
  // reached the target.
  for (int b = 0; b < 4; ++b) Block(256);
  EXPECT_FALSE(handover.Pending());
  EXPECT_EQ(path.LowPassStage().RemainingSamples(), 0);
  EXPECT_EQ(path.LowPassStage().CurrentParameters().cutoffHz, 3056.0707);
  EXPECT_EQ(path.LowPassStage().TargetParameters().q, 2.7071067811865475);
  Change(20000, 1203.5, 0.0f);
  Block(1000);
  Block(100);
  // The blocks of 1000 and 100 finished the previous glide. This one gets only 512 of its 1024
  // frames before the next change, which then has to glide on from the halfway point.
  Change(20000, 20, 0.3f);
  Block(512);
  Change(5000, 20, 0.9f);
  Block(2027);
}

TEST_F(AudioPathTest, ARateChangeAloneRedesignsAndGlides) {
  Block(128);
  SetRate(48000);
  Block(100);
  EXPECT_EQ(path.DesignedSampleRate(), 48000);
  // The block of 100 frames already belongs to the glide: 1024 - 100 = 924 are left, and the rate
  // has moved by 3900 * 100 / 1024, to about 44480.9 Hz.
  EXPECT_EQ(path.LowPassStage().RemainingSamples(), 924);
  EXPECT_NEAR(path.LowPassStage().CurrentParameters().sampleRate, 44100 + 3900 * 100 / 1024.0,
              1e-6);
  Block(1024);
  EXPECT_EQ(path.HighPassStage().CurrentParameters().sampleRate, 48000.0);
}

TEST_F(AudioPathTest, OddAndLongBlocksAreProcessedWhole) {
  for (int frames : {1, 2, 3, 17, 137, 1023, 1024, 1025, 2027, 4096, 16384}) {
    const std::vector<float> out = Block(frames);
    EXPECT_EQ(out.size(), 2u * frames);
  }
  // A long block is one redesign at its start, then runs of 1024 frames:
  // the same as the same samples handed over in three blocks.
  Change(8000, 200, 0.5f);
  Block(3000);
}

TEST_F(AudioPathTest, ZeroOrNegativeCountsTouchNothingButStillRedesign) {
  Block(16);
  Change(1000, 20, 0.0f);
  // Taken while the change is still waiting; the redesign must leave the filter memory as it is.
  const double s1 = path.HighPassStage().State(1).s1;
  float sentinel[4] = {1, 2, 3, 4};
  // The smallest int32_t is included because it has no positive counterpart, so negating it would
  // overflow. The null buffer shows that no sample is touched at such counts.
  for (int frames : {0, -1, -50000, std::numeric_limits<int32_t>::min()}) {
    path.Process(handover, sentinel, frames, rate);
    path.Process(handover, nullptr, frames, rate);
  }
  EXPECT_EQ(sentinel[0], 1);
  EXPECT_EQ(sentinel[3], 4);
  EXPECT_EQ(path.HighPassStage().State(1).s1, s1);
  EXPECT_FALSE(handover.Pending());
  // The first empty call took the change and started the glide; the calls after it must not use up
  // any of its 1024 samples.
  EXPECT_EQ(path.LowPassStage().RemainingSamples(), 1024);
}

TEST_F(AudioPathTest, SilenceAfterLoudMaterialRingsOut) {
  Change(2000, 20, 1.0f);
  Block(512);
  std::vector<float> silence(2 * 64, 0.0f);
  // This block bypasses the model, which is now out of step with the path, so no Block call may
  // follow in this test.
  path.Process(handover, silence.data(), 64, rate);
  EXPECT_NE(silence[0], 0.0f);  // the stages carried their state over
}

TEST_F(AudioPathTest, RandomSessionsMatchTheModel) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> size(1, 4096);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int32_t rates[] = {22050, 32000, 44100, 48000, 96000, 192000};
  for (int b = 0; b < 150; ++b) {
    if (unit(random) < 0.3) {
      // high is never below low and can reach about 22004 Hz, well above half of the lower rates,
      // so cutoffs that the design has to hold down are covered too.
      const double low = 4 + 2000 * unit(random), high = low + 20000 * unit(random);
      Change(high, low, static_cast<float>(unit(random)));
    }
    if (unit(random) < 0.05) SetRate(rates[random() % 6]);
    // About half the blocks are at most 64 frames long, so changes often arrive in the middle of a
    // glide.
    Block(unit(random) < 0.5 ? size(random) : 1 + size(random) % 64);
  }
  for (int c = 0; c < 2; ++c) {
    // Comparing the filter memory as well can show a drift in double precision that the float
    // output would round away.
    EXPECT_EQ(path.LowPassStage().State(c).s1, model.lowPass.channel[c].s1);
    EXPECT_EQ(path.HighPassStage().State(c).s2, model.highPass.channel[c].s2);
  }
}

// ---------------------------------------------------------------------------
// Host input that the design would not survive

// An audio path with the hand-over at the defaults the control side starts
// with, and a host rate.
struct Rig {
  explicit Rig(int32_t r) : rate(r) {}
  // The rate is read anew for each block, so a test changes the host rate by setting rate between
  // runs.
  void Run(std::vector<float>& block, int32_t frames) {
    path.Process(handover, block.data(), frames, rate);
  }
  Orva::BandHandover handover;
  Orva::AudioPath path;
  int32_t rate;
};

TEST(AudioPathFaults, NoDesignAtARateOfZeroOrLess) {
  Rig rig(0);
  std::vector<float> block = TestSignals::Stereo(256), input = block;
  rig.Run(block, 256);
  EXPECT_EQ(block, input) << "before any valid rate the block passes unchanged";
  rig.rate = -44100;
  rig.Run(block, 256);
  EXPECT_EQ(block, input);
  EXPECT_EQ(rig.path.LowPassStage().RemainingSamples(), -1);

  // After a valid rate, the last design stays in force; a change waits.
  rig.rate = 48000;
  rig.Run(block, 256);
  EXPECT_EQ(rig.path.DesignedSampleRate(), 48000);
  rig.rate = 0;
  // With a rate of 0 the new band can't be designed. It must stay pending while the block is still
  // filtered with the 20000 Hz design, and the next block at a valid rate picks it up.
  rig.handover.Publish({500.0, 20.0, 0.0f});
  block = input;
  rig.Run(block, 256);
  for (float s : block) ASSERT_TRUE(std::isfinite(s));
  EXPECT_NE(block, input);
  EXPECT_EQ(rig.path.DesignedSampleRate(), 48000);
  EXPECT_TRUE(rig.handover.Pending());
  EXPECT_EQ(rig.path.LowPassStage().TargetParameters().cutoffHz, 20000.0);
  rig.rate = 48000;
  rig.Run(block, 256);
  EXPECT_EQ(rig.path.LowPassStage().TargetParameters().cutoffHz, 500.0);
}

TEST(AudioPathFaults, CutoffsAboveHalfTheRateStayBounded) {
  for (int32_t rate : {8000, 11025, 22050, 32000}) {
    Rig rig(rate);
    // Both edges lie above half of every rate tried, the highest of which is 16000 Hz, and the
    // resonance is at its strongest.
    rig.handover.Publish({22000.0, 22000.0, 1.0f});
    std::vector<float> block(2 * 1024);
    float peak = 0.0f;
    for (int b = 0; b < 10 * rate / 1024; ++b) {  // ten seconds of an impulse response
      std::fill(block.begin(), block.end(), 0.0f);
      if (b == 0) block[0] = block[1] = 1.0f;
      rig.Run(block, 1024);
      // The peak starts over with each block, so the final check sees only the last one, while the
      // bound of 100 stops the test early if the output grows. The limit of 1e-6 leaves room for
      // the guard offset of 1e-8.
      peak = 0.0f;
      for (float s : block) peak = std::max(peak, std::abs(s));
      ASSERT_LT(peak, 100.0f) << rate;
    }
    EXPECT_LT(peak, 1e-6f) << rate << " Hz: the impulse response dies away";
  }
}

TEST(AudioPathFaults, TheDeckRecoversAfterNonFiniteInput) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    Rig rig(44100);
    std::vector<float> block = TestSignals::Stereo(512);
    rig.Run(block, 512);
    block = TestSignals::Stereo(512, 2);
    // Index 100 is the left sample of frame 50 and index 301 the right sample of frame 150, so
    // both channels are hit.
    block[100] = bad;
    block[301] = bad;
    rig.Run(block, 512);
    block = TestSignals::Stereo(512, 3);
    // The block holding the bad samples isn't judged. The one after it must be finite from its
    // first sample, so the states have to be cleared before it is filtered.
    rig.Run(block, 512);
    for (float s : block) ASSERT_TRUE(std::isfinite(s));
  }
}

}  // namespace
