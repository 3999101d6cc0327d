// SPDX-License-Identifier: MIT
// The effect's panel as every editor, the preview and the page draw it: the
// state in, the pixels out; the pointer in, the edits out. Host-neutral and
// OS-neutral: nothing but the standard library and the baked atlases (the
// panel drawn at 1x, 2x and 3x from the skin's own drawing). The same state
// gives the same pixels on every target.
//
// Threads: a PanelView belongs to one thread at a time (an editor's main or
// UI thread); it never touches the audio side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "effect/parameters.h"

namespace Orva::Panel {

// The panel's size in 1x pixels; a view at scale s is s times as wide and high.
inline constexpr int PanelWidth = 202;
inline constexpr int PanelHeight = 145;
inline constexpr int MinScale = 1;
inline constexpr int MaxScale = 3;

// What the panel shows. `status` is the status line's text (ASCII; the
// effect writes it, e.g. from FormatStatusText).
struct PanelState {
  double frequency = 0.5;  // 0..1 (NaN shows as 0)
  double resonance = 0.0;  // 0..1
  bool extended = false;
  std::string_view status;
};

// Keys held with a pointer event.
enum Modifiers : uint32_t {
  NoModifiers = 0,
  Fine = 1u << 0,  // Shift: a drag or wheel turn moves the knob a tenth as far
};

// One step of an edit as a host records it: each edit is Begin, one or more
// Set, End for one parameter, never interleaved with another's.
struct Edit {
  enum class Kind : uint8_t { Begin, Set, End };
  Kind kind = Kind::Set;
  ParameterId id = ParameterId::Frequency;
  double value = 0.0;  // for Set: the new value in the table's range
};

// The edits one pointer event gives; a fixed capacity, nothing allocated.
struct Edits {
  static constexpr std::size_t Capacity = 8;
  Edit items[Capacity];
  std::size_t count = 0;
};

class PanelView {
 public:
  // A view at `scale` (held to MinScale..MaxScale), showing the defaults.
  explicit PanelView(int scale = 1) noexcept;

  int Scale() const noexcept;
  void SetScale(int scale) noexcept;   // held to MinScale..MaxScale; redraws
  int Width() const noexcept;          // PanelWidth x Scale()
  int Height() const noexcept;         // PanelHeight x Scale()

  // Shows `state`; true when the pixels changed (the shell then repaints).
  bool Show(const PanelState& state) noexcept;

  // The pixels, Width() x Height(), row by row from the top, each
  // 0xFFRRGGBB (opaque): the layout XPutImage's 24-bit TrueColor and a
  // 32-bit top-down DIB both take as they are.
  const uint32_t* Pixels() const noexcept;

  // The pointer, in pixels of the view (0,0 its top-left corner).
  // Knobs: a vertical drag (up turns up; Fine for fine moves), the wheel
  // (`steps` > 0 up), a double-click back to the default. Extended and
  // Reset: a click (press and release on the button). The title bar's
  // icons do nothing.
  void PointerDown(int x, int y, uint32_t modifiers, Edits& out) noexcept;
  void PointerMove(int x, int y, uint32_t modifiers, Edits& out) noexcept;
  void PointerUp(int x, int y, uint32_t modifiers, Edits& out) noexcept;
  void Wheel(int x, int y, double steps, uint32_t modifiers, Edits& out) noexcept;
  void DoubleClick(int x, int y, uint32_t modifiers, Edits& out) noexcept;
  // The pointer is gone (the window lost it): a drag under way ends.
  void PointerLost(Edits& out) noexcept;
};

}  // namespace Orva::Panel
