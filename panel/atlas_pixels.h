// SPDX-License-Identifier: MIT
// The baked pixels the panel composes from, decoded at build time
// (tools/skin/embed_panel_data.py) from resources/: the skin's atlas at 1x,
// 2x and 3x, and the status line's glyphs at each scale.
#pragma once

#include <cstdint>

#include "panel/panel_view.h"

namespace Orva::Panel {

constexpr int HeldScale(int scale) noexcept {
  return scale < MinScale ? MinScale : scale > MaxScale ? MaxScale : scale;
}

// An atlas: `width` x `height` pixels, row by row from the top, each row
// `stride` bytes on from the last, 3 bytes (red, green, blue) a pixel. At
// scale s it is s times the 1x atlas's size, every part at s times its 1x
// corner.
struct Atlas {
  int width;
  int height;
  int stride;
  const unsigned char* rgb;
};

// The status line's characters: printable ASCII.
inline constexpr int FirstGlyph = 0x20;
inline constexpr int GlyphCount = 0x7F - FirstGlyph;

// One glyph in device pixels: cairo's advance and ink box (for centring the
// ink as cairo measures it), and its coverage: `width` x `height` at column
// `x` of the strip, its top-left corner at (left, top) from the pen on the
// baseline.
struct Glyph {
  double advance;
  double inkLeft;
  double inkWidth;
  int left;
  int top;
  int width;
  int height;
  int x;
};

// The glyphs at one scale: the font's ascent and descent, the strip of
// coverage (8 bits a pixel, `width` x `height`, rows `stride` bytes apart)
// and each glyph's place in it.
struct GlyphStrip {
  double ascent;
  double descent;
  int width;
  int height;
  int stride;
  const unsigned char* coverage;
  const Glyph* glyphs;  // GlyphCount of them, from FirstGlyph on
};

const Atlas& SkinAtlas(int scale) noexcept;
const GlyphStrip& StatusGlyphs(int scale) noexcept;

}  // namespace Orva::Panel
