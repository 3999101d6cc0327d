// SPDX-License-Identifier: MIT
#include "effect/audio_path.h"

namespace Orva {

void AudioPath::Process(BandHandover& handover, float* interleaved, int32_t frames,
                        int32_t sampleRate) noexcept {
  // A rate of 0 or less cannot be designed for (it would give NaN
  // coefficients that stay in the stages for good).
  if (sampleRate > 0) {
    const bool changed = handover.Take(designed_);
    if (changed || sampleRate != designedRate_) {
      Dsp::DesignStages(lowPass_, highPass_, sampleRate, designed_.highEdgeHz, designed_.lowEdgeHz,
                        Dsp::QFromResonance(designed_.resonance));
      designedRate_ = sampleRate;
    }
  }
  if (designedRate_ <= 0) {
    return;
  }
  Dsp::FilterBlock(lowPass_, highPass_, interleaved, frames);
}

}  // namespace Orva
