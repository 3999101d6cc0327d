// SPDX-License-Identifier: MIT
// The controls as a host drives them that owns their variables (the DJ
// host, and the page, which plays that host): the host writes a control's
// variable, then reports which control changed, and the effect follows:
// the knob or the switch moves the band with the resonance as it stands,
// the resonance knob leaves the band where it was, and a press of Reset
// (not its release) re-centres the knob and takes the resonance to 0, which
// the host reads back from its variables. Ids are those of the controls
// table (effect/parameters.h); any other id (the status text's own) changes
// nothing but a status still waiting for the audio side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect/filter_effect.h"

namespace Orva {

// The host's variables, as the report finds them. Reset writes the knobs.
struct ReportedControls {
  float& frequency;
  float& resonance;
  bool extended;   // the switch's variable is on
  bool resetDown;  // the button's variable is down
};

// [control thread] The report of control `id`. True when the status text
// (`status`, `size` bytes) was written afresh: the host is to redraw it.
bool ReportControlChange(FilterEffect& core, int32_t id, const ReportedControls& controls,
                         char* status, std::size_t size) noexcept;

}  // namespace Orva
