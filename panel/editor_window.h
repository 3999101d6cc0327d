// SPDX-License-Identifier: MIT
// The panel on screen: a child window of the host's, one implementation per
// OS (X11, Win32), each a thin shell over PanelView. An editor adapter
// (VST3, CLAP, LV2) opens one, feeds it the host's values and hands the
// edits it reports to the host as the format wants them.
//
// Threads: every call belongs to the host's main (UI) thread.
#pragma once

#include <cstdint>
#include <memory>

#include "panel/panel_view.h"

namespace Orva::Panel {

// The editor adapter's side, called back by the window.
class EditorClient {
 public:
  virtual ~EditorClient() = default;
  // [main thread] The values the host shows now; `status` must stay valid
  // until the next call.
  virtual PanelState State() noexcept = 0;
  // [main thread] One step of an edit the user made on the panel.
  virtual void Edited(const Edit& edit) noexcept = 0;
};

class EditorWindow {
 public:
  // A child window of `parent` (an X11 Window or a Win32 HWND) showing the
  // panel at `scale`; null when there is no display to open it on.
  static std::unique_ptr<EditorWindow> Open(uintptr_t parent, int scale, EditorClient& client);

  // Destroys the window and closes what it opened; safe when the host has
  // destroyed the parent first.
  virtual ~EditorWindow() = default;

  virtual int Width() const noexcept = 0;
  virtual int Height() const noexcept = 0;
  virtual int Scale() const noexcept = 0;
  virtual void SetScale(int scale) noexcept = 0;  // resizes the window
  virtual uintptr_t Handle() const noexcept = 0;  // the child window
  // The X connection's file descriptor for the host's run loop; -1 on
  // Windows, where the window's own procedure handles its messages.
  virtual int FileDescriptor() const noexcept = 0;
  // Handles the window's pending events and repaints when State() shows
  // something new: on the descriptor's readiness and on a timer (the shell
  // asks for IdleIntervalMs).
  virtual void Idle() noexcept = 0;
};

inline constexpr int IdleIntervalMs = 30;

// The scale the system asks for (X11's Xft.dpi / 96, Windows' DPI / 96),
// rounded to a whole step and held to MinScale..MaxScale.
int SystemScale() noexcept;

}  // namespace Orva::Panel
