// SPDX-License-Identifier: MIT
// The panel core's pixels at 1x, 2x and 3x against an independent
// reference: the cairo composition the skin preview made (the layout read by
// its XML parser, the bake decoded by cairo's PNG reader, cairo's own
// compositing and text), fed the bake for the scale and the layout scaled to
// it. Also: the layout table the build generated is what the parser reads,
// and the bakes are drawn at their scale, not enlarged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "effect/status_text.h"
#include "panel/panel_layout.h"
#include "panel/panel_view.h"
#include "tests/panel/cairo_reference.h"

namespace {

using Orva::Panel::PanelState;
using Orva::Panel::PanelView;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string Resource(const std::string& name) {
  return std::string(ORVA_RESOURCES_DIR) + "/" + name;
}

std::string AtlasFile(int scale) {
  return Resource(scale == 1 ? "skin.png" : "skin@" + std::to_string(scale) + "x.png");
}

CairoReference::Surface DecodeFile(const std::string& path) {
  const std::string bytes = ReadFile(path);
  return CairoReference::DecodePng(
      {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

using Image = std::vector<uint32_t>;

Image PixelsOf(cairo_surface_t* image) {
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  Image pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)],
                data + static_cast<std::ptrdiff_t>(y) * stride, 4u * static_cast<unsigned>(width));
  }
  return pixels;
}

Image PixelsOf(const PanelView& view) {
  return {view.Pixels(), view.Pixels() + static_cast<std::ptrdiff_t>(view.Width()) * view.Height()};
}

// The state a case shows, in both the core's terms and the reference's.
struct Look {
  const char* what;
  double frequency;
  double resonance;
  bool extended;
  bool resetHeld;
  std::string status;
};

CairoReference::Surface Reference(const Look& look, int scale) {
  static const CairoReference::SkinLayout layout =
      CairoReference::ParseSkinLayout(ReadFile(Resource("skin.xml")));
  const CairoReference::Surface atlas = DecodeFile(AtlasFile(scale));
  CairoReference::PanelState state;
  state.frequency = look.frequency;
  state.resonance = look.resonance;
  state.extended = look.extended;
  state.resetPressed = look.resetHeld;
  state.statusText = look.status;
  return CairoReference::ComposePanel(CairoReference::ScaledLayout(layout, scale), atlas.get(),
                                      state, scale);
}

// Where the Reset button is, in the view's pixels.
void HoldReset(PanelView& view) {
  for (const Orva::Panel::ButtonLayout& button : Orva::Panel::Layout.buttons) {
    Orva::ParameterId id{};
    if (Orva::Panel::BoundParameter(button.action, id) && id == Orva::ParameterId::Reset) {
      Orva::Panel::Edits edits;
      view.PointerDown((button.pos.x + 3) * view.Scale(), (button.pos.y + 3) * view.Scale(),
                       Orva::Panel::NoModifiers, edits);
      EXPECT_EQ(edits.count, 0u) << "a press of Reset edits nothing until its release";
    }
  }
}

Image Core(const Look& look, int scale) {
  PanelView view(scale);
  if (look.resetHeld) HoldReset(view);
  PanelState state;
  state.frequency = look.frequency;
  state.resonance = look.resonance;
  state.extended = look.extended;
  state.status = look.status;
  view.Show(state);
  return PixelsOf(view);
}

std::string Status(double low, double high) {
  char text[64];
  FormatStatusText(low, high, text, sizeof text);
  return text;
}

// How many pixels differ, and where the first does.
std::string Difference(const Image& got, const Image& want, int width) {
  if (got.size() != want.size()) return "sizes differ";
  std::size_t count = 0, first = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i] && count++ == 0) first = i;
  }
  if (count == 0) return "";
  char where[96];
  std::snprintf(where, sizeof where, " (first at %zu,%zu: %08X, not %08X)", first % width,
                first / width, got[first], want[first]);
  return std::to_string(count) + " pixels differ" + where;
}

