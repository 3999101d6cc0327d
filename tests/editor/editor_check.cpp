// SPDX-License-Identifier: MIT
// The editor check's body (editor_check.h). What an editor must show and
// send is worked out with the drawing core itself (panel/panel_view.h): the
// pixels of a state, and the edits a pointer sequence gives, fed to a view
// of the core exactly as a shell feeds its own. The editor under test is
// reached only through the driver and the screen.
#include "editor_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effect/parameters.h"
#include "effect/pass_band.h"
#include "effect/status_text.h"
#include "panel/panel_view.h"
#include "screen.h"

namespace EditorCheck {
namespace {

using Orva::Panel::PanelHeight;
using Orva::Panel::PanelWidth;

// --- The table --------------------------------------------------------------

const char* g_build = "";
// Holds the first reason the current row failed, and empty means the row passes so far. Fail fills
// it, and EndRow reads and clears it, so a reason has to carry text to count, and whatever fails
// after an EndRow is charged to the next row.
std::string g_failure;
int g_passed = 0;
int g_failed = 0;
int g_row = 0;

#if defined(__MINGW32__)
// The attribute lets the compiler check the arguments against the format string, which is
// parameter 1 with its values from parameter 2 on. MinGW's plain printf flavour follows
// Microsoft's rules, so gnu_printf is named there to accept %zu and %lld as used below.
std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
std::string Format(const char* format, ...) {
  // Text beyond 1023 characters is cut off, since vsnprintf stops at the buffer's size and still
  // terminates it. A long list from Describe can therefore arrive shortened in a message.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Keeps the first reason and drops later ones, because a first fault often drags others after it.
// It does not stop the row: the caller decides whether to break, return or go on.
void Fail(const std::string& why) {
  if (g_failure.empty()) {
    g_failure = why;
  }
}

// Closes a row: prints the figure if nothing failed, otherwise the stored reason, then counts the
// result and clears the reason. A row has to call this exactly once, at its end, or the totals and
// the next row's result go wrong.
void EndRow(const char* check, const std::string& figure) {
  const bool pass = g_failure.empty();
  const std::string numbered = Format("%d %s", g_row, check);
  std::printf("%-18s %-10s %-7s %s\n", numbered.c_str(), g_build, pass ? "pass" : "FAIL",
              pass ? figure.c_str() : g_failure.c_str());
  // Flushed row by row so that the finished rows are already visible if a later one crashes or
  // hangs inside the plug-in.
  std::fflush(stdout);
  (pass ? g_passed : g_failed) += 1;
  g_failure.clear();
}

// --- What the host and the screen hold ----------------------------------------

struct Setting {
  // Used in failure messages and also as part of the shot's file name, as in "2x-centre.ppm", so
  // it must hold only characters a file name may have.
  const char* name;
  double frequency;
  double resonance;
  bool extended;
  const char* status;  // the status line the effect writes for it
};

// The states the screen is held to: the open centre, a closed low-pass in
// the extended range, a high-pass with resonance, and one of each text
// format's edges.
constexpr Setting Settings[] = {
    {"centre", 0.5, 0.0, false, "Range 20Hz - 20.0KHz"},
    {"low-pass, extended", 0.1, 0.0, true, "Range 4Hz - 281Hz"},
    {"high-pass, resonance", 0.8, 0.75, false, "Range 2.5KHz - 20.0KHz"},
    {"low-pass", 0.25, 1.0, false, "Range 20Hz - 3.1KHz"},
    {"closed high-pass, extended", 1.0, 0.3, true, "Range 22.0KHz - 22.0KHz"},
};

const char* ControlName(Control control) {
  switch (control) {
    case Control::Frequency:
      return "Frequency";
    case Control::Resonance:
      return "Resonance";
    case Control::Extended:
      return "Extended";
    case Control::Reset:
      return "Reset";
  }
  return "?";
}

// The places a person aims at, in 1x pixels of the panel (the skin's layout).
struct Place {
  int x;
  int y;
};
constexpr Place FrequencyKnob{47, 89};
constexpr Place ResonanceKnob{153, 89};
constexpr Place ExtendedButton{154, 35};
constexpr Place ResetButton{154, 55};

// The host's values as the panel shows them, with the status line the
// effect writes for them.
struct Shown {
  double frequency = 0.5;
  double resonance = 0.0;
  bool extended = false;
  // Buffer that State() refills on each call, which is why State() is not const. The text is
  // derived from frequency and extended, so it is out of date after either changes until State()
  // runs again.
  char status[64] = {};

  Orva::Panel::PanelState State() {
    const Orva::PassBand band =
        Orva::PassBandFor(static_cast<float>(frequency),
                          extended ? Orva::ExtendedFrequencyRange : Orva::NormalFrequencyRange);
    FormatStatusText(band.lowEdgeHz, band.highEdgeHz, status, sizeof status);
    return {frequency, resonance, extended, status};
  }
};

// Reads the host's three values and stops at the first that cannot be read, leaving the members
// after it as they were. Extended travels as a double like the others and becomes a bool through
// IsOn, which runs even when a read failed.
bool ReadShown(Instance& instance, Shown* shown) {
  double extended = 0.0;
  const bool read = instance.HostShows(Control::Frequency, &shown->frequency) &&
                    instance.HostShows(Control::Resonance, &shown->resonance) &&
                    instance.HostShows(Control::Extended, &extended);
  shown->extended = Orva::IsOn(extended);
  return read;
}

// Whether the format's values are floats (Driver::FloatValues).
bool g_floatValues = false;

// A value the host heard or shows against the one expected, in the format's
// precision.
bool SameValue(double a, double b) {
  // With float values, a double that went through the host comes back rounded: 0.1 returns as
  // about 0.100000001490116. Casting both sides to float makes these equal, while formats that
  // carry doubles are held to exact equality.
  return g_floatValues ? static_cast<float>(a) == static_cast<float>(b) : a == b;
}

// What each row gets. The driver and the screen are held by reference and must outlive the rows,
// and a null shots means that no pictures are written.
struct Fixture {
  Driver& driver;
  Screen& screen;
  const char* shots = nullptr;
};

// The host's main loop turning for `ms` milliseconds.
void Settle(Fixture& f, Instance& instance, int ms) {
  // The body runs before the time is checked, so even a wait of 0 ms pumps the screen and idles
  // the instance once. Both are needed in each turn, as the screen's events and the instance's
  // idle work are driven separately.
  const int64_t until = NowMs() + ms;
  do {
    f.screen.Pump();
    instance.Idle();
    SleepMs(4);
  } while (NowMs() < until);
}

std::vector<EditRecord> TakeAll(Instance& instance) {
  std::vector<EditRecord> edits(256);
  const std::size_t count = instance.TakeEdits(edits.data(), edits.size());
  // TakeEdits may report a count larger than the buffer, so the size is clamped. At most 256 edits
  // come back from one call, which the sequences used here must stay below.
  edits.resize(count < edits.size() ? count : edits.size());
  return edits;
}

// Turns edits into the text of the failure messages, such as "Frequency begin, Frequency 0.6,
// Frequency end". An empty list reads "nothing", so that a message never ends in a blank.
std::string Describe(const std::vector<EditRecord>& edits) {
  std::string text;
  for (const EditRecord& edit : edits) {
    if (!text.empty()) {
      text += ", ";
    }
    text += ControlName(edit.control);
    text += edit.kind == EditRecord::Kind::Begin ? " begin"
            : edit.kind == EditRecord::Kind::End ? " end"
                                                 : Format(" %.6g", edit.value);
  }
  return text.empty() ? "nothing" : text;
}

// Complete gestures in `edits` (begin, values, end of one control, never
// interleaved); false with `why` on the first that is not.
bool Gestures(const std::vector<EditRecord>& edits, int* gestures, std::string* why) {
  // Tracks one open gesture at a time. Begin F, 0.6, End F gives 1; Begin F, Begin R is refused at
  // the second begin. A begin followed directly by its end still counts, and an empty list is
  // valid with 0 gestures. On failure the count holds the gestures completed until then.
  bool open = false;
  Control control = Control::Frequency;
  *gestures = 0;
  for (const EditRecord& edit : edits) {
    switch (edit.kind) {
      case EditRecord::Kind::Begin:
        if (open) {
          *why = Format("%s begins inside a gesture of %s", ControlName(edit.control),
                        ControlName(control));
          return false;
        }
        open = true;
        control = edit.control;
        break;
      case EditRecord::Kind::Perform:
        if (!open || edit.control != control) {
          *why = Format("a value of %s outside its gesture", ControlName(edit.control));
          return false;
        }
        break;
      case EditRecord::Kind::End:
        if (!open || edit.control != control) {
          *why = Format("an end of %s without its begin", ControlName(edit.control));
          return false;
        }
        open = false;
        ++*gestures;
        break;
    }
  }
  // A begin that was not closed by the end of the list is an error too, as a host would otherwise
  // take the control as still being held.
  if (open) {
    *why = Format("the gesture of %s never ends", ControlName(control));
    return false;
  }
  return true;
}

// --- The core's answers ---------------------------------------------------------

std::vector<uint32_t> CorePixels(int scale, const Setting& setting) {
  Orva::Panel::PanelView view(scale);
  view.Show({setting.frequency, setting.resonance, setting.extended, setting.status});
  const uint32_t* pixels = view.Pixels();
  // The pixels are copied into the returned vector because the view that owns them is gone when
  // the function returns. The copy takes width times height values in a row, so the view's lines
  // must follow each other without padding.
  return {pixels, pixels + static_cast<std::size_t>(view.Width()) *
                               static_cast<std::size_t>(view.Height())};
}

// The edits a view of the core gives for `steps`, fed as a shell feeds it:
// moves only while the button is down, the second press of a double-click
// as a double-click (its release as any), and after each event the host's
// values shown again.
std::vector<EditRecord> CoreEdits(int scale, Shown shown, const std::vector<Step>& steps) {
  // Here shown is a private copy that plays the host: the edits the view gives are written into it
  // and shown back to the view, so that the next step starts from the changed value. The caller's
  // values stay untouched.
  Orva::Panel::PanelView view(scale);
  view.Show(shown.State());
  std::vector<EditRecord> edits;
  bool pressed = false;
  uint32_t modifiers = Orva::Panel::NoModifiers;
  int x = 0;
  int y = 0;
  const auto take = [&](const Orva::Panel::Edits& out) {
    for (std::size_t i = 0; i < out.count; ++i) {
      const Orva::Panel::Edit& edit = out.items[i];
      EditRecord record;
      // The cast goes by number, so Control and ParameterId must keep the same values for the same
      // parameters. Changing the order of one without the other would make the comparison with the
      // host's edits fail or match the wrong control.
      record.control = static_cast<Control>(edit.id);
      record.kind = edit.kind == Orva::Panel::Edit::Kind::Begin ? EditRecord::Kind::Begin
                    : edit.kind == Orva::Panel::Edit::Kind::End ? EditRecord::Kind::End
                                                                : EditRecord::Kind::Perform;
      // Begin and end carry 0.0, and ExpectEdits compares the value of all kinds, so the records
      // taken from the host have to hold 0 for them as well.
      record.value = edit.kind == Orva::Panel::Edit::Kind::Set ? edit.value : 0.0;
      edits.push_back(record);
      if (edit.kind == Orva::Panel::Edit::Kind::Set) {
        // Only these three change what the host shows. A Reset value is recorded but moves nothing
        // here, so the knob changes that a real instance makes in answer to Reset are not in the
        // result; ExpectEdits has ownFollowUps for them.
        if (edit.id == Orva::ParameterId::Frequency) {
          shown.frequency = edit.value;
        } else if (edit.id == Orva::ParameterId::Resonance) {
          shown.resonance = edit.value;
        } else if (edit.id == Orva::ParameterId::Extended) {
          shown.extended = Orva::IsOn(edit.value);
        }
      }
    }
    view.Show(shown.State());
  };
  for (const Step& step : steps) {
    Orva::Panel::Edits out;
    switch (step.kind) {
      case Step::Kind::Move:
        // The place is remembered even while no button is down. Press, Release, Wheel and
        // DoubleClick act at the last moved-to place and ignore coordinates of their own, so a
        // sequence has to begin with a Move.
        x = step.x;
        y = step.y;
        if (pressed) {
          view.PointerMove(x, y, modifiers, out);
        }
        break;
      case Step::Kind::Press:
        pressed = true;
        view.PointerDown(x, y, modifiers, out);
        break;
      case Step::Kind::Release:
        pressed = false;
        view.PointerUp(x, y, modifiers, out);
        break;
      case Step::Kind::Wheel:
        // The sign of steps gives the direction and its size the number of notches: 3 is three
        // calls with 1.0, and -1 is one call with -1.0. Each notch is taken on its own, so the
        // next one starts from the value the last one set.
        for (int i = 0; i < (step.steps > 0 ? step.steps : -step.steps); ++i) {
          Orva::Panel::Edits notch;
          view.Wheel(x, y, step.steps > 0 ? 1.0 : -1.0, modifiers, notch);
          take(notch);
        }
        break;
      // Spelled out as press, release, double-click, release, with the view shown the new values
      // after each. The last release is taken by the call after the switch.
      case Step::Kind::DoubleClick: {
        view.PointerDown(x, y, modifiers, out);
        take(out);
        view.PointerUp(x, y, modifiers, out);
        take(out);
        view.DoubleClick(x, y, modifiers, out);
        take(out);
        view.PointerUp(x, y, modifiers, out);
        break;
      }
      case Step::Kind::ShiftDown:
        // Shift sends nothing by itself. It changes the modifiers handed over with the following
        // events until ShiftUp, so a drag is fine for its whole length only if this comes before
        // its press.
        modifiers = Orva::Panel::Fine;
        break;
      case Step::Kind::ShiftUp:
        modifiers = Orva::Panel::NoModifiers;
        break;
    }
    take(out);
  }
  return edits;
}

// --- The editor on the screen ---------------------------------------------------

// An instance with its editor open in a parent window of the host's.
class Editor {
 public:
  // A failure here is recorded with Fail and leaves an object whose ok() is false; nothing is
  // thrown. Rows therefore test ok() before they use the instance.
  Editor(Fixture& f, int scale) : f_(f) {
    instance_ = f.driver.Create();
    if (instance_ == nullptr) {
      Fail(Format("no instance: %s", f.driver.LastError()));
      return;
    }
    Open(scale);
  }
  // Takes things down in the reverse order: the editor, its instance, then the window that held
  // it. CloseEditor is called even after Close(), so an instance has to accept closing an editor
  // that is already closed.
  ~Editor() {
    if (instance_ != nullptr) {
      instance_->CloseEditor();
      f_.driver.Destroy(instance_);
    }
    if (parent_ != 0) {
      f_.screen.DestroyParent(parent_);
    }
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  bool Open(int scale) {
    if (parent_ == 0) {
      // The window is made once and reused when the editor is opened again. It is sized for the
      // largest scale, 3x, with 20 pixels to spare, so the editor can grow from 1x to 3x inside it
      // without being clipped.
      parent_ = f_.screen.NewParent(PanelWidth * 3 + 20, PanelHeight * 3 + 20);
    }
    if (!instance_->OpenEditor(parent_, scale)) {
      Fail(Format("the editor did not open at %dx: %s", scale, f_.driver.LastError()));
      return false;
    }
    open_ = true;
    // Gives the new window 60 ms of the host's loop to appear and draw before a row looks at it or
    // sends it input.
    Settle(f_, *instance_, 60);
    return true;
  }
  void Close() {
    instance_->CloseEditor();
    open_ = false;
  }

  // False after Close() although the instance still exists; a successful Open() makes it true
  // again.
  bool ok() const { return instance_ != nullptr && open_; }
  // Dereferences without a test, so it needs an instance that was created. It remains usable after
  // Close(), which the lifecycle row relies on to ask whether the editor was released.
  Instance& instance() { return *instance_; }
  uintptr_t parent() const { return parent_; }
  // Drops the handle without destroying the window. It is for a parent that was already destroyed
  // by other means, so that the destructor does not destroy it a second time.
  void ForgetParent() { parent_ = 0; }

  void Set(const Setting& setting) {
    instance_->SetFromHost(Control::Frequency, setting.frequency);
    instance_->SetFromHost(Control::Resonance, setting.resonance);
    instance_->SetFromHost(Control::Extended, setting.extended ? 1.0 : 0.0);
  }

  // Waits up to `ms` for the screen to show `want`; the time it took, or -1
  // with the first difference in `why`.
  int64_t WaitFor(const std::vector<uint32_t>& want, int width, int height, int ms,
                  std::string* why, std::vector<uint32_t>* got) {
    // Polls about every 4 ms, turning the host's loop each time, until the grabbed pixels equal
    // the wanted ones bit for bit. The time is checked after the comparison, so at least one grab
    // is made and a match on the last one still counts. The last grab stays in got, matching or
    // not.
    const int64_t start = NowMs();
    for (;;) {
      f_.screen.Pump();
      instance_->Idle();
      if (!f_.screen.Grab(parent_, width, height, got)) {
        *why = "the screen's pixels could not be read";
        return -1;
      }
      if (*got == want) {
        return NowMs() - start;
      }
      if (NowMs() - start > ms) {
        break;
      }
      SleepMs(4);
    }
    std::size_t differ = 0;
    // The value want.size() stands for "no difference found". It remains when the two sizes differ
    // but their common part is equal, and the message then gives the sizes instead of a pixel.
    // Otherwise the index is turned into a place: at a width of 200, index 405 is (5, 2).
    std::size_t first = want.size();
    for (std::size_t i = 0; i < want.size() && i < got->size(); ++i) {
      if ((*got)[i] != want[i]) {
        ++differ;
        first = first < want.size() ? first : i;
      }
    }
    *why =
        first < want.size()
            ? Format("%zu of %zu pixels differ, the first at (%d, %d): 0x%08X, the core's 0x%08X",
                     differ, want.size(), static_cast<int>(first) % width,
                     static_cast<int>(first) / width, (*got)[first], want[first])
            : Format("%zu pixels read, %zu expected", got->size(), want.size());
    return -1;
  }

  // Gives `steps` (in 1x places scaled by the caller) and waits for the
  // host to have heard them.
  std::vector<EditRecord> Give(const std::vector<Step>& steps, int settleMs = 150) {
    // Throws away what was heard earlier, such as edits from setting up the state, so that the
    // returned list holds just what came after these steps began.
    TakeAll(*instance_);
    std::string error;
    if (!f_.screen.Give(parent_, steps, &error)) {
      Fail(error);
    }
    Settle(f_, *instance_, settleMs);
    return TakeAll(*instance_);
  }

 private:
  Fixture& f_;
  Instance* instance_ = nullptr;
  uintptr_t parent_ = 0;
  bool open_ = false;
};

// Writes a binary PPM, three bytes per pixel without the top byte: 0x00336699 becomes 33 66 99. A
// null folder or a file that cannot be opened is passed over silently, as pictures are an extra
// and must not decide a row.
void WriteShot(const char* folder, const std::string& name, const std::vector<uint32_t>& pixels,
               int width, int height) {
  if (folder == nullptr) {
    return;
  }
  const std::string path = std::string(folder) + "/" + name + ".ppm";
  // Binary mode matters on Windows, where text mode would put a carriage return before each byte
  // of value 10 and shift the picture.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return;
  }
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (const uint32_t pixel : pixels) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                  static_cast<unsigned char>(pixel >> 8),
                                  static_cast<unsigned char>(pixel)};
    std::fwrite(rgb, 1, 3, file);
  }
  std::fclose(file);
}

// A line of DIR/shots.txt for a shot of `setting`: the picture's file,
// then the scale and the state as orva-skin-preview's options, so a script
// can draw the same with the preview and compare.
void NoteShot(const char* folder, const std::string& name, int scale, const Setting& setting) {
  if (folder == nullptr) {
    return;
  }
  const std::string path = std::string(folder) + "/shots.txt";
  FILE* file = std::fopen(path.c_str(), "ab");  // "\n" alone on every target
  if (file == nullptr) {
    return;
  }
  // 17 significant digits are enough to read back the same double, so the preview can draw exactly
  // this state. Lines are appended, so another run into the same folder adds to the list.
  std::fprintf(file, "%s.ppm\t--scale %d --frequency %.17g --resonance %.17g%s\n", name.c_str(),
               scale, setting.frequency, setting.resonance, setting.extended ? " --extended" : "");
  std::fclose(file);
}

// --- The rows ---------------------------------------------------------------------

void SizeRow(Fixture& f) {
  std::string sizes;
  for (int scale = 1; scale <= 3; ++scale) {
    // Made anew for each scale, and its destructor closes it at the end of the turn, so the sizes
    // are those of editors opened at that scale, not of a resized one.
    Editor editor(f, scale);
    if (!editor.ok()) {
      break;
    }
    int width = 0;
    int height = 0;
    if (!editor.instance().EditorSize(&width, &height) || width != PanelWidth * scale ||
        height != PanelHeight * scale) {
      Fail(Format("at %dx the editor is %dx%d, not %dx%d", scale, width, height, PanelWidth * scale,
                  PanelHeight * scale));
    }
    if (f.screen.Children(editor.parent()) != 1) {
      Fail(Format("at %dx the host's window holds %d windows, not the editor's one", scale,
                  f.screen.Children(editor.parent())));
    }
    sizes += Format("%s%dx%d", sizes.empty() ? "" : ", ", width, height);
  }
  std::string chosen;
  {
    Editor editor(f, 1);
    // Starting from an editor at 1x, the order 2, 3, 1 makes each choice a real change, including
    // the step back down. A host format without this ability is noted in the figure and does not
    // fail the row.
    for (const int scale : {2, 3, 1}) {
      if (!editor.ok() || !editor.instance().ChooseScale(scale)) {
        chosen = "; the host cannot choose a scale";
        break;
      }
      Settle(f, editor.instance(), 40);
      int width = 0;
      int height = 0;
      editor.instance().EditorSize(&width, &height);
      if (width != PanelWidth * scale || height != PanelHeight * scale) {
        Fail(Format("%dx chosen, the editor is %dx%d", scale, width, height));
      }
      chosen = "; 2x, 3x, 1x chosen by the host followed";
    }
    // ProposeSize takes the proposed size and replaces it with the one the editor accepts, so the
    // variables are compared after the call. The two proposals cover a size that has to snap to 2x
    // and one beyond the largest scale, which has to stop at 3x.
    int width = 450;
    int height = 300;
    if (editor.ok() && editor.instance().ProposeSize(&width, &height)) {
      if (width != PanelWidth * 2 || height != PanelHeight * 2) {
        Fail(Format("450x300 proposed, the editor takes %dx%d, not 2x", width, height));
      }
      int big = 2000;
      int high = 2000;
      editor.instance().ProposeSize(&big, &high);
      if (big != PanelWidth * 3 || high != PanelHeight * 3) {
        Fail(Format("2000x2000 proposed, the editor takes %dx%d, not 3x", big, high));
      }
      chosen += Format("; 450x300 snaps to %dx%d, 2000x2000 to %dx%d", width, height, big, high);
    }
  }
  // The system's scale, where the check can set it: the editor opens at
  // it when the host asks for none.
  std::string system;
  bool systemScale = false;
  {
    Editor probe(f, 1);
    // Asked in a block of its own, so that the probe's editor is closed before the system's scale
    // is changed below.
    systemScale = probe.ok() && probe.instance().SystemScaleFirst();
  }
  // Ends with 1, so a loop that runs through leaves the system at 96 dpi for the rows that follow.
  // If the scale cannot be set, the loop stops and the row is judged without this part.
  for (const int scale : {2, 3, 1}) {
    if (!systemScale || !f.screen.SetSystemScale(scale)) {
      break;
    }
    // Scale 0 means the host asks for none, so the editor has to pick the system's. With the scale
    // set to 2, that is 192 dpi and an editor of twice the panel's size.
    Editor editor(f, 0);
    int width = 0;
    int height = 0;
    if (editor.ok() && (!editor.instance().EditorSize(&width, &height) ||
                        width != PanelWidth * scale || height != PanelHeight * scale)) {
      Fail(Format("at the system's %dx (%d dpi) the editor opens at %dx%d", scale, 96 * scale,
                  width, height));
    }
    system = "; at the system's 192, 288 and 96 dpi 2x, 3x and 1x";
  }
  EndRow("size", sizes + chosen + system);
}

// Shows the states one after another in a single editor per scale, so each picture also has to
// replace all of the one before it.
void PixelsRow(Fixture& f) {
  int64_t slowest = 0;
  int compared = 0;
  for (int scale = 1; scale <= 3; ++scale) {
    Editor editor(f, scale);
    if (!editor.ok()) {
      break;
    }
    const int width = PanelWidth * scale;
    const int height = PanelHeight * scale;
    for (const Setting& setting : Settings) {
      editor.Set(setting);
      std::string why;
      std::vector<uint32_t> got;
      const int64_t took =
          editor.WaitFor(CorePixels(scale, setting), width, height, 1500, &why, &got);
      // Written before the result is looked at, so a failed comparison leaves its picture behind
      // as well.
      WriteShot(f.shots, Format("%dx-%s", scale, setting.name), got, width, height);
      NoteShot(f.shots, Format("%dx-%s", scale, setting.name), scale, setting);
      if (took < 0) {
        Fail(Format("%s at %dx: %s", setting.name, scale, why.c_str()));
      } else {
        ++compared;
        slowest = took > slowest ? took : slowest;
      }
    }
  }
  EndRow("pixels",
         Format("%d states at 1x, 2x and 3x: the core's pixels, each shown within %lld ms of the "
                "host's change",
                compared, static_cast<long long>(slowest)));
}

Place At(Place place, int scale, int dx = 0, int dy = 0) {
  // The offsets are added after scaling and so count screen pixels, not panel pixels: (47, 89) at
  // 2x with dx 1 gives (95, 178).
  return {place.x * scale + dx, place.y * scale + dy};
}

// The steps of a vertical drag from `place` by `rise` pixels up, in `moves` moves.
std::vector<Step> Drag(Place from, int rise, int moves, bool fine) {
  std::vector<Step> steps;
  steps.push_back({Step::Kind::Move, from.x, from.y});
  if (fine) {
    // Shift goes down before the press and up after the release, so the whole gesture is fine and
    // no part of it changes speed.
    steps.push_back({Step::Kind::ShiftDown});
  }
  steps.push_back({Step::Kind::Press});
  for (int i = 1; i <= moves; ++i) {
    // Multiplying before dividing makes the last move land exactly on the full rise: 30 in 6 moves
    // gives 5, 10, and so on to 30. A negative rise goes down, so -100 in 5 moves adds 20 each
    // time. The x wavers by one pixel, as a vertical drag should not depend on a steady hand.
    steps.push_back({Step::Kind::Move, from.x + i % 2, from.y - rise * i / moves});
  }
  steps.push_back({Step::Kind::Release});
  if (fine) {
    steps.push_back({Step::Kind::ShiftUp});
  }
  return steps;
}

// The host heard what the core says `steps` give, as whole gestures.
void ExpectEdits(const char* what, Instance& instance, int scale, const std::vector<Step>& steps,
                 const std::vector<EditRecord>& heard, const Shown& before, int expectGestures,
                 bool ownFollowUps = false) {
  // The expected edits are worked out from the values the host showed before the steps. The caller
  // must therefore read before ahead of giving them, or the two sides start from different states.
  const std::vector<EditRecord> want = CoreEdits(scale, before, steps);
  const bool prefix =
      heard.size() >= want.size() &&
      std::equal(want.begin(), want.end(), heard.begin(),
                 [](const EditRecord& a, const EditRecord& b) {
                   return a.kind == b.kind && a.control == b.control && SameValue(a.value, b.value);
                 });
  // What was heard must start with the core's edits. More may follow only with ownFollowUps, for a
  // control such as Reset whose effect moves other parameters; they still have to form whole
  // gestures.
  if (!prefix || (!ownFollowUps && heard.size() != want.size())) {
    Fail(Format("%s: the host heard %s; the core gives %s", what, Describe(heard).c_str(),
                Describe(want).c_str()));
    return;
  }
  int gestures = 0;
  std::string why;
  if (!Gestures(heard, &gestures, &why)) {
    Fail(Format("%s: %s (%s)", what, why.c_str(), Describe(heard).c_str()));
    return;
  }
  // The core's own answer is counted too. Otherwise an editor and a core that both split one drag
  // into two gestures would agree with each other and pass.
  int wanted = 0;
  Gestures(want, &wanted, &why);
  if (wanted != expectGestures) {
    Fail(Format("%s: the core gives %d gestures, not %d (%s)", what, wanted, expectGestures,
                Describe(want).c_str()));
  }
  (void)instance;
}

void DragRow(Fixture& f) {
  std::string figure;
  for (const int scale : {1, 2}) {
    Editor editor(f, scale);
    if (!editor.ok()) {
      break;
    }
    for (const bool fine : {false, true}) {
      for (const Place knob : {FrequencyKnob, ResonanceKnob}) {
        const Setting& start = Settings[0];
        // Set back to the centre for every drag, since the one before has moved a knob and would
        // shift the starting value.
        editor.Set(start);
        Settle(f, editor.instance(), 60);
        Shown before;
        ReadShown(editor.instance(), &before);
        const std::vector<Step> steps = Drag(At(knob, scale), 30 * scale, 6, fine);
        const std::vector<EditRecord> heard = editor.Give(steps);
        const std::string what =
            Format("%s %sdrag at %dx", knob.x == FrequencyKnob.x ? "Frequency" : "Resonance",
                   fine ? "fine " : "", scale);
        ExpectEdits(what.c_str(), editor.instance(), scale, steps, heard, before, 1);
        if (!heard.empty() && heard.size() >= 2) {
          // A complete gesture closes with its end, so the last value is the entry before it: in
          // begin, 0.51, 0.55, end that is index 2. The kind is checked below, as a broken list
          // may hold something else there.
          const EditRecord& last = heard[heard.size() - 2];
          double shows = -1.0;
          editor.instance().HostShows(last.control, &shows);
          if (last.kind == EditRecord::Kind::Perform && !SameValue(shows, last.value)) {
            Fail(Format("%s: the host shows %.6g, the last value sent %.6g", what.c_str(), shows,
                        last.value));
          }
          if (scale == 1 && knob.x == FrequencyKnob.x) {
            figure += Format("%s%s %.4g", figure.empty() ? "" : ", ", fine ? "fine" : "plain",
                             last.value);
          }
        }
      }
    }
  }
  // A drag that leaves the editor: the window keeps the pointer until the
  // release (X's grab while a button is down, SetCapture on Windows).
  std::string outside;
  {
    Editor editor(f, 1);
    if (editor.ok()) {
      editor.Set(Settings[0]);
      Settle(f, editor.instance(), 60);
      Shown before;
      ReadShown(editor.instance(), &before);
      // The drag runs from y 89 down to 189, and its release also happens there. If the window
      // lost the pointer at its edge, the later moves or the end of the gesture would be missing
      // from what was heard.
      const std::vector<Step> steps = Drag(FrequencyKnob, -100, 5, false);
      const std::vector<EditRecord> heard = editor.Give(steps);
      ExpectEdits("a Frequency drag 100 px down, past the editor's edge", editor.instance(), 1,
                  steps, heard, before, 1);
      double shows = -1.0;
      editor.instance().HostShows(Control::Frequency, &shows);
      outside = Format("; 100 px down, past the editor's edge: %.4g", shows);
    }
  }
  EndRow("drag", "each drag one gesture of the core's values (Frequency 30 px up: " + figure +
                     "), at 1x and 2x, both knobs; the host shows the last" + outside);
}

void WheelRow(Fixture& f) {
  std::string figure;
  for (const int scale : {1, 3}) {
    Editor editor(f, scale);
    if (!editor.ok()) {
      break;
    }
    editor.Set(Settings[0]);
    Settle(f, editor.instance(), 60);
    Shown before;
    ReadShown(editor.instance(), &before);
    const Place knob = At(ResonanceKnob, scale);
    // The Move only places the pointer, and the wheel steps act there, with the notches in their
    // fourth field. 3 up and 1 down are four separate gestures, hence the 4 passed to ExpectEdits.
    const std::vector<Step> steps = {{Step::Kind::Move, knob.x, knob.y},
                                     {Step::Kind::Wheel, 0, 0, 3},
                                     {Step::Kind::Wheel, 0, 0, -1}};
    const std::vector<EditRecord> heard = editor.Give(steps);
    ExpectEdits(Format("3 notches up, 1 down at %dx", scale).c_str(), editor.instance(), scale,
                steps, heard, before, 4);
    double shows = 0.0;
    editor.instance().HostShows(Control::Resonance, &shows);
    figure += Format("%s%dx: Resonance %.4g", figure.empty() ? "" : ", ", scale, shows);
  }
  EndRow("wheel", "3 notches up and 1 down over Resonance, one gesture each (" + figure + ")");
}

void DoubleClickRow(Fixture& f) {
  std::string figure;
  for (const int scale : {1, 2}) {
    Editor editor(f, scale);
    if (!editor.ok()) {
      break;
    }
    for (const Place place : {FrequencyKnob, ResonanceKnob}) {
      // This setting has Frequency 0.25 and Resonance 1.0, against defaults of 0.5 and 0.0.
      // Starting at the defaults, a double-click that did nothing would pass the check of the
      // shown value.
      editor.Set(Settings[3]);  // both knobs away from their defaults
      Settle(f, editor.instance(), 60);
      Shown before;
      ReadShown(editor.instance(), &before);
      const Place knob = At(place, scale);
      const std::vector<Step> steps = {{Step::Kind::Move, knob.x, knob.y},
                                       {Step::Kind::DoubleClick}};
      const std::vector<EditRecord> heard = editor.Give(steps);
      const bool frequency = place.x == FrequencyKnob.x;
      const std::string what =
          Format("a double-click on %s at %dx", frequency ? "Frequency" : "Resonance", scale);
      const std::vector<EditRecord> want = CoreEdits(scale, before, steps);
      int gestures = 0;
      std::string why;
      // The count comes from the core's own answer, so this row holds the editor to the core's
      // edits and the knob to its default, not to a fixed number of gestures.
      Gestures(want, &gestures, &why);
      ExpectEdits(what.c_str(), editor.instance(), scale, steps, heard, before, gestures);
      double shows = -1.0;
      editor.instance().HostShows(frequency ? Control::Frequency : Control::Resonance, &shows);
      const double wanted = frequency ? 0.5 : 0.0;
      // Compared exactly, without SameValue: 0.5 and 0.0 have exact float and double forms, so no
      // rounding can come between them.
      if (shows != wanted) {
        Fail(Format("%s: the host shows %.6g, not the default %.6g", what.c_str(), shows, wanted));
      }
      if (scale == 1) {
        figure += Format("%s%s back to %g", figure.empty() ? "" : ", ",
                         frequency ? "Frequency" : "Resonance", shows);
      }
    }
  }
  EndRow("double-click", figure + ", at 1x and 2x, as the core's edits");
}

void ClicksRow(Fixture& f) {
  std::string figure;
  Editor editor(f, 2);
  if (editor.ok()) {
    const int scale = 2;
    // Extended: on, then off again.
    for (const double want : {1.0, 0.0}) {
      // Read again before each click, because the second one starts from the state the first one
      // left. The expected order, on and then off, relies on a new instance starting with Extended
      // off.
      Shown before;
      ReadShown(editor.instance(), &before);
      const Place button = At(ExtendedButton, scale);
      const std::vector<Step> steps = {
          {Step::Kind::Move, button.x, button.y}, {Step::Kind::Press}, {Step::Kind::Release}};
      const std::vector<EditRecord> heard = editor.Give(steps);
      ExpectEdits("an Extended click", editor.instance(), scale, steps, heard, before, 1);
      double shows = -1.0;
      editor.instance().HostShows(Control::Extended, &shows);
      if (shows != want) {
        Fail(Format("after an Extended click the host shows %g, not %g", shows, want));
      }
    }
    // Reset, with the knobs away from the centre and the range on.
    const Setting away{"away", 0.2, 0.6, true, ""};
    editor.Set(away);
    Settle(f, editor.instance(), 60);
    Shown before;
    ReadShown(editor.instance(), &before);
    const Place button = At(ResetButton, scale);
    const std::vector<Step> steps = {
        {Step::Kind::Move, button.x, button.y}, {Step::Kind::Press}, {Step::Kind::Release}};
    // Waits 300 ms instead of the usual 150, to leave time for the knob changes that follow
    // Reset's own gesture.
    const std::vector<EditRecord> heard = editor.Give(steps, 300);
    ExpectEdits("a Reset click", editor.instance(), scale, steps, heard, before, 1, true);
    const std::vector<EditRecord> want = CoreEdits(scale, before, steps);
    // ExpectEdits has only shown that the editor agrees with the core, so the core's click is
    // pinned down here: four edits with the values 1 and then 0 in the middle. The button thus
    // returns to 0 and can be pressed again.
    const bool pressAndRelease = want.size() == 4 && want[1].kind == EditRecord::Kind::Perform &&
                                 want[1].value == 1.0 &&
                                 want[2].kind == EditRecord::Kind::Perform && want[2].value == 0.0;
    if (!pressAndRelease) {
      Fail("the core's Reset click is not begin, 1, 0, end: " + Describe(want));
    }
    Shown after;
    ReadShown(editor.instance(), &after);
    // Reset moves the two knobs to 0.5 and 0.0 but must leave the range alone; it was switched on
    // above so that a Reset clearing it would be noticed.
    if (after.frequency != 0.5 || after.resonance != 0.0 || !after.extended) {
      Fail(Format("after Reset the host shows Frequency %g, Resonance %g, Extended %d",
                  after.frequency, after.resonance, after.extended ? 1 : 0));
    }
    // The screen follows the knobs Reset moved.
    const Setting reset{"reset", 0.5, 0.0, true, "Range 4Hz - 22.0KHz"};
    std::string why;
    std::vector<uint32_t> got;
    if (editor.WaitFor(CorePixels(scale, reset), PanelWidth * scale, PanelHeight * scale, 1500,
                       &why, &got) < 0) {
      Fail("after Reset: " + why);
    }
    WriteShot(f.shots, "2x-after-reset", got, PanelWidth * scale, PanelHeight * scale);
    figure = "Extended on and off, one gesture each; Reset: " +
             Describe(std::vector<EditRecord>(heard.begin(), heard.begin() + 4)) +
             Format("; then the host shows %g, %g, range on, and so does the screen",
                    after.frequency, after.resonance);
  }
  EndRow("clicks", figure);
}

void LifecycleRow(Fixture& f) {
  int cycles = 0;
  {
    Editor editor(f, 1);
    // Each turn closes the editor, checks that nothing is left, and opens it again in the same
    // window and instance at 1x, 2x or 3x in turn. The editor opened by the constructor is not in
    // cycles, which is why the row reports cycles + 1, or 51 when all goes well.
    for (int i = 0; i < 50 && editor.ok(); ++i) {
      editor.Close();
      if (f.screen.Children(editor.parent()) != 0) {
        Fail(Format("cycle %d: a window is left in the host's window", i + 1));
        break;
      }
      if (!editor.instance().EditorReleased()) {
        Fail(Format("cycle %d: the editor was not given back", i + 1));
        break;
      }
      if (!editor.Open(1 + i % 3)) {
        break;
      }
      ++cycles;
    }
  }
  // Two at once, each with its own state.
  {
    Editor first(f, 1);
    Editor second(f, 1);
    if (first.ok() && second.ok()) {
      // Both get their different states before either is looked at, so state shared between the
      // instances would show up as the wrong picture in one of them.
      first.Set(Settings[1]);
      second.Set(Settings[2]);
      for (Editor* editor : {&first, &second}) {
        const Setting& setting = editor == &first ? Settings[1] : Settings[2];
        std::string why;
        std::vector<uint32_t> got;
        // WaitFor idles only the instance it belongs to, so both are given time here first.
        Settle(f, first.instance(), 20);
        Settle(f, second.instance(), 20);
        if (editor->WaitFor(CorePixels(1, setting), PanelWidth, PanelHeight, 1500, &why, &got) <
            0) {
          Fail(Format("two editors at once, the %s: %s", editor == &first ? "first" : "second",
                      why.c_str()));
        }
      }
    }
  }
  // Two editors of one instance at once, where the format has them.
  std::string views;
  {
    Editor editor(f, 1);
    const uintptr_t second = f.screen.NewParent(PanelWidth * 3 + 20, PanelHeight * 3 + 20);
    // False where the format allows one editor per instance; this part is then left out without
    // failing the row.
    if (editor.ok() && editor.instance().OpenAnotherEditor(second, 2)) {
      editor.Set(Settings[4]);
      std::string why;
      std::vector<uint32_t> got;
      if (editor.WaitFor(CorePixels(1, Settings[4]), PanelWidth, PanelHeight, 1500, &why, &got) <
          0) {
        Fail("two editors of one instance, the first: " + why);
      }
      const std::vector<uint32_t> want = CorePixels(2, Settings[4]);
      bool same = false;
      // WaitFor looks only at the editor's own parent, so the second window is polled by hand: up
      // to 100 turns of about 10 ms each, ending at the first match.
      for (int i = 0; i < 100 && !same; ++i) {
        Settle(f, editor.instance(), 10);
        same = f.screen.Grab(second, PanelWidth * 2, PanelHeight * 2, &got) && got == want;
      }
      if (!same) {
        Fail("two editors of one instance: the second (at 2x) does not show the core's pixels");
      }
      // No separate close is made for the second editor, so this one call has to take down both
      // and give back what they held.
      editor.Close();
      if (f.screen.Children(second) != 0 || !editor.instance().EditorReleased()) {
        Fail("two editors of one instance: closing them leaves a window or a reference");
      }
      views = "; two of one instance (1x and 2x)";
    }
    f.screen.DestroyParent(second);
  }
  // The host's window destroyed first, the editor closed after.
  {
    Editor editor(f, 2);
    if (editor.ok()) {
      f.screen.DestroyParent(editor.parent());
      // Has to follow the destruction at once, or the Editor's destructor would destroy the same
      // window again.
      editor.ForgetParent();
      // Lets the editor notice that its window is gone before it is closed, the order in which
      // some hosts take an editor down.
      Settle(f, editor.instance(), 60);
      editor.Close();
      Settle(f, editor.instance(), 20);
    }
  }
  // Asked after the blocks above have ended, so that their destructors have closed all editors; a
  // window class still registered now was left behind.
  if (const int classes = f.screen.LeftoverClasses(); classes != 0) {
    Fail(Format("with every editor closed, %d window classes of the panel are still registered",
                classes));
  }
  const int foreign = f.screen.ForeignErrors();
  if (foreign != 0) {
    Fail(Format("%d errors of the plug-in's connection reached the host's error handler", foreign));
  }
  EndRow("lifecycle",
         Format("%d editors opened and closed, each given back, no window left; two instances' "
                "at once%s; the host's window destroyed first; %d errors reached the host's "
                "handler",
                cycles + 1, views.c_str(), foreign));
}

}  // namespace

