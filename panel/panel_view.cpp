// SPDX-License-Identifier: MIT
#include "panel/panel_view.h"

#include <initializer_list>
#include <new>

#include "panel/atlas_pixels.h"
#include "panel/panel_layout.h"
#include "panel/skin_looks.h"

namespace Orva::Panel {

namespace {

// Paints the panel into a 32-bit pixel buffer and turns pointer events into parameter edits. The
// state from Show, the pointer's Reset box and the looks from ShowSkinLooks gather in
// `shownLook_`; Compose paints a look whole and keeps it as `drawnLook_`, and Show repaints only
// when the two differ. Pointer methods therefore touch no pixels themselves: their effect appears
// at the next Show or change of scale. Nor do they store the values they send, so a caller has to
// pass the new state back through Show before the next click or wheel turn can start from it.
constexpr uint32_t Opaque = 0xFF000000u;
// 606 x 435 = 263,610 pixels, about 1 MB. Every scale fits in it, so SetScale never has to
// allocate.
constexpr std::size_t MaxPixels = static_cast<std::size_t>(PanelWidth) * MaxScale *
                                  static_cast<std::size_t>(PanelHeight) * MaxScale;

// a x b / 255, rounded, as the compositor the skin preview used (pixman)
// computes it, so a blend here gives the pixels it gave.
constexpr int Multiply(int a, int b) noexcept {
  // The 0x80 rounds to nearest, and adding t >> 8 turns a division by 256 into one by 255. For 255
  // x 255, t is 65153, t >> 8 is 254, and (254 + 65153) >> 8 gives 255, so full opacity loses
  // nothing.
  const int t = a * b + 0x80;
  return ((t >> 8) + t) >> 8;
}

constexpr uint32_t Channel(uint32_t rgb, int shift) noexcept { return (rgb >> shift) & 0xFFu; }

// `rgb` (opaque) over `under` through `opacity` (0..255).
constexpr uint32_t Blend(uint32_t under, uint32_t rgb, int opacity) noexcept {
  // Alpha starts out full and is never blended. Opacity 0 gives exactly `under` and 255 exactly
  // `rgb`; white over black at 128 gives 0xFF808080.
  uint32_t out = Opaque;
  for (const int shift : {16, 8, 0}) {
    const int top = Multiply(static_cast<int>(Channel(rgb, shift)), opacity);
    const int bottom = Multiply(static_cast<int>(Channel(under, shift)), 255 - opacity);
    const int sum = top + bottom;
    out |= static_cast<uint32_t>(sum > 255 ? 255 : sum) << shift;
  }
  return out;
}

// To the nearest whole pixel, halves away from zero (as std::round, which
// the preview's text placement used), without the C run-time; the panel's
// numbers are far inside an int.
int RoundToPixel(double value) noexcept {
  // The cast below truncates toward zero, so negatives are mirrored to round the same way: 2.5
  // becomes 3 and -2.5 becomes -3.
  if (value < 0.0) return -RoundToPixel(-value);
  const int whole = static_cast<int>(value);
  return value - whole >= 0.5 ? whole + 1 : whole;  // the difference is exact
}

struct Rect {
  int x, y, width, height;
};

constexpr Rect Scaled(Point pos, Size size, int scale) noexcept {
  return {pos.x * scale, pos.y * scale, size.width * scale, size.height * scale};
}

// Right and bottom edges are outside, so a pixel on the border of two touching areas belongs to
// just one, and an empty area holds none.
constexpr bool Inside(const Rect& rect, int x, int y) noexcept {
  return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

// The view's pixels at one scale.
struct Canvas {
  // Borrowed from the PanelView. Rows are packed at the current width, not at the largest one, so
  // a change of scale moves every row and needs a full repaint.
  uint32_t* pixels;
  int width;
  int height;

  bool Holds(int x, int y) const noexcept { return x >= 0 && y >= 0 && x < width && y < height; }
  // Unchecked: ask Holds first, or clip the coordinates as DrawText does.
  uint32_t& At(int x, int y) const noexcept {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

bool AtlasHolds(const Atlas& atlas, int x, int y) noexcept {
  return x >= 0 && y >= 0 && x < atlas.width && y < atlas.height;
}

// Unchecked as well: AtlasHolds must be true for the same point. `stride` counts bytes, and each
// pixel is three bytes in the order red, green, blue.
uint32_t AtlasPixel(const Atlas& atlas, int x, int y) noexcept {
  const unsigned char* p = atlas.rgb +
                           static_cast<std::size_t>(y) * static_cast<std::size_t>(atlas.stride) +
                           static_cast<std::size_t>(x) * 3;
  return Opaque | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
}

// Copies the atlas area at `from` (1x corner, `size` in 1x pixels) to `to`;
// what lies outside the atlas draws nothing, as in the skin's host.
void CopyArea(const Canvas& canvas, const Atlas& atlas, int scale, Point from, Point to,
              Size size) noexcept {
  // Both rectangles use the same scale and the atlas is the one drawn for it, so pixels are copied
  // one to one with no resampling.
  const Rect source = Scaled(from, size, scale);
  const Rect target = Scaled(to, size, scale);
  for (int y = 0; y < target.height; ++y) {
    for (int x = 0; x < target.width; ++x) {
      const int ax = source.x + x;
      const int ay = source.y + y;
      const int vx = target.x + x;
      const int vy = target.y + y;
      if (AtlasHolds(atlas, ax, ay) && canvas.Holds(vx, vy)) {
        canvas.At(vx, vy) = AtlasPixel(atlas, ax, ay);
      }
    }
  }
}

// How much of a knob frame shows through the clip mask's pixel: 1 -
// luminance (Rec. 709 weights), 0..255; outside the atlas the panel stays.
int MaskOpacity(const Atlas& atlas, int x, int y) noexcept {
  if (!AtlasHolds(atlas, x, y)) return 0;
  const uint32_t p = AtlasPixel(atlas, x, y);
  // The weights add up to 10000 and the 5000 rounds. White gives 255, hence opacity 0, and black
  // gives 0, hence opacity 255.
  const uint32_t luminance =
      (2126u * Channel(p, 16) + 7152u * Channel(p, 8) + 722u * Channel(p, 0) + 5000u) / 10000u;
  return 255 - static_cast<int>(luminance);
}

// The fader frame a knob shows for `value` (0..1, NaN as 0): round(value x
// (frames - 1)).
int FrameIndex(const SliderLayout& slider, double value) noexcept {
  // Written as a negated comparison so that NaN, which fails every comparison, lands on frame 0
  // too.
  if (slider.frames <= 1 || !(value > 0.0)) return 0;
  const double held = value < 1.0 ? value : 1.0;
  // Scaling by frames - 1 puts 1.0 on the last frame and never past it. With 64 frames, 0.5 gives
  // 31.5 and so frame 32.
  return RoundToPixel(held * (slider.frames - 1));
}

void DrawKnob(const Canvas& canvas, const Atlas& atlas, int scale, const SliderLayout& slider,
              int frame) noexcept {
  if (slider.frames <= 0 || slider.size.width <= 0 || slider.size.height <= 0) return;
  const Point corner = slider.FrameCorner(frame);
  // Without a mask the whole rectangle of the frame replaces the panel beneath it.
  if (!slider.clipMask.present) {
    CopyArea(canvas, atlas, scale, corner, slider.pos, slider.size);
    return;
  }
  const Rect source = Scaled(corner, slider.size, scale);
  const Rect mask = Scaled(slider.clipMask.at, slider.size, scale);
  const Rect target = Scaled(slider.pos, slider.size, scale);
  for (int y = 0; y < target.height; ++y) {
    for (int x = 0; x < target.width; ++x) {
      const int vx = target.x + x;
      const int vy = target.y + y;
      // Both points are checked before either is read. The mask point needs no check here, since
      // MaskOpacity answers 0 outside the atlas.
      if (!canvas.Holds(vx, vy) || !AtlasHolds(atlas, source.x + x, source.y + y)) continue;
      const int opacity = MaskOpacity(atlas, mask.x + x, mask.y + y);
      if (opacity == 0) continue;
      canvas.At(vx, vy) =
          Blend(canvas.At(vx, vy), AtlasPixel(atlas, source.x + x, source.y + y), opacity);
    }
  }
}

const Glyph& GlyphOf(const GlyphStrip& strip, char c) noexcept {
  // Through unsigned char because plain char may be signed. The index is not checked against the
  // strip, so the text must already be printable ASCII; Show sees to that by putting "?" for every
  // other byte.
  const int code = static_cast<unsigned char>(c);
  return strip.glyphs[code - FirstGlyph];
}

// The status line as the skin preview's cairo text drew it: the ink centred
// (or set one pixel in from an edge) and put on a whole pixel, the font's
// whole height centred vertically so the baseline does not move with the
// letters, each glyph on a whole pixel along the advances, clipped to the
// zone. `text` holds printable ASCII only.
void DrawText(const Canvas& canvas, int scale, const TextZoneLayout& zone, const char* text,
              std::size_t length) noexcept {
  const GlyphStrip& strip = StatusGlyphs(scale);
  const Rect box = Scaled(zone.pos, zone.size, scale);
  // The ink's extent as cairo measures it: invisible glyphs take no part.
  double pen = 0.0;
  // First pass: measures the ink from a pen starting at 0, before the line has a place on the
  // canvas.
  double inkLeft = 0.0;
  double inkRight = 0.0;
  bool inked = false;
  for (std::size_t i = 0; i < length; ++i) {
    const Glyph& glyph = GlyphOf(strip, text[i]);
    if (glyph.inkWidth > 0.0) {
      const double left = pen + glyph.inkLeft;
      const double right = left + glyph.inkWidth;
      // The first inked glyph sets both edges outright; otherwise the initial 0 would count as
      // ink. A space only moves the pen.
      inkLeft = inked && inkLeft < left ? inkLeft : left;
      inkRight = inked && inkRight > right ? inkRight : right;
      inked = true;
    }
    pen += glyph.advance;
  }
  const double inkWidth = inkRight - inkLeft;
  // `x` is where the pen starts, not where the ink does, hence the - inkLeft. In a box at 10, 100
  // wide, with ink from 2 to 42, x is 10 + 30 - 2 = 38; the ink then runs from 40 to 80, with 30
  // free on each side.
  double x = box.x + (box.width - inkWidth) / 2.0 - inkLeft;
  // `scale` view pixels are the one 1x pixel of margin.
  if (zone.align == TextAlign::Left) x = box.x + scale - inkLeft;
  if (zone.align == TextAlign::Right) x = box.x + box.width - scale - inkWidth - inkLeft;
  const double baseline =
      box.y + (box.height - (strip.ascent + strip.descent)) / 2.0 + strip.ascent;
  const int originX = RoundToPixel(x);
  const int originY = RoundToPixel(baseline);

  // Row by row, the glyphs' coverage added up (where two glyphs' edges
  // meet, as cairo adds up its glyph masks) and then blended once.
  constexpr int RowCapacity = PanelWidth * MaxScale;
  // One coverage byte for each column of the zone, sized for the full panel at the largest scale.
  unsigned char row[RowCapacity];
  const int rowLeft = box.x < 0 ? 0 : box.x;
  const int rowRight = box.x + box.width > canvas.width ? canvas.width : box.x + box.width;
  // Leaves when the zone lies wholly off the canvas sideways or would overrun `row`. From here on
  // rowLeft..rowRight is inside both the zone and the canvas, which is what lets At go unchecked
  // below.
  if (rowRight - rowLeft > RowCapacity || rowRight <= rowLeft) return;
  for (int vy = box.y; vy < box.y + box.height; ++vy) {
    if (vy < 0 || vy >= canvas.height) continue;
    for (int i = 0; i < rowRight - rowLeft; ++i) row[i] = 0;
    pen = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
      const Glyph& glyph = GlyphOf(strip, text[i]);
      // The pen is rounded apart from the origin, so the gaps between glyphs are the same wherever
      // the line is placed.
      const int left = originX + RoundToPixel(pen) + glyph.left;
      const int y = vy - (originY + glyph.top);
      // Advances before the skip below; otherwise glyphs after a short one would slide left on the
      // rows that one does not reach.
      pen += glyph.advance;
      if (y < 0 || y >= glyph.height) continue;
      const unsigned char* coverage =
          strip.coverage + static_cast<std::size_t>(y) * static_cast<std::size_t>(strip.stride) +
          static_cast<std::size_t>(glyph.x);
      for (int gx = 0; gx < glyph.width; ++gx) {
        const int vx = left + gx;
        if (vx < rowLeft || vx >= rowRight) continue;
        const int sum = row[vx - rowLeft] + coverage[gx];
        // Held at 255 because a byte would wrap: 200 + 100 would come out as 44, a hole in the
        // letter.
        row[vx - rowLeft] = static_cast<unsigned char>(sum > 255 ? 255 : sum);
      }
    }
    for (int vx = rowLeft; vx < rowRight; ++vx) {
      const int coverage = row[vx - rowLeft];
      if (coverage != 0) canvas.At(vx, vy) = Blend(canvas.At(vx, vy), zone.colour, coverage);
    }
  }
}

// A null action matches nothing; a string_view must not be built from a null pointer.
bool SameAction(const char* action, std::string_view name) noexcept {
  return action != nullptr && std::string_view(action) == name;
}

// The image a button shows. A state the layout gives no image for falls
// back to the nearest it has: pressed to selected, hovered-and-selected to
// selected (the look that carries the information), then up.
const OptionalCorner& ButtonImage(const ButtonLayout& button, bool selected, bool pressed,
                                  bool hovered) noexcept {
  // Picks the first image present, in order of preference. The final fallback, `up`, may itself be
  // absent, so the caller still tests `present`.
  const auto first = [&](std::initializer_list<const OptionalCorner*> choices) {
    for (const OptionalCorner* choice : choices) {
      if (choice->present) return choice;
    }
    return &button.up;
  };
  // Pressed is tested first and so wins over selected and hovered.
  if (pressed) return *first({&button.down, &button.selected});
  if (selected && hovered) return *first({&button.overSelected, &button.selected, &button.over});
  if (selected) return *first({&button.selected});
  if (hovered) return *first({&button.over});
  return button.up;
}

// A template because Look is private to PanelView: a free function cannot name the type, but it
// can deduce it.
template <class Look>
bool SameLook(const Look& a, const Look& b) noexcept {
  // Every field of Look has to be compared here. One left out would let Show report no change and
  // keep stale pixels.
  if (a.scale != b.scale || a.frequencyFrame != b.frequencyFrame ||
      a.resonanceFrame != b.resonanceFrame || a.extended != b.extended ||
      a.resetDown != b.resetDown || a.lampLit != b.lampLit || a.hoveredButton != b.hoveredButton ||
      a.statusLength != b.statusLength) {
    return false;
  }
  // Only the characters in use count; the tail may still hold letters of an earlier, longer
  // status.
  for (std::size_t i = 0; i < a.statusLength; ++i) {
    if (a.status[i] != b.status[i]) return false;
  }
  return true;
}

// Returns null when no slider of the layout is bound to `id`; FrameFor then falls back to frame 0.
const SliderLayout* SliderFor(ParameterId id) noexcept {
  for (const SliderLayout& slider : Layout.sliders) {
    ParameterId bound{};
    if (BoundParameter(slider.action, bound) && bound == id) return &slider;
  }
  return nullptr;
}

int FrameFor(ParameterId id, double value) noexcept {
  const SliderLayout* slider = SliderFor(id);
  return slider != nullptr ? FrameIndex(*slider, value) : 0;
}

bool IsKnob(ParameterId id) noexcept { return Parameter(id).kind == ParameterKind::Continuous; }

// A value held to the table's range; NaN as the minimum.
double Held(ParameterId id, double value) noexcept {
  const ParameterInfo& info = Parameter(id);
  // The negated test sends NaN to the minimum; `value <= minimum` would let it through.
  if (!(value > info.minimum)) return info.minimum;
  return value < info.maximum ? value : info.maximum;
}

void Push(Edits& out, Edit::Kind kind, ParameterId id, double value = 0.0) noexcept {
  // A full list drops the edit silently. The longest sequence here is four, such as Reset's Begin,
  // Set, Set, End, so a longer one must be checked against Capacity or its End could be lost.
  if (out.count < Edits::Capacity) out.items[out.count++] = Edit{kind, id, value};
}

}  // namespace

PanelView::PanelView(int scale) noexcept
    : scale_(HeldScale(scale)), pixels_(new (std::nothrow) uint32_t[MaxPixels]) {
  // The frames come from the members' default values, and the first Compose fills the newly
  // allocated, uninitialised pixels, so they are valid before any Show.
  shownLook_.scale = scale_;
  shownLook_.frequencyFrame = FrameFor(ParameterId::Frequency, frequency_);
  shownLook_.resonanceFrame = FrameFor(ParameterId::Resonance, resonance_);
  Compose(shownLook_);
}

PanelView::~PanelView() = default;

int PanelView::Scale() const noexcept { return scale_; }

void PanelView::SetScale(int scale) noexcept {
  const int held = HeldScale(scale);
  if (held == scale_) return;
  // A drag under way keeps its place under the pointer.
  anchorY_ = anchorY_ * held / scale_;
  // Replaced only after the anchor is converted, which divides by the old scale: an anchor at 60
  // goes to 90 when the scale goes from 2 to 3.
  scale_ = held;
  shownLook_.scale = held;
  // This also paints pending pointer changes, so a Show of the same state right after returns
  // false although the pixels are new.
  Compose(shownLook_);
}

int PanelView::Width() const noexcept { return PanelWidth * scale_; }

int PanelView::Height() const noexcept { return PanelHeight * scale_; }

// The same address for the life of the view, across changes of scale too; only the contents and
// the used length change.
const uint32_t* PanelView::Pixels() const noexcept { return pixels_.get(); }

bool PanelView::Show(const PanelState& state) noexcept {
  // The exact values are kept beside the frames because drags and wheel turns start from them,
  // even when a change is too small to move the picture.
  frequency_ = state.frequency;
  resonance_ = state.resonance;
  extended_ = state.extended;
  shownLook_.frequencyFrame = FrameFor(ParameterId::Frequency, state.frequency);
  shownLook_.resonanceFrame = FrameFor(ParameterId::Resonance, state.resonance);
  shownLook_.extended = state.extended;
  const std::size_t length =
      state.status.size() < StatusCapacity ? state.status.size() : StatusCapacity;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(state.status[i]);
    shownLook_.status[i] = c < 0x20 || c > 0x7E ? '?' : static_cast<char>(c);
  }
  shownLook_.statusLength = length;
  // Compares what is drawn, not the state: with 64 frames, 0.500 and 0.501 both give frame 32 and
  // need no repaint.
  if (drawn_ && SameLook(shownLook_, drawnLook_)) return false;
  Compose(shownLook_);
  // Still false when there is no pixel memory, since Compose then returns before setting it.
  return drawn_;
}

void PanelView::Compose(const Look& look) noexcept {
  if (!pixels_) return;
  const int scale = look.scale;
  const Canvas canvas{pixels_.get(), PanelWidth * scale, PanelHeight * scale};
  const Atlas& atlas = SkinAtlas(scale);
  // Each repaint starts from a plain opaque ground. Knob masks and text blend with what lies
  // beneath, so drawing over the last picture would thicken their edges.
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) canvas.At(x, y) = Opaque;
  }
  // Painted back to front: panel, buttons, knobs, then text zones, each covering what came before.
  CopyArea(canvas, atlas, scale, {0, 0}, {0, 0}, Layout.panel);
  for (std::size_t i = 0; i < Layout.buttons.size(); ++i) {
    const ButtonLayout& button = Layout.buttons[i];
    ParameterId id{};
    const bool bound = BoundParameter(button.action, id);
    // Two things light a button: the lamp by its action name, and Extended by its bound parameter.
    const bool selected = (SameAction(button.action, LampAction) && look.lampLit) ||
                          (bound && id == ParameterId::Extended && look.extended);
    const bool pressed = bound && id == ParameterId::Reset && look.resetDown;
    const bool hovered = look.hoveredButton == static_cast<int>(i);
    const OptionalCorner& image = ButtonImage(button, selected, pressed, hovered);
    if (image.present) CopyArea(canvas, atlas, scale, image.at, button.pos, button.size);
  }
  for (const SliderLayout& slider : Layout.sliders) {
    // A knob the panel does not bind rests at its lowest position.
    ParameterId id{};
    const bool bound = BoundParameter(slider.action, id);
    const int frame = !bound                         ? 0
                      : id == ParameterId::Frequency ? look.frequencyFrame
                      : id == ParameterId::Resonance ? look.resonanceFrame
                                                     : 0;
    DrawKnob(canvas, atlas, scale, slider, frame);
  }
  for (const TextZoneLayout& zone : Layout.textZones) {
    // The zone's own image goes down before the text, which blends onto it.
    if (zone.up.present) CopyArea(canvas, atlas, scale, zone.up.at, zone.pos, zone.size);
    if (SameAction(zone.action, StatusAction)) {
      DrawText(canvas, scale, zone, look.status, look.statusLength);
    }
  }
  drawnLook_ = look;
  drawn_ = true;
}

