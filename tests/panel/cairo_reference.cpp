// SPDX-License-Identifier: MIT
#include "tests/panel/cairo_reference.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <system_error>

namespace CairoReference {

namespace {

// The host draws the status line in Calibri, which a Linux machine does not
// have; DejaVu Sans Bold at 10 px is the nearest look that fits the 12-pixel
// text strip, and it is the font the atlas's own labels are drawn in.
constexpr const char* TextFont = "DejaVu Sans";
constexpr double TextSizePx = 10.0;

struct ContextDeleter {
  void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

void Require(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw ImageError(std::string(what) + ": " + cairo_status_to_string(status));
  }
}

Surface NewImage(int width, int height) {
  Surface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  Require(cairo_surface_status(image.get()), "cannot create an image");
  return image;
}

Context NewContext(cairo_surface_t* target) {
  Context cr(cairo_create(target));
  Require(cairo_status(cr.get()), "cannot draw");
  return cr;
}

// Copies the atlas area at `from` (of `size`) onto the panel at `to`. Whole
// pixel offsets with the nearest filter: the copy is exact.
void DrawArea(cairo_t* cr, cairo_surface_t* atlas, Point from, Point to, Size size) {
  cairo_set_source_surface(cr, atlas, to.x - from.x, to.y - from.y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, to.x, to.y, size.width, size.height);
  cairo_fill(cr);
}

// The straight (not premultiplied) red, green and blue of one atlas pixel.
// A fully transparent pixel counts as white: in a clip mask it keeps the
// panel, the safe reading of a hole in the atlas.
struct Rgb {
  int r, g, b;
};

Rgb PixelAt(cairo_surface_t* image, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(image) +
                             static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(image);
  uint32_t argb = 0;
  std::memcpy(&argb, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof argb);
  const int a = static_cast<int>(argb >> 24);
  const auto channel = [&](int shift) {
    const int premultiplied = static_cast<int>((argb >> shift) & 0xFFu);
    return a == 0 ? 255 : std::min(255, (premultiplied * 255 + a / 2) / a);
  };
  return {channel(16), channel(8), channel(0)};
}

// The clip mask as cairo wants a mask: opacity of the knob frame per pixel.
// The atlas's mask is black where the frame shows and white where the panel
// stays, so the frame's opacity is 1 - luminance (Rec. 709 weights); the grey
// rim of the disc blends the two.
Surface KnobMask(cairo_surface_t* atlas, Point corner, Size size) {
  Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, size.width, size.height));
  Require(cairo_surface_status(mask.get()), "cannot create the knob mask");
  cairo_surface_flush(mask.get());
  unsigned char* data = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  const int atlasWidth = cairo_image_surface_get_width(atlas);
  const int atlasHeight = cairo_image_surface_get_height(atlas);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const int ax = corner.x + x;
      const int ay = corner.y + y;
      int opacity = 0;  // outside the atlas: keep the panel
      if (ax >= 0 && ay >= 0 && ax < atlasWidth && ay < atlasHeight) {
        const Rgb pixel = PixelAt(atlas, ax, ay);
        const int luminance = (2126 * pixel.r + 7152 * pixel.g + 722 * pixel.b + 5000) / 10000;
        opacity = 255 - luminance;
      }
      data[static_cast<std::ptrdiff_t>(y) * stride + x] = static_cast<unsigned char>(opacity);
    }
  }
  cairo_surface_mark_dirty(mask.get());
  return mask;
}

// The first of the state images that the layout has.
std::optional<Point> FirstOf(std::initializer_list<const std::optional<Point>*> choices) {
  for (const std::optional<Point>* choice : choices) {
    if (*choice) return *choice;
  }
  return std::nullopt;
}

// The image a button shows. A state the layout gives no image for falls
// back to the nearest state it has: pressed to selected, hovered-and-
// selected to selected (the look that carries the information), then up.
std::optional<Point> ButtonImage(const ButtonLayout& button, const PanelState& state) {
  const bool selected = (button.action == ActiveAction && state.effectActive) ||
                        (button.action == ExtendedAction && state.extended);
  const bool pressed = button.action == ResetAction && state.resetPressed;
  const bool hovered = !state.hovered.empty() && button.action == state.hovered;
  if (pressed) return FirstOf({&button.down, &button.selected, &button.up});
  if (selected && hovered) {
    return FirstOf({&button.overSelected, &button.selected, &button.over, &button.up});
  }
  if (selected) return FirstOf({&button.selected, &button.up});
  if (hovered) return FirstOf({&button.over, &button.up});
  return button.up;
}

