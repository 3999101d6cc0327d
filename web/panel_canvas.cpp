// SPDX-License-Identifier: MIT
// The panel for the page: the drawing core (panel/panel_view.h) as a
// standalone WebAssembly module of its own, apart from the effect's (the
// audio thread's and the export's instances then carry no atlases). The
// page hands in the state and gets the pixels at 1x, 2x or 3x, the bake
// the device's pixel ratio asks for, to put on its canvas one to one: the
// pixels the editors show.
//
// One instance, on the page's main thread; nothing here is shared.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "panel/panel_layout.h"
#include "panel/panel_view.h"
#include "panel/skin_looks.h"
#include "web/web_export.h"

namespace {

constexpr std::size_t TextCapacity = Orva::Panel::PanelView::StatusCapacity;
constexpr std::size_t MaxPixels = static_cast<std::size_t>(Orva::Panel::PanelWidth) *
                                  Orva::Panel::MaxScale * Orva::Panel::PanelHeight *
                                  Orva::Panel::MaxScale;

// Texts the page writes: the status line and the hovered button's action.
char g_status[TextCapacity + 1] = {};
char g_hovered[TextCapacity + 1] = {};
// The pixels as a canvas takes them: R, G, B, A bytes.
alignas(16) uint8_t g_rgba[4 * MaxPixels];

alignas(Orva::Panel::PanelView) unsigned char g_storage[sizeof(Orva::Panel::PanelView)];
Orva::Panel::PanelView* g_view = nullptr;

Orva::Panel::PanelView& View() {
  if (g_view == nullptr) {
    g_view = new (g_storage) Orva::Panel::PanelView(Orva::Panel::MinScale);
  }
  return *g_view;
}

// Holds Reset down, as a pointer pressed on its middle would.
void HoldReset(Orva::Panel::PanelView& view, Orva::Panel::Edits& edits) {
  for (const Orva::Panel::ButtonLayout& button : Orva::Panel::Layout.buttons) {
    Orva::ParameterId id{};
    if (Orva::Panel::BoundParameter(button.action, id) && id == Orva::ParameterId::Reset) {
      const int s = view.Scale();
      view.PointerDown((button.pos.x + button.size.width / 2) * s,
                       (button.pos.y + button.size.height / 2) * s, Orva::Panel::NoModifiers,
                       edits);
    }
  }
}

std::string_view Text(const char* text) {
  std::size_t length = 0;
  while (length < TextCapacity && text[length] != '\0') {
    ++length;
  }
  return {text, length};
}

}  // namespace

// Where the page writes the status line and the hovered button's action
// (zero-terminated ASCII, at most orva_panel_text_capacity() bytes).
ORVA_WEB_EXPORT(orva_panel_status_text) char* orva_panel_status_text() { return g_status; }
ORVA_WEB_EXPORT(orva_panel_hovered_text) char* orva_panel_hovered_text() { return g_hovered; }
ORVA_WEB_EXPORT(orva_panel_text_capacity) int32_t orva_panel_text_capacity() {
  return static_cast<int32_t>(TextCapacity);
}

// Composes the panel at `scale` (1, 2 or 3) for the state given and the
// texts written, and answers where its RGBA pixels are, row by row from the
// top, orva_panel_width() x orva_panel_height() of them; 0 when the view
// has no memory for its pixels. `lit`: the lamp; `resetDown`: Reset held.
ORVA_WEB_EXPORT(orva_panel_compose)
uint8_t* orva_panel_compose(int32_t scale, double frequency, double resonance, int32_t extended,
                            int32_t lit, int32_t resetDown) {
  Orva::Panel::PanelView& view = View();
  view.SetScale(scale);
  Orva::Panel::Edits edits;
  // Reset's pressed box is the core's look of a press held over it.
  view.PointerLost(edits);
  if (resetDown != 0) {
    HoldReset(view, edits);
  }
  Orva::Panel::ShowSkinLooks(view, {lit != 0, Text(g_hovered)});
  view.Show({frequency, resonance, extended != 0, Text(g_status)});
  const uint32_t* pixels = view.Pixels();
  if (pixels == nullptr) {
    return nullptr;
  }
  const std::size_t count =
      static_cast<std::size_t>(view.Width()) * static_cast<std::size_t>(view.Height());
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    g_rgba[4 * i] = static_cast<uint8_t>(p >> 16);
    g_rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
    g_rgba[4 * i + 2] = static_cast<uint8_t>(p);
    g_rgba[4 * i + 3] = 0xFF;
  }
  return g_rgba;
}
ORVA_WEB_EXPORT(orva_panel_width) int32_t orva_panel_width() { return View().Width(); }
ORVA_WEB_EXPORT(orva_panel_height) int32_t orva_panel_height() { return View().Height(); }
ORVA_WEB_EXPORT(orva_panel_max_scale) int32_t orva_panel_max_scale() {
  return Orva::Panel::MaxScale;
}
