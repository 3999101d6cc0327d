// SPDX-License-Identifier: MIT
#include "tools/skin_preview/skin_layout.h"

#include <algorithm>
#include <charconv>
#include <pugixml.hpp>
#include <string>
#include <system_error>
#include <utility>

namespace SkinPreview {

namespace {

// Every number in a layout is a pixel coordinate, size or frame count. The
// bound keeps every sum and product the checks form (a fader's last frame
// lies at most 10000 + 10000 x 10000 pixels away) well inside an int.
constexpr int ValueLimit = 10000;

// The host's knobs are this many pixels square, and so is every frame of a
// knob's fader and its clip mask.
constexpr int KnobSide = 37;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Reads an integer in decimal, with an optional minus sign and nothing else.
int ParseNumber(std::string_view text, const std::string& what) {
  int value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so "12px" yields 12 with `stop` short
  // of `end` and is refused here. A number too large for an int comes back as an error instead of
  // wrapping. Spaces and a leading plus sign also fail; Coordinate strips the plus itself before
  // calling. Both limits are themselves accepted.
  if (text.empty() || error != std::errc() || stop != end || value < -ValueLimit ||
      value > ValueLimit) {
    throw SkinLayoutError(what + " is " + Quoted(text) + ", not a whole number from " +
                          std::to_string(-ValueLimit) + " to " + std::to_string(ValueLimit));
  }
  return value;
}

// Describes where a node sits, for error messages: `button "effect_active"`.
class Place {
 public:
  explicit Place(std::string text) : text_(std::move(text)) {}
  const std::string& Text() const { return text_; }

  // A missing attribute throws, while one that is present but empty comes back as "" and is left
  // for ParseNumber to refuse. The view points into the pugixml document's own text, so it must
  // not be kept beyond the life of that document.
  std::string_view Attribute(const pugi::xml_node& node, const char* name) const {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
      throw SkinLayoutError(text_ + ": <" + node.name() + "> has no attribute " + Quoted(name));
    }
    return attribute.value();
  }

  // Takes absolute values only: "+5" is refused here, so a control's own position and size can
  // never be relative.
  int Number(const pugi::xml_node& node, const char* name) const {
    return ParseNumber(Attribute(node, name), Describe(node, name));
  }

  // A corner coordinate: "+N" is N pixels on from `origin`, the control's
  // own position; anything else is absolute.
  int Coordinate(const pugi::xml_node& node, const char* name, int origin) const {
    const std::string_view text = Attribute(node, name);
    // With an origin of 120, "+37" gives 157 and "+-5" gives 115, while "37" stays 37. The limit
    // applies to N before the sum, so a resolved corner can lie up to twice ValueLimit from zero,
    // which still leaves ample room in an int.
    if (!text.empty() && text.front() == '+') {
      return origin + ParseNumber(text.substr(1), Describe(node, name));
    }
    return ParseNumber(text, Describe(node, name));
  }

  pugi::xml_node Child(const pugi::xml_node& parent, const char* name) const {
    const pugi::xml_node child = parent.child(name);
    if (!child) {
      throw SkinLayoutError(text_ + ": no <" + name + "> element");
    }
    return child;
  }

  // Only the element as a whole is optional: without it the result is nullopt, but once it is
  // there both x and y must be present and valid, or the parse throws.
  std::optional<Point> OptionalCorner(const pugi::xml_node& parent, const char* name,
                                      Point origin) const {
    const pugi::xml_node node = parent.child(name);
    if (!node) return std::nullopt;
    return Point{Coordinate(node, "x", origin.x), Coordinate(node, "y", origin.y)};
  }

 private:
  // Gives the start of a message such as `button "effect_active": <size> width`, which ParseNumber
  // completes with the bad text and the allowed range.
  std::string Describe(const pugi::xml_node& node, const char* name) const {
    return text_ + ": <" + node.name() + "> " + name;
  }

