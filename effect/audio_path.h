// SPDX-License-Identifier: MIT
// The audio side of the effect: the two stages, the rate they were designed
// for, and one block through them. It takes the band from the hand-over at
// each block and redesigns when the band or the rate changed.
#pragma once

#include <cstdint>

#include "dsp/block_processing.h"
#include "effect/band_handover.h"

namespace Orva {

class AudioPath {
 public:
  // [audio thread] Filters `frames` interleaved stereo frames (left, right)
  // in place at `sampleRate` Hz. Takes over what `handover` holds, redesigns
  // both stages when the band, the resonance or the rate changed (a glide of
  // 1024 samples; the first design applies at once), then filters. Any float
  // address and any frame count are fine; 0 or fewer frames touch nothing,
  // though a due redesign still happens. A rate of 0 or less is never
  // designed for: before the first valid rate blocks pass unchanged, after
  // it the last valid design stays and a pending change waits for a valid
  // rate. Allocates, locks and throws nothing.
  void Process(BandHandover& handover, float* interleaved, int32_t frames,
               int32_t sampleRate) noexcept;

  // For tests and tools that look inside [audio thread].
  const Dsp::LowPassStage& LowPassStage() const noexcept { return lowPass_; }
  const Dsp::HighPassStage& HighPassStage() const noexcept { return highPass_; }
  // The rate of the stages' last design; 0 = never designed.
  int32_t DesignedSampleRate() const noexcept { return designedRate_; }

 private:
  Dsp::LowPassStage lowPass_{Dsp::TransitionSamples};
  Dsp::HighPassStage highPass_{Dsp::TransitionSamples};
  BandSnapshot designed_{};
  int32_t designedRate_ = 0;
};

}  // namespace Orva
