// SPDX-License-Identifier: MIT
#include "effect/automated_effect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "reference/test_signals.h"

namespace {

using Orva::AutomatedEffect;
using Orva::FilterEffect;
using Orva::ParameterId;

constexpr int32_t Rate = 48000;

std::vector<float> Left(const std::vector<float>& interleaved) {
  std::vector<float> out(interleaved.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = interleaved[2 * i];
  return out;
}
std::vector<float> Right(const std::vector<float>& interleaved) {
  std::vector<float> out(interleaved.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = interleaved[2 * i + 1];
  return out;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Planar audio plays the bits the effect plays on interleaved frames, in
// separate buffers, in place and with the channels crossed, whatever the
// length of the call.
TEST(AutomatedEffect, PlanarRunsPlayTheEffectsBits) {
  for (const uint32_t frames : {1u, 7u, 1024u, 1025u, 5000u}) {
    const std::vector<float> input = TestSignals::Stereo(static_cast<int>(frames));
    FilterEffect plain;
    plain.Set({0.3f, 0.8f, false});
    std::vector<float> expected = input;
    plain.Process(expected.data(), static_cast<int32_t>(frames), Rate);

    enum Layout { Separate, InPlace, Crossed };
    for (const Layout layout : {Separate, InPlace, Crossed}) {
      AutomatedEffect effect;
      effect.Apply(0, 0.3);
      effect.Apply(1, 0.8);
      std::vector<float> left = Left(input), right = Right(input);
      std::vector<float> outLeft(frames), outRight(frames);
      switch (layout) {
        case Separate:
          effect.Run(left.data(), right.data(), outLeft.data(), outRight.data(), frames, Rate);
          break;
        case InPlace:
          effect.Run(left.data(), right.data(), left.data(), right.data(), frames, Rate);
          outLeft = left;
          outRight = right;
          break;
        case Crossed:  // each channel's output lands in the other's input
          effect.Run(left.data(), right.data(), right.data(), left.data(), frames, Rate);
          outLeft = right;
          outRight = left;
          break;
      }
      EXPECT_TRUE(SameBits(outLeft, Left(expected))) << frames << " frames, layout " << layout;
      EXPECT_TRUE(SameBits(outRight, Right(expected))) << frames << " frames, layout " << layout;
    }
  }
}

TEST(AutomatedEffect, NoInputPlaysSilenceAndNoOutputWritesNothing) {
  AutomatedEffect effect;
  std::vector<float> left(64, 1.0f), right(64, 1.0f);
  effect.Run(nullptr, right.data(), left.data(), right.data(), 64, Rate);
  EXPECT_EQ(left, std::vector<float>(64, 0.0f));
  EXPECT_EQ(right, std::vector<float>(64, 0.0f));
  std::vector<float> untouched(64, 2.0f);
  effect.Run(untouched.data(), untouched.data(), nullptr, untouched.data(), 64, Rate);
  EXPECT_EQ(untouched, std::vector<float>(64, 2.0f));
}

// Parameters by id set the effect's controls; Reset acts on its rise alone
// and says so; readings and unknown ids change nothing.
TEST(AutomatedEffect, ParametersSetTheControlsAndResetActsOnItsRise) {
  AutomatedEffect effect;
  EXPECT_FALSE(effect.Apply(0, 0.2));
  EXPECT_FALSE(effect.Apply(1, 0.9));
  EXPECT_FALSE(effect.Apply(2, 1.0));
  EXPECT_EQ(effect.Effect().Frequency(), 0.2f);
  EXPECT_EQ(effect.Effect().Resonance(), 0.9f);
  EXPECT_TRUE(effect.Effect().Extended());
  EXPECT_EQ(effect.Value(ParameterId::Extended), 1.0);
  EXPECT_EQ(effect.Value(ParameterId::HighEdge), effect.Effect().Band().highEdgeHz);

  EXPECT_TRUE(effect.Apply(3, 1.0)) << "the press";
  EXPECT_EQ(effect.Effect().Frequency(), 0.5f);
  EXPECT_EQ(effect.Effect().Resonance(), 0.0f);
  EXPECT_TRUE(effect.Effect().Extended()) << "Reset leaves the range";
  effect.Apply(0, 0.1);
  EXPECT_FALSE(effect.Apply(3, 1.0)) << "held, not pressed again";
  EXPECT_EQ(effect.Effect().Frequency(), 0.1f);
  EXPECT_FALSE(effect.Apply(3, 0.0));
  EXPECT_FALSE(effect.Apply(3, std::numeric_limits<double>::quiet_NaN())) << "NaN is up";
  EXPECT_TRUE(effect.Apply(3, 0.5)) << "the middle is down";

  const auto before = effect.Current();
  EXPECT_FALSE(effect.Apply(4, 100.0));
  EXPECT_FALSE(effect.Apply(5, 100.0));
  EXPECT_FALSE(effect.Apply(99, 0.0));
  EXPECT_EQ(effect.Current().frequency, before.frequency);
}

// A loaded state shows at once and sounds from the audio side's next take:
// then the effect plays exactly as one set straight to those controls.
TEST(AutomatedEffect, ALoadedStateReachesTheSoundAtTheNextTake) {
  AutomatedEffect effect;
  effect.LoadState({0.8f, 0.5f, true});
  EXPECT_EQ(effect.Current().frequency, 0.8f);
  EXPECT_EQ(effect.Effect().Frequency(), 0.5f) << "not yet on the audio side";
  EXPECT_TRUE(effect.TakeLoadedState());
  EXPECT_FALSE(effect.TakeLoadedState()) << "taken once";

  AutomatedEffect straight;
  straight.Apply(2, 1.0);
  straight.Apply(0, 0.8);
  straight.Apply(1, 0.5);
  std::vector<float> a = Left(TestSignals::Stereo(3000)), b = a;
  effect.Run(a.data(), a.data(), a.data(), a.data(), 3000, Rate);
  straight.Run(b.data(), b.data(), b.data(), b.data(), 3000, Rate);
  EXPECT_TRUE(SameBits(a, b));
}

// What the host set by hand is what Current() reports, and so what a saved
// state holds, before the audio side has it and across changes of the other
// controls and a restart; the sound follows only when the audio side applies
// it. The plug-in's own changes are posted for the main thread, announced
// once until taken.
TEST(AutomatedEffect, TheLatestValueFromEitherSideIsShownAndOwnChangesArePosted) {
  AutomatedEffect effect;
  effect.Show(0, 0.3);
  effect.Show(1, 0.7);
  EXPECT_EQ(effect.TakeNotices(), 0u) << "knobs alone change no text";
  effect.Show(2, 1.0);
  effect.Restart();
  effect.Apply(1, 0.6);  // automation of another control on the audio side
  const auto shown = effect.Current();
  EXPECT_EQ(shown.frequency, 0.3f);
  EXPECT_EQ(shown.resonance, 0.6f);
  EXPECT_TRUE(shown.extended);
  EXPECT_EQ(effect.Effect().Frequency(), 0.5f) << "the sound has not been handed it";
  EXPECT_FALSE(effect.Effect().Extended());

  struct Case {
    const char* what;
    uint32_t id;
    double value;
    uint32_t notices;
  };
  const Case cases[] = {
      {"the range shown by hand again", 2, 1.0, 0u},
      {"the range switched on the audio side", 2, 1.0, 0u},  // shown already
      {"the range switched back", 2, 0.0, AutomatedEffect::TextChanged},
      {"a knob", 0, 0.2, 0u},
      {"Reset pressed", 3, 1.0, AutomatedEffect::KnobsReset},
      {"Reset held", 3, 1.0, 0u},
  };
  EXPECT_NE(effect.TakeNotices(), 0u) << "the range shown by hand";
  for (const Case& c : cases) {
    if (std::string(c.what) == "the range shown by hand again") {
      effect.Show(c.id, c.value);
    } else {
      effect.Apply(c.id, c.value);
    }
    EXPECT_EQ(effect.AnnounceNotices(), c.notices != 0u) << c.what;
    EXPECT_FALSE(effect.AnnounceNotices()) << c.what << ": announced once";
    EXPECT_EQ(effect.TakeNotices(), c.notices) << c.what;
  }
  EXPECT_EQ(effect.Current().frequency, 0.5f);
  EXPECT_EQ(effect.Current().resonance, 0.0f);

  // A loaded state that switches the range changes the text too.
  effect.LoadState({0.4f, 0.1f, true});
  EXPECT_EQ(effect.TakeNotices(), static_cast<uint32_t>(AutomatedEffect::TextChanged));
}

// Restart clears the filters' memory and keeps the controls: it then plays
// as a fresh effect set to them.
TEST(AutomatedEffect, RestartPlaysAsAFreshEffect) {
  AutomatedEffect effect;
  effect.Apply(0, 0.1);
  effect.Apply(1, 1.0);
  std::vector<float> noise = Left(TestSignals::Stereo(4000));
  effect.Run(noise.data(), noise.data(), noise.data(), noise.data(), 4000, Rate);
  effect.Restart();
  AutomatedEffect fresh;
  fresh.Apply(0, 0.1);
  fresh.Apply(1, 1.0);
  std::vector<float> a = Left(TestSignals::Stereo(2000)), b = a;
  effect.Run(a.data(), a.data(), a.data(), a.data(), 2000, Rate);
  fresh.Run(b.data(), b.data(), b.data(), b.data(), 2000, Rate);
  EXPECT_TRUE(SameBits(a, b));
}

// States loaded on one thread while another processes arrive whole: every
// taken state is one that was loaded, never a mix of two.
TEST(AutomatedEffect, StatesLoadedWhileProcessingArriveWhole) {
  AutomatedEffect effect;
  const FilterEffect::Controls one{0.2f, 0.1f, false}, two{0.9f, 0.7f, true};
  std::atomic<bool> stop{false};
  std::thread loader([&] {
    for (int i = 0; !stop.load(); ++i) effect.LoadState(i % 2 == 0 ? one : two);
  });
  std::vector<float> left(32), right(32);
  int taken = 0;
  // At least 20000 blocks, and on until a few states have arrived (the
  // loader thread may start late on a loaded machine).
  for (int block = 0; block < 20000 || (taken < 3 && block < 20000000); ++block) {
    if (effect.TakeLoadedState()) {
      ++taken;
      const FilterEffect& e = effect.Effect();
      const bool isOne = e.Frequency() == one.frequency && e.Resonance() == one.resonance &&
                         e.Extended() == one.extended;
      const bool isTwo = e.Frequency() == two.frequency && e.Resonance() == two.resonance &&
                         e.Extended() == two.extended;
      ASSERT_TRUE(isOne || isTwo) << "a torn state at block " << block;
    }
    effect.Run(left.data(), right.data(), left.data(), right.data(), 32, Rate);
  }
  stop.store(true);
  loader.join();
  EXPECT_GT(taken, 0);
}

TEST(AutomatedEffect, RatesAndTails) {
  struct Case {
    double rate;
    int32_t whole;
  };
  const Case cases[] = {{44100.0, 44100},
                        {44099.5, 44100},
                        {44100.49, 44100},
                        {1.0, 1},
                        {0.99, 0},
                        {0.0, 0},
                        {-48000.0, 0},
                        {4e6, 4000000},
                        {4.1e6, 0},
                        {std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), 0}};
  for (const auto& c : cases) EXPECT_EQ(Orva::WholeSampleRate(c.rate), c.whole) << c.rate;
  EXPECT_EQ(Orva::TailFrames(44100.0), 154350u);
  EXPECT_EQ(Orva::TailFrames(48001.0), 168004u);
  EXPECT_EQ(Orva::TailFrames(0.0), 0u);
}

}  // namespace
