// SPDX-License-Identifier: MIT
// The interface thread and the audio thread at once, as on a live set. Run
// under ThreadSanitizer (the native-tsan preset) this proves the handover
// free of data races; in every build it proves that no change is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "plugin/effect_fixture.h"
#include "plugin/recording_host.h"

namespace {

TEST(Handover, EveryChangeReachesTheStagesWithoutARace) {
  RecordingHost host;
  EffectPtr effect = NewLoadedEffect(host, 48000);
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};

  std::thread audio([&] {
    std::vector<float> block(2 * 64, 0.1f);
    while (!stop.load(std::memory_order_acquire)) {
      effect->ProcessBlock(block.data(), 64);
      blocks.fetch_add(1, std::memory_order_relaxed);
    }
  });

  // The interface thread: the host writes a variable, then reports it.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int changes = 0;
  for (int i = 0; i < 20000; ++i) {
    switch (random() % 5) {
      case 0:
      case 1:
        effect->Frequency = unit(random);
        effect->ParameterChanged(0);
        ++changes;
        break;
      case 2:
        std::atomic_ref<float>(effect->Resonance).store(unit(random), std::memory_order_relaxed);
        effect->ParameterChanged(1);
        ++changes;
        break;
      case 3:
        effect->ExtendedRange = effect->ExtendedRange == 0 ? 1 : 0;
        effect->ParameterChanged(2);
        ++changes;
        break;
      default:
        effect->ResetButton = (i / 5) % 2;
        effect->ParameterChanged(3);
        changes += effect->ResetButton != 0 ? 1 : 0;
        break;
    }
    if (i % 1000 == 0) {
      std::atomic_ref<int32_t>(effect->HostSampleRate)
          .store(i % 2000 == 0 ? 44100 : 48000, std::memory_order_relaxed);
    }
  }
  stop.store(true, std::memory_order_release);
  audio.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_GE(host.redraws, changes + 1) << "every change redraws, Load's included";

  float block[2 * 64] = {};
  effect->ProcessBlock(block, 64);
  EXPECT_FALSE(effect->Core.ChangePending());
  EXPECT_EQ(effect->Core.Audio().LowPassStage().TargetParameters().cutoffHz,
            effect->Core.Band().highEdgeHz);
  EXPECT_EQ(effect->Core.Audio().HighPassStage().TargetParameters().cutoffHz,
            effect->Core.Band().lowEdgeHz);
  const double q = Dsp::QFromResonance(effect->Resonance);
  EXPECT_EQ(effect->Core.Audio().LowPassStage().TargetParameters().q, q);
  EXPECT_EQ(effect->Core.Audio().HighPassStage().TargetParameters().q, q);
  EXPECT_EQ(effect->Core.Audio().LowPassStage().TargetParameters().sampleRate,
            effect->HostSampleRate);
}

}  // namespace
