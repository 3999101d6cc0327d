// SPDX-License-Identifier: MIT
#include "effect/control_state.h"

#include <bit>

namespace Orva {

namespace {

// Packs the three controls into a fixed 16-byte record and reads them back. Floats pass through
// their bit patterns, so every value, NaN included, keeps its bits. Decoding checks the lead,
// version and switch byte before it writes any control.
constexpr uint8_t Lead[4] = {'O', 'R', 'V', 'A'};
constexpr uint8_t Version = 1;

void PutFloat(float value, uint8_t* at) noexcept {
  const auto bits = std::bit_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    // Shifting puts the lowest byte first whatever the machine's own byte order: 0.5 has the bits
    // 0x3F000000 and is stored as 00 00 00 3F.
    at[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

float GetFloat(const uint8_t* at) noexcept {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    bits |= static_cast<uint32_t>(at[i]) << (8 * i);
  }
  return std::bit_cast<float>(bits);
}

}  // namespace

void EncodeControlState(const FilterEffect::Controls& controls,
                        uint8_t (&bytes)[ControlStateSize]) noexcept {
  for (int i = 0; i < 4; ++i) {
    bytes[i] = Lead[i];
  }
  bytes[4] = Version;
  bytes[5] = controls.extended ? 1 : 0;
  bytes[6] = 0;
  bytes[7] = 0;
  PutFloat(controls.frequency, bytes + 8);
  PutFloat(controls.resonance, bytes + 12);
}

bool DecodeControlState(const uint8_t* bytes, std::size_t size,
                        FilterEffect::Controls& controls) noexcept {
  // The size must be checked first, since the reads below go up to byte 15.
  if (bytes == nullptr || size < ControlStateSize) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (bytes[i] != Lead[i]) {
      return false;
    }
  }
  if (bytes[4] != Version || bytes[5] > 1) {
    return false;
  }
  controls.extended = bytes[5] == 1;
  controls.frequency = GetFloat(bytes + 8);
  controls.resonance = GetFloat(bytes + 12);
  return true;
}

}  // namespace Orva
