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
constexpr int32_t StatusId = 4;
static_assert(StatusId > static_cast<int32_t>(ParameterId::Reset));

constexpr const char* RedrawCommand = "effect_redraw";

// The control's name and default as the controls table gives them; the
// short names are the DJ host's own.
const Orva::ParameterInfo& Info(ParameterId id) {
  return Orva::Parameters[static_cast<uint32_t>(id)];
}

}  // namespace

HostStatus CORVAFilter::Load() {
  if (HostCallbacksPtr != nullptr) {
    HostCallbacks& host = *HostCallbacksPtr;
    const auto add = [&host](void* variable, ParameterKind kind, ParameterId id,
                             const char* shortName) {
      const Orva::ParameterInfo& info = Info(id);
      host.RegisterParameter(variable, kind, static_cast<int32_t>(id), info.name, shortName,
                             static_cast<float>(info.defaultValue));
    };
    add(&Frequency, ParameterKind::Slider, ParameterId::Frequency, "FREQ");
    add(&Resonance, ParameterKind::Slider, ParameterId::Resonance, "Q");
    add(&ExtendedRange, ParameterKind::Switch, ParameterId::Extended, "EXT");
    add(&ResetButton, ParameterKind::Button, ParameterId::Reset, "RESET");
    host.RegisterParameter(StatusText, ParameterKind::Text, StatusId, "Status", "STAT",
                           static_cast<float>(StatusTextSize));
  }
  // The filter always starts open, whatever the host restored into the knob.
  Frequency = static_cast<float>(Info(ParameterId::Frequency).defaultValue);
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
