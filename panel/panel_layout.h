// SPDX-License-Identifier: MIT
// The skin's layout as the panel draws and hit-tests it: every button, knob
// and text zone of resources/skin.xml with the atlas corners of its state
// images, in 1x pixels. The table is generated from skin.xml at build time
// (tools/skin/embed_panel_data.py), so the XML stays the one place that says
// where things are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "effect/parameters.h"

namespace Orva::Panel {

struct Point {
  int x = 0;
  int y = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

// An atlas corner a layout may or may not name.
struct OptionalCorner {
  bool present = false;
  Point at;
};

struct ButtonLayout {
  const char* action;
  Point pos;
  Size size;
  OptionalCorner up, over, selected, down, overSelected;
};

// A knob: `frames` images of its size, `framesPerRow` to a row from `fader`;
// the clip mask (black where the frame shows, white where the panel stays).
struct SliderLayout {
  const char* action;
  Point pos;
  Size size;
  OptionalCorner clipMask;
  Point fader;
  int frames;
  int framesPerRow;

  // The atlas corner of frame `index`, counted from 0.
  constexpr Point FrameCorner(int index) const noexcept {
    const int perRow = framesPerRow > 0 ? framesPerRow : 1;
    return {fader.x + (index % perRow) * size.width, fader.y + (index / perRow) * size.height};
  }
};

enum class TextAlign : uint8_t { Left, Centre, Right };

struct TextZoneLayout {
  Point pos;
  Size size;
  OptionalCorner up;
  const char* action;
  uint32_t colour;  // 0xRRGGBB
  TextAlign align;
};

struct SkinLayout {
  Size panel;
  std::span<const ButtonLayout> buttons;
  std::span<const SliderLayout> sliders;
  std::span<const TextZoneLayout> textZones;
};

// The layout of resources/skin.xml (generated).
extern const SkinLayout Layout;

// The skin's names for what the panel binds: each knob and button by its
// action, the parameter it edits; the text zone that shows the status line.
struct Binding {
  std::string_view action;
  ParameterId id;
};
inline constexpr Binding Bindings[] = {
    {"effect slider 1", ParameterId::Frequency},
    {"effect slider 2", ParameterId::Resonance},
    {"effect_button 1", ParameterId::Extended},
    {"effect_button 2", ParameterId::Reset},
};
inline constexpr std::string_view StatusAction = "get_effect_string 1";
// The lamp: VirtualDJ's own effect switch, lit while the effect is on there.
inline constexpr std::string_view LampAction = "effect_active";

// The parameter a control's action edits; false for one the panel does not bind.
constexpr bool BoundParameter(std::string_view action, ParameterId& id) noexcept {
  for (const Binding& binding : Bindings) {
    if (binding.action == action) {
      id = binding.id;
      return true;
    }
  }
  return false;
}

// The control table's entry for `id`.
constexpr const ParameterInfo& Parameter(ParameterId id) noexcept {
  for (const ParameterInfo& info : Parameters) {
    if (info.id == id) return info;
  }
  return Parameters[0];  // not reached: every id has its entry
}

}  // namespace Orva::Panel
