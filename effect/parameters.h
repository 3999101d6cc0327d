// SPDX-License-Identifier: MIT
// The effect's controls as a plug-in format lists them: one table of
// parameters (id, name, range, default, kind, the LV2 port's symbol and a
// line saying what it does), the text a host shows for a value, and the
// Reset button's press. The VST3 and CLAP adapters publish this table as it
// stands, and the LV2 bundle's description is written from it; the ids are
// the parameters' identity in every saved project and preset (the symbols
// in LV2's), so they never change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect/filter_effect.h"

namespace Orva {

enum class ParameterId : uint32_t {
  Frequency = 0,
  Resonance = 1,
  Extended = 2,
  Reset = 3,
  LowEdge = 4,
  HighEdge = 5,
};
inline constexpr uint32_t ParameterCount = 6;

enum class ParameterKind : uint8_t {
  Continuous,  // a knob: any value in [minimum, maximum]
  Toggle,      // a switch: on above the middle of its range
  Trigger,     // a button: acts when it rises above the middle of its range
  Reading,     // read-only: the effect reports it, a host never sets it
};

struct ParameterInfo {
  ParameterId id;
  const char* name;
  const char* shortName;
  const char* unit;
  double minimum;
  double maximum;
  double defaultValue;
  ParameterKind kind;
  const char* symbol;       // LV2's port symbol
  const char* description;  // one line, for a host that shows one (LV2's comment)
};

// The edges' readings span 0 Hz to this (the extended range's top).
inline constexpr double EdgeReadingTopHz = 22000.0;

inline constexpr ParameterInfo Parameters[ParameterCount] = {
    {ParameterId::Frequency, "Frequency", "Freq", "", 0.0, 1.0, 0.5, ParameterKind::Continuous,
     "frequency", "0 closes the low-pass, 0.5 is open, 1 closes the high-pass"},
    {ParameterId::Resonance, "Resonance", "Reso", "", 0.0, 1.0, 0.0, ParameterKind::Continuous,
     "resonance", "0 is the neutral setting (Q 0.707), 1 strong resonance (Q 2.7)"},
    {ParameterId::Extended, "Extended", "Ext", "", 0.0, 1.0, 0.0, ParameterKind::Toggle, "extended",
     "Off: the knob sweeps 20 Hz to 20 kHz; on: 4 Hz to 22 kHz"},
    {ParameterId::Reset, "Reset", "Reset", "", 0.0, 1.0, 0.0, ParameterKind::Trigger, "reset",
     "A press centres the frequency (filter open) and takes the resonance to 0; the range stays"},
    {ParameterId::LowEdge, "Low edge", "Low", "Hz", 0.0, EdgeReadingTopHz, 20.0,
     ParameterKind::Reading, "low_edge", "The pass band's low edge: the high-pass cutoff"},
    {ParameterId::HighEdge, "High edge", "High", "Hz", 0.0, EdgeReadingTopHz, 20000.0,
     ParameterKind::Reading, "high_edge", "The pass band's high edge: the low-pass cutoff"},
};

// The table's entry for a raw id, or null for an id the effect does not have.
const ParameterInfo* FindParameter(uint32_t id) noexcept;

// Whether a switch or button value stands for on: the middle of the range
// or above (as VST3 reads a one-step parameter); NaN is off.
constexpr bool IsOn(double value) noexcept { return value >= 0.5; }

// The text a host shows for `value` of parameter `id`, zero-terminated within
// `size` bytes: for Frequency the band it gives in the range `extended`
// selects, as the status line shows it ("20Hz - 3.1KHz"); the resonance in
// percent; "On"/"Off" for Extended; for Reset "Press" when pressed, else "";
// an edge in Hz or kHz as the status line writes it. False for an unknown id.
// The same on every target and under every locale. [any thread]
bool FormatParameterValue(uint32_t id, double value, bool extended, char* text,
                          std::size_t size) noexcept;

// The value of parameter `id` for the controls and band an effect holds.
double ParameterValue(ParameterId id, const FilterEffect::Controls& controls,
                      const PassBand& band) noexcept;

}  // namespace Orva