// ---------------------------------------------------------------------------
// The pointer

bool PanelView::Hit(int x, int y, ParameterId& id) const noexcept {
  // Knobs are tried before buttons and win where the two overlap. An unbound control does not stop
  // the search, and `id` is written only when the answer is true.
  for (const SliderLayout& slider : Layout.sliders) {
    if (Inside(Scaled(slider.pos, slider.size, scale_), x, y) &&
        BoundParameter(slider.action, id)) {
      return true;
    }
  }
  for (const ButtonLayout& button : Layout.buttons) {
    if (Inside(Scaled(button.pos, button.size, scale_), x, y) &&
        BoundParameter(button.action, id)) {
      return true;
    }
  }
  return false;
}

double PanelView::ShownValue(ParameterId id) const noexcept {
  // Held to the range so that a NaN or an out-of-range value passed to Show cannot become the
  // start of a drag. Reset has no stored state and reads as its minimum.
  switch (id) {
    case ParameterId::Frequency:
      return Held(id, frequency_);
    case ParameterId::Resonance:
      return Held(id, resonance_);
    case ParameterId::Extended:
      return extended_ ? Parameter(id).maximum : Parameter(id).minimum;
    default:
      return Parameter(id).minimum;
  }
}

void PanelView::Press(int x, int y, uint32_t modifiers, Edits& out) noexcept {
  // Let go first so that the old knob's End comes before the new Begin and the two edits do not
  // interleave.
  if (pressing_) LetGo(out);  // a release the window never reported
  ParameterId id{};
  if (!Hit(x, y, id)) return;
  pressing_ = true;
  pressed_ = id;
  pressedOver_ = true;
  if (IsKnob(id)) {
    anchorValue_ = ShownValue(id);
    anchorY_ = y;
    // Other modifier bits are masked off; otherwise a change in one of them would re-anchor the
    // drag.
    dragModifiers_ = modifiers & Fine;
    // Starts equal to the anchor, so a press released without moving gives Begin and End with no
    // Set.
    sent_ = anchorValue_;
    Push(out, Edit::Kind::Begin, id);
  }
  shownLook_.resetDown = id == ParameterId::Reset;
}

