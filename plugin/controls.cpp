// SPDX-License-Identifier: MIT
// The control side of the effect: the five controls the host shows, and what
// each change does to the pass band, the status text and the audio side.
// Everything here runs on the host's interface thread.
#include "effect/parameters.h"
#include "effect/reported_controls.h"
#include "plugin/orva_filter.h"

namespace {

// The host's ids: the controls table's, and the status text after them.
using Orva::ParameterId;
constexpr auto FrequencyId = static_cast<int32_t>(ParameterId::Frequency);
constexpr auto ResonanceId = static_cast<int32_t>(ParameterId::Resonance);
constexpr auto ExtendedId = static_cast<int32_t>(ParameterId::Extended);
constexpr auto ResetId = static_cast<int32_t>(ParameterId::Reset);
constexpr int32_t StatusId = 4;
static_assert(StatusId > ResetId);

constexpr const char* RedrawCommand = "effect_redraw";

}  // namespace

HostStatus CORVAFilter::Load() {
  if (HostCallbacksPtr != nullptr) {
    HostCallbacks& host = *HostCallbacksPtr;
    host.RegisterParameter(&Frequency, ParameterKind::Slider, FrequencyId, "Frequency", "FREQ",
                           0.5f);
    host.RegisterParameter(&Resonance, ParameterKind::Slider, ResonanceId, "Resonance", "Q", 0.0f);
    host.RegisterParameter(&ExtendedRange, ParameterKind::Switch, ExtendedId, "Extended", "EXT",
                           0.0f);
    host.RegisterParameter(&ResetButton, ParameterKind::Button, ResetId, "Reset", "RESET", 0.0f);
    host.RegisterParameter(StatusText, ParameterKind::Text, StatusId, "Status", "STAT",
                           static_cast<float>(StatusTextSize));
  }
  // The filter always starts open, whatever the host restored into the knob.
  Frequency = 0.5f;
  ParameterChanged(FrequencyId);
  return S_OK;
}

// The host has written the control's variable; the effect follows the
// report (effect/reported_controls.h) and the host redraws the status.
HostStatus CORVAFilter::ParameterChanged(int32_t id) {
  const bool redraw = Orva::ReportControlChange(
      Core, id, {Frequency, Resonance, ExtendedRange != 0, ResetButton != 0}, StatusText,
      sizeof StatusText);
  if (redraw && HostCallbacksPtr != nullptr) {
    HostCallbacksPtr->RunCommand(RedrawCommand);
  }
  return S_OK;
}
