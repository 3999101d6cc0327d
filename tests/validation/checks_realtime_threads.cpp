// SPDX-License-Identifier: MIT
// Check 8, real-time safety, and check 9, thread safety.
#include <atomic>
#include <limits>

#include "checks.h"
#include "platform.h"
#include "realtime_watch.h"
#include "runner.h"
#include "support.h"

using Runner::Expect;
using Runner::Format;
using namespace Support;

namespace Checks {

void RealtimeSafety() {
  if (!RealtimeWatch::Available()) {
    Runner::SkipCheck(8, "real-time safety", RealtimeWatch::Method());
    return;
  }
  Runner::BeginCheck(8, "real-time safety");
  // The watch was on around every ProcessBlock of the checks before this one.
  std::string earlierNames;
  const uint64_t earlier = RealtimeWatch::ForbiddenCalls(&earlierNames);
  Expect(earlier == 0, "realtime",
         "no ProcessBlock call of the earlier checks allocated, freed or locked", "%s",
         earlierNames.c_str());
  RealtimeWatch::Reset();

  // A session made to redesign at every turn: the first block, then a block
  // after each kind of change, in sizes below, at and above the work buffers.
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const int32_t sizes[] = {256, 1, 1024, 1025, 4096, 0, -1, 17};
  long calls = 0;
  Samples block(2 * 4096);
  for (const int32_t rate : {44100, 48000, 8000, 192000}) {
    Host::Effect effect(rate);
    auto play = [&]() {
      for (const int32_t frames : sizes) {
        std::fill(block.begin(), block.end(), 0.25f);
        effect.ProcessBlock(block.data(), frames);
        ++calls;
      }
      effect.Unnamed7();
      effect.Unnamed8();
    };
    play();  // the first call, which designs
    effect.Set(Host::Frequency, 0.2f);
    play();
    effect.Set(Host::Resonance, 1.0f);
    play();
    effect.SetInt(Host::Extended, 1);
    play();
    effect.Set(Host::Frequency, 0.9f);
    play();
    effect.PressReset();
    play();
    effect.SetSampleRate(rate * 2);
    play();
    effect.SetSampleRate(0);
    play();
    effect.SetSampleRate(rate);
    effect.Set(Host::Frequency, NaN);
    effect.ParameterChanged(1000);
    play();
  }
  std::string names;
  const uint64_t forbidden = RealtimeWatch::ForbiddenCalls(&names);
  Expect(forbidden == 0, "realtime",
         "no allocation, free or lock inside ProcessBlock, the first call and redesigns included",
         "%s", names.c_str());
  Runner::EndCheck(Format("%llu forbidden calls in %ld ProcessBlock calls (+%llu earlier); %s",
                          static_cast<unsigned long long>(forbidden), calls,
                          static_cast<unsigned long long>(earlier), RealtimeWatch::Method()));
}

namespace {

constexpr int32_t AudioBlock = 256;

// The audio thread: 256-frame blocks of noise without a pause. On request it
// plays a probe (see ThreadSafety) in place of the next block.
struct Audio {
  Host::Effect* effect = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> blocks{0};
  std::atomic<bool> finite{true};
  std::atomic<int> probe{0};         // 0 idle, 1 requested, 2 played
  std::atomic<bool> inBlock{false};  // the audio thread is inside ProcessBlock
  Samples probeOutput;
};

Samples ProbeInput() { return Noise(AudioBlock, 555, 0.8f); }

// A block of NaN, whose non-finite filter state the effect clears at the
// block's end, then the probe block itself. With the state cleared, the
// probe's output depends only on the effect's design (and the parity of the
// samples played, which is even here for every effect).
Samples PlayProbe(Host::Effect& effect) {
  Samples nan(2 * AudioBlock, std::numeric_limits<float>::quiet_NaN());
  effect.ProcessBlock(nan.data(), AudioBlock);
  Samples probe = ProbeInput();
  effect.ProcessBlock(probe.data(), AudioBlock);
  return probe;
}

void AudioLoop(void* argument) {
  Audio& a = *static_cast<Audio*>(argument);
  Random random(77);
  Samples block(2 * AudioBlock);
  while (!a.stop.load(std::memory_order_acquire)) {
    if (a.probe.load(std::memory_order_acquire) == 1) {
      a.probeOutput = PlayProbe(*a.effect);
      a.probe.store(2, std::memory_order_release);
      a.blocks.fetch_add(2, std::memory_order_release);
      continue;
    }
    for (float& x : block) {
      x = 0.5f * random.Signed();
    }
    a.inBlock.store(true, std::memory_order_release);
    a.effect->ProcessBlock(block.data(), AudioBlock);
    a.inBlock.store(false, std::memory_order_release);
    if (!AllFinite(block)) {
      a.finite.store(false);
    }
    a.blocks.fetch_add(1, std::memory_order_release);
  }
}

void WaitForBlocks(const Audio& audio, uint64_t count) {
  while (audio.blocks.load(std::memory_order_acquire) < count) {
    BatteryPlatform::SleepMilliseconds(0);
  }
}

}  // namespace

void ThreadSafety() {
  Runner::BeginCheck(9, "thread safety");
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const float hostile[] = {-1.0f, 2.0f, NaN, std::numeric_limits<float>::infinity(), 1e30f};

  // The soak: the interface thread writes random values, reports them,
  // reads texts, description and skin and presses reset, about a thousand
  // times a second, while the audio thread plays without a pause.
  const double soakSeconds = 10.0 * Runner::Settings().durationScale;
  long interfaceCalls = 0;
  uint64_t soakBlocks = 0;
  {
    Host::Effect effect(44100);
    Audio audio;
    audio.effect = &effect;
    Random random(Runner::Settings().seed + 9u);
    {
      BatteryPlatform::Thread thread(&AudioLoop, &audio);
      const double end = BatteryPlatform::NowSeconds() + soakSeconds;
      while (BatteryPlatform::NowSeconds() < end) {
        for (int op = 0; op < 4; ++op, ++interfaceCalls) {
          const float value = random.Between(0, 9) == 0 ? hostile[random.Between(0, 4)]
                                                        : static_cast<float>(random.Unit());
          switch (random.Between(0, 9)) {
            case 0:
            case 1:
              effect.Set(Host::Frequency, value);
              break;
            case 2:
              effect.Set(Host::Resonance, value);
              break;
            case 3:
              effect.SetInt(Host::Extended, random.Between(0, 1));
              break;
            case 4:
              effect.PressReset();
              break;
            case 5: {
              char text[64];
              effect.GetParameterText(random.Between(-1, 5), text,
                                      static_cast<int32_t>(sizeof text));
              break;
            }
            case 6: {
              Host::InfoRecord info{};
              effect.Describe(&info);
              break;
            }
            case 7: {
              Host::SkinRecord skin{};
              effect.GetSkin(&skin);
              break;
            }
            case 8:
              effect.SetSampleRate(random.Between(0, 1) == 0 ? 44100 : 48000);
              break;
            default:
              effect.ParameterChanged(random.Between(-2, 6));
              break;
          }
        }
        bool terminated = false;
        effect.StatusText(&terminated);
        Expect(terminated, "status", "the status text stays zero-terminated during the soak");
        BatteryPlatform::SleepMilliseconds(4);
      }
      audio.stop.store(true, std::memory_order_release);
    }
    soakBlocks = audio.blocks.load();
    Expect(audio.finite.load() && soakBlocks > 0, "finite",
           "the audio thread's output stays finite during the soak", "%llu blocks",
           static_cast<unsigned long long>(soakBlocks));
  }

  // No lost update. Each round writes one control and reports it while the
  // audio thread is inside a block (waited for, so that the change meets a
  // block under way however the threads are scheduled: on a loaded machine
  // with two cores they would otherwise take turns and seldom overlap),
  // then lets it play at least 2,048 frames that began
  // after ParameterChanged returned, by then any glide (1,024 samples) has
  // ended. The probe then compares the effect's design with that of a fresh
  // effect set straight to the same controls: after a NaN block clears both
  // effects' filter state, the probe block's output depends on nothing but
  // the design, so equal bits mean the effect took every update and settled
  // exactly on it.
  const int rounds = static_cast<int>(1000 * Runner::Settings().durationScale);
  int exact = 0;
  {
    Host::Effect effect(44100);
    Audio audio;
    audio.effect = &effect;
    Random random(Runner::Settings().seed + 90u);
    Setting now;
    BatteryPlatform::Thread thread(&AudioLoop, &audio);
    for (int round = 0; round < rounds; ++round) {
      while (!audio.inBlock.load(std::memory_order_acquire)) {
        BatteryPlatform::SleepMilliseconds(0);
      }
      switch (random.Between(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3:
          now.frequency = static_cast<float>(random.Unit());
          effect.Set(Host::Frequency, now.frequency);
          break;
        case 4:
        case 5:
        case 6:
          now.resonance = static_cast<float>(random.Unit());
          effect.Set(Host::Resonance, now.resonance);
          break;
        case 7:
        case 8:
          now.extended = 1 - now.extended;
          effect.SetInt(Host::Extended, now.extended);
          break;
        default:
          effect.PressReset();
          now.frequency = 0.5f;
          now.resonance = 0.0f;
          break;
      }
      const uint64_t returned = audio.blocks.load(std::memory_order_acquire);
      // The block in progress may have begun before the change; the eight
      // after it certainly began after.
      WaitForBlocks(audio, returned + 1 + 2048 / AudioBlock);
      audio.probe.store(1, std::memory_order_release);
      while (audio.probe.load(std::memory_order_acquire) != 2) {
        BatteryPlatform::SleepMilliseconds(0);
      }
      const Samples got = audio.probeOutput;
      audio.probe.store(0, std::memory_order_release);

      Host::Effect fresh(44100);
      Apply(fresh, now);
      const Samples expected = PlayProbe(fresh);
      if (Expect(SameBits(got, expected), "lost update",
                 "every round settles on exactly the sound of a fresh effect set straight to it",
                 "round %d, %s: first difference at sample %ld", round, Describe(now).c_str(),
                 FirstDifference(got, expected))) {
        ++exact;
      }
    }
    audio.stop.store(true, std::memory_order_release);
    thread.Join();
    Expect(audio.finite.load(), "finite",
           "the audio thread's output stays finite during the rounds");
  }
  Runner::EndCheck(Format(
      "%.0f s soak: %llu blocks against %ld interface calls; %d of %d rounds exact", soakSeconds,
      static_cast<unsigned long long>(soakBlocks), interfaceCalls, exact, rounds));
}

}  // namespace Checks
