// SPDX-License-Identifier: MIT
// The control side of the effect: the five controls the host shows, and what
// each change does to the pass band, the status text and the audio side.
// Everything here runs on the host's interface thread.
#include "plugin/orva_filter.h"

namespace {

enum ControlId : int32_t {
  FrequencyId = 0,
  ResonanceId = 1,
  ExtendedId = 2,
  ResetId = 3,
  StatusId = 4,
};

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

HostStatus CORVAFilter::ParameterChanged(int32_t id) {
  // Whether this call changed the band or the resonance. The status is
  // refreshed on that note, and also while an earlier change still waits for
  // the audio thread.
  bool changed = false;
  switch (id) {
    case FrequencyId:
    case ExtendedId:
      // The host has written the variable: the band follows the knob in the
      // range the switch selects, with the resonance as it stands.
      Core.Set({Frequency, Resonance, ExtendedRange != 0});
      changed = true;
      break;
    case ResonanceId:
      // The band stays where the last knob or switch report put it.
      Core.SetResonance(Resonance);
      changed = true;
      break;
    case ResetId:
      // Reported on press and on release; only a press re-centres. The
      // range switch stays as it is. The host reads the knobs back.
      if (ResetButton != 0) {
        Core.Reset();
        Frequency = Core.Frequency();
        Resonance = Core.Resonance();
        changed = true;
      }
      break;
    default:  // the status text itself, and ids the effect does not have
      break;
  }
  if (changed || Core.ChangePending()) {
    Core.FormatStatus(StatusText, sizeof StatusText);
    if (HostCallbacksPtr != nullptr) {
      HostCallbacksPtr->RunCommand(RedrawCommand);
    }
  }
  return S_OK;
}
