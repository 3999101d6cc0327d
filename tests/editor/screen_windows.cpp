// SPDX-License-Identifier: MIT
// The screen under Windows (screen.h), run under Wine: the host's windows
// of a class of the check's own, pixels copied from the editor window's
// device context, and the mouse's messages posted to the editor window as
// the system posts them (the second press of a double-click as
// WM_LBUTTONDBLCLK, the wheel at screen coordinates, Shift in the keys'
// flags).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <string>
#include <vector>

#include "screen.h"

namespace EditorCheck {
namespace {

// The constructor registers this name and NewParent creates windows by it, both under the module
// handle of the running program, so name and module must agree in the two places.
constexpr wchar_t ParentClass[] = L"OrvaEditorCheckHost";

LRESULT CALLBACK ParentProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// GW_CHILD gives the topmost direct child, or null when there is none; Grab and Give report that
// null as failure, and Children counts it as zero.
HWND EditorOf(uintptr_t parent) { return GetWindow(reinterpret_cast<HWND>(parent), GW_CHILD); }

// Packs x into the low word and y into the high word, as a mouse message's lParam holds them. The
// masks keep a negative x out of y's half: x = -1, y = 2 gives 0x0002FFFF.
LPARAM Point(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                             static_cast<uint32_t>(x & 0xFFFF));
}

// A window's messages go to the thread that created it, and only that thread may destroy it, so
// one thread must make, pump and destroy the parents. The editor is looked up afresh on each call,
// so it may be replaced between calls.
class WindowsScreen final : public Screen {
 public:
  WindowsScreen() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ParentProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = ParentClass;
    // A stock brush belongs to the system, so nothing here deletes it.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    RegisterClassExW(&windowClass);
  }