  std::string text_;
};

// The position is read before the state images because their "+N" corners are resolved against it.
// A missing action is no error: pugixml gives an empty string for it, and the button then simply
// matches no named action. All five images may be absent, in which case nothing is drawn for the
// button.
ButtonLayout ParseButton(const pugi::xml_node& node) {
  ButtonLayout button;
  button.action = node.attribute("action").value();
  const Place place("button " + Quoted(button.action));
  const pugi::xml_node pos = place.Child(node, "pos");
  button.pos = {place.Number(pos, "x"), place.Number(pos, "y")};
  const pugi::xml_node size = place.Child(node, "size");
  button.size = {place.Number(size, "width"), place.Number(size, "height")};
  button.up = place.OptionalCorner(node, "up", button.pos);
  button.over = place.OptionalCorner(node, "over", button.pos);
  button.selected = place.OptionalCorner(node, "selected", button.pos);
  button.down = place.OptionalCorner(node, "down", button.pos);
  button.overSelected = place.OptionalCorner(node, "overselected", button.pos);
  return button;
}

// Clip mask and fader corners are both resolved against the slider's position, so that is read
// first. Frame counts of zero or less are accepted here; CheckSlider is what reports them.
SliderLayout ParseSlider(const pugi::xml_node& node) {
  SliderLayout slider;
  slider.action = node.attribute("action").value();
  const Place place("slider " + Quoted(slider.action));
  // A slider gives its size on its <pos>, not in a <size> element.
  const pugi::xml_node pos = place.Child(node, "pos");
  slider.pos = {place.Number(pos, "x"), place.Number(pos, "y")};
  slider.size = {place.Number(pos, "width"), place.Number(pos, "height")};
  slider.clipMask = place.OptionalCorner(node, "clipmask", slider.pos);
  const pugi::xml_node fader = place.Child(place.Child(node, "fader"), "pos");
  slider.fader = {place.Coordinate(fader, "x", slider.pos.x),
                  place.Coordinate(fader, "y", slider.pos.y)};
  slider.frames = place.Number(fader, "nb");
  slider.framesPerRow = place.Number(fader, "nbx");
  return slider;
}

TextZoneLayout ParseTextZone(const pugi::xml_node& node) {
  TextZoneLayout zone;
  const Place place("textzone");
  const pugi::xml_node pos = place.Child(node, "pos");
  zone.pos = {place.Number(pos, "x"), place.Number(pos, "y")};
  const pugi::xml_node size = place.Child(node, "size");
  zone.size = {place.Number(size, "width"), place.Number(size, "height")};
  zone.up = place.OptionalCorner(node, "up", zone.pos);
  // The <text> element is optional. Without it the action stays empty, so ComposePanel draws the
  // zone's image, if it has one, and no text. Within it only a present size is held to being a
  // number; an absent one leaves 0, and the other attributes default to empty strings.
  if (const pugi::xml_node text = node.child("text")) {
    zone.text.font = text.attribute("font").value();
    if (text.attribute("size")) zone.text.size = place.Number(text, "size");
    zone.text.color = text.attribute("color").value();
    zone.text.align = text.attribute("align").value();
    zone.text.action = text.attribute("action").value();
  }
  return zone;
}

// Collects the problems of one layout against one atlas.
class Checker {
 public:
  Checker(const SkinLayout& layout, int atlasWidth, int atlasHeight)
      : layout_(layout), atlasWidth_(atlasWidth), atlasHeight_(atlasHeight) {}

  // Problems come out in a fixed order: panel, buttons, sliders, text zones, each kind in layout
  // order. An empty panel does not end the run, so every control of usable size is then reported
  // as outside it too.
  std::vector<std::string> Run() {
    const Size panel = layout_.panel;
    if (panel.width <= 0 || panel.height <= 0) {
      Report("the panel's size " + SizeText(panel) + " is empty");
    } else if (panel.width > atlasWidth_ || panel.height > atlasHeight_) {
      Report("the panel's background 0,0 " + SizeText(panel) + " is not the top of the " +
             SizeText({atlasWidth_, atlasHeight_}) + " atlas");
    }
    for (const ButtonLayout& button : layout_.buttons) CheckButton(button);
    for (const SliderLayout& slider : layout_.sliders) CheckSlider(slider);
    for (const TextZoneLayout& zone : layout_.textZones) CheckTextZone(zone);
    // A member is not moved on return by itself, hence the explicit move. It empties the collected
    // list, so a Checker is meant for one Run.
    return std::move(problems_);
  }

