// SPDX-License-Identifier: MIT
// The panel's window under Windows: a child window of the host's, of a
// class this module registers (double-clicks on, no background of its own),
// painted with StretchDIBits from the view's pixels (a 32-bit top-down DIB
// takes 0xFFRRGGBB as it is). The window's own procedure handles its
// messages; a timer polls the client's state every IdleIntervalMs.
//
// The class is registered with the first window and unregistered with the
// last, under this module's instance, so two plug-ins of the project in one
// process (VST3 and CLAP) each have their own.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <windowsx.h>

#include <cstdint>
#include <memory>
#include <new>

#include "panel/editor_window.h"

namespace Orva::Panel {
namespace {

constexpr wchar_t ClassName[] = L"OrvaFilterPanel";
constexpr UINT_PTR IdleTimer = 1;

// Windows in this module that use the class [main thread].
int windowCount = 0;

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

uint32_t ModifiersOf(WPARAM wParam) {
  return (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0 ? Fine : NoModifiers;
}

class Win32Window final : public EditorWindow {
 public:
  Win32Window(int scale, EditorClient& client) noexcept : client_(client), view_(scale) {}
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  bool Create(HWND parent) noexcept;

  int Width() const noexcept override { return view_.Width(); }
  int Height() const noexcept override { return view_.Height(); }
  int Scale() const noexcept override { return view_.Scale(); }
  void SetScale(int scale) noexcept override;
  uintptr_t Handle() const noexcept override { return reinterpret_cast<uintptr_t>(window_); }
  int FileDescriptor() const noexcept override { return -1; }
  void Idle() noexcept override;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  void Send(const Edits& edits) noexcept;
  void Paint() noexcept;

  EditorClient& client_;
  PanelView view_;
  HWND window_ = nullptr;  // null once destroyed (by us or with the parent)
  bool registered_ = false;
  bool dragging_ = false;
  bool releasing_ = false;  // our own ReleaseCapture, not a lost pointer
};

bool Register(HINSTANCE module) {
  if (windowCount++ > 0) {
    return true;
  }
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = Win32Window::Procedure;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = ClassName;
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    --windowCount;
    return false;
  }
  return true;
}

void Unregister(HINSTANCE module) {
  if (--windowCount == 0) {
    UnregisterClassW(ClassName, module);
  }
}

bool Win32Window::Create(HWND parent) noexcept {
  const HINSTANCE module = ThisModule();
  if (!Register(module)) {
    return false;
  }
  registered_ = true;
  view_.Show(client_.State());
  window_ = CreateWindowExW(0, ClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                            view_.Width(), view_.Height(), parent, nullptr, module, this);
  if (window_ == nullptr) {
    return false;
  }
  SetTimer(window_, IdleTimer, IdleIntervalMs, nullptr);
  return true;
}

Win32Window::~Win32Window() {
  if (window_ != nullptr && IsWindow(window_) != 0) {
    DestroyWindow(window_);  // WM_NCDESTROY forgets it
  }
  window_ = nullptr;
  if (registered_) {
    Unregister(ThisModule());
  }
}

void Win32Window::SetScale(int scale) noexcept {
  if (scale == view_.Scale()) {
    return;
  }
  view_.SetScale(scale);
  view_.Show(client_.State());
  if (window_ != nullptr) {
    SetWindowPos(window_, nullptr, 0, 0, view_.Width(), view_.Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window_, nullptr, FALSE);
  }
}

void Win32Window::Idle() noexcept {
  if (view_.Show(client_.State()) && window_ != nullptr) {
    InvalidateRect(window_, nullptr, FALSE);
  }
}

void Win32Window::Paint() noexcept {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  if (dc == nullptr) {
    return;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = view_.Width();
  info.bmiHeader.biHeight = -view_.Height();  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  StretchDIBits(dc, 0, 0, view_.Width(), view_.Height(), 0, 0, view_.Width(), view_.Height(),
                view_.Pixels(), &info, DIB_RGB_COLORS, SRCCOPY);
  // Black where a host makes the window larger than the panel.
  RECT client{};
  GetClientRect(window_, &client);
  const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const RECT right{view_.Width(), 0, client.right, client.bottom};
  const RECT below{0, view_.Height(), view_.Width(), client.bottom};
  FillRect(dc, &right, black);
  FillRect(dc, &below, black);
  EndPaint(window_, &paint);
}

// The edits to the host, then its values shown again after every pointer
// message: the next message (a second wheel notch) starts from them, and a
// press changes the pixels too (Reset's pressed box).
void Win32Window::Send(const Edits& edits) noexcept {
  for (std::size_t i = 0; i < edits.count; ++i) {
    client_.Edited(edits.items[i]);
  }
  Idle();
}

LRESULT CALLBACK Win32Window::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    // Destroyed by us, or by the host with its own window: the object
    // outlives the window and must not touch it again.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (self->window_ == nullptr) {
    self->window_ = window;  // messages sent while CreateWindowExW runs
  }
  return self->Message(message, wParam, lParam);
}

LRESULT Win32Window::Message(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  Edits edits;
  const int x = GET_X_LPARAM(lParam);
  const int y = GET_Y_LPARAM(lParam);
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the panel covers the window
    case WM_TIMER:
      if (wParam == IdleTimer) {
        Idle();
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      SetCapture(window_);
      dragging_ = true;
      view_.PointerDown(x, y, ModifiersOf(wParam), edits);
      break;
    case WM_LBUTTONDBLCLK:
      // The second press of a double-click comes as this instead of a down;
      // its release follows as any press's does.
      SetCapture(window_);
      dragging_ = true;
      view_.DoubleClick(x, y, ModifiersOf(wParam), edits);
      break;
    case WM_MOUSEMOVE:
      if (dragging_) {
        view_.PointerMove(x, y, ModifiersOf(wParam), edits);
      }
      break;
    case WM_LBUTTONUP:
      if (dragging_) {
        dragging_ = false;
        view_.PointerUp(x, y, ModifiersOf(wParam), edits);
        releasing_ = true;
        ReleaseCapture();
        releasing_ = false;
      }
      break;
    case WM_CAPTURECHANGED:
      if (dragging_ && !releasing_) {
        dragging_ = false;
        view_.PointerLost(edits);
      }
      break;
    case WM_MOUSEWHEEL: {
      POINT point{x, y};  // screen coordinates for the wheel
      ScreenToClient(window_, &point);
      const double steps = GET_WHEEL_DELTA_WPARAM(wParam) / static_cast<double>(WHEEL_DELTA);
      view_.Wheel(point.x, point.y, steps, ModifiersOf(wParam), edits);
      break;
    }
    case WM_DESTROY:
      KillTimer(window_, IdleTimer);
      if (dragging_) {
        dragging_ = false;
        view_.PointerLost(edits);
      }
      break;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
  Send(edits);
  return message == WM_TIMER ? DefWindowProcW(window_, message, wParam, lParam) : 0;
}

}  // namespace

std::unique_ptr<EditorWindow> EditorWindow::Open(uintptr_t parent, int scale,
                                                 EditorClient& client) {
  const HWND parentWindow = reinterpret_cast<HWND>(parent);
  if (parentWindow == nullptr || IsWindow(parentWindow) == 0) {
    return nullptr;
  }
  std::unique_ptr<Win32Window> window(new (std::nothrow) Win32Window(scale, client));
  if (window == nullptr || !window->Create(parentWindow)) {
    return nullptr;
  }
  return window;
}

int SystemScale() noexcept {
  // GetDpiForWindow is Windows 10's (1607 on): looked up, so that the module
  // loads on any Windows; the screen's LOGPIXELSX where it is missing.
  using DpiForWindow = UINT(WINAPI*)(HWND);
  UINT dpi = 0;
  if (HMODULE user = GetModuleHandleW(L"user32.dll"); user != nullptr) {
    const auto function = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void (*)()>(GetProcAddress(user, "GetDpiForWindow")));
    if (function != nullptr) {
      dpi = function(GetDesktopWindow());
    }
  }
  if (dpi == 0) {
    if (HDC screen = GetDC(nullptr); screen != nullptr) {
      dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
      ReleaseDC(nullptr, screen);
    }
  }
  if (dpi == 0) {
    return MinScale;
  }
  const int steps = static_cast<int>((dpi + 48) / 96);
  return steps < MinScale ? MinScale : (steps > MaxScale ? MaxScale : steps);
}

}  // namespace Orva::Panel
