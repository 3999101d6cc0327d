/*
 * Feeds the same samples and control values to the effect and to a reference model and requires
 * equal output, block after block. The fixture writes the band, the resonance and the redesign
 * flag directly into the effect, without Load or ParameterChanged, so a test can choose any
 * cutoff. Filter state and unfinished glides carry over from one block to the next, so the order
 * of the calls in a test is part of what it checks. The fault tests at the end use an effect alone
 * and check limits instead: unchanged, finite or decaying output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "plugin/effect_fixture.h"
#include "support/reference_path.h"
#include "support/signals.h"

namespace {

// The effect beside the reference model of its audio path; every block goes
// through both and must come out with the same bits.
class ProcessBlockTest : public testing::Test {
 protected:
  // Both sides must get the same values before the next block, or the outputs part for reasons
  // that have nothing to do with the audio path.
  void Change(double high, double low, float resonance) {
    controls.highEdgeHz = high;
    controls.lowEdgeHz = low;
    controls.resonance = resonance;
    controls.changed = true;
    effect->HighEdgeHz = high;
    effect->LowEdgeHz = low;
    effect->Resonance = resonance;
    effect->NeedsRedesign = true;
  }

  // Raises no change flag, so the effect has to notice a new rate by itself.
  void SetRate(int32_t rate) {
    controls.sampleRate = rate;
    effect->HostSampleRate = rate;
  }

  // One block of `frames` frames through both; answers the effect's output.
  std::vector<float> Block(int frames) {
    // Each block gets its own seed, so the input varies within a test yet is the same on every
    // run.
    std::vector<float> block = TestSignals::Stereo(frames, seed++);
    // Copied before the call because ProcessBlock overwrites its input with the output.
    std::vector<float> expected = block;
    EXPECT_EQ(effect->ProcessBlock(block.data(), frames), S_OK);
    model.Block(controls, expected.data(), frames);
    // The effect clears its own flag when it redesigns; the model's is cleared here, so that a
    // change is announced to it once.
    controls.changed = false;
    for (size_t i = 0; i < block.size(); ++i) {
      // NaN is unequal even to itself, so two NaNs are accepted as a match explicitly.
      if (block[i] != expected[i] && !(std::isnan(block[i]) && std::isnan(expected[i]))) {
        ADD_FAILURE() << "sample " << i / 2 << " channel " << i % 2 << ": " << block[i]
                      << " != " << expected[i];
        // One report per block is enough: after a first difference, the carried state tends to
        // make the following samples differ as well.
        break;
      }
    }
    return block;
  }

  EffectPtr effect = NewEffect(44100);
  Reference::Path model;
  Reference::Controls controls;
  uint32_t seed = 1;
};

TEST_F(ProcessBlockTest, TheFirstBlockIsFilteredAtTheBandWithoutAGlide) {
  Block(300);
  EXPECT_EQ(effect->DesignedSampleRate, 44100);
  EXPECT_EQ(effect->LowPassStage.RemainingSamples(), 0);
  // In the parameter array, [0] is the sample rate, [1] the cutoff in Hz and [2] the q.
  EXPECT_EQ(effect->LowPassStage.TargetParameters()[1], 20000.0);
  EXPECT_EQ(effect->HighPassStage.TargetParameters()[1], 20.0);
  EXPECT_EQ(effect->HighPassStage.TargetParameters()[2], 0.7071067811865476);
}

TEST_F(ProcessBlockTest, AChangeGlidesAcrossBlocks) {
  // Sets up a first design. Without one there would be nothing to glide from, and the change would
  // apply at once.
  Block(64);
  Change(3056.0707, 20, 1.0f);
  EXPECT_TRUE(effect->NeedsRedesign);
  // 4 x 256 = 1024 frames, exactly the length of a glide, so none of it remains afterwards.
  for (int b = 0; b < 4; ++b) Block(256);
  EXPECT_FALSE(effect->NeedsRedesign);
  EXPECT_EQ(effect->LowPassStage.RemainingSamples(), 0);
  EXPECT_EQ(effect->LowPassStage.CurrentParameters()[1], 3056.0707);
  // Full resonance gives 1 + 1 + 0.7071 as q.
  EXPECT_EQ(effect->LowPassStage.TargetParameters()[2], 2.7071067811865475);
  Change(20000, 1203.5, 0.0f);
  // Stops 24 frames short of the end, so the glide finishes inside the next block.
  Block(1000);
  Block(100);
  Change(20000, 20, 0.3f);
  Block(512);
  // Arrives with 512 frames of the previous glide still to go, so the new one has to start from
  // values partway between two designs.
  Change(5000, 20, 0.9f);
  Block(2027);
}

TEST_F(ProcessBlockTest, ARateChangeAloneRedesignsAndGlides) {
  Block(128);
  SetRate(48000);
  Block(100);
  EXPECT_EQ(effect->DesignedSampleRate, 48000);
  // 1024 - 100 frames.
  EXPECT_EQ(effect->LowPassStage.RemainingSamples(), 924);
  // The rate itself glides linearly: after 100 of 1024 frames it has covered about 381 of the 3900
  // Hz, giving roughly 44481. DesignedSampleRate names the goal and is already 48000.
  EXPECT_NEAR(effect->LowPassStage.CurrentParameters()[0], 44100 + 3900 * 100 / 1024.0, 1e-6);
  Block(1024);
  EXPECT_EQ(effect->HighPassStage.CurrentParameters()[0], 48000.0);
}

TEST_F(ProcessBlockTest, OddAndLongBlocksAreProcessedWhole) {
  // Includes the sizes just below, at and above the 1024-frame run, where splitting a block could
  // lose or repeat a frame.
  for (int frames : {1, 2, 3, 17, 137, 1023, 1024, 1025, 2027, 4096, 16384}) {
    const std::vector<float> out = Block(frames);
    EXPECT_EQ(out.size(), 2u * frames);
  }
  // A long block is one redesign at its start, then runs of 1024 frames:
  // the same as the same samples handed over in three blocks.
  Change(8000, 200, 0.5f);
  // Runs of 1024, 1024 and 952 frames; the glide ends with the first.
  Block(3000);
}

TEST_F(ProcessBlockTest, ZeroOrNegativeCountsTouchNothingButStillRedesign) {
  Block(16);
  Change(1000, 20, 0.0f);
  // A fill pattern that shows whether the work buffer is written. Read as a float it is a finite
  // number, so the equality check below can hold.
  std::memset(effect->LeftBuffer, 0x7f, 1024 * sizeof(float));
  const double s1 = effect->HighPassStage.State(1).s1;
  float sentinel[4] = {1, 2, 3, 4};
  // The smallest int32_t is included because it has no positive counterpart: negating or doubling
  // it would overflow.
  for (int frames : {0, -1, -50000, std::numeric_limits<int32_t>::min()}) {
    EXPECT_EQ(effect->ProcessBlock(sentinel, frames), S_OK);
    // A null block is allowed with these counts, so the count must be tested before any sample is
    // read.
    EXPECT_EQ(effect->ProcessBlock(nullptr, frames), S_OK);
  }
  EXPECT_EQ(sentinel[0], 1);
  EXPECT_EQ(sentinel[3], 4);
  EXPECT_EQ(effect->LeftBuffer[0], effect->LeftBuffer[1023]);
  EXPECT_EQ(effect->HighPassStage.State(1).s1, s1);
  EXPECT_FALSE(effect->NeedsRedesign);
  // The redesign started a glide, but no frame has passed, so all of it remains.
  EXPECT_EQ(effect->LowPassStage.RemainingSamples(), 1024);
}

TEST_F(ProcessBlockTest, SilenceAfterLoudMaterialRingsOut) {
  Change(2000, 20, 1.0f);
  Block(512);
  std::vector<float> silence(2 * 64, 0.0f);
  // Goes to the effect alone; the model is not needed, since with silent input any sound must come
  // from stored state.
  effect->ProcessBlock(silence.data(), 64);
  EXPECT_NE(silence[0], 0.0f);  // the stages carried their state over
}

TEST_F(ProcessBlockTest, RandomSessionsMatchTheModel) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> size(1, 4096);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int32_t rates[] = {22050, 32000, 44100, 48000, 96000, 192000};
  for (int b = 0; b < 150; ++b) {
    if (unit(random) < 0.3) {
      // The high edge is built on top of the low one, so the band never turns inside out.
      const double low = 4 + 2000 * unit(random), high = low + 20000 * unit(random);
      Change(high, low, static_cast<float>(unit(random)));
    }
    if (unit(random) < 0.05) SetRate(rates[random() % 6]);
    // About half the blocks have up to 4096 frames and the rest 1 to 64, so glides both end within
    // a block and stretch over many.
    Block(unit(random) < 0.5 ? size(random) : 1 + size(random) % 64);
  }
  for (int c = 0; c < 2; ++c) {
    // Equal output could still hide a difference that shows up later, so the carried state is
    // compared too.
    EXPECT_EQ(effect->LowPassStage.State(c).s1, model.lowPass.channel[c].s1);
    EXPECT_EQ(effect->HighPassStage.State(c).s2, model.highPass.channel[c].s2);
  }
}

// ---------------------------------------------------------------------------
// Host input that the design would not survive

TEST(ProcessBlockFaults, NoDesignAtARateOfZeroOrLess) {
  EffectPtr effect = NewEffect(0);
  std::vector<float> block = TestSignals::Stereo(256), input = block;
  effect->ProcessBlock(block.data(), 256);
  EXPECT_EQ(block, input) << "before any valid rate the block passes unchanged";
  effect->HostSampleRate = -44100;
  effect->ProcessBlock(block.data(), 256);
  EXPECT_EQ(block, input);
  // Neither call reached a design, so the stage still reports its initial -1.
  EXPECT_EQ(effect->LowPassStage.RemainingSamples(), -1);

  // After a valid rate, the last design stays in force; a change waits.
  effect->HostSampleRate = 48000;
  effect->ProcessBlock(block.data(), 256);
  EXPECT_EQ(effect->DesignedSampleRate, 48000);
  effect->HostSampleRate = 0;
  effect->HighEdgeHz = 500.0;
  effect->NeedsRedesign = true;
  // Starts again from the raw input, so that a difference afterwards proves the old design is
  // still filtering.
  block = input;
  effect->ProcessBlock(block.data(), 256);
  for (float s : block) ASSERT_TRUE(std::isfinite(s));
  EXPECT_NE(block, input);
  EXPECT_EQ(effect->DesignedSampleRate, 48000);
  // The flag must survive the block; cleared here, the change to 500 Hz would be lost once the
  // rate is valid again.
  EXPECT_TRUE(effect->NeedsRedesign);
  EXPECT_EQ(effect->LowPassStage.TargetParameters()[1], 20000.0);
  effect->HostSampleRate = 48000;
  effect->ProcessBlock(block.data(), 256);
  EXPECT_EQ(effect->LowPassStage.TargetParameters()[1], 500.0);
}

TEST(ProcessBlockFaults, CutoffsAboveHalfTheRateStayBounded) {
  for (int32_t rate : {8000, 11025, 22050, 32000}) {
    EffectPtr effect = NewEffect(rate);
    // Both cutoffs lie above half of every rate tested, and for 8000 Hz even above the rate
    // itself.
    effect->HighEdgeHz = 22000.0;
    effect->LowEdgeHz = 22000.0;
    effect->Resonance = 1.0f;
    effect->NeedsRedesign = true;
    std::vector<float> block(2 * 1024);
    float peak = 0.0f;
    // At 8000 Hz this is 78 blocks, just under ten seconds.
    for (int b = 0; b < 10 * rate / 1024; ++b) {  // ten seconds of an impulse response
      std::fill(block.begin(), block.end(), 0.0f);
      if (b == 0) block[0] = block[1] = 1.0f;
      effect->ProcessBlock(block.data(), 1024);
      // Restarted for each block, so after the loop peak describes only the last one, which is
      // what the decay check needs.
      peak = 0.0f;
      for (float s : block) peak = std::max(peak, std::abs(s));
      ASSERT_LT(peak, 100.0f) << rate;
    }
    EXPECT_LT(peak, 1e-6f) << rate << " Hz: the impulse response dies away";
  }
}

TEST(ProcessBlockFaults, TheDeckRecoversAfterNonFiniteInput) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    EffectPtr effect = NewEffect(44100);
    std::vector<float> block = TestSignals::Stereo(512);
    effect->ProcessBlock(block.data(), 512);
    block = TestSignals::Stereo(512, 2);
    // Samples are interleaved: index 100 is frame 50 of the first channel and 301 is frame 150 of
    // the second, so both channels are hit.
    block[100] = bad;
    block[301] = bad;
    effect->ProcessBlock(block.data(), 512);
    block = TestSignals::Stereo(512, 3);
    effect->ProcessBlock(block.data(), 512);
    // The stages feed their state back, so a NaN kept there would spoil every later sample. A
    // finite block right after the bad one shows that the state was restored.
    for (float s : block) ASSERT_TRUE(std::isfinite(s));
  }
}

}  // namespace