// Drawing text with cairo fills font caches that only the end of the
// process frees; they are released after the last test so that a leak
// checker sees none.
class FontCaches : public testing::Environment {
 public:
  void TearDown() override { CairoReference::ReleaseFontCaches(); }
};
[[maybe_unused]] testing::Environment* const fontCaches =
    testing::AddGlobalTestEnvironment(new FontCaches);

const Look Looks[] = {
    {"centre", 0.5, 0.0, false, false, Status(20.0, 20000.0)},
    {"closed low-pass, Extended on", 0.0, 0.0, true, false, Status(4.0, 4.0)},
    {"high-pass with resonance", 0.8, 0.7, false, false, Status(2371.6, 20000.0)},
    {"just past a frame's middle", 0.021, 0.52, false, false, Status(20.0, 25.5)},
    {"Reset held", 0.5, 0.0, false, true, ""},
    {"out of range", std::numeric_limits<double>::quiet_NaN(), 1.5, false, false, "\x01\xff"},
    {"every glyph", 0.5, 0.0, false, false,
     " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstu"
     "vwxyz{|}~"},
};

TEST(PanelPixels, EqualTheCairoCompositionOfTheBakeAtEveryScale) {
  for (int scale = Orva::Panel::MinScale; scale <= Orva::Panel::MaxScale; ++scale) {
    for (const Look& look : Looks) {
      SCOPED_TRACE(testing::Message() << look.what << " at " << scale << "x");
      const CairoReference::Surface reference = Reference(look, scale);
      EXPECT_EQ(
          Difference(Core(look, scale), PixelsOf(reference.get()), Orva::Panel::PanelWidth * scale),
          "");
    }
  }
}

// A knob showing the frame next to round(value x 24) is caught: every
// frame differs from its neighbours wherever the clip mask shows it.
TEST(PanelPixels, AFrameOffByOneIsSeen) {
  for (int scale = Orva::Panel::MinScale; scale <= Orva::Panel::MaxScale; ++scale) {
    for (int frame = 0; frame < 25; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame << " at " << scale << "x");
      const Look look{"", frame / 24.0, 0.0, false, false, ""};
      const Image core = Core(look, scale);
      for (const int neighbour : {frame - 1, frame + 1}) {
        if (neighbour < 0 || neighbour > 24) continue;
        const Look off{"", neighbour / 24.0, 0.0, false, false, ""};
        EXPECT_NE(Difference(core, PixelsOf(Reference(off, scale).get()),
                             Orva::Panel::PanelWidth * scale),
                  "");
      }
    }
  }
}

// The bakes are the skin drawn at their scale: far from the 1x panel with
// each pixel made a square.
TEST(PanelPixels, TheBakesAreNotTheFirstEnlarged) {
  const Look look = Looks[2];
  const Image small = Core(look, 1);
  for (const int scale : {2, 3}) {
    SCOPED_TRACE(testing::Message() << scale << "x");
    const Image large = Core(look, scale);
    const int width = Orva::Panel::PanelWidth * scale;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < large.size(); ++i) {
      const std::size_t x = i % width / scale, y = i / width / scale;
      if (large[i] != small[y * Orva::Panel::PanelWidth + x]) ++differing;
    }
    EXPECT_GT(differing, large.size() / 5);
  }
}

