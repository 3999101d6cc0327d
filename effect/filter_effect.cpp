// SPDX-License-Identifier: MIT
#include "effect/filter_effect.h"

#include "effect/status_text.h"

namespace Orva {

// Keeps the controls and the band worked out from them, and hands both to the audio side. Each
// setter stores its control and ends in Publish, so Set sends one band for three changes. Process
// uses only the hand-over and the audio path.
void FilterEffect::Set(const Controls& controls) noexcept {
  controls_ = controls;
  Publish();
}

void FilterEffect::SetFrequency(float knob) noexcept {
  controls_.frequency = knob;
  Publish();
}

void FilterEffect::SetResonance(float resonance) noexcept {
  controls_.resonance = resonance;
  Publish();
}

void FilterEffect::SetExtended(bool on) noexcept {
  controls_.extended = on;
  Publish();
}

void FilterEffect::Reset() noexcept {
  controls_.frequency = 0.5f;
  controls_.resonance = 0.0f;
  Publish();
}

void FilterEffect::Publish() noexcept {
  band_ = PassBandFor(controls_.frequency,
                      controls_.extended ? ExtendedFrequencyRange : NormalFrequencyRange);
  // The resonance goes out as it was set, without being held to its range here.
  handover_.Publish({band_.highEdgeHz, band_.lowEdgeHz, controls_.resonance});
}

void FilterEffect::FormatStatus(char* text, std::size_t size) const noexcept {
  FormatStatusText(band_.lowEdgeHz, band_.highEdgeHz, text, size);
}

void FilterEffect::Process(float* interleaved, int32_t frames, int32_t sampleRate) noexcept {
  audio_.Process(handover_, interleaved, frames, sampleRate);
}

}  // namespace Orva