void DrawSlider(cairo_t* cr, cairo_surface_t* atlas, const SliderLayout& slider, double value) {
  if (slider.frames <= 0 || slider.size.width <= 0 || slider.size.height <= 0) return;
  const Point frame = slider.FrameCorner(FaderFrameIndex(slider, value));
  if (!slider.clipMask) {
    DrawArea(cr, atlas, frame, slider.pos, slider.size);
    return;
  }
  const Surface mask = KnobMask(atlas, *slider.clipMask, slider.size);
  cairo_set_source_surface(cr, atlas, slider.pos.x - frame.x, slider.pos.y - frame.y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_mask_surface(cr, mask.get(), slider.pos.x, slider.pos.y);
}

struct Colour {
  double r, g, b;
};

// The layout's text colour: "white", "black" or #RRGGBB; anything else is
// white, the host's own text colour on this dark panel.
Colour ParseColour(std::string_view text) {
  if (text == "black") return {0.0, 0.0, 0.0};
  unsigned value = 0;
  if (text.size() == 7 && text.front() == '#') {
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + 1, end, value, 16);
    if (error == std::errc() && stop == end) {
      return {((value >> 16) & 0xFFu) / 255.0, ((value >> 8) & 0xFFu) / 255.0,
              (value & 0xFFu) / 255.0};
    }
  }
  return {1.0, 1.0, 1.0};
}

void DrawText(cairo_t* cr, const TextZoneLayout& zone, const std::string& text, int textScale) {
  // The toy text API wants UTF-8; the status line is ASCII, and any other
  // byte is shown as "?" rather than put the drawing into an error state.
  std::string shown = text;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  cairo_save(cr);
  cairo_rectangle(cr, zone.pos.x, zone.pos.y, zone.size.width, zone.size.height);
  cairo_clip(cr);
  cairo_select_font_face(cr, TextFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, TextSizePx * textScale);
  const Colour colour = ParseColour(zone.text.color);
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);

  cairo_text_extents_t ink;
  cairo_text_extents(cr, shown.c_str(), &ink);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  // Horizontally the ink is placed; vertically the font's whole height is
  // centred, so the baseline does not jump with the letters shown. Both are
  // put on whole pixels, which keeps the glyphs crisp.
  const double left = zone.pos.x;
  const double width = zone.size.width;
  double x = left + (width - ink.width) / 2.0 - ink.x_bearing;
  if (zone.text.align == "left") x = left + textScale - ink.x_bearing;
  if (zone.text.align == "right") x = left + width - textScale - ink.width - ink.x_bearing;
  const double baseline =
      zone.pos.y + (zone.size.height - (font.ascent + font.descent)) / 2.0 + font.ascent;
  cairo_move_to(cr, std::round(x), std::round(baseline));
  cairo_show_text(cr, shown.c_str());
  cairo_restore(cr);
}

}  // namespace

int FaderFrameIndex(const SliderLayout& slider, double value) {
  if (slider.frames <= 1 || std::isnan(value)) return 0;
  const double held = std::clamp(value, 0.0, 1.0);
  return static_cast<int>(std::lround(held * (slider.frames - 1)));
}

Surface ComposePanel(const SkinLayout& layout, cairo_surface_t* atlas, const PanelState& state,
                     int textScale) {
  if (layout.panel.width <= 0 || layout.panel.height <= 0) {
    throw ImageError("the layout's panel has no size");
  }
  cairo_surface_flush(atlas);
  Surface panel = NewImage(layout.panel.width, layout.panel.height);
  const Context context = NewContext(panel.get());
  cairo_t* const cr = context.get();

  DrawArea(cr, atlas, {0, 0}, {0, 0}, layout.panel);
  for (const ButtonLayout& button : layout.buttons) {
    if (const std::optional<Point> image = ButtonImage(button, state)) {
      DrawArea(cr, atlas, *image, button.pos, button.size);
    }
  }
  for (const SliderLayout& slider : layout.sliders) {
    // A slider the effect does not bind rests at its lowest position.
    const double value = slider.action == FrequencyAction   ? state.frequency
                         : slider.action == ResonanceAction ? state.resonance
                                                            : 0.0;
    DrawSlider(cr, atlas, slider, value);
  }
  for (const TextZoneLayout& zone : layout.textZones) {
    if (zone.up) DrawArea(cr, atlas, *zone.up, zone.pos, zone.size);
    if (zone.text.action == StatusAction) DrawText(cr, zone, state.statusText, textScale);
  }
  Require(cairo_status(cr), "cannot compose the panel");
  cairo_surface_flush(panel.get());
  return panel;
}

SkinLayout ScaledLayout(SkinLayout layout, int scale) {
  const auto point = [&](Point& p) { p = {p.x * scale, p.y * scale}; };
  const auto size = [&](Size& s) { s = {s.width * scale, s.height * scale}; };
  const auto corner = [&](std::optional<Point>& p) {
    if (p) point(*p);
  };
  size(layout.panel);
  for (ButtonLayout& button : layout.buttons) {
    point(button.pos);
    size(button.size);
    for (std::optional<Point>* state :
         {&button.up, &button.over, &button.selected, &button.down, &button.overSelected}) {
      corner(*state);
    }
  }
  for (SliderLayout& slider : layout.sliders) {
    point(slider.pos);
    size(slider.size);
    corner(slider.clipMask);
    point(slider.fader);
  }
  for (TextZoneLayout& zone : layout.textZones) {
    point(zone.pos);
    size(zone.size);
    corner(zone.up);
  }
  return layout;
}

void ReleaseFontCaches() {
  // cairo first: its toy font faces hold fontconfig patterns.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace CairoReference