// The layout table generated at build time is what the XML parser reads.
TEST(PanelPixels, TheLayoutTableIsTheSkinsLayout) {
  namespace Panel = Orva::Panel;
  const CairoReference::SkinLayout parsed =
      CairoReference::ParseSkinLayout(ReadFile(Resource("skin.xml")));
  const auto same = [](const Panel::OptionalCorner& corner,
                       const std::optional<CairoReference::Point>& want) {
    return corner.present == want.has_value() &&
           (!want || (corner.at.x == want->x && corner.at.y == want->y));
  };
  EXPECT_EQ(Panel::Layout.panel.width, parsed.panel.width);
  EXPECT_EQ(Panel::Layout.panel.height, parsed.panel.height);
  EXPECT_EQ(Panel::Layout.panel.width, Panel::PanelWidth);
  EXPECT_EQ(Panel::Layout.panel.height, Panel::PanelHeight);
  ASSERT_EQ(Panel::Layout.buttons.size(), parsed.buttons.size());
  for (std::size_t i = 0; i < parsed.buttons.size(); ++i) {
    const Panel::ButtonLayout& got = Panel::Layout.buttons[i];
    const CairoReference::ButtonLayout& want = parsed.buttons[i];
    SCOPED_TRACE(want.action);
    EXPECT_EQ(got.action, want.action);
    EXPECT_EQ(got.pos.x, want.pos.x);
    EXPECT_EQ(got.pos.y, want.pos.y);
    EXPECT_EQ(got.size.width, want.size.width);
    EXPECT_EQ(got.size.height, want.size.height);
    EXPECT_TRUE(same(got.up, want.up) && same(got.over, want.over) &&
                same(got.selected, want.selected) && same(got.down, want.down) &&
                same(got.overSelected, want.overSelected));
  }
  ASSERT_EQ(Panel::Layout.sliders.size(), parsed.sliders.size());
  for (std::size_t i = 0; i < parsed.sliders.size(); ++i) {
    const Panel::SliderLayout& got = Panel::Layout.sliders[i];
    const CairoReference::SliderLayout& want = parsed.sliders[i];
    SCOPED_TRACE(want.action);
    EXPECT_EQ(got.action, want.action);
    EXPECT_TRUE(got.pos.x == want.pos.x && got.pos.y == want.pos.y &&
                got.size.width == want.size.width && got.size.height == want.size.height);
    EXPECT_TRUE(same(got.clipMask, want.clipMask));
    EXPECT_TRUE(got.fader.x == want.fader.x && got.fader.y == want.fader.y);
    EXPECT_EQ(got.frames, want.frames);
    EXPECT_EQ(got.framesPerRow, want.framesPerRow);
  }
  ASSERT_EQ(Panel::Layout.textZones.size(), parsed.textZones.size());
  for (std::size_t i = 0; i < parsed.textZones.size(); ++i) {
    const Panel::TextZoneLayout& got = Panel::Layout.textZones[i];
    const CairoReference::TextZoneLayout& want = parsed.textZones[i];
    EXPECT_TRUE(got.pos.x == want.pos.x && got.pos.y == want.pos.y &&
                got.size.width == want.size.width && got.size.height == want.size.height);
    EXPECT_TRUE(same(got.up, want.up));
    EXPECT_EQ(got.action, want.text.action);
    EXPECT_EQ(got.colour, want.text.color == "white" ? 0xFFFFFFu : 0u) << want.text.color;
    EXPECT_EQ(got.align,
              want.text.align == "center" ? Panel::TextAlign::Centre : Panel::TextAlign::Left);
  }
}

// Show says when the pixels change, and a scale change draws at the new size.
TEST(PanelPixels, ShowSaysWhenThePixelsChange) {
  PanelView view(1);
  PanelState state;
  state.status = "Range 20Hz - 20.0KHz";
  EXPECT_TRUE(view.Show(state)) << "the text is new";
  EXPECT_FALSE(view.Show(state));
  state.frequency = 0.501;  // the same frame
  EXPECT_FALSE(view.Show(state));
  state.frequency = 0.53;
  EXPECT_TRUE(view.Show(state));
  const std::string copy = "Range 20Hz - 20.0KHz";
  state.status = copy;  // the same text elsewhere
  EXPECT_FALSE(view.Show(state));
  Orva::Panel::Edits edits;
  HoldReset(view);
  EXPECT_TRUE(view.Show(state)) << "the pressed box";
  view.PointerLost(edits);
  EXPECT_TRUE(view.Show(state));
  view.SetScale(7);
  EXPECT_EQ(view.Scale(), 3);
  EXPECT_EQ(view.Width(), 606);
  EXPECT_EQ(view.Height(), 435);
  const Look look{"", 0.53, 0.0, false, false, "Range 20Hz - 20.0KHz"};
  EXPECT_EQ(Difference(PixelsOf(view), Core(look, 3), 606), "") << "drawn at once";
  EXPECT_FALSE(view.Show(state));
}

}  // namespace
