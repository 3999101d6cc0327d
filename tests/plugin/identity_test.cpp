// SPDX-License-Identifier: MIT
// The production audio path against the plain reference model, on seeded
// random sessions: every output sample and the stages' state, bit for bit.
// ORVA_IDENTITY_FRAMES sets the length (default two million frames per
// session); for instance ORVA_IDENTITY_FRAMES=100000000 for a long run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "plugin/effect_fixture.h"
#include "plugin/recording_host.h"
#include "reference/reference_path.h"

namespace {

int64_t SessionFrames() {
  const char* asked = std::getenv("ORVA_IDENTITY_FRAMES");
  return asked != nullptr ? std::atoll(asked) : 2'000'000;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class Session {
 public:
  explicit Session(uint32_t seed) : random_(seed), effect_(NewLoadedEffect(host_, 44100)) {
    controls_.sampleRate = 44100;
    Follow();
  }

  // One turn: maybe some control changes, maybe a new rate, then one block.
  void Turn() {
    const int changes = Chance(0.4) ? 1 + static_cast<int>(random_() % 3) : 0;
    for (int c = 0; c < changes; ++c) ChangeAControl();
    if (Chance(0.03)) {
      static const int32_t rates[] = {8000,  22050, 32000,  44100, 48000,
                                      88200, 96000, 192000, 0,     -1};
      controls_.sampleRate = rates[random_() % 10];
      std::atomic_ref<int32_t>(effect_->HostSampleRate).store(controls_.sampleRate);
    }
    // Mostly short blocks, sometimes long ones, and long stretches at rest.
    const int frames = Chance(0.1) ? 1 + static_cast<int>(random_() % 4096)
                                   : 1 + static_cast<int>(random_() % 512);
    Block(frames);
  }

  int64_t framesDone = 0;

 private:
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

  float AnyKnob() {
    switch (random_() % 8) {
      case 0:
        return 0.0f;
      case 1:
        return 1.0f;
      case 2:
        return 0.5f;
      default:
        return std::uniform_real_distribution<float>(0, 1)(random_);
    }
  }

  // Through the host's path: write the variable, report the change.
  void ChangeAControl() {
    switch (random_() % 5) {
      case 0:
      case 1:
        effect_->Frequency = AnyKnob();
        effect_->ParameterChanged(0);
        break;
      case 2:
        effect_->Resonance = Chance(0.3) ? (Chance(0.5) ? 0.0f : 1.0f) : AnyKnob();
        effect_->ParameterChanged(1);
        break;
      case 3:
        effect_->ExtendedRange = effect_->ExtendedRange ? 0 : 1;
        effect_->ParameterChanged(2);
        break;
      default:
        effect_->ResetButton = 1;
        effect_->ParameterChanged(3);
        effect_->ResetButton = 0;
        effect_->ParameterChanged(3);
        break;
    }
    Follow();
  }

  // The model reads the same band the control side computed.
  void Follow() {
    controls_.highEdgeHz = effect_->Core.Band().highEdgeHz;
    controls_.lowEdgeHz = effect_->Core.Band().lowEdgeHz;
    controls_.resonance = effect_->Resonance;
    controls_.changed = true;
  }

  void Block(int frames) {
    std::vector<float> block(2 * static_cast<size_t>(frames));
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (float& s : block) s = noise(random_);
    if (Chance(0.005)) block[random_() % block.size()] = std::numeric_limits<float>::quiet_NaN();
    if (Chance(0.01)) std::fill(block.begin(), block.end(), 0.0f);  // silence rings out
    std::vector<float> expected = block;

    effect_->ProcessBlock(block.data(), frames);
    model_.Block(controls_, expected.data(), frames);
    if (controls_.sampleRate > 0) controls_.changed = false;  // a change waits for a valid rate

    for (size_t i = 0; i < block.size(); ++i) {
      if (!SameBits(block[i], expected[i])) {
        FAIL() << "frame " << framesDone + static_cast<int64_t>(i / 2) << " channel " << i % 2
               << ": " << block[i] << " instead of " << expected[i];
      }
    }
    for (int c = 0; c < 2; ++c) {
      const Dsp::TrapezoidalStateVariable& lp = effect_->Core.Audio().LowPassStage().State(c);
      const Dsp::TrapezoidalStateVariable& hp = effect_->Core.Audio().HighPassStage().State(c);
      ASSERT_TRUE(SameBits(lp.s1, model_.lowPass.channel[c].s1) &&
                  SameBits(lp.s2, model_.lowPass.channel[c].s2) &&
                  SameBits(lp.guardOffset, model_.lowPass.channel[c].offset) &&
                  SameBits(hp.s1, model_.highPass.channel[c].s1) &&
                  SameBits(hp.s2, model_.highPass.channel[c].s2) &&
                  SameBits(hp.guardOffset, model_.highPass.channel[c].offset))
          << "stage state after frame " << framesDone + frames;
    }
    ASSERT_EQ(effect_->Core.Audio().LowPassStage().RemainingSamples(), model_.lowPass.remaining);
    framesDone += frames;
  }

  std::mt19937 random_;
  RecordingHost host_;
  EffectPtr effect_;
  Reference::Path model_;
  Reference::Controls controls_;
};

TEST(Identity, ProductionPathMatchesTheReferenceBitForBit) {
  const int64_t frames = SessionFrames();
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Session session(seed);
    while (session.framesDone < frames) {
      session.Turn();
      if (testing::Test::HasFatalFailure() || testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
