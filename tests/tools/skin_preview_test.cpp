// SPDX-License-Identifier: MIT
// The skin preview: the layout reader and its checks on the committed skin
// and on broken layouts; the panel core's composition pixel by pixel against
// the atlas, with the looks the preview asks of it; and orva-skin-preview
// itself, run on the built plug-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "panel/panel_layout.h"
#include "panel/panel_view.h"
#include "panel/skin_looks.h"
#include "tests/panel/cairo_reference.h"
#include "tools/skin_preview/skin_layout.h"

// RunTool hands this to posix_spawn, so the tool it starts runs with the same environment
// variables as the test process.
extern char** environ;

namespace {

using namespace CairoReference;

// Reads byte for byte. A path that cannot be opened gives an empty string rather than an error, so
// a missing file shows up later, in whatever parses or compares the text.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The span passed to the decoder points into the local string, which is gone once this returns, so
// the bytes are usable during the call and no longer.
Surface DecodeFile(const std::string& path) {
  const std::string bytes = ReadFile(path);
  return DecodePng({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// Channels are widened from bytes to int so that the tests can subtract and scale them without
// wrapping round.
struct Rgba {
  int r, g, b, a;
};

// One pixel, with its channels as stored (premultiplied; the atlas and every
// composition here are opaque, so they are the colour itself).
Rgba PixelAt(cairo_surface_t* image, int x, int y) {
  // Cairo may still hold drawing back; flushing completes it before the pixel memory is read
  // directly. The coordinates are not checked against the image, so callers must stay inside it.
  cairo_surface_flush(image);
  // Rows are stepped by the stride, which is in bytes and may be larger than width * 4. The
  // product is formed in ptrdiff_t, so it cannot overflow an int.
  const unsigned char* row = cairo_image_surface_get_data(image) +
                             static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(image);
  // Cairo stores such a pixel as one 32-bit word in the machine's own byte order. Copying the
  // whole word and shifting gives the same channels on either byte order, and memcpy avoids an
  // aliased read through a cast pointer.
  uint32_t argb = 0;
  std::memcpy(&argb, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof argb);
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
          static_cast<int>(argb & 0xFF), static_cast<int>(argb >> 24)};
}

// Exact equality, alpha included. Comparisons that must allow for rounding, as in ShowsFrame, do
// their own arithmetic instead.
bool SamePixel(const Rgba& a, const Rgba& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

std::string Text(const Rgba& p) {
  return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
         std::to_string(p.a);
}

// Where `image`'s area at `at` differs from `reference`'s area at `from`,
// both of `size`; empty when they are equal. Names the first few places.
std::string AreaDifference(cairo_surface_t* image, Point at, cairo_surface_t* reference, Point from,
                           Size size) {
  std::string report;
  int count = 0;
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const Rgba got = PixelAt(image, at.x + x, at.y + y);
      const Rgba want = PixelAt(reference, from.x + x, from.y + y);
      // The order matters: count goes up only when the pixels differ, and it goes on rising after
      // the third, so the report gives the full total but describes just three places.
      if (!SamePixel(got, want) && count++ < 3) {
        report += " at " + std::to_string(at.x + x) + "," + std::to_string(at.y + y) + ": " +
                  Text(got) + " instead of " + Text(want);
      }
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ" + report;
}

// Drawing text fills font caches that only the end of the process frees;
// they are released after the last test so that a leak checker sees none.
class FontCaches : public testing::Environment {
 public:
  // GoogleTest calls this once the tests have all run; releasing earlier would only let the next
  // test that draws text fill the caches again.
  void TearDown() override { ReleaseFontCaches(); }
};
// Initialising this variable is what registers the environment, before main reaches RUN_ALL_TESTS.
// GoogleTest takes ownership of the object, so nothing here deletes it; the variable itself is not
// read.
[[maybe_unused]] testing::Environment* const fontCaches =
    testing::AddGlobalTestEnvironment(new FontCaches);

// The panel core's picture of `state` at `scale`, with the looks the preview
// asks of it: the lamp, a hovered button, Reset held down by the pointer.
Surface DrawnByTheCore(const PanelState& state, int scale = 1) {
  Orva::Panel::PanelView view(scale);
  // The lamp and the hover are set directly as looks, without moving a pointer, whereas the held
  // Reset below goes through the view's real pointer handling.
  Orva::Panel::ShowSkinLooks(view, {state.effectActive, state.hovered});
  for (const Orva::Panel::ButtonLayout& button : Orva::Panel::Layout.buttons) {
    // Comparing through a string_view compares the characters, not the addresses of two C strings.
    if (state.resetPressed && button.action == std::string_view(ResetAction)) {
      // PointerDown needs somewhere to report edits. They are dropped here, because the values to
      // draw come from `state` by way of Show.
      Orva::Panel::Edits edits;
      // Presses the middle of the button, in the view's scaled pixels. A 67x17 button at 121,47
      // has its middle at 154,55, which at scale 3 becomes 462,165. No release follows, so the
      // button is still down when the picture is taken.
      view.PointerDown((button.pos.x + button.size.width / 2) * scale,
                       (button.pos.y + button.size.height / 2) * scale, Orva::Panel::NoModifiers,
                       edits);
    }
  }
  // This is the core's own PanelState, a different type from the reference's parameter of the same
  // name, so the fields are copied one by one. The hover, lamp and Reset have been applied to the
  // view above.
  Orva::Panel::PanelState shown;
  shown.frequency = state.frequency;
  shown.resonance = state.resonance;
  shown.extended = state.extended;
  shown.status = state.statusText;
  view.Show(shown);
  return ImageOf(view.Pixels(), view.Width(), view.Height());
}

// The layout and atlas the plug-in ships.
class SkinPreviewTest : public testing::Test {
 protected:
  // Runs once per suite, so the tests share one parsed layout and one decoded atlas and must not
  // alter them. release() hands the surface to a raw pointer, which TearDownTestSuite has to
  // destroy.
  static void SetUpTestSuite() {
    layout = ParseSkinLayout(ReadFile(ORVA_SKIN_XML_PATH));
    atlas = DecodeFile(ORVA_SKIN_PNG_PATH).release();
  }
  static void TearDownTestSuite() { cairo_surface_destroy(atlas); }

  // Throws when the action is missing, so the test fails with the name instead of dereferencing
  // null. The reference points into the shared layout and holds until that is parsed again.
  static const SliderLayout& Knob(const char* action) {
    const SliderLayout* slider = layout.FindSlider(action);
    if (slider == nullptr) throw std::runtime_error("no slider " + std::string(action));
    return *slider;
  }

  // Whether `panel` shows fader frame `frame` of `slider` through its clip
  // mask: where the mask is black the frame, where white the background,
  // in between a blend of the two by the mask's grey (within rounding).
  static bool ShowsFrame(cairo_surface_t* panel, cairo_surface_t* source,
                         const SliderLayout& slider, int frame) {
    // The slider must have a clip mask, since the optional is dereferenced below without a check.
    // The panel must be at scale 1, because layout coordinates are used on it unscaled.
    const Point corner = slider.FrameCorner(frame);
    for (int y = 0; y < slider.size.height; ++y) {
      for (int x = 0; x < slider.size.width; ++x) {
        // The mask is grey, so its red channel alone tells how white it is.
        const int white = PixelAt(source, slider.clipMask->x + x, slider.clipMask->y + y).r;
        const Rgba knob = PixelAt(source, corner.x + x, corner.y + y);
        // The panel's background is the top left part of the atlas, so a panel position is also
        // the position of its background in the atlas.
        const Rgba under = PixelAt(source, slider.pos.x + x, slider.pos.y + y);
        const Rgba got = PixelAt(panel, slider.pos.x + x, slider.pos.y + y);
        const auto near = [&](int shown, int front, int back) {
          // A linear blend by the mask. With front 200, back 100 and mask 51 it gives (200 * 204 +
          // 100 * 51) / 255 = 180, and 179 to 181 pass.
          const double want = (front * (255 - white) + back * white) / 255.0;
          return std::abs(shown - want) <= 1.0;
        };
        if (!near(got.r, knob.r, under.r) || !near(got.g, knob.g, under.g) ||
            !near(got.b, knob.b, under.b)) {
          return false;
        }
      }
    }
    return true;
  }

  // The frames of `slider` that `panel` shows; exactly one for a good knob.
  static std::vector<int> FramesShown(cairo_surface_t* panel, const SliderLayout& slider) {
    // Tries each frame instead of stopping at the first match, so that a knob matching two frames,
    // or none, is told apart from a good one. The numbers count from 0 and come out in rising
    // order.
    std::vector<int> frames;
    for (int frame = 0; frame < slider.frames; ++frame) {
      if (ShowsFrame(panel, atlas, slider, frame)) frames.push_back(frame);
    }
    return frames;
  }

  // Static members of this base class, so the suite of the derived SkinPreviewTool uses the same
  // two variables; its own set-up fills them anew.
  static inline SkinLayout layout;
  static inline cairo_surface_t* atlas = nullptr;
};

// ---------------------------------------------------------------------------
// Reading the layout

TEST_F(SkinPreviewTest, ReadsTheShippedLayoutWithRelativeCornersResolved) {
  EXPECT_EQ(layout.name, "filter_orva");
  EXPECT_EQ(layout.panel, (Size{202, 145}));
  // An ASSERT, because the lines below index the list and must not run on a shorter one. The
  // sliders and text zones are guarded the same way.
  ASSERT_EQ(layout.buttons.size(), 5u);
  const char* const actions[] = {"effect_active", "effect_dock_gui", "effect_show_gui",
                                 "effect_button 1", "effect_button 2"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(layout.buttons[i].action, actions[i]);

  const ButtonLayout& extended = layout.buttons[3];
  EXPECT_EQ(extended.pos, (Point{121, 27}));
  EXPECT_EQ(extended.size, (Size{67, 17}));
  EXPECT_EQ(extended.up, (Point{121, 27})) << "\"+0\" is the control's own position";
  // The corners below are absolute in the file's sense and point below the 145-row panel, into the
  // part of the atlas that holds the state images. Selected, down and overselected share one
  // image.
  EXPECT_EQ(extended.over, (Point{92, 146}));
  EXPECT_EQ(extended.selected, (Point{20, 146}));
  EXPECT_EQ(extended.down, (Point{20, 146}));
  EXPECT_EQ(extended.overSelected, (Point{20, 146}));
  EXPECT_FALSE(layout.buttons[2].selected.has_value()) << "the close button has no selected state";

  ASSERT_EQ(layout.sliders.size(), 2u);
  const SliderLayout& resonance = layout.sliders[1];
  EXPECT_EQ(resonance.action, "effect slider 2");
  EXPECT_EQ(resonance.pos, (Point{135, 71}));
  EXPECT_EQ(resonance.size, (Size{37, 37}));
  EXPECT_EQ(resonance.clipMask, (Point{2, 353}));
  EXPECT_EQ(resonance.fader, (Point{2, 164}));
  EXPECT_EQ(resonance.frames, 25);
  EXPECT_EQ(resonance.framesPerRow, 5);
  // Frames run along the rows, counted from 0. Frame 6 with 5 to a row is row 1, column 1: 2 + 37
  // = 39 and 164 + 37 = 201. Frame 24 is row 4, column 4: 2 + 148 = 150 and 164 + 148 = 312.
  EXPECT_EQ(resonance.FrameCorner(6), (Point{39, 201})) << "second row, second column";
  EXPECT_EQ(resonance.FrameCorner(24), (Point{150, 312}));

  ASSERT_EQ(layout.textZones.size(), 1u);
  const TextZoneLayout& status = layout.textZones[0];
  EXPECT_EQ(status.pos, (Point{4, 126}));
  EXPECT_EQ(status.size, (Size{193, 12}));
  EXPECT_EQ(status.up, (Point{4, 126}));
  EXPECT_EQ(status.text.action, "get_effect_string 1");
  EXPECT_EQ(status.text.color, "white");
  EXPECT_EQ(status.text.align, "center");
  EXPECT_EQ(status.text.size, 14);
}

TEST(SkinLayout, RefusesLayoutsItCannotRead) {
  struct Case {
    const char* xml;
    const char* message;
  };
  // Each text has one fault and is otherwise acceptable up to that point. The lone "+" is reported
  // as an empty number, since the sign is taken off before the digits are read, and 99999 is
  // refused for its range although it is a whole number.
  const Case cases[] = {
      {"<Skin width=\"202\" height=\"145\">", "not well-formed"},
      {"<Panel width=\"202\" height=\"145\"/>", "root element is <Panel>"},
      {"<Skin width=\"202\"/>", "no attribute \"height\""},
      {"<Skin width=\"202\" height=\"145\"><button action=\"a\"><pos x=\"1\" "
       "y=\"1\"/></button></Skin>",
       "button \"a\": no <size> element"},
      {"<Skin width=\"202\" height=\"145\"><slider action=\"s\"><pos x=\"1\" y=\"1\" "
       "width=\"wide\" "
       "height=\"37\"/></slider></Skin>",
       "slider \"s\": <pos> width is \"wide\""},
      {"<Skin width=\"202\" height=\"145\"><button action=\"a\"><pos x=\"1\" y=\"1\"/>"
       "<size width=\"5\" height=\"5\"/><up x=\"+\" y=\"+0\"/></button></Skin>",
       "<up> x is \"\""},
      {"<Skin width=\"99999\" height=\"145\"/>", "not a whole number from -10000 to 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    try {
      ParseSkinLayout(c.xml);
      // Reached only when parsing did not throw. An exception of another type is not caught here
      // and fails the test through GoogleTest.
      ADD_FAILURE() << "read without complaint";
    } catch (const SkinLayoutError& error) {
      // The expected message needs to be just a part of the error, so wording around it may change
      // freely.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// ---------------------------------------------------------------------------
// Checking the layout against the atlas

TEST_F(SkinPreviewTest, TheShippedSkinHasNoLayoutProblems) {
  // Ties the decoded atlas to the literal 202 and 392 that are passed to LayoutProblems here and
  // in the broken layouts below.
  EXPECT_EQ(cairo_image_surface_get_width(atlas), 202);
  EXPECT_EQ(cairo_image_surface_get_height(atlas), 392);
  EXPECT_EQ(LayoutProblems(layout, 202, 392), std::vector<std::string>{});
}

TEST(SkinLayout, NamesEachProblemOfABrokenLayout) {
  constexpr const char* Panel = "width=\"202\" height=\"145\"";
  const std::string knob =  // a good knob, to be broken one attribute at a time
      "<slider action=\"k\"><pos x=\"29\" y=\"71\" width=\"37\" height=\"37\"/>"
      "<clipmask x=\"2\" y=\"353\"/><fader><pos x=\"2\" y=\"164\" nb=\"25\" nbx=\"5\"/></fader>"
      "</slider>";
  // Replaces the first occurrence in a copy of the good knob. `from` must match the text exactly:
  // when it is absent, find returns npos and replace throws std::out_of_range.
  const auto broken = [&](const std::string& from, const std::string& to) {
    std::string text = knob;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Left without its closing tag, so that each case can append one state image and then close the
  // button. The relative +0,+0 resolves to 121,47.
  const std::string button =
      "<button action=\"b\"><pos x=\"121\" y=\"47\"/><size width=\"67\" height=\"17\"/>"
      "<up x=\"+0\" y=\"+0\"/>";
  struct Case {
    const char* what;
    std::string panel;
    std::string body;
    std::string problem;  // the one problem expected; empty for none
  };
  // An area fits when corner plus size stays within the bounds: 48 + 67 = 115 fits in 202, while
  // 140 + 67 = 207 does not. Messages count frames from 1, so frame 36 is index 35, row 7, at y
  // 164 + 7 * 37 = 423, and frame 6 of a six-wide row is at x 2 + 5 * 37 = 187. Several frames
  // stick out in each of these two cases, yet a single line is expected.
  const Case cases[] = {
      {"good controls", Panel,
       knob + button + "<over x=\"48\" y=\"352\"/></button>" +
           "<textzone><size width=\"193\" height=\"12\"/><pos x=\"4\" y=\"126\"/>"
           "<up x=\"+0\" y=\"+0\"/></textzone>",
       ""},
      {"state image past the right edge", Panel, button + "<over x=\"140\" y=\"352\"/></button>",
       "button \"b\" over image at 140,352 (67x17) lies outside the 202x392 atlas"},
      {"state image past the bottom", Panel, button + "<down x=\"48\" y=\"380\"/></button>",
       "button \"b\" down image at 48,380 (67x17) lies outside the 202x392 atlas"},
      {"relative corner off the atlas", Panel, button + "<selected x=\"+90\" y=\"+0\"/></button>",
       "button \"b\" selected image at 211,47 (67x17) lies outside the 202x392 atlas"},
      {"button off the panel", Panel,
       "<button action=\"b\"><pos x=\"150\" y=\"47\"/><size width=\"67\" height=\"17\"/></button>",
       "button \"b\" at 150,47 (67x17) lies outside the 202x145 panel"},
      {"36 fader frames", Panel, broken("nb=\"25\"", "nb=\"36\""),
       "slider \"k\" fader frame 36 of 36 at 2,423 (37x37) lies outside the 202x392 atlas"},
      {"six frames to a row", Panel, broken("nbx=\"5\"", "nbx=\"6\""),
       "slider \"k\" fader frame 6 of 25 at 187,164 (37x37) lies outside the 202x392 atlas"},
      {"no frames to a row", Panel, broken("nbx=\"5\"", "nbx=\"0\""),
       "slider \"k\" fader has 25 frames, 0 to a row: both must be at least 1"},
      {"36-pixel knob", Panel, broken("width=\"37\" height=\"37\"", "width=\"36\" height=\"36\""),
       "slider \"k\" is 36x36: its knob frames and clip mask must be 37x37"},
      {"clip mask past the right edge", Panel, broken("<clipmask x=\"2\"", "<clipmask x=\"170\""),
       "slider \"k\" clip mask at 170,353 (37x37) lies outside the 202x392 atlas"},
      {"text strip image past the bottom", Panel,
       "<textzone><size width=\"193\" height=\"12\"/><pos x=\"4\" y=\"126\"/>"
       "<up x=\"+0\" y=\"+260\"/></textzone>",
       "textzone up image at 4,386 (193x12) lies outside the 202x392 atlas"},
      {"panel taller than the atlas", "width=\"202\" height=\"400\"", "",
       "the panel's background 0,0 202x400 is not the top of the 202x392 atlas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SkinLayout doctored = ParseSkinLayout("<Skin " + c.panel + ">" + c.body + "</Skin>");
    // The whole list is compared, so a second, unexpected problem fails the case just as a missing
    // one does.
    const std::vector<std::string> expected =
        c.problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.problem};
    EXPECT_EQ(LayoutProblems(doctored, 202, 392), expected);
  }
}

// ---------------------------------------------------------------------------
// Composing the panel

TEST_F(SkinPreviewTest, EachKnobShowsTheFrameForItsValue) {
  struct Case {
    double frequency, resonance;
    int frequencyFrame, resonanceFrame;  // counted from 0: frame 13 of 25 is 12
  };
  // The expected frame is the value times 24, rounded to the nearest: 0.15 gives 3.6 and so 4,
  // 0.52 gives 12.48 and so 12, 0.53 gives 12.72 and so 13. Values outside 0 to 1 stop at the end
  // frames, and NaN shows frame 0.
  const Case cases[] = {{0.5, 1.0, 12, 24},
                        {0.0, 0.5, 0, 12},
                        {1.0, 0.0, 24, 0},
                        {0.15, 0.75, 4, 18},
                        {0.52, 0.53, 12, 13},
                        {-0.5, 1.5, 0, 24},
                        {std::numeric_limits<double>::quiet_NaN(), 0.0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "frequency " << c.frequency << ", resonance " << c.resonance);
    PanelState state;
    state.frequency = c.frequency;
    state.resonance = c.resonance;
    const Surface panel = DrawnByTheCore(state);
    // Only the one frame matches: neighbouring frames differ from it.
    EXPECT_EQ(FramesShown(panel.get(), Knob(FrequencyAction)), std::vector<int>{c.frequencyFrame});
    EXPECT_EQ(FramesShown(panel.get(), Knob(ResonanceAction)), std::vector<int>{c.resonanceFrame});
  }
}

// The cairo reference the panel core is compared with blends through the
// clip mask as the host does. In the shipped atlas the frames' corners equal
// the background under the knob, so the mask's effect shows only with a
// doctored atlas: a red panel and green knob frames.
TEST_F(SkinPreviewTest, TheClipMaskShowsTheFrameWhereBlackAndThePanelWhereWhite) {
  // Decoded afresh, because the atlas shared by the suite must stay as shipped; it is read again
  // below for the mask.
  const Surface doctored = DecodeFile(ORVA_SKIN_PNG_PATH);
  {
    cairo_t* cr = cairo_create(doctored.get());
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 202, 145);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    // The frame grid: 5 by 5 frames of 37 pixels make 185 each way. It ends at row 348, above the
    // clip mask at row 353, so the mask is left intact. With all frames green, it does not matter
    // which one the knob shows.
    cairo_rectangle(cr, 2, 164, 185, 185);
    cairo_fill(cr);
    // The context is destroyed before the surface is used as a source, so the drawing is finished
    // with by then.
    cairo_destroy(cr);
  }
  const Surface panel = ComposePanel(layout, doctored.get(), PanelState{});
  const SliderLayout& frequency = Knob(FrequencyAction);
  const SliderLayout& resonance = Knob(ResonanceAction);
  int black = 0, white = 0, grey = 0, wrong = 0;
  for (int y = 0; y < 145; ++y) {
    for (int x = 0; x < 202; ++x) {
      const Rgba got = PixelAt(panel.get(), x, y);
      int maskWhite = 255;  // outside the knobs the panel stays
      for (const SliderLayout* knob : {&frequency, &resonance}) {
        // Position inside the knob's square. The two knobs do not overlap, so at most one of them
        // sets maskWhite.
        const int kx = x - knob->pos.x, ky = y - knob->pos.y;
        if (kx >= 0 && ky >= 0 && kx < 37 && ky < 37) {
          maskWhite = PixelAt(atlas, knob->clipMask->x + kx, knob->clipMask->y + ky).r;
        }
      }
      (maskWhite == 0 ? black : maskWhite == 255 ? white : grey) += 1;
      // With pure red behind and pure green in front, the blend can be read straight from the
      // mask: grey 100 must give red 100 and green 155, each within 1.
      const double red = maskWhite, green = 255 - maskWhite;
      if (std::abs(got.r - red) > 1 || std::abs(got.g - green) > 1 || got.b != 0 || got.a != 255) {
        // Only the first three places are printed, while the count goes on for the check after the
        // loops.
        if (wrong++ < 3) ADD_FAILURE() << "at " << x << "," << y << ": " << Text(got);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // A knob square has 37 * 37 = 1369 pixels, and a disc filling it has roughly 1075, so 900 fully
  // black pixels for each knob leaves room for the blended rim.
  EXPECT_GT(black, 2 * 900) << "both discs show the frame";
  EXPECT_GT(grey, 0) << "the disc's rim blends";
  EXPECT_GT(white, 0);
}

TEST_F(SkinPreviewTest, EachButtonShowsTheImageForItsState) {
  struct Case {
    const char* what;
    PanelState state;
    const char* action;  // the one button that changes
    Point image;         // the atlas area it shows
  };
  // Builds a state from the defaults with one change applied, so each case spells out just what
  // differs from the panel at rest.
  const auto with = [](auto change) {
    PanelState state;
    change(state);
    return state;
  };
  // Reset shows the same image hovered and held. A range switch that is on keeps its selected look
  // when hovered, and the effect button, lacking an overselected image, falls back to its selected
  // one.
  const Case cases[] = {
      {"at rest", {}, "effect_button 2", {121, 47}},
      {"Reset hovered",
       with([](PanelState& s) { s.hovered = "effect_button 2"; }),
       "effect_button 2",
       {48, 352}},
      {"Reset held",
       with([](PanelState& s) { s.resetPressed = true; }),
       "effect_button 2",
       {48, 352}},
      {"range switch on",
       with([](PanelState& s) { s.extended = true; }),
       "effect_button 1",
       {20, 146}},
      {"range switch hovered",
       with([](PanelState& s) { s.hovered = "effect_button 1"; }),
       "effect_button 1",
       {92, 146}},
      {"range switch on and hovered",
       with([](PanelState& s) {
         s.extended = true;
         s.hovered = "effect_button 1";
       }),
       "effect_button 1",
       {20, 146}},
      {"effect on", with([](PanelState& s) { s.effectActive = true; }), "effect_active", {0, 147}},
      {"effect on and hovered, no overselected image",
       with([](PanelState& s) {
         s.effectActive = true;
         s.hovered = "effect_active";
       }),
       "effect_active",
       {0, 147}},
      {"close hovered",
       with([](PanelState& s) { s.hovered = "effect_show_gui"; }),
       "effect_show_gui",
       {185, 147}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Surface panel = DrawnByTheCore(c.state);
    const ButtonLayout& button = *layout.FindButton(c.action);
    // An empty string means that each pixel of the button equals the expected atlas area.
    EXPECT_EQ(AreaDifference(panel.get(), button.pos, atlas, c.image, button.size), "");
    // Guards the check above: if the state image looked like the button at rest, a panel that
    // ignored the state would pass too. The case at rest is left out, as there both areas are the
    // same.
    if (c.image != button.pos) {
      EXPECT_NE(AreaDifference(atlas, button.pos, atlas, c.image, button.size), "")
          << "the state image looks different from the panel at rest";
    }
    // Everything else is the panel at rest (both knobs at rest match it too).
    int elsewhere = 0;
    for (int y = 0; y < 145; ++y) {
      for (int x = 0; x < 202; ++x) {
        const bool inButton = x >= button.pos.x && y >= button.pos.y &&
                              x < button.pos.x + button.size.width &&
                              y < button.pos.y + button.size.height;
        // Catches a state that leaks, such as a hover that lights a neighbouring button or paints
        // past its own edge.
        if (!inButton && !SamePixel(PixelAt(panel.get(), x, y), PixelAt(atlas, x, y))) ++elsewhere;
      }
    }
    EXPECT_EQ(elsewhere, 0);
  }
}

TEST_F(SkinPreviewTest, TheStatusTextIsWhiteAndCentredInItsStrip) {
  PanelState state;
  state.statusText = "Range 20Hz - 3.1KHz";
  const Surface panel = DrawnByTheCore(state);
  const TextZoneLayout& zone = layout.textZones[0];
  // The extremes start inverted, so the first changed pixel sets all four. If no text is drawn,
  // right - left is -203 and the width check fails.
  int left = 202, right = -1, top = 145, bottom = -1, outside = 0, bright = 0;
  for (int y = 0; y < 145; ++y) {
    for (int x = 0; x < 202; ++x) {
      const Rgba got = PixelAt(panel.get(), x, y);
      // A pixel that still equals the background does not belong to the text; what is measured
      // below is the changed pixels alone.
      if (SamePixel(got, PixelAt(atlas, x, y))) continue;
      const bool inZone = x >= zone.pos.x && y >= zone.pos.y && x < zone.pos.x + zone.size.width &&
                          y < zone.pos.y + zone.size.height;
      if (!inZone) {
        ++outside;
        continue;
      }
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      // Antialiased edges blend with the background, so only the cores of strokes come this close
      // to full white.
      if (got.r > 240 && got.g > 240 && got.b > 240) ++bright;
    }
  }
  EXPECT_EQ(outside, 0) << "the text stays in its strip";
  EXPECT_GT(bright, 60) << "solid white strokes";
  EXPECT_GT(right - left, 80) << "the whole line is drawn, not one glyph";
  const int leftMargin = left - zone.pos.x;
  // Both margins count the unchanged columns in the strip, which spans 4 to 196. Text from 40 to
  // 161 has margins 36 and 35; the difference of 1 is allowed because an odd remainder cannot be
  // split evenly.
  const int rightMargin = zone.pos.x + zone.size.width - 1 - right;
  EXPECT_LE(std::abs(leftMargin - rightMargin), 1) << left << ".." << right;
  // The capitals' top and the baseline sit evenly in the strip; only the
  // descender of the "g" reaches lower.
  EXPECT_GE(top, zone.pos.y + 1);
  EXPECT_LE(bottom, zone.pos.y + zone.size.height - 1);
}

// ---------------------------------------------------------------------------
// orva-skin-preview, run on the built plug-in

struct ToolRun {
  // Stays -1 when the tool could not be started or was ended by a signal, a value that no normal
  // exit status, 0 to 255, can equal.
  int exitCode = -1;
  std::string out, err;
};

// Runs the tool with `arguments`, its output and errors caught in files.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& name) {
  const std::string dir = ORVA_TEST_OUTPUT_DIR;
  // A run with the same name overwrites these files, so the results are read back into the ToolRun
  // before returning.
  const std::string outPath = dir + "/" + name + ".stdout", errPath = dir + "/" + name + ".stderr";
  std::vector<std::string> words{ORVA_SKIN_PREVIEW_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers refer to the strings in `words`, so that vector must be complete before this loop
  // and stay unchanged until the spawn. The list ends in a null pointer, as an argv must.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Opened in the child in place of its descriptors 1 and 2. Files rather than pipes mean that the
  // tool cannot block on a full pipe while the test waits for it. O_TRUNC drops the output of an
  // earlier run.
  posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ToolRun run;
  // posix_spawn returns an error number rather than setting errno, with 0 for success. It takes
  // the path as given and does not search PATH.
  if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // Waiting also ensures that the output files are complete before they are read below.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&files);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

class SkinPreviewTool : public SkinPreviewTest {
 protected:
  // Hides the base class's function of the same name, so it has to call that one itself or the
  // layout and atlas would stay unset. TearDownTestSuite is inherited. The directory must exist
  // before RunTool, as the child opens its output files there.
  static void SetUpTestSuite() {
    SkinPreviewTest::SetUpTestSuite();
    std::filesystem::create_directories(ORVA_TEST_OUTPUT_DIR);
  }

  // A fresh output path, with nothing left there from an earlier run.
  static std::string OutputPath(const std::string& name) {
    const std::string path = std::string(ORVA_TEST_OUTPUT_DIR) + "/" + name + ".png";
    // Makes a later existence check meaningful: a file found at this path was written by the run
    // under test. Removing a file that is not there is no error.
    std::filesystem::remove(path);
    return path;
  }

  // Whatever the tool left beside `path` other than `path` itself.
  static std::vector<std::string> Leftovers(const std::string& path) {
    std::vector<std::string> found;
    // The dot after the full name keeps `path` itself out and separates similar names: for
    // refused-1.png the prefix is "refused-1.png.", which neither that file nor RunTool's
    // refused.stdout starts with.
    const std::string prefix = std::filesystem::path(path).filename().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(ORVA_TEST_OUTPUT_DIR)) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with(prefix)) found.push_back(file);
    }
    return found;
  }
};

TEST_F(SkinPreviewTool, ChecksTheBuiltPluginsSkin) {
  const ToolRun run = RunTool({"--plugin", ORVA_PLUGIN_PATH, "--check"}, "check");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "the skin's layout fits its 202x392 atlas\n");
}

// The tool's image is the composition of what the plug-in reports: its
// knob variables after the host's writes (Reset centres the Frequency knob
// and sets the Resonance to 0), and the status text it formats; at 2x and 3x
// from the bake for the scale. The expected picture is the cairo reference's.
TEST_F(SkinPreviewTool, DrawsThePanelAsThePluginLeavesIt) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int scale;
    PanelState expected;
  };
  const auto state = [](double frequency, double resonance, bool extended, bool reset,
                        const char* text) {
    PanelState s;
    s.frequency = frequency;
    s.resonance = resonance;
    s.extended = extended;
    s.resetPressed = reset;
    s.statusText = text;
    return s;
  };
  // In the last case the written 0.8 and 0.75 do not survive, since Reset puts 0.5 and 0 in their
  // place, and the status text is the same as for the defaults.
  const Case cases[] = {
      {"defaults", {}, 1, state(0.5, 0.0, false, false, "Range 20Hz - 20.0KHz")},
      {"lowpass-extended",
       {"--frequency", "0.15", "--extended", "--active", "--hover", "effect_button 2", "--scale",
        "3"},
       3,
       [&] {
         // A float widened to double, about 0.150000006, not the double 0.15.
         PanelState s = state(0.15f, 0.0, true, false, "Range 4Hz - 838Hz");
         s.effectActive = true;
         s.hovered = "effect_button 2";
         return s;
       }()},
      {"reset-held",
       {"--plugin", ORVA_PLUGIN_PATH, "--frequency", "0.8", "--resonance", "0.75", "--reset"},
       1,
       state(0.5, 0.0, false, true, "Range 20Hz - 20.0KHz")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = OutputPath(c.name);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(path);
    const ToolRun run = RunTool(arguments, c.name);
    // Ends the test at once, because without a successful run there is no image to decode.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Surface image = DecodeFile(path);
    ASSERT_EQ(cairo_image_surface_get_width(image.get()), 202 * c.scale);
    ASSERT_EQ(cairo_image_surface_get_height(image.get()), 145 * c.scale);
    const std::string bake = c.scale == 1 ? ORVA_SKIN_PNG_PATH
                                          : std::string(ORVA_RESOURCES_DIR) + "/skin@" +
                                                std::to_string(c.scale) + "x.png";
    const Surface scaledAtlas = DecodeFile(bake);
    const Surface expected =
        ComposePanel(ScaledLayout(layout, c.scale), scaledAtlas.get(), c.expected, c.scale);
    // No tolerance here: the tool's picture must equal the reference in each channel of each
    // pixel, text included.
    EXPECT_EQ(
        AreaDifference(image.get(), {0, 0}, expected.get(), {0, 0}, {202 * c.scale, 145 * c.scale}),
        "");
    EXPECT_EQ(Leftovers(path), std::vector<std::string>{}) << "no temporary file is left";
  }
}

TEST_F(SkinPreviewTool, RefusesBadArgumentsAndLeavesNoFile) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
  };
  // Bad usage exits with 2, a plug-in that cannot be loaded with 1. The scale limits are tried
  // just outside both ends, and --check is refused here because the loop adds an output path to
  // it.
  const Case cases[] = {
      {{"--frequency", "1.5"}, 2, "--frequency takes a number from 0 to 1, not \"1.5\""},
      {{"--resonance", "nan"}, 2, "--resonance takes a number from 0 to 1"},
      {{"--scale", "0"}, 2, "--scale takes 1, 2 or 3 (the skin is drawn at those sizes)"},
      {{"--scale", "4"}, 2, "--scale takes 1, 2 or 3"},
      {{"--loud"}, 2, "unknown option --loud"},
      {{"--hover", "effect_button 9"}, 2, "the skin has no button \"effect_button 9\""},
      {{"--check"}, 2, "--check writes no image"},
      {{"--plugin", "/nonexistent/liborva-filter.so"}, 1, "cannot load the plug-in"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new path for each case, refused-0, refused-1 and so on, so that a file left by one case
    // cannot be blamed on another. The captured output can share one name, because each run is
    // read before the next starts.
    const std::string path = OutputPath("refused-" + std::to_string(index++));
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(path);
    const ToolRun run = RunTool(arguments, "refused");
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // A refused run must leave neither the image nor a partly written file under a longer name
    // beside it.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Leftovers(path), std::vector<std::string>{});
  }
  // Without an output file at all, and with a value missing at the end.
  EXPECT_EQ(RunTool({}, "refused").exitCode, 2);
  EXPECT_EQ(RunTool({"--scale"}, "refused").exitCode, 2);
}

}  // namespace
