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
#include <memory>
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

// One step of an edit as a host records it: each edit is Begin, the Sets,
// End for one parameter, never interleaved with another's. Every edit has at
// least one Set, but for a knob pressed and let go without moving: Begin at
// the press (a host's touch automation wants it then), End at the release.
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

struct SkinLooks;

class PanelView {
 public:
  // A view at `scale` (held to MinScale..MaxScale), showing the defaults.
  // It takes the memory for its pixels here, at the largest scale, and
  // never again; should that fail, Pixels() is null and Show draws nothing.
  explicit PanelView(int scale = 1) noexcept;
  PanelView(const PanelView&) = delete;
  PanelView& operator=(const PanelView&) = delete;
  ~PanelView();

  int Scale() const noexcept;
  void SetScale(int scale) noexcept;  // held to MinScale..MaxScale; redraws
  int Width() const noexcept;         // PanelWidth x Scale()
  int Height() const noexcept;        // PanelHeight x Scale()

  // Shows `state`; true when the pixels changed (the shell then repaints).
  // A press changes the pixels too (Reset's pressed box), so a shell calls
  // this after pointer events as well. The status line shows its first
  // StatusCapacity characters; a byte outside printable ASCII shows as "?".
  bool Show(const PanelState& state) noexcept;
  static constexpr std::size_t StatusCapacity = 128;

  // The pixels, Width() x Height(), row by row from the top, each
  // 0xFFRRGGBB (opaque): the layout XPutImage's 24-bit TrueColor and a
  // 32-bit top-down DIB both take as they are.
  const uint32_t* Pixels() const noexcept;

  // The pointer, in pixels of the view (0,0 its top-left corner); each call
  // sets `out` to the edits it gives, none for most.
  // Knobs: a vertical drag (up turns up; Fine for fine moves), the wheel
  // (`steps` > 0 up), a double-click back to the default. Extended and
  // Reset: a click (press and release on the button). The title bar's
  // icons do nothing.
  //
  // A drag covers the knob's whole range in DragRange device-independent
  // pixels (DragRange x Scale() pixels of the view), ten times that with
  // Fine; pressing or letting go of Fine mid-drag carries on from where the
  // knob is. Past an end the knob stays there and turns back as soon as the
  // pointer does. A wheel step is 1/WheelSteps of the range (Fine: a tenth
  // of that); a turn that cannot move the knob any further gives no edit.
  // The values start from what Show() last showed and are held to the
  // control table's range. While a drag is under way it owns its knob: a
  // value the host shows meanwhile (automation, another editor) is drawn
  // until the next move, and the drag carries on from where the pointer
  // says, as if the host had not moved the knob.
  //
  // A double-click on a knob sets its default (Begin, Set, End; a drag the
  // first press began ends with it); elsewhere it counts as a press, as a
  // window system that reports the second press of a double-click only as
  // a double-click wants it. Extended toggles what Show() last showed on a
  // release over it; Reset gives Set 1 then Set 0 (the effect acts on the
  // rise) on a release over it, and shows its pressed box while the pointer
  // holds it down over it. A release anywhere else gives no edit. A press
  // while another is held (its release lost) lets that one go first.
  static constexpr int DragRange = 200;
  static constexpr int WheelSteps = 50;
  void PointerDown(int x, int y, uint32_t modifiers, Edits& out) noexcept;
  void PointerMove(int x, int y, uint32_t modifiers, Edits& out) noexcept;
  void PointerUp(int x, int y, uint32_t modifiers, Edits& out) noexcept;
  void Wheel(int x, int y, double steps, uint32_t modifiers, Edits& out) noexcept;
  void DoubleClick(int x, int y, uint32_t modifiers, Edits& out) noexcept;
  // The pointer is gone (the window lost it): a drag under way ends, a
  // press is let go with no edit.
  void PointerLost(Edits& out) noexcept;

 private:
  friend void ShowSkinLooks(PanelView& view, const SkinLooks& looks) noexcept;

  // Everything the pixels are drawn from.
  struct Look {
    int scale = 0;
    int frequencyFrame = 0;
    int resonanceFrame = 0;
    bool extended = false;
    bool resetDown = false;
    bool lampLit = false;
    int hoveredButton = -1;
    std::size_t statusLength = 0;
    char status[StatusCapacity] = {};
  };

  bool Hit(int x, int y, ParameterId& id) const noexcept;
  double ShownValue(ParameterId id) const noexcept;
  void Compose(const Look& look) noexcept;
  void Press(int x, int y, uint32_t modifiers, Edits& out) noexcept;
  void Drag(int y, uint32_t modifiers, Edits& out) noexcept;
  void LetGo(Edits& out) noexcept;

  int scale_ = MinScale;
  std::unique_ptr<uint32_t[]> pixels_;
  bool drawn_ = false;
  Look drawnLook_;
  Look shownLook_;  // what Show() and the pointer ask for now

  // The state Show() last showed.
  double frequency_ = 0.5;
  double resonance_ = 0.0;
  bool extended_ = false;

  // The pointer: the control a press began on and whether it is over it
  // now; for a knob, where its drag is anchored and what it last set.
  bool pressing_ = false;
  ParameterId pressed_ = ParameterId::Frequency;
  bool pressedOver_ = false;
  double anchorValue_ = 0.0;
  int anchorY_ = 0;
  uint32_t dragModifiers_ = NoModifiers;
  double sent_ = 0.0;
};

}  // namespace Orva::Panel
