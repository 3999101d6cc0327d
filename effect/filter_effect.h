// SPDX-License-Identifier: MIT
// The effect without a host: the controls a host hands over, the knob curve
// and the pass band, the status text, the hand-over from the control side to
// the audio side, and the audio path. A host adapter (plugin/ for
// VirtualDJ, lv2/ for the LV2 hosts) forwards its host's calls here and
// knows nothing of the filter; nothing here knows a host.
//
// Threads. The control calls run on one thread at a time (a host's
// interface thread, or in a host that hands controls to its audio callback,
// that callback between two Process calls). Process runs on the audio
// thread, possibly at the same time as a control call. The two sides meet
// only in the hand-over (band_handover.h), without locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect/audio_path.h"
#include "effect/band_handover.h"
#include "effect/pass_band.h"

namespace Orva {

class FilterEffect {
 public:
  // Frames the audio path filters in one run; a longer block is filtered in
  // runs of this length, so every host that splits its blocks at these
  // lengths plays the same bits.
  static constexpr int32_t RunFrames = Dsp::RunFrames;
  static constexpr std::size_t StatusTextSize = 128;

  // The controls a host hands over.
  struct Controls {
    float frequency = 0.5f;  // 0 closed low-pass, 0.5 open, 1 closed high-pass
    float resonance = 0.0f;  // 0 to 1
    bool extended = false;   // 4 Hz to 22 kHz instead of 20 Hz to 20 kHz
  };

  // --- Controls [control thread] -------------------------------------------
  // Each call maps the controls onto the band and publishes band and
  // resonance to the audio side at once. Values a host's slider never sends
  // are still mapped inside the range: a knob below 0 (and -inf) acts as 0,
  // above 1 as 1, NaN as the centre; the resonance is held to 0..1, NaN as 0.
  void Set(const Controls& controls) noexcept;
  void SetFrequency(float knob) noexcept;
  void SetResonance(float resonance) noexcept;
  void SetExtended(bool on) noexcept;
  // The Reset button's press: the frequency knob back to its centre (the
  // filter open) and the resonance to 0; the range stays.
  void Reset() noexcept;

  float Frequency() const noexcept { return controls_.frequency; }
  float Resonance() const noexcept { return controls_.resonance; }
  bool Extended() const noexcept { return controls_.extended; }
  // Whether the audio side has yet to take the last change.
  bool ChangePending() const noexcept { return handover_.Pending(); }
  // The pass band the controls set: the high-pass stage's cutoff and the
  // low-pass stage's, in Hz, before any hold below half the sample rate.
  PassBand Band() const noexcept { return band_; }
  // The band as the text a host shows, for instance "Range 20Hz - 3.1KHz",
  // zero-terminated within `size` bytes.
  void FormatStatus(char* text, std::size_t size) const noexcept;

  // --- Audio [audio thread] --------------------------------------------------
  // Filters `frames` interleaved stereo frames (left, right) in place at
  // `sampleRate` Hz, with what the control side published: see
  // AudioPath::Process. Allocates, locks and throws nothing.
  void Process(float* interleaved, int32_t frames, int32_t sampleRate) noexcept;

  // For tests and tools that look inside [audio thread].
  const AudioPath& Audio() const noexcept { return audio_; }

 private:
  void Publish() noexcept;

  // Control side.
  Controls controls_;
  PassBand band_{NormalFrequencyRange.bottomHz, NormalFrequencyRange.topHz};

  BandHandover handover_;

  AudioPath audio_;
};

}  // namespace Orva
