// SPDX-License-Identifier: MIT
// The editor check's side of the screen, as a host and a person have it:
// the host's top-level windows the editors are embedded in, their pixels
// read back from the window system, and pointer input given to them.
// Natively (X11, under the Xvfb server the test starts) the pixels come
// from XGetImage and the input from xdotool, through the server as a
// person's mouse gives it; in the Windows build (under Wine) the pixels
// come from the editor window's device context and the input is posted to
// it as the system posts a mouse's messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace EditorCheck {

// One step of what a person does with the mouse, at the parent's
// coordinates.
struct Step {
  enum class Kind : uint8_t { Move, Press, Release, Wheel, DoubleClick, ShiftDown, ShiftUp };
  Kind kind;
  int x = 0;
  int y = 0;
  int steps = 0;  // Wheel: notches, > 0 up
};

class Screen {
 public:
  // The display the check runs on; null with `error` set when there is none.
  static std::unique_ptr<Screen> Open(std::string* error);
  virtual ~Screen() = default;

  // A top-level window of the host's, shown at the screen's top-left.
  virtual uintptr_t NewParent(int width, int height) = 0;
  virtual void DestroyParent(uintptr_t parent) = 0;
  // The pixels of the parent's top-left width x height, as 0xFFRRGGBB,
  // where the embedded editor lies.
  virtual bool Grab(uintptr_t parent, int width, int height, std::vector<uint32_t>* pixels) = 0;
  // The windows the parent holds (an editor left behind is one).
  virtual int Children(uintptr_t parent) = 0;
  // The steps, given to the window system in order.
  virtual bool Give(uintptr_t parent, const std::vector<Step>& steps, std::string* error) = 0;
  // The host's own messages and events handled (the window system's queue).
  virtual void Pump() = 0;
  // The desktop's scale set to `scale` (X11: Xft.dpi, 96 a step, in the
  // resources on the root window, as desktops set it); false where the
  // check cannot set it (Windows: the system's DPI).
  virtual bool SetSystemScale(int scale) = 0;
  // Window classes an editor registered and left registered with no window
  // of theirs open (Windows: the panel's class in any loaded module); 0
  // where windows have no classes (X11).
  virtual int LeftoverClasses() = 0;
  // Errors of the plug-in's own connection to the window system that
  // reached the host's handler (X11: the error handler the check installs,
  // as a host does); 0 where there is no such thing.
  virtual int ForeignErrors() = 0;
};

// Milliseconds on a monotonic clock; a short sleep.
inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace EditorCheck
