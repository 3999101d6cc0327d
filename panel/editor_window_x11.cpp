// SPDX-License-Identifier: MIT
// The panel's window under X11: a child of the host's window on a display
// connection of its own, painted with XPutImage from the view's pixels (a
// 24-bit TrueColor visual takes 0xFFRRGGBB as it is), fed by the host's run
// loop through the connection's file descriptor and a timer.
//
// Xlib's error handler is one per process and the host may have its own, so
// the shell never leaves its handler in place between calls: each batch of
// requests runs inside an ErrorScope, which installs the shell's handler,
// waits for the server's answers (XSync) and puts the previous handler
// back. An error on the shell's own connection (BadWindow once the host has
// destroyed the parent, and with it this window) is noted and dropped; an
// error on any other connection goes to the handler that was there.
//
// Every X11 header stays in this file: they define Status, None, Bool and
// the like as macros.
#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "panel/editor_window.h"

namespace Orva::Panel {
namespace {

// Two presses of the first button this close in time (ms) and space (pixels
// of the view) are a double-click.
constexpr unsigned long DoubleClickMs = 400;
constexpr int DoubleClickDistance = 4;

// The connection whose errors the shell's handler drops, and the handler it
// stood in for. One scope at a time: the main thread runs them one after
// another.
Display* ownDisplay = nullptr;
XErrorHandler previousHandler = nullptr;
bool errorSeen = false;

int DropOwnErrors(Display* display, XErrorEvent* error) {
  if (display == ownDisplay) {
    errorSeen = true;
    return 0;
  }
  return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

// [main thread] The shell's handler in place for the requests made while it
// lives; their errors are in before it puts the host's handler back.
class ErrorScope {
 public:
  explicit ErrorScope(Display* display) noexcept : outer_(ownDisplay) {
    if (outer_ == nullptr) {
      errorSeen = false;
      previousHandler = XSetErrorHandler(DropOwnErrors);
    }
    ownDisplay = display;
    display_ = display;
  }
  ~ErrorScope() {
    XSync(display_, False);
    ownDisplay = outer_;
    if (outer_ == nullptr) {
      XSetErrorHandler(previousHandler);
      previousHandler = nullptr;
    }
  }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

 private:
  Display* outer_;
  Display* display_ = nullptr;
};

uint32_t ModifiersOf(unsigned int state) { return (state & ShiftMask) != 0 ? Fine : NoModifiers; }

// A 24-bit TrueColor visual whose pixels are 0x00RRGGBB: the parent's own
// when it is one, else the screen's.
bool FindVisual(Display* display, Window parent, XVisualInfo* found) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, parent, &attributes) == 0) {
    return false;
  }
  const int screen = XScreenNumberOfScreen(attributes.screen);
  XVisualInfo wanted{};
  wanted.screen = screen;
  wanted.depth = 24;
  wanted.c_class = TrueColor;
  wanted.red_mask = 0xFF0000;
  wanted.green_mask = 0x00FF00;
  wanted.blue_mask = 0x0000FF;
  const long mask = VisualScreenMask | VisualDepthMask | VisualClassMask | VisualRedMaskMask |
                    VisualGreenMaskMask | VisualBlueMaskMask;
  int count = 0;
  XVisualInfo* list = XGetVisualInfo(display, mask, &wanted, &count);
  if (list == nullptr || count == 0) {
    return false;
  }
  *found = list[0];
  for (int i = 0; i < count; ++i) {
    if (list[i].visual == attributes.visual) {
      *found = list[i];
    }
  }
  XFree(list);
  return true;
}

class X11Window final : public EditorWindow {
 public:
  X11Window(int scale, EditorClient& client) noexcept : client_(client), view_(scale) {}
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  bool Create(Display* display, Window parent) noexcept;

  int Width() const noexcept override { return view_.Width(); }
  int Height() const noexcept override { return view_.Height(); }
  int Scale() const noexcept override { return view_.Scale(); }
  void SetScale(int scale) noexcept override;
  uintptr_t Handle() const noexcept override { return window_; }
  int FileDescriptor() const noexcept override { return ConnectionNumber(display_); }
  void Idle() noexcept override;

 private:
  void Handle(const XEvent& event) noexcept;
  void Send(const Edits& edits) noexcept;
  void Paint() noexcept;
  void Refresh() noexcept;  // shows the client's state; dirty_ when the pixels changed