void PanelView::Drag(int y, uint32_t modifiers, Edits& out) noexcept {
  const uint32_t fine = modifiers & Fine;
  // This event only moves the anchor: its `y` becomes the new zero and no Set is sent. Keeping the
  // old anchor would make the knob jump, as the whole travel so far would be rescaled.
  if (fine != dragModifiers_) {
    // The knob carries on from where it is at the new rate.
    anchorValue_ = sent_;
    anchorY_ = y;
    dragModifiers_ = fine;
    return;
  }
  const ParameterInfo& info = Parameter(pressed_);
  // At scale 2 the full range takes 400 view pixels, or 4000 with Fine.
  const double travel = static_cast<double>(DragRange) * scale_ * (fine != 0 ? 10.0 : 1.0);
  // anchorY_ - y because y grows downward. At scale 1 with a range of 0..1, going from 0.5 at y 80
  // to y 60 gives 0.5 + 20/200 = 0.6. Working from the anchor rather than the last value keeps
  // rounding from piling up.
  double value =
      anchorValue_ + static_cast<double>(anchorY_ - y) / travel * (info.maximum - info.minimum);
  if (!(value > info.minimum) || !(value < info.maximum)) {
    // Held at the end, and anchored there, so it turns back at once.
    value = value < info.maximum ? info.minimum : info.maximum;
    // Say 0.9 is anchored at y 50 and the pointer goes to y 0: 1.15 is held at 1.0 and anchored
    // there, so y 10 already gives 0.95. With the old anchor the first 30 pixels back would do
    // nothing.
    anchorValue_ = value;
    anchorY_ = y;
  }
  // Moves that leave the value alone, such as those past an end, send nothing.
  if (value != sent_) {
    sent_ = value;
    Push(out, Edit::Kind::Set, pressed_, value);
  }
}