 private:
  static std::string SizeText(Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
  }
  static std::string PointText(Point point) {
    return std::to_string(point.x) + "," + std::to_string(point.y);
  }

  void Report(std::string problem) { problems_.push_back(std::move(problem)); }

  // The far edges may touch: a width of 37 at x 63 fits in 100, at x 64 it does not. Callers rule
  // out sizes of zero or less first, since a negative size could pass this test.
  static bool Inside(Point corner, Size size, Size within) {
    return corner.x >= 0 && corner.y >= 0 && corner.x + size.width <= within.width &&
           corner.y + size.height <= within.height;
  }

  // A control with a usable size, placed on the panel. Answers whether the
  // size is usable, so that its image areas are worth checking.
  bool CheckPlacement(const std::string& control, Point pos, Size size) {
    if (size.width <= 0 || size.height <= 0) {
      Report(control + " has the empty size " + SizeText(size));
      return false;
    }
    if (!Inside(pos, size, layout_.panel)) {
      Report(control + " at " + PointText(pos) + " (" + SizeText(size) + ") lies outside the " +
             SizeText(layout_.panel) + " panel");
    }
    // Lying off the panel still answers true: the size is usable, so the atlas areas are checked
    // as well and one run shows both kinds of problem.
    return true;
  }

  void CheckArea(const std::string& what, Point corner, Size size) {
    if (!Inside(corner, size, {atlasWidth_, atlasHeight_})) {
      Report(what + " at " + PointText(corner) + " (" + SizeText(size) + ") lies outside the " +
             SizeText({atlasWidth_, atlasHeight_}) + " atlas");
    }
  }

  void CheckImage(const std::string& control, const char* state, const std::optional<Point>& corner,
                  Size size) {
    // An absent state image is not a problem, because the drawing falls back to another state or
    // draws nothing.
    if (corner) CheckArea(control + " " + state + " image", *corner, size);
  }

  void CheckButton(const ButtonLayout& button) {
    const std::string control = "button " + Quoted(button.action);
    if (!CheckPlacement(control, button.pos, button.size)) return;
    CheckImage(control, "up", button.up, button.size);
    CheckImage(control, "over", button.over, button.size);
    CheckImage(control, "selected", button.selected, button.size);
    CheckImage(control, "down", button.down, button.size);
    CheckImage(control, "overselected", button.overSelected, button.size);
  }

  void CheckSlider(const SliderLayout& slider) {
    const std::string control = "slider " + Quoted(slider.action);
    if (!CheckPlacement(control, slider.pos, slider.size)) return;
    // A wrong size is reported without returning; the checks below go on with the slider's own
    // size, which is also what the drawing uses.
    if (slider.size != Size{KnobSide, KnobSide}) {
      Report(control + " is " + SizeText(slider.size) + ": its knob frames and clip mask must be " +
             SizeText({KnobSide, KnobSide}));
    }
    if (slider.clipMask) CheckArea(control + " clip mask", *slider.clipMask, slider.size);
    if (slider.frames <= 0 || slider.framesPerRow <= 0) {
      Report(control + " fader has " + std::to_string(slider.frames) + " frames, " +
             std::to_string(slider.framesPerRow) + " to a row: both must be at least 1");
      // Going on would form a frame index of -1 from a count of 0.
      return;
    }
    // The frames fill rows from the top; the first frame and the last of the
    // first row, and the last frame, bound them all.
    const int lastInFirstRow = std::min(slider.frames, slider.framesPerRow) - 1;
    // With 64 frames, 10 to a row, this tests indexes 0, 9 and 63. Frame 9 reaches furthest right,
    // while frame 63 sits in column 3 of row 6 and reaches furthest down. With fewer frames than a
    // row holds, the last two indexes are the same.
    for (const int index : {0, lastInFirstRow, slider.frames - 1}) {
      const Point corner = slider.FrameCorner(index);
      // CheckArea does not say whether it reported anything, so the test is made here as well to
      // know when to stop. The message counts frames from 1, so index 63 reads "64 of 64".
      if (!Inside(corner, slider.size, {atlasWidth_, atlasHeight_})) {
        CheckArea(control + " fader frame " + std::to_string(index + 1) + " of " +
                      std::to_string(slider.frames),
                  corner, slider.size);
        return;  // one line per fader is enough
      }
    }
  }