  EditorClient& client_;
  PanelView view_;
  Display* display_ = nullptr;
  Window window_ = 0;
  bool gone_ = false;  // the server destroyed the window (with its parent)
  bool dirty_ = true;  // pixels not yet put
  GC gc_ = nullptr;
  Colormap colormap_ = 0;
  XImage* image_ = nullptr;  // over the view's pixels, remade when they move
  const uint32_t* imagePixels_ = nullptr;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  XVisualInfo visual_{};
  bool dragging_ = false;  // the first button is down and the view had the press
  Time lastPress_ = 0;
  int lastPressX_ = -1000;
  int lastPressY_ = -1000;
};

bool X11Window::Create(Display* display, Window parent) noexcept {
  display_ = display;
  ErrorScope scope(display_);
  if (!FindVisual(display_, parent, &visual_)) {
    return false;
  }
  XSetWindowAttributes attributes{};
  // Black where a host makes the window larger than the panel; the panel
  // itself is put over it.
  attributes.background_pixel = 0;
  attributes.border_pixel = 0;
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask |
                          PointerMotionMask | StructureNotifyMask | LeaveWindowMask;
  colormap_ = XCreateColormap(display_, parent, visual_.visual, AllocNone);
  attributes.colormap = colormap_;
  window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(view_.Width()),
                          static_cast<unsigned>(view_.Height()), 0, visual_.depth, InputOutput,
                          visual_.visual, CWBackPixel | CWBorderPixel | CWEventMask | CWColormap,
                          &attributes);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  XMapWindow(display_, window_);
  XSync(display_, False);
  if (errorSeen) {
    return false;
  }
  Refresh();
  return true;
}

X11Window::~X11Window() {
  if (display_ == nullptr) {
    return;
  }
  {
    ErrorScope scope(display_);
    if (image_ != nullptr) {
      image_->data = nullptr;  // the view's pixels, not Xlib's to free
      XDestroyImage(image_);
    }
    if (gc_ != nullptr) {
      XFreeGC(display_, gc_);
    }
    if (window_ != 0 && !gone_) {
      XDestroyWindow(display_, window_);
    }
    if (colormap_ != 0) {
      XFreeColormap(display_, colormap_);
    }
  }
  XCloseDisplay(display_);
}

void X11Window::SetScale(int scale) noexcept {
  if (scale == view_.Scale()) {
    return;
  }
  view_.SetScale(scale);
  ErrorScope scope(display_);
  if (!gone_) {
    XResizeWindow(display_, window_, static_cast<unsigned>(view_.Width()),
                  static_cast<unsigned>(view_.Height()));
  }
  Refresh();
  Paint();
}

void X11Window::Refresh() noexcept {
  if (view_.Show(client_.State())) {
    dirty_ = true;
  }
}

void X11Window::Paint() noexcept {
  if (gone_) {
    return;
  }
  const uint32_t* pixels = view_.Pixels();
  if (image_ == nullptr || imagePixels_ != pixels || imageWidth_ != view_.Width() ||
      imageHeight_ != view_.Height()) {
    if (image_ != nullptr) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    // Xlib only reads the pixels: the cast leaves them as they are.
    image_ = XCreateImage(display_, visual_.visual, static_cast<unsigned>(visual_.depth), ZPixmap,
                          0, reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)),
                          static_cast<unsigned>(view_.Width()),
                          static_cast<unsigned>(view_.Height()), 32, view_.Width() * 4);
    if (image_ == nullptr) {
      return;
    }
    // The pixels are 32-bit words in this machine's order; Xlib swaps them
    // for a server of the other order.
    constexpr uint32_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    image_->byte_order = first == 1 ? LSBFirst : MSBFirst;
    imagePixels_ = pixels;
    imageWidth_ = view_.Width();
    imageHeight_ = view_.Height();
  }
  XPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(imageWidth_),
            static_cast<unsigned>(imageHeight_));
  dirty_ = false;
}

// The edits to the host, then its values shown again after every pointer
// event: the next event (a second wheel notch in the same batch) starts
// from them, and a press changes the pixels too (Reset's pressed box).
void X11Window::Send(const Edits& edits) noexcept {
  for (std::size_t i = 0; i < edits.count; ++i) {
    client_.Edited(edits.items[i]);
  }
  Refresh();
}

