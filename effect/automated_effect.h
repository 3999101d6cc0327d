// SPDX-License-Identifier: MIT
// The effect as a plug-in format drives it: parameters by id (the table in
// parameters.h) set between runs of planar stereo audio, a Reset button
// that acts on its rise, the controls loaded from a saved state, and the
// values a host reads back. The VST3 and CLAP adapters translate their
// host's calls into these and nothing more.
//
// Threads. Apply, TakeLoadedState and Run belong to the audio thread (or to
// the main thread while the host does not process). LoadState, Show,
// TakeNotices and Restart belong to the main thread; LoadState may run while
// the audio thread processes: the loaded controls wait in a hand-over and
// reach the sound at the audio side's next TakeLoadedState. Current and
// Value may run on any thread: each control is one atomic value.
//
// What a host shows and saves. Current() is the latest value of each
// control from whichever side set it last: the host's own controls (Show),
// a change the audio side applied (Apply, Reset among them) or a loaded
// state. A host that saves before any audio has run saves what it shows.
// The changes the plug-in makes itself (Reset moving the knobs, the range
// switch changing the knob's text) are posted as notices for the main
// thread, which tells the host in the format's own way.
#pragma once

#include <atomic>
#include <cstdint>

#include "effect/filter_effect.h"
#include "effect/parameters.h"
#include "effect/snapshot_handover.h"

namespace Orva {

class AutomatedEffect {
 public:
  // [audio thread] Sets parameter `id` to `value` (in the table's range;
  // values outside it and NaN are mapped as the effect maps them). A value
  // the control holds already, bit for bit, changes nothing (the glide goes
  // on as it was). Returns
  // true when this pressed Reset: the frequency knob is then back at 0.5 and
  // the resonance at 0, which an adapter tells its host where the format
  // lets it; an adapter that also tells the host the button is let go
  // applies Reset 0 too, so that the host's next 1 is a new press. Ids that
  // a host cannot set (the edges, unknown ids) change nothing.
  bool Apply(uint32_t id, double value) noexcept;

  // [audio thread] Takes the controls LoadState handed over, if any (what
  // Current() reports is the loaded state already).
  bool TakeLoadedState() noexcept;

  // [audio thread] Filters `frames` frames of planar stereo at `sampleRate`
  // Hz. Inputs may be the outputs (in place) or cross them: each run of up to
  // FilterEffect::RunFrames frames is read whole before any of it is
  // written. Null outputs: nothing is written; null inputs: the outputs play
  // silence. Allocates, locks and throws nothing.
  void Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
           uint32_t frames, int32_t sampleRate) noexcept;

  // [main thread] Controls from a saved state, for the audio side to take.
  void LoadState(const FilterEffect::Controls& controls) noexcept;

  // [main thread] The host's own control for parameter `id` now shows
  // `value` (as Apply takes it), though the audio side has not been handed
  // it yet: Current() and a saved state hold it from now on. The sound
  // follows only when the host hands the change to the audio side (Apply).
  // Reset, the edges and unknown ids change nothing.
  void Show(uint32_t id, double value) noexcept;

  // What the main thread owes the host, posted by the audio side (and by
  // Show): bits of Notice.
  enum Notice : uint32_t {
    // Reset was pressed: the host's Frequency, Resonance and Reset must
    // show 0.5, 0 and off.
    KnobsReset = 1u << 0,
    // The range switch changed: the Frequency knob's text reads another
    // band at the same value.
    TextChanged = 1u << 1,
  };

  // [main thread] The notices posted since the last call, cleared.
  uint32_t TakeNotices() noexcept;

  // [audio thread] True once each time notices are posted while none was
  // announced: the moment to ask the host for a main-thread call (the
  // main thread's TakeNotices announces again).
  bool AnnounceNotices() noexcept;

  // [main thread, not while processing] Clears the filters' memory; the
  // controls stay and apply at once at the next run, without a glide.
  void Restart() noexcept;

  // [any thread] The controls as last set or loaded, and a parameter's
  // value as the table defines it (the edges those of the current band).
  FilterEffect::Controls Current() const noexcept;
  double Value(ParameterId id) const noexcept;

  // [audio thread] The band the controls set now: what an adapter reports
  // as the edges after applying a change.
  PassBand Band() const noexcept { return effect_.Band(); }

  // [audio thread] The edges that moved since the last call (both, the
  // first time), and the band they belong to: what an adapter reports.
  struct EdgeChange {
    bool low = false;
    bool high = false;
    PassBand band{};
  };
  EdgeChange TakeEdgeChange() noexcept;

  // [audio thread] Frames [from, to) of a planar block (Run over that part;
  // a null channel stays null), for an adapter splitting a block at its
  // parameter changes.
  void RunPart(const float* const in[2], float* const out[2], uint32_t from, uint32_t to,
               int32_t sampleRate) noexcept;

  // For tests and tools that look inside [audio thread].
  const FilterEffect& Effect() const noexcept { return effect_; }

 private:
  FilterEffect effect_;
  bool resetHeld_ = false;
  // The edges last taken by TakeEdgeChange [audio thread].
  double lowEdgeTaken_ = -1.0;
  double highEdgeTaken_ = -1.0;

  void Post(uint32_t notices) noexcept;
  // The range switch's mirror set to `on`; a change posts TextChanged.
  void ShowExtended(bool on) noexcept;

  // The mirror of the controls, for any thread: each written alone, by the
  // side that changed it; it starts at the effect's defaults.
  std::atomic<float> frequency_{0.5f};
  std::atomic<float> resonance_{0.0f};
  std::atomic<bool> extended_{false};

  // Controls loaded on the main thread, for the audio thread.
  SnapshotHandover<FilterEffect::Controls> loaded_;

  std::atomic<uint32_t> notices_{0};
  std::atomic<bool> announced_{false};

  float scratch_[2 * FilterEffect::RunFrames] = {};
};

// The tail a host should play after the input falls silent, in frames at
// `sampleRate`: the slowest ringing (a 4 Hz resonant stage) falls below
// -120 dB within 3 s; 3.5 s leaves room for a glide still under way.
uint32_t TailFrames(double sampleRate) noexcept;

// The host's sample rate as the effect designs for it: to the nearest whole
// rate (halves up); 0 for a rate no host can mean (below 1 Hz, above 4 MHz,
// NaN).
int32_t WholeSampleRate(double rate) noexcept;

}  // namespace Orva