  void CheckTextZone(const TextZoneLayout& zone) {
    if (!CheckPlacement("textzone", zone.pos, zone.size)) return;
    CheckImage("textzone", "up", zone.up, zone.size);
  }

  // Held by reference, so the layout must outlive the Checker.
  const SkinLayout& layout_;
  int atlasWidth_;
  int atlasHeight_;
  std::vector<std::string> problems_;
};

}  // namespace

// With the fader at 0,200, frames 37 pixels square and 10 to a row, index 23 is row 2, column 3,
// which gives 111,274. A row length of zero or less is treated as one endless row, which avoids a
// division by zero when a layout is drawn without having been checked.
Point SliderLayout::FrameCorner(int index) const {
  const int row = framesPerRow > 0 ? index / framesPerRow : 0;
  const int column = framesPerRow > 0 ? index % framesPerRow : index;
  return {fader.x + column * size.width, fader.y + row * size.height};
}

// Returns the first match when several buttons share an action, and null when there is none. The
// pointer refers into `buttons`, so changing that vector or destroying the layout can leave it
// dangling.
const ButtonLayout* SkinLayout::FindButton(std::string_view action) const {
  for (const ButtonLayout& button : buttons) {
    if (button.action == action) return &button;
  }
  return nullptr;
}

const SliderLayout* SkinLayout::FindSlider(std::string_view action) const {
  for (const SliderLayout& slider : sliders) {
    if (slider.action == action) return &slider;
  }
  return nullptr;
}

// The XML document lives only for this call. The layout copies every string it keeps, so nothing
// in the result refers back to the document or to `xml`.
SkinLayout ParseSkinLayout(std::string_view xml) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    throw SkinLayoutError(
        "the layout is not well-formed XML: " + std::string(parsed.description()) + " at offset " +
        std::to_string(parsed.offset));
  }
  const pugi::xml_node root = document.document_element();
  // If there is no root element the name is empty, so that case is refused here too.
  if (std::string_view(root.name()) != "Skin") {
    throw SkinLayoutError("the layout's root element is <" + std::string(root.name()) +
                          ">, not <Skin>");
  }
  const Place place("<Skin>");
  SkinLayout layout;
  layout.name = root.attribute("name").value();
  layout.panel = {place.Number(root, "width"), place.Number(root, "height")};
  // Each kind keeps its document order, which is also its drawing order, so a later button covers
  // an earlier one it overlaps. The order between kinds is not kept: ComposePanel draws buttons,
  // then sliders, then text zones.
  for (const pugi::xml_node& child : root.children()) {
    const std::string_view name = child.name();
    if (name == "button") {
      layout.buttons.push_back(ParseButton(child));
    } else if (name == "slider") {
      layout.sliders.push_back(ParseSlider(child));
    } else if (name == "textzone") {
      layout.textZones.push_back(ParseTextZone(child));
    }
    // Anything else (the copyright line) does not draw.
  }
  return layout;
}

// Nothing is thrown for a layout that does not fit; the caller decides what to do with the lines,
// and ComposePanel does not call this itself.
std::vector<std::string> LayoutProblems(const SkinLayout& layout, int atlasWidth, int atlasHeight) {
  return Checker(layout, atlasWidth, atlasHeight).Run();
}

}  // namespace SkinPreview