// Returns 0 if no row failed, 1 if one did, 2 for bad arguments or a plug-in that does not open,
// and 77 when there is no screen to test on. Rows left out by --only count neither as passed nor
// as failed.
int Main(Driver& driver, const char* program, int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PLUGIN [--only N,N...] [--shots DIR]\n", program);
    return 2;
  }
  std::set<int> only;
  const char* shots = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      // Reads numbers separated by commas: for "1,3" it stores 1, steps over the comma, stores 3
      // and stops at the end of the text.
      for (const char* at = argv[++i]; *at != '\0';) {
        char* end = nullptr;
        only.insert(static_cast<int>(std::strtol(at, &end, 10)));
        at = *end == ',' ? end + 1 : end;
        // Stops at text that is neither a comma nor the end. In "4x" the 4 is stored and the loop
        // leaves at the x; without this, strtol would make no progress there and the loop would
        // never end.
        if (end == at && *at != '\0') {
          break;
        }
      }
    } else if (std::strcmp(argv[i], "--shots") == 0 && i + 1 < argc) {
      shots = argv[++i];
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n", program, argv[i]);
      return 2;
    }
  }
  g_floatValues = driver.FloatValues();
  if (!driver.Open(argv[1])) {
    std::fprintf(stderr, "%s: %s\n", program, driver.LastError());
    return 2;
  }
  std::string error;
  std::unique_ptr<Screen> screen = Screen::Open(&error);
  if (screen == nullptr) {
    std::printf("SKIP: %s\n", error.c_str());
    // Automake's convention for a skipped test, so a machine without a screen is not reported as a
    // failure.
    return 77;
  }
  g_build = driver.Format();
  Fixture fixture{driver, *screen, shots};
  std::printf("%-18s %-10s %-7s %s\n", "check", "build", "result", "key figure");
  void (*const rows[])(Fixture&) = {SizeRow,        PixelsRow, DragRow,     WheelRow,
                                    DoubleClickRow, ClicksRow, LifecycleRow};
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    // Rows are numbered from 1 by their place in the array, and --only goes by these numbers, so a
    // row inserted in the middle renumbers those after it.
    g_row = static_cast<int>(i) + 1;
    if (only.empty() || only.count(g_row) != 0) {
      rows[i](fixture);
    }
  }
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}

}  // namespace EditorCheck