void PanelView::LetGo(Edits& out) noexcept {
  // Only knobs send Begin at the press, so only they owe an End here. With nothing pressed the
  // call adds no edit.
  if (pressing_ && IsKnob(pressed_)) Push(out, Edit::Kind::End, pressed_);
  pressing_ = false;
  pressedOver_ = false;
  shownLook_.resetDown = false;
}

void PanelView::PointerDown(int x, int y, uint32_t modifiers, Edits& out) noexcept {
  out.count = 0;
  Press(x, y, modifiers, out);
}

void PanelView::PointerMove(int x, int y, uint32_t modifiers, Edits& out) noexcept {
  out.count = 0;
  if (!pressing_) return;
  // A drag ignores x and needs no hit test, so it goes on when the pointer leaves the knob.
  if (IsKnob(pressed_)) {
    Drag(y, modifiers, out);
    return;
  }
  ParameterId id{};
  // The result of Hit must be tested as well: on a miss `id` keeps its initial value, which could
  // equal `pressed_`.
  pressedOver_ = Hit(x, y, id) && id == pressed_;
  shownLook_.resetDown = pressed_ == ParameterId::Reset && pressedOver_;
}

void PanelView::PointerUp(int x, int y, uint32_t modifiers, Edits& out) noexcept {
  out.count = 0;
  if (!pressing_) return;
  const ParameterId id = pressed_;
  if (IsKnob(id)) {
    // The release may be further on than the last move, so its position is sent as a Set before
    // the End.
    Drag(y, modifiers, out);
    LetGo(out);
    return;
  }
  ParameterId over{};
  const bool released = Hit(x, y, over) && over == id;
  LetGo(out);
  if (!released) return;
  const ParameterInfo& info = Parameter(id);
  // A button's whole edit is made at the release, so a press that slides off leaves nothing open.
  Push(out, Edit::Kind::Begin, id);
  if (info.kind == ParameterKind::Toggle) {
    // Toggles from the last shown state: two clicks with no Show between them both send the same
    // value.
    Push(out, Edit::Kind::Set, id, IsOn(ShownValue(id)) ? info.minimum : info.maximum);
  } else {
    Push(out, Edit::Kind::Set, id, info.maximum);
    Push(out, Edit::Kind::Set, id, info.minimum);
  }
  Push(out, Edit::Kind::End, id);
}

