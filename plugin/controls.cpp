// The control side of the effect: the five controls the host shows, and what
// each change does to the pass band, the status text and the audio side.
// Everything here runs on the host's interface thread.
#include <atomic>

#include "orva_filter.h"
#include "pass_band.h"
#include "status_text.h"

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
  // refreshed on that note, not only on NeedsRedesign, which the audio
  // thread may already have cleared.
  bool changed = false;
  switch (id) {
    case FrequencyId:
    case ExtendedId:
      ComputePassBand();
      changed = true;
      break;
    case ResonanceId:
      // The band stays; the new resonance reaches the stages at their next
      // design. Release order: the host's write of Resonance comes first.
      NeedsRedesign.store(true, std::memory_order_release);
      changed = true;
      break;
    case ResetId:
      // Reported on press and on release; only a press re-centres. The
      // range switch stays as it is.
      if (ResetButton != 0) {
        Frequency = 0.5f;
        std::atomic_ref<float>(Resonance).store(0.0f, std::memory_order_relaxed);
        ComputePassBand();
        changed = true;
      }
      break;
    default:  // the status text itself, and ids the effect does not have
      break;
  }
  if (changed || NeedsRedesign.load(std::memory_order_relaxed)) {
    FormatStatusText(LowEdgeHz.load(std::memory_order_relaxed),
                     HighEdgeHz.load(std::memory_order_relaxed), StatusText, sizeof StatusText);
    if (HostCallbacksPtr != nullptr) {
      HostCallbacksPtr->RunCommand(RedrawCommand);
    }
  }
  return S_OK;
}

void CORVAFilter::ComputePassBand() {
  const PassBand band =
      PassBandFor(Frequency, ExtendedRange != 0 ? ExtendedFrequencyRange : NormalFrequencyRange);
  // Both edges first, then the flag with release order: the audio thread
  // takes the flag with acquire order before it reads them.
  HighEdgeHz.store(band.highEdgeHz, std::memory_order_relaxed);
  LowEdgeHz.store(band.lowEdgeHz, std::memory_order_relaxed);
  NeedsRedesign.store(true, std::memory_order_release);
}
