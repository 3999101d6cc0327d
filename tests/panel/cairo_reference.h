// SPDX-License-Identifier: MIT
// The panel as the skin preview composed it with cairo before the panel
// core drew it, kept as the tests' independent reference: the background
// from the top of the atlas, each button's state image, each knob's fader
// frame through its clip mask (cairo's own compositing), and the status text
// in cairo's own text layout. Fed a bake and the layout scaled to it, it
// draws the panel at that scale.
#pragma once

#include <cairo.h>

#include <string>

#include "tools/skin_preview/png_image.h"
#include "tools/skin_preview/skin_layout.h"

namespace CairoReference {

using namespace SkinPreview;

// The layout's names for what the effect binds: the host numbers sliders,
// buttons and texts separately from 1, in the order the effect registers
// them (Frequency, Resonance; Extended, Reset; Status).
inline constexpr const char* ActiveAction = "effect_active";
inline constexpr const char* ExtendedAction = "effect_button 1";
inline constexpr const char* ResetAction = "effect_button 2";
inline constexpr const char* FrequencyAction = "effect slider 1";
inline constexpr const char* ResonanceAction = "effect slider 2";
inline constexpr const char* StatusAction = "get_effect_string 1";

// What the panel shows.
struct PanelState {
  double frequency = 0.5;  // 0..1
  double resonance = 0.0;  // 0..1
  bool extended = false;   // the range switch is on
  bool resetPressed = false;
  bool effectActive = false;
  std::string hovered;  // the action of the button under the pointer; empty for none
  std::string statusText;
};

// The fader frame, counted from 0, that a knob shows for `value` (held to
// 0..1, NaN as 0): round(value x (frames - 1)).
int FaderFrameIndex(const SliderLayout& slider, double value);

// The panel (the layout's panel size) for `state`, drawn from `atlas`, the
// status text at `textScale` times its 1x size. Areas outside the atlas draw
// nothing. Throws ImageError if cairo fails.
Surface ComposePanel(const SkinLayout& layout, cairo_surface_t* atlas, const PanelState& state,
                     int textScale = 1);

// `layout` with every coordinate and size `scale` times its own: the layout
// of the bake at that scale.
SkinLayout ScaledLayout(SkinLayout layout, int scale);

// Frees the font caches that drawing text fills in cairo and fontconfig,
// which would otherwise stay until the process ends and show up as leaks
// under a leak checker. Call once, after the last composition: no text may
// be drawn afterwards.
void ReleaseFontCaches();

}  // namespace CairoReference