  uintptr_t NewParent(int width, int height) override {
    // Side by side, so that two at once are both in view.
    const int x = (parents_++ % 2) * 640;
    // A popup without a border has a client area of exactly width x height, so the editor's
    // coordinates start at the window's own corner.
    HWND window =
        CreateWindowExW(0, ParentClass, L"ORVA editor check", WS_POPUP | WS_VISIBLE, x, 0, width,
                        height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    Pump();
    return reinterpret_cast<uintptr_t>(window);
  }

  void DestroyParent(uintptr_t parent) override {
    // Destroying the parent destroys its child windows with it; the pump then handles what is
    // still queued.
    DestroyWindow(reinterpret_cast<HWND>(parent));
    Pump();
  }

  bool Grab(uintptr_t parent, int width, int height, std::vector<uint32_t>* pixels) override {
    HWND editor = EditorOf(parent);
    if (editor == nullptr) {
      return false;
    }
    // Has a pending WM_PAINT handled at once, past the queue, so the copy below shows the current
    // picture.
    UpdateWindow(editor);
    HDC source = GetDC(editor);
    HDC copy = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down, so pixel (x, y) is word y * width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row is exactly width words with no padding, which lets the block be copied in
    // one piece.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(copy, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const bool made = bitmap != nullptr && bits != nullptr;
    if (made) {
      HGDIOBJ old = SelectObject(copy, bitmap);
      BitBlt(copy, 0, 0, width, height, source, 0, 0, SRCCOPY);
      // GDI may batch its drawing; the bits must not be read directly before the batch is done.
      GdiFlush();
      const auto* words = static_cast<const uint32_t*>(bits);
      pixels->assign(words, words + static_cast<size_t>(width) * static_cast<size_t>(height));
      for (uint32_t& pixel : *pixels) {
        // BI_RGB leaves the top byte without meaning, so it is set to opaque: 0x00123456 becomes
        // 0xFF123456.
        pixel = 0xFF000000u | (pixel & 0xFFFFFFu);
      }
      // A bitmap still selected into a device context cannot be deleted, so the old one goes back
      // first.
      SelectObject(copy, old);
      DeleteObject(bitmap);
    }
    DeleteDC(copy);
    ReleaseDC(editor, source);
    return made;
  }

  int Children(uintptr_t parent) override {
    int count = 0;
    for (HWND child = EditorOf(parent); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      ++count;
    }
    return count;
  }

  bool Give(uintptr_t parent, const std::vector<Step>& steps, std::string* error) override {
    HWND editor = EditorOf(parent);
    if (editor == nullptr) {
      *error = "the parent holds no editor window";
      return false;
    }
    // The position carries over from the last Move: the other steps act there and do not read
    // their own x and y. Each call starts anew at 0, 0 with button and Shift up.
    int x = 0;
    int y = 0;
    bool pressed = false;
    bool shift = false;
    const auto keys = [&] {
      return static_cast<WPARAM>((pressed ? MK_LBUTTON : 0) | (shift ? MK_SHIFT : 0));
    };
    for (const Step& step : steps) {
      switch (step.kind) {
        case Step::Kind::Move:
          x = step.x;
          y = step.y;
          PostMessageW(editor, WM_MOUSEMOVE, keys(), Point(x, y));
          break;
        case Step::Kind::Press:
          pressed = true;
          PostMessageW(editor, WM_LBUTTONDOWN, keys(), Point(x, y));
          break;
        case Step::Kind::Release:
          // Cleared before posting, because the flags of WM_LBUTTONUP describe the buttons after
          // the release.
          pressed = false;
          PostMessageW(editor, WM_LBUTTONUP, keys(), Point(x, y));
          break;
        case Step::Kind::Wheel: {
          POINT screen{x, y};
          ClientToScreen(editor, &screen);
          // One message a notch, as a wheel mouse sends them.
          const int delta = step.steps > 0 ? WHEEL_DELTA : -WHEEL_DELTA;
          for (int i = 0; i < (step.steps > 0 ? step.steps : -step.steps); ++i) {
            // The cast to 16 bits keeps the sign inside the high word: one notch down is -120, or
            // 0xFF88, with the key flags below it.
            PostMessageW(editor, WM_MOUSEWHEEL,
                         (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16) | keys(),
                         Point(screen.x, screen.y));
            Pump();
          }
          break;
        }
        case Step::Kind::DoubleClick:
          // `pressed` stays false through a double-click, so the flag is added by hand to the two
          // presses.
          PostMessageW(editor, WM_LBUTTONDOWN, keys() | MK_LBUTTON, Point(x, y));
          PostMessageW(editor, WM_LBUTTONUP, keys(), Point(x, y));
          PostMessageW(editor, WM_LBUTTONDBLCLK, keys() | MK_LBUTTON, Point(x, y));
          PostMessageW(editor, WM_LBUTTONUP, keys(), Point(x, y));
          break;
        case Step::Kind::ShiftDown:
          shift = true;
          break;
        case Step::Kind::ShiftUp:
          shift = false;
          break;
      }
      // Each step is handled before the next is posted, so the editor has reacted to a press
      // before the following move arrives.
      Pump();
    }
    return true;
  }

  void Pump() override {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  bool SetSystemScale(int /*scale*/) override { return false; }

  // The class the panel's window registers (panel/editor_window_windows.cpp),
  // looked for in every module of the process.
  int LeftoverClasses() override {
    HMODULE modules[512];
    DWORD bytes = 0;
    if (K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes) == 0) {
      return -1;
    }
    int found = 0;
    // `bytes` is the room all modules would need and can exceed the array; the second bound keeps
    // the reads inside it.
    for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 512; ++i) {
      WNDCLASSEXW info{};
      info.cbSize = sizeof info;
      // This succeeds for a registered class whether or not it has windows, so the count speaks of
      // leftovers only once the editors are closed.
      found += GetClassInfoExW(modules[i], L"OrvaFilterPanel", &info) != 0 ? 1 : 0;
    }
    return found;
  }

  int ForeignErrors() override { return 0; }

 private:
  int parents_ = 0;
};

}  // namespace

std::unique_ptr<Screen> Screen::Open(std::string* /*error*/) {
  return std::make_unique<WindowsScreen>();
}

}  // namespace EditorCheck
