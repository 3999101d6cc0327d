// SPDX-License-Identifier: MIT
// Draws the effect's panel the way the host composes it from the skin: the
// background from the top of the atlas, each button's state image, each
// knob's fader frame through its clip mask, and the status text.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/skin_preview/skin_layout.h"

namespace SkinPreview {

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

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

// Decodes PNG bytes into a 32-bit ARGB image. Throws ImageError.
Surface DecodePng(std::span<const unsigned char> png);

// Encodes an image surface as PNG bytes. Throws ImageError.
std::vector<unsigned char> EncodePng(cairo_surface_t* image);

// The panel (the layout's panel size) for `state`, drawn from `atlas`.
// Areas outside the atlas draw nothing; LayoutProblems names them. Throws
// ImageError if cairo fails.
Surface ComposePanel(const SkinLayout& layout, cairo_surface_t* atlas, const PanelState& state);

// `image` enlarged `factor` times, every pixel a factor x factor square.
Surface ScaleNearest(cairo_surface_t* image, int factor);

// Frees the font caches that drawing text fills in cairo and fontconfig,
// which would otherwise stay until the process ends and show up as leaks
// under a leak checker. Call once, after the last composition: no text may
// be drawn afterwards.
void ReleaseFontCaches();

}  // namespace SkinPreview