void X11Window::Handle(const XEvent& event) noexcept {
  Edits edits;
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) {
        Paint();
      }
      break;
    case ButtonPress: {
      const XButtonEvent& button = event.xbutton;
      if (dragging_ && button.button == Button1) {
        break;  // already down: nothing new
      }
      const uint32_t modifiers = ModifiersOf(button.state);
      if (button.button == Button4 || button.button == Button5) {
        view_.Wheel(button.x, button.y, button.button == Button4 ? 1.0 : -1.0, modifiers, edits);
      } else if (button.button == Button1) {
        const int dx = button.x - lastPressX_;
        const int dy = button.y - lastPressY_;
        const bool twice = button.time - lastPress_ <= DoubleClickMs &&
                           dx * dx + dy * dy <= DoubleClickDistance * DoubleClickDistance;
        // The press grabs the pointer (X's own grab while a button is down):
        // the drag's moves and its release come here even off the window.
        // The second press of a double-click is reported as the double-click
        // alone; its release follows as any press's does.
        dragging_ = true;
        if (twice) {
          view_.DoubleClick(button.x, button.y, modifiers, edits);
          lastPressX_ = -1000;  // a third press starts afresh
        } else {
          view_.PointerDown(button.x, button.y, modifiers, edits);
          lastPress_ = button.time;
          lastPressX_ = button.x;
          lastPressY_ = button.y;
        }
      }
      break;
    }
    case ButtonRelease:
      if (event.xbutton.button == Button1 && dragging_) {
        dragging_ = false;
        view_.PointerUp(event.xbutton.x, event.xbutton.y, ModifiersOf(event.xbutton.state), edits);
      }
      break;
    case MotionNotify:
      if (dragging_) {
        view_.PointerMove(event.xmotion.x, event.xmotion.y, ModifiersOf(event.xmotion.state),
                          edits);
      }
      break;
    case LeaveNotify:
      // Another client took the pointer (an active grab): the drag is over.
      if (dragging_ && event.xcrossing.mode == NotifyGrab) {
        dragging_ = false;
        view_.PointerLost(edits);
      }
      break;
    case UnmapNotify:
      if (dragging_) {
        dragging_ = false;
        view_.PointerLost(edits);
      }
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) {
        gone_ = true;
        if (dragging_) {
          dragging_ = false;
          view_.PointerLost(edits);
        }
      }
      break;
    default:
      break;
  }
  Send(edits);
}

void X11Window::Idle() noexcept {
  ErrorScope scope(display_);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    Handle(event);
  }
  Refresh();
  if (dirty_) {
    Paint();
  }
}

}  // namespace

std::unique_ptr<EditorWindow> EditorWindow::Open(uintptr_t parent, int scale,
                                                 EditorClient& client) {
  if (parent == 0) {
    return nullptr;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return nullptr;
  }
  std::unique_ptr<X11Window> window(new (std::nothrow) X11Window(scale, client));
  if (window == nullptr) {
    XCloseDisplay(display);
    return nullptr;
  }
  if (!window->Create(display, static_cast<Window>(parent))) {
    return nullptr;  // the destructor closes the display
  }
  return window;
}

int SystemScale() noexcept {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return MinScale;
  }
  int scale = MinScale;
  // The resources as the desktop set them: "Xft.dpi:\t192\n..." among others.
  const char* resources = XResourceManagerString(display);
  if (resources != nullptr) {
    constexpr std::string_view key = "Xft.dpi:";
    const std::string_view all(resources);
    std::size_t at = 0;
    while ((at = all.find(key, at)) != std::string_view::npos) {
      if (at == 0 || all[at - 1] == '\n') {
        std::size_t from = at + key.size();
        while (from < all.size() && (all[from] == ' ' || all[from] == '\t')) {
          ++from;
        }
        double dpi = 0.0;
        const auto parsed = std::from_chars(all.data() + from, all.data() + all.size(), dpi);
        if (parsed.ec == std::errc{} && dpi > 0.0 && dpi < 96.0 * 64) {
          const auto steps = static_cast<int>(std::lround(dpi / 96.0));
          scale = steps < MinScale ? MinScale : (steps > MaxScale ? MaxScale : steps);
        }
        break;
      }
      at += key.size();
    }
  }
  XCloseDisplay(display);
  return scale;
}

}  // namespace Orva::Panel
