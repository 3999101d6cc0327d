// SPDX-License-Identifier: MIT
// Check 3, block sizes, and check 4, sample rates.
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>

#include "checks.h"
#include "platform.h"
#include "runner.h"
#include "support.h"

using Runner::Expect;
using Runner::Format;
using namespace Support;

namespace Checks {

void BlockSizes() {
  Runner::BeginCheck(3, "block sizes");
  std::vector<int32_t> sizes = {0,    -1,   -50000, 1,    2,    3,     17,   137,
                                1023, 1024, 1025,   2027, 4096, 16384, 65536};
  Random random(Runner::Settings().seed + 3u);
  for (int i = 0; i < 200; ++i) {
    sizes.push_back(random.Between(1, 4096));
  }

  // One effect gets every size, each block flush against a no-access page at
  // its end and then at its start (any sample beyond 2 x frames floats, or
  // before the first, faults and is reported by the guard handler), then at
  // addresses that are only float-aligned: 4 mod 8 and 4 mod 16 bytes. Frame
  // counts of 0 or less get a pointer to a no-access page, and null. A twin
  // gets the same positive blocks in ordinary memory and no calls of 0 or
  // fewer frames: both must play the same samples, so those calls neither
  // touched the block nor disturbed the effect.
  const Setting settings[] = {{0.3f, 0.6f, 0}, {0.8f, 1.0f, 1}, {0.5f, 0.0f, 0}};
  Host::Effect effect(44100), twin(44100);
  int guarded = 0, unaligned = 0, nonPositive = 0, block = 0;
  for (const int32_t frames : sizes) {
    if (block % 20 == 0) {
      const Setting& s = settings[(block / 20) % 3];
      Apply(effect, s);
      Apply(twin, s);
      // Calls of no frames right after a change, when a redesign is due.
      BatteryPlatform::GuardedFloats fence(0, BatteryPlatform::GuardedFloats::Flush::AgainstEnd);
      Expect(effect.ProcessBlock(fence.data(), 0) == Host::StatusOk &&
                 effect.ProcessBlock(nullptr, -7) == Host::StatusOk,
             "blocks", "frame counts of 0 or less answer 0 and touch nothing");
    }
    ++block;
    if (frames <= 0) {
      BatteryPlatform::GuardedFloats fence(0, BatteryPlatform::GuardedFloats::Flush::AgainstEnd);
      Expect(effect.ProcessBlock(fence.data(), frames) == Host::StatusOk &&
                 effect.ProcessBlock(nullptr, frames) == Host::StatusOk,
             "blocks", "frame counts of 0 or less answer 0 and touch nothing", "%d frames", frames);
      ++nonPositive;
      continue;
    }
    struct Placement {
      BatteryPlatform::GuardedFloats::Flush flush;
      size_t offset;
    };
    const Placement placements[] = {{BatteryPlatform::GuardedFloats::Flush::AgainstEnd, 0},
                                    {BatteryPlatform::GuardedFloats::Flush::AgainstStart, 0},
                                    {BatteryPlatform::GuardedFloats::Flush::AgainstStart, 12},
                                    {BatteryPlatform::GuardedFloats::Flush::AgainstStart, 4}};
    for (size_t p = 0; p < std::size(placements); ++p) {
      const size_t count = 2 * static_cast<size_t>(frames);
      BatteryPlatform::GuardedFloats fenced(count, placements[p].flush, placements[p].offset);
      Samples plain = Noise(frames, static_cast<uint64_t>(block) * 4u + p);
      std::memcpy(fenced.data(), plain.data(), count * sizeof(float));
      const int32_t status = effect.ProcessBlock(fenced.data(), frames);
      twin.ProcessBlock(plain.data(), frames);
      const Samples got(fenced.data(), fenced.data() + count);
      Expect(status == Host::StatusOk && AllFinite(got), "blocks",
             "every block size answers 0 with finite output", "%d frames", frames);
      Expect(SameBits(got, plain), "blocks",
             "calls of 0 or fewer frames leave the effect's state alone, and a block plays the "
             "same at any float address",
             "%d frames at %zu mod 16: first difference at sample %ld", frames,
             reinterpret_cast<uintptr_t>(fenced.data()) % 16u, FirstDifference(got, plain));
      ++guarded;
      unaligned += placements[p].offset != 0 ? 1 : 0;
    }
  }

  // (Splits at rest are the battery body's block sizes row.)
  Runner::EndCheck(
      Format("%zu sizes (%d of them 0 or less), %d blocks against guard pages (%d at 4 mod 8 "
             "or 16)",
             sizes.size(), nonPositive, guarded, unaligned));
}

namespace {

// One impulse response: an effect at `rate` (reached from `fromRate` in
// mid-stream) and `setting`, given a unit impulse on both
// channels, then silence. The response has decayed when it has stayed below
// 1e-6 (see SilenceLevel) for a whole second of audio after its last louder
// sample; that last sample must come within ten seconds. Ordinary runs stop
// at that second of quiet, long runs play 20 seconds in any case.
struct DecayJob {
  int32_t rate = 44100;
  int32_t fromRate = 0;
  Setting setting;
  double decaySeconds = -1.0;  // time of the last sample at or above the level
  bool decayed = false;
  bool finite = true;
};

void RunDecay(DecayJob& job, bool playFully) {
  Host::Effect effect(job.fromRate != 0 ? job.fromRate : job.rate);
  Apply(effect, job.setting);
  if (job.fromRate != 0) {
    Samples noise = Noise(job.fromRate / 4, 17);
    ProcessInBlocks(effect, noise, 512);
    effect.SetSampleRate(job.rate);
    Samples more = Noise(job.rate / 4, 18);
    ProcessInBlocks(effect, more, 512);
    job.finite = AllFinite(noise) && AllFinite(more);
  }
  constexpr int32_t Block = 8192;
  Samples block(2 * Block, 0.0f);
  block[0] = 1.0f;
  block[1] = 1.0f;
  const int64_t limit = 10 * static_cast<int64_t>(job.rate);
  const int64_t end = playFully ? 2 * limit : limit + job.rate + Block;
  int64_t lastLoud = -1;
  int64_t at = 0;
  for (; at < end; at += Block) {
    effect.ProcessBlock(block.data(), Block);
    for (int32_t i = 0; i < Block; ++i) {
      const float l = block[2 * static_cast<size_t>(i)];
      const float r = block[2 * static_cast<size_t>(i) + 1];
      if (!std::isfinite(l) || !std::isfinite(r)) {
        job.finite = false;
      }
      if (!(std::fabs(l) < SilenceLevel && std::fabs(r) < SilenceLevel)) {
        lastLoud = at + i;
      }
    }
    std::fill(block.begin(), block.end(), 0.0f);
    if (!playFully && at + Block - (lastLoud + 1) >= job.rate) {
      at += Block;
      break;
    }
  }
  job.decaySeconds = static_cast<double>(lastLoud + 1) / job.rate;
  job.decayed = job.finite && lastLoud < limit && at - (lastLoud + 1) >= job.rate;
}

struct DecayPool {
  std::vector<DecayJob>* jobs;
  std::atomic<size_t> next{0};
  bool playFully = false;
};

void DecayWorker(void* argument) {
  auto& pool = *static_cast<DecayPool*>(argument);
  for (size_t i; (i = pool.next.fetch_add(1)) < pool.jobs->size();) {
    RunDecay((*pool.jobs)[i], pool.playFully);
  }
}

}  // namespace

void SampleRates() {
  Runner::BeginCheck(4, "sample rates");
  // (The impulse responses at each rate from the start are the battery
  // body's sample rates row; here, those across a change of the rate the
  // host writes, and the rates no host means.)
  std::vector<Setting> settings;
  for (const float knob : {0.0f, 0.5f, 1.0f}) {
    for (const float resonance : {0.0f, 1.0f}) {
      for (const int32_t extended : {0, 1}) {
        settings.push_back({knob, resonance, extended});
      }
    }
  }
  std::vector<DecayJob> jobs;
  const std::pair<int32_t, int32_t> changes[] = {
      {44100, 192000}, {192000, 44100}, {48000, 8000}, {8000, 48000}};
  for (const auto& [from, to] : changes) {
    for (const Setting& s : settings) {
      DecayJob j;
      j.fromRate = from;
      j.rate = to;
      j.setting = s;
      jobs.push_back(j);
    }
  }
  DecayPool pool;
  pool.jobs = &jobs;
  pool.playFully = Runner::Settings().durationScale > 1.0;
  {
    const unsigned workers =
        BatteryPlatform::HardwareThreads() < 8 ? BatteryPlatform::HardwareThreads() : 8u;
    std::vector<std::unique_ptr<BatteryPlatform::Thread>> threads;
    for (unsigned i = 0; i < workers; ++i) {
      threads.push_back(std::make_unique<BatteryPlatform::Thread>(&DecayWorker, &pool));
    }
  }
  const DecayJob* slowest = nullptr;
  for (const DecayJob& j : jobs) {
    const std::string what =
        Format("%s at %d Hz%s", Describe(j.setting).c_str(), j.rate,
               j.fromRate != 0 ? Format(" (from %d Hz)", j.fromRate).c_str() : "");
    Expect(j.finite, "stability", "output is finite at every valid rate", "%s", what.c_str());
    Expect(j.decayed, "stability",
           "an impulse response decays below 1e-6 within ten seconds at every valid rate",
           "%s: last sample above 1e-6 at %.2f s", what.c_str(), j.decaySeconds);
    if (slowest == nullptr || j.decaySeconds > slowest->decaySeconds) {
      slowest = &j;
    }
  }

  // Invalid rates.
  const Setting some[] = {{0.0f, 1.0f, 0}, {1.0f, 1.0f, 1}, {0.3f, 0.5f, 0}};
  for (const int32_t invalid : {0, -44100}) {
    for (const Setting& s : some) {
      // Before the first valid rate the block passes unchanged.
      {
        Host::Effect effect(invalid);
        Apply(effect, s);
        const Samples input = Noise(4096, 23);
        Samples output = input;
        ProcessInBlocks(effect, output, 1000);
        Expect(SameBits(input, output), "invalid rate",
               "before the first valid rate blocks pass unchanged", "rate %d, %s", invalid,
               Describe(s).c_str());
      }
      // After a valid rate, the last design stays in force.
      {
        Host::Effect changed(44100), kept(44100);
        Apply(changed, s);
        Apply(kept, s);
        Samples a = Noise(44100, 29), b = a;
        ProcessInBlocks(changed, a, 512);
        ProcessInBlocks(kept, b, 512);
        changed.SetSampleRate(invalid);
        Samples c = Noise(44100, 31), d = c;
        ProcessInBlocks(changed, c, 512);
        ProcessInBlocks(kept, d, 512);
        Expect(AllFinite(c) && SameBits(c, d), "invalid rate",
               "an invalid rate after a valid one keeps the last design, finite",
               "rate %d, %s: %s, first difference at sample %ld", invalid, Describe(s).c_str(),
               AllFinite(c) ? "finite" : "not finite", FirstDifference(c, d));
      }
      // The first valid rate after invalid ones plays like a fresh effect.
      {
        Host::Effect late(invalid), fresh(48000);
        Apply(late, s);
        Apply(fresh, s);
        Samples ignored = Noise(2048, 37);
        ProcessInBlocks(late, ignored, 512);
        late.SetSampleRate(48000);
        Samples a = Noise(8192, 41), b = a;
        ProcessInBlocks(late, a, 512);
        ProcessInBlocks(fresh, b, 512);
        Expect(AllFinite(a) && SameBits(a, b), "invalid rate",
               "the first valid rate after invalid ones plays like a fresh effect",
               "rate %d, %s: %s, first difference at sample %ld", invalid, Describe(s).c_str(),
               AllFinite(a) ? "finite" : "not finite", FirstDifference(a, b));
      }
    }
  }
  Runner::EndCheck(Format(
      "%zu impulse responses across a rate change; slowest below 1e-6 after %.2f s (%s, %d Hz "
      "from %d Hz); 0 and negative rates pass blocks unchanged or keep the last design",
      jobs.size(), slowest != nullptr ? slowest->decaySeconds : 0.0,
      slowest != nullptr ? Describe(slowest->setting).c_str() : "",
      slowest != nullptr ? slowest->rate : 0, slowest != nullptr ? slowest->fromRate : 0));
}

}  // namespace Checks
