// SPDX-License-Identifier: MIT
// The controls as the bytes a host keeps in a project or a preset: 16 bytes,
// "ORVA", a version byte (1), the range switch (0 or 1), two zero bytes,
// then the frequency knob and the resonance as IEEE 754 single precision,
// little-endian. The same bytes on every target, so a project saved on
// Windows opens on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect/filter_effect.h"

namespace Orva {

inline constexpr std::size_t ControlStateSize = 16;

void EncodeControlState(const FilterEffect::Controls& controls,
                        uint8_t (&bytes)[ControlStateSize]) noexcept;

// Reads bytes written by EncodeControlState. False, with `controls` left
// alone, for fewer than 16 bytes, another lead or version, or a switch byte
// other than 0 or 1; bytes past the 16th are ignored. Knob values are taken
// as they are (NaN too): the effect maps every value into its range.
bool DecodeControlState(const uint8_t* bytes, std::size_t size,
                        FilterEffect::Controls& controls) noexcept;

}  // namespace Orva
