// SPDX-License-Identifier: MIT
#include "effect/reported_controls.h"

#include "effect/parameters.h"

namespace Orva {

bool ReportControlChange(FilterEffect& core, int32_t id, const ReportedControls& controls,
                         char* status, std::size_t size) noexcept {
  // Whether this report changed the band or the resonance. The status is
  // refreshed on that note, and also while an earlier change still waits
  // for the audio thread.
  bool changed = false;
  switch (id) {
    case static_cast<int32_t>(ParameterId::Frequency):
    case static_cast<int32_t>(ParameterId::Extended):
      core.Set({controls.frequency, controls.resonance, controls.extended});
      changed = true;
      break;
    case static_cast<int32_t>(ParameterId::Resonance):
      core.SetResonance(controls.resonance);
      changed = true;
      break;
    case static_cast<int32_t>(ParameterId::Reset):
      // Reported on press and on release; only a press re-centres. The
      // range switch stays as it is.
      if (controls.resetDown) {
        core.Reset();
        controls.frequency = core.Frequency();
        controls.resonance = core.Resonance();
        changed = true;
      }
      break;
    default:
      break;
  }
  if (!changed && !core.ChangePending()) {
    return false;
  }
  core.FormatStatus(status, size);
  return true;
}

}  // namespace Orva
