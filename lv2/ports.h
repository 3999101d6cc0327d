// SPDX-License-Identifier: MIT
// The LV2 plug-in's ports: four audio ports, then one control port per
// parameter of the controls table (effect/parameters.h), in the table's
// order. The adapter and the bundle's description (describe_plugin.cpp)
// both take the indices from here.
#pragma once

#include <cstdint>

#include "effect/parameters.h"

namespace Orva::Lv2 {

enum AudioPort : uint32_t {
  InLeft = 0,
  InRight = 1,
  OutLeft = 2,
  OutRight = 3,
};
inline constexpr uint32_t AudioPortCount = 4;
inline constexpr uint32_t PortCount = AudioPortCount + ParameterCount;

// The control port of parameter `id`.
constexpr uint32_t PortOf(ParameterId id) noexcept {
  return AudioPortCount + static_cast<uint32_t>(id);
}

}  // namespace Orva::Lv2