void PanelView::Wheel(int x, int y, double steps, uint32_t modifiers, Edits& out) noexcept {
  out.count = 0;
  ParameterId id{};
  // Ignored while anything is pressed, since a wheel edit would otherwise fall between a drag's
  // Begin and End.
  if (pressing_ || !Hit(x, y, id) || !IsKnob(id)) return;
  if (!(steps >= -1e6 && steps <= 1e6)) return;  // NaN or a turn no wheel gives
  const ParameterInfo& info = Parameter(id);
  // For a range of 0..1 a step is 0.02, or 0.002 with Fine; three steps up from 0.5 give 0.56.
  const double step =
      (info.maximum - info.minimum) / WheelSteps / ((modifiers & Fine) ? 10.0 : 1.0);
  const double from = ShownValue(id);
  const double value = Held(id, from + steps * step);
  // Already at the end it was turned toward: leaves before Begin, so no empty edit is sent.
  if (value == from) return;
  Push(out, Edit::Kind::Begin, id);
  Push(out, Edit::Kind::Set, id, value);
  Push(out, Edit::Kind::End, id);
}

void PanelView::DoubleClick(int x, int y, uint32_t modifiers, Edits& out) noexcept {
  out.count = 0;
  ParameterId id{};
  if (!Hit(x, y, id) || !IsKnob(id)) {
    Press(x, y, modifiers, out);
    return;
  }
  // True when the first press is still held on this knob. Its Begin has already gone out, so only
  // Set and End follow and complete that edit.
  const bool dragging = pressing_ && pressed_ == id;
  if (pressing_ && !dragging) LetGo(out);
  if (!dragging) Push(out, Edit::Kind::Begin, id);
  Push(out, Edit::Kind::Set, id, Parameter(id).defaultValue);
  Push(out, Edit::Kind::End, id);
  // The release that follows a double-click then finds nothing pressed and gives no second End.
  pressing_ = false;
  pressedOver_ = false;
}

void PanelView::PointerLost(Edits& out) noexcept {
  out.count = 0;
  LetGo(out);
}

void ShowSkinLooks(PanelView& view, const SkinLooks& looks) noexcept {
  view.shownLook_.lampLit = looks.effectActive;
  // Cleared first, so a name that matches no button leaves none hovered.
  view.shownLook_.hoveredButton = -1;
  for (std::size_t i = 0; i < Layout.buttons.size(); ++i) {
    if (!looks.hovered.empty() && SameAction(Layout.buttons[i].action, looks.hovered)) {
      view.shownLook_.hoveredButton = static_cast<int>(i);
    }
  }
}

}  // namespace Orva::Panel
