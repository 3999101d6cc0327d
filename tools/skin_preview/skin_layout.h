// SPDX-License-Identifier: MIT
// The effect's skin layout (the XML the plug-in hands out with GetSkin) as
// plain structures, and the checks that the layout fits its image atlas.
//
// Every coordinate here is in pixels and already absolute: a layout value
// written with a leading plus sign ("+0") is relative to the control's own
// position on the panel and is resolved while parsing, so an image corner
// always names a place in the atlas.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace SkinPreview {

// Thrown for a layout that cannot be read at all: malformed XML, a missing
// element or attribute, a value that is not a number.
class SkinLayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A button: where it sits on the panel and the top-left corner, in the
// atlas, of each state image it names (each of the button's size).
struct ButtonLayout {
  std::string action;
  Point pos;
  Size size;
  std::optional<Point> up, over, selected, down, overSelected;
};

// A round slider (a knob). Its fader holds `frames` images of the slider's
// size, `framesPerRow` to a row, left to right and then top to bottom,
// starting at `fader`. The clip mask, also of the slider's size, is black
// where the frame shows and white where the panel stays.
struct SliderLayout {
  std::string action;
  Point pos;
  Size size;
  std::optional<Point> clipMask;
  Point fader;
  int frames = 0;
  int framesPerRow = 0;

  // The atlas corner of frame `index`, counted from 0.
  Point FrameCorner(int index) const;
};

struct TextLayout {
  std::string font;
  int size = 0;
  std::string color;
  std::string align;
  std::string action;
};

struct TextZoneLayout {
  Point pos;
  Size size;
  std::optional<Point> up;
  TextLayout text;
};

struct SkinLayout {
  std::string name;
  Size panel;  // the root's width and height
  std::vector<ButtonLayout> buttons;
  std::vector<SliderLayout> sliders;
  std::vector<TextZoneLayout> textZones;

  const ButtonLayout* FindButton(std::string_view action) const;
  const SliderLayout* FindSlider(std::string_view action) const;
};

// Reads the layout text. Throws SkinLayoutError when it cannot be read.
SkinLayout ParseSkinLayout(std::string_view xml);

// What is wrong with the layout for an atlas of the given size, one line
// per problem; empty when every area the layout names lies inside the
// atlas, every knob frame and clip mask is 37 x 37, the fader has frames,
// the panel's background is the top of the atlas and every control sits on
// the panel.
std::vector<std::string> LayoutProblems(const SkinLayout& layout, int atlasWidth, int atlasHeight);

}  // namespace SkinPreview
