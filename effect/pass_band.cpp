// SPDX-License-Identifier: MIT
#include "effect/pass_band.h"

#include "effect/knob_power.h"

namespace Orva {

namespace {

constexpr double LowPassExponent = 2.718281828459045;   // e
constexpr double HighPassExponent = 4.077422742688568;  // 1.5 e

// An edge at the point d of [0, 1] between the range's bottom and top. The
// curve's d comes from KnobPower::Power, which holds it to [0, 1]: a base of
// 0 or less (a knob below 0, or -inf) gives 0, a base above 1 (a knob above
// 1, or +inf) gives 1. Being the plug-in's own power, it gives the same bits
// on every target.
double Edge(const FrequencyRange& range, double d) {
  return (range.topHz - range.bottomHz) * d + range.bottomHz;
}

}  // namespace

PassBand PassBandFor(float knob, const FrequencyRange& range) {
  const double c = static_cast<double>(knob);
  if (knob < 0.5f) {
    return {range.bottomHz, Edge(range, KnobPower::Power(c + c, LowPassExponent))};
  }
  if (knob > 0.5f) {
    return {Edge(range, KnobPower::Power((c + c) - 1.0, HighPassExponent)), range.topHz};
  }
  return {range.bottomHz, range.topHz};  // the centre, and NaN
}

}  // namespace Orva
