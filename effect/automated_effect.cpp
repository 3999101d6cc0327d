// SPDX-License-Identifier: MIT
#include "effect/automated_effect.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <new>

#include "effect/pass_band.h"

namespace Orva {

namespace {

// A value a control already holds, bit for bit, changes nothing: a new
// design would start the glide again from where it has got to. Hosts hand
// back the plug-in's own moves (Reset's) and repeat held values.
bool Same(float a, float b) noexcept {
  // Comparing bits rather than values makes a repeated NaN count as unchanged, while 0.0 and -0.0
  // count as different.
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

}  // namespace

// True only when this value presses Reset; an unknown id or any other control gives false.
bool AutomatedEffect::Apply(uint32_t id, double value) noexcept {
  const ParameterInfo* const info = FindParameter(id);
  if (info == nullptr) {
    return false;
  }
  bool pressed = false;
  switch (info->id) {
    case ParameterId::Frequency:
      if (!Same(static_cast<float>(value), effect_.Frequency())) {
        effect_.SetFrequency(static_cast<float>(value));
      }
      // Stored even when the setter was skipped, because Show or LoadState may have left another
      // number here. Reading it back from effect_ shows what the setter kept, not what was asked
      // for.
      frequency_.store(effect_.Frequency(), std::memory_order_relaxed);
      break;
    case ParameterId::Resonance:
      if (!Same(static_cast<float>(value), effect_.Resonance())) {
        effect_.SetResonance(static_cast<float>(value));
      }
      resonance_.store(effect_.Resonance(), std::memory_order_relaxed);
      break;
    case ParameterId::Extended: {
      const bool on = IsOn(value);
      ShowExtended(on);
      if (on != effect_.Extended()) {
        effect_.SetExtended(on);
      }
      break;
    }
    case ParameterId::Reset:
      // Only the step from off to on is a press, so this must read resetHeld_ before the next line
      // overwrites it: on, on, off, on presses twice.
      pressed = IsOn(value) && !resetHeld_;
      resetHeld_ = IsOn(value);
      if (pressed) {
        effect_.Reset();
        frequency_.store(effect_.Frequency(), std::memory_order_relaxed);
        resonance_.store(effect_.Resonance(), std::memory_order_relaxed);
        Post(KnobsReset);
      }
      break;
    case ParameterId::LowEdge:
    case ParameterId::HighEdge:
      break;
  }
  return pressed;
}

// Changes only the values read back through Current and Value; effect_ keeps its settings.
void AutomatedEffect::Show(uint32_t id, double value) noexcept {
  const ParameterInfo* const info = FindParameter(id);
  if (info == nullptr) {
    return;
  }
  switch (info->id) {
    case ParameterId::Frequency:
      frequency_.store(static_cast<float>(value), std::memory_order_relaxed);
      break;
    case ParameterId::Resonance:
      resonance_.store(static_cast<float>(value), std::memory_order_relaxed);
      break;
    case ParameterId::Extended:
      ShowExtended(IsOn(value));
      break;
    case ParameterId::Reset:
    case ParameterId::LowEdge:
    case ParameterId::HighEdge:
      break;
  }
}

void AutomatedEffect::ShowExtended(bool on) noexcept {
  // The exchange compares and stores in one step, so of several calls with the same new value just
  // one posts.
  if (extended_.exchange(on, std::memory_order_relaxed) != on) {
    Post(TextChanged);
  }
}

void AutomatedEffect::Post(uint32_t notices) noexcept {
  // Adds to the notices still waiting. The release pairs with the acquire in TakeNotices, so
  // whoever takes a notice also sees the values stored before it.
  notices_.fetch_or(notices, std::memory_order_release);
}

uint32_t AutomatedEffect::TakeNotices() noexcept {
  announced_.store(false, std::memory_order_relaxed);
  return notices_.exchange(0, std::memory_order_acquire);
}

// True for the first call that finds notices waiting; later calls answer false until TakeNotices
// clears announced_.
bool AutomatedEffect::AnnounceNotices() noexcept {
  return notices_.load(std::memory_order_relaxed) != 0 &&
         !announced_.exchange(true, std::memory_order_acq_rel);
}

// Moves a state published by LoadState into effect_, which keeps its old controls until then.
bool AutomatedEffect::TakeLoadedState() noexcept {
  FilterEffect::Controls read;
  if (!loaded_.Take(read)) {
    return false;
  }
  effect_.Set(read);
  return true;
}

void AutomatedEffect::Run(const float* inLeft, const float* inRight, float* outLeft,
                          float* outRight, uint32_t frames, int32_t sampleRate) noexcept {
  if (outLeft == nullptr || outRight == nullptr) {
    return;
  }
  // With an input channel absent both outputs are silent and effect_ does not advance.
  if (inLeft == nullptr || inRight == nullptr) {
    std::fill_n(outLeft, frames, 0.0f);
    std::fill_n(outRight, frames, 0.0f);
    return;
  }
  constexpr auto RunFrames = static_cast<std::size_t>(FilterEffect::RunFrames);
  const std::size_t total = frames;
  std::size_t done = 0;
  while (done < total) {
    // A block of two and a half times RunFrames takes three runs, the last one half length. Both
    // inputs of a run are copied before either output is written, so outputs may share the input
    // buffers.
    const std::size_t run = std::min(total - done, RunFrames);
    for (std::size_t i = 0; i < run; ++i) {
      scratch_[2 * i] = inLeft[done + i];
      scratch_[2 * i + 1] = inRight[done + i];
    }
    effect_.Process(scratch_, static_cast<int32_t>(run), sampleRate);
    for (std::size_t i = 0; i < run; ++i) {
      outLeft[done + i] = scratch_[2 * i];
      outRight[done + i] = scratch_[2 * i + 1];
    }
    done += run;
  }
}

// Each edge is compared with the one seen at the previous call and then remembered, so a second
// call with the band unchanged reports neither.
AutomatedEffect::EdgeChange AutomatedEffect::TakeEdgeChange() noexcept {
  EdgeChange change;
  change.band = effect_.Band();
  change.low = change.band.lowEdgeHz != lowEdgeTaken_;
  change.high = change.band.highEdgeHz != highEdgeTaken_;
  lowEdgeTaken_ = change.band.lowEdgeHz;
  highEdgeTaken_ = change.band.highEdgeHz;
  return change;
}

void AutomatedEffect::RunPart(const float* const in[2], float* const out[2], uint32_t from,
                              uint32_t to, int32_t sampleRate) noexcept {
  // A null channel stays null whatever the offset, so that the checks in Run still catch it.
  const auto at = [from](auto* channel) { return channel != nullptr ? channel + from : nullptr; };
  // The count is unsigned, so `to` must not be below `from`; 64 to 256 runs 192 frames.
  Run(at(in[0]), at(in[1]), at(out[0]), at(out[1]), to - from, sampleRate);
}

void AutomatedEffect::LoadState(const FilterEffect::Controls& controls) noexcept {
  loaded_.Publish(controls);
  // What a host reads back is the loaded state at once.
  frequency_.store(controls.frequency, std::memory_order_relaxed);
  resonance_.store(controls.resonance, std::memory_order_relaxed);
  ShowExtended(controls.extended);
}

void AutomatedEffect::Restart() noexcept {
  // A loaded state still waiting is taken first, so the restart keeps it.
  TakeLoadedState();
  const FilterEffect::Controls controls{effect_.Frequency(), effect_.Resonance(),
                                        effect_.Extended()};
  // Rebuilding in place drops everything effect_ has gathered, so the controls must be copied out
  // beforehand and set again after.
  effect_.~FilterEffect();
  new (&effect_) FilterEffect();
  effect_.Set(controls);
  // A Reset still held on counts as a new press after this.
  resetHeld_ = false;
}

FilterEffect::Controls AutomatedEffect::Current() const noexcept {
  return {frequency_.load(std::memory_order_relaxed), resonance_.load(std::memory_order_relaxed),
          extended_.load(std::memory_order_relaxed)};
}

double AutomatedEffect::Value(ParameterId id) const noexcept {
  const FilterEffect::Controls controls = Current();
  // The band is worked out from the shown controls, not taken from effect_, so the edges agree
  // with the knobs even before a loaded state is applied.
  const PassBand band = PassBandFor(
      controls.frequency, controls.extended ? ExtendedFrequencyRange : NormalFrequencyRange);
  return ParameterValue(id, controls, band);
}

uint32_t TailFrames(double sampleRate) noexcept {
  const int32_t rate = WholeSampleRate(sampleRate);
  // Three and a half seconds of frames, rounded up: 11025 Hz gives 77176 / 2 = 38588. A rate of 0
  // gives 0, and the highest rate gives 14 million, which fits.
  return static_cast<uint32_t>((static_cast<uint64_t>(rate) * 7u + 1u) / 2u);
}

int32_t WholeSampleRate(double rate) noexcept {
  constexpr double Lowest = 1.0;
  constexpr double Highest = 4'000'000.0;
  // Written as a negated range so that NaN fails it too and gives 0. The limits also keep the cast
  // below within int32_t.
  if (!(rate >= Lowest && rate <= Highest)) {
    return 0;
  }
  const auto whole = static_cast<int32_t>(rate);
  // Halves round up: 44100.5 gives 44101, 44100.4 gives 44100.
  return rate - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

}  // namespace Orva
