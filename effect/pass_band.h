// SPDX-License-Identifier: MIT
// The frequency knob's curve: where the knob puts the two edges of the pass
// band. A pure function, so the curve can be read and tested on its own.
#pragma once

namespace Orva {

struct PassBand {
  double lowEdgeHz;   // cutoff of the high-pass stage
  double highEdgeHz;  // cutoff of the low-pass stage
};

struct FrequencyRange {
  double bottomHz;
  double topHz;
};

inline constexpr FrequencyRange NormalFrequencyRange{20.0, 20000.0};
inline constexpr FrequencyRange ExtendedFrequencyRange{4.0, 22000.0};

// The centre (0.5 exactly) opens the whole range. Below it the low-pass
// cutoff falls towards the bottom along (2c)^e; above it the high-pass
// cutoff rises towards the top along (2c - 1)^(1.5 e). Both powers are flat
// near their base 0, so the cutoff moves slowly near the knob's lower end
// and just above the centre, and fastest just below the centre and at the
// knob's upper end.
//
// Values the host's slider never sends are still mapped inside the range:
// below 0 (and -inf) acts as 0, above 1 (and +inf) as 1, and NaN as the
// centre, so a broken value can open the filter but never silence the deck.
PassBand PassBandFor(float knob, const FrequencyRange& range);

}  // namespace Orva
