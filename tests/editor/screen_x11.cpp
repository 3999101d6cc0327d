// SPDX-License-Identifier: MIT
// The screen under X11 (screen.h): the host's windows on a connection of
// the check's own, pixels by XGetImage, input by xdotool (XTEST through the
// server, as a mouse gives it).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "screen.h"

namespace EditorCheck {
namespace {

// Xlib's error handler is one for the whole process and gets no pointer of ours, so what it needs
// is kept in globals.
Display* g_display = nullptr;
// A running total: a new X11Screen does not set it back to 0.
int g_foreignErrors = 0;

// The host's own error handler, as a host installs one: errors of its own
// connection are its business; any other connection's reaching it are the
// plug-in's, which should never have left the plug-in.
int HostErrorHandler(Display* display, XErrorEvent* /*error*/) {
  if (display != g_display) {
    ++g_foreignErrors;
  }
  // Xlib ignores the value; what counts is returning at all, since the default handler ends the
  // process. A failed request of the check's own then shows in the call's result, such as a null
  // image.
  return 0;
}

// Runs xdotool with `args`; its output and status.
bool RunXdotool(const std::vector<std::string>& args, std::string* error) {
  std::vector<char*> argv;
  std::string program = "xdotool";
  argv.push_back(program.data());
  // execvp takes pointers to writable characters, so argv points into these copies, which must
  // stay alive and unresized until the fork.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    *error = "fork failed";
    return false;
  }
  if (child == 0) {
    execvp("xdotool", argv.data());
    // Leaves without running the parent's exit handlers or flushing its copied output buffers. 127
    // is the status the parent reads below as a missing program.
    _exit(127);
  }
  int status = 0;
  // Blocks until xdotool has ended, so the input has been sent when Give returns.
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                 ? "xdotool is not installed (tools/install-deps.sh installs it)"
                 : "xdotool failed";
    return false;
  }
  return true;
}

// Owns the connection and closes it when destroyed. Only one may exist at a time, since g_display
// names a single connection as the check's own.
class X11Screen final : public Screen {
 public:
  explicit X11Screen(Display* display) : display_(display) {
    // Set before the handler is installed, or an error on this connection could be counted as
    // foreign.
    g_display = display;
    XSetErrorHandler(HostErrorHandler);
  }
  ~X11Screen() override {
    // Closing can still deliver errors of this connection, so g_display is cleared only
    // afterwards.
    XCloseDisplay(display_);
    g_display = nullptr;
  }
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;

  uintptr_t NewParent(int width, int height) override {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // placed where asked, with or without a window manager
    attributes.background_pixel = 0x202020;
    // Side by side, so that two at once are both in view.
    const int x = (parents_++ % 2) * 640;
    const Window window =
        XCreateWindow(display_, DefaultRootWindow(display_), x, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    // Raised above other windows, because covered parts of a window cannot be read back reliably
    // and the pointer would hit what covers them.
    XMapRaised(display_, window);
    // The window must exist on the server before its id is used from another connection, such as a
    // plug-in's.
    XSync(display_, False);
    return window;
  }

  void DestroyParent(uintptr_t parent) override {
    XDestroyWindow(display_, static_cast<Window>(parent));
    XSync(display_, False);
  }

  bool Grab(uintptr_t parent, int width, int height, std::vector<uint32_t>* pixels) override {
    // Waits for this connection's requests only; drawing that another connection has not sent yet
    // is not waited for.
    XSync(display_, False);
    // The image of a window includes its visible children, so the parent is read without looking
    // up the editor. With no editor in it, the background is returned and the call still succeeds.
    XImage* image =
        XGetImage(display_, static_cast<Window>(parent), 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
      return false;
    }
    pixels->resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // XGetPixel deals with the image's byte order and row padding, which a plain copy of its data
    // would not.
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        (*pixels)[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
            0xFF000000u | static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
      }
    }
    XDestroyImage(image);
    return true;
  }

  int Children(uintptr_t parent) override {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, static_cast<Window>(parent), &root, &up, &children, &count) == 0) {
      return -1;
    }
    // Only the count is wanted, but the list is allocated by Xlib and has to be freed here; it is
    // null when there are no children.
    if (children != nullptr) {
      XFree(children);
    }
    return static_cast<int>(count);
  }

  bool Give(uintptr_t parent, const std::vector<Step>& steps, std::string* error) override {
    // The parent's place on the screen: xdotool moves the pointer there.
    int originX = 0;
    int originY = 0;
    Window child = 0;
    XTranslateCoordinates(display_, static_cast<Window>(parent), DefaultRootWindow(display_), 0, 0,
                          &originX, &originY, &child);
    // All steps become one xdotool command line, run in order by a single process.
    std::vector<std::string> args;
    // Adds the parent's origin: in a parent at x = 640, the point (10, 20) is moved to as (650,
    // 20). With --sync, xdotool waits for the pointer to arrive before its next command.
    const auto move = [&](int x, int y) {
      args.insert(args.end(), {"mousemove", "--sync", std::to_string(originX + x),
                               std::to_string(originY + y)});
    };
    for (const Step& step : steps) {
      switch (step.kind) {
        case Step::Kind::Move:
          move(step.x, step.y);
          break;
        case Step::Kind::Press:
          args.insert(args.end(), {"mousedown", "1"});
          break;
        case Step::Kind::Release:
          args.insert(args.end(), {"mouseup", "1"});
          break;
        case Step::Kind::Wheel:
          for (int i = 0; i < (step.steps > 0 ? step.steps : -step.steps); ++i) {
            // X reports the wheel as buttons, 4 for up and 5 for down, so steps = -2 becomes two
            // clicks of button 5.
            args.insert(args.end(), {"click", step.steps > 0 ? "4" : "5"});
          }
          break;
        case Step::Kind::DoubleClick:
          args.insert(args.end(), {"click", "--repeat", "2", "--delay", "60", "1"});
          break;
        case Step::Kind::ShiftDown:
          // A real key press on the server: Shift stays down after Give returns until a ShiftUp
          // step.
          args.insert(args.end(), {"keydown", "shift"});
          break;
        case Step::Kind::ShiftUp:
          args.insert(args.end(), {"keyup", "shift"});
          break;
      }
      // A person's steps are some milliseconds apart.
      args.insert(args.end(), {"sleep", "0.02"});
    }
    return RunXdotool(args, error);
  }

  void Pump() override {
    // Events are taken and dropped, as the host windows act on none. XNextEvent would block on an
    // empty queue, so it is called only while something is pending.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  bool SetSystemScale(int scale) override {
    const std::string resources = "Xft.dpi:\t" + std::to_string(96 * scale) + "\n";
    // Replaces the whole resource string, so other entries in it are gone. A scale of 2 writes
    // Xft.dpi as 192; the 8 is bits per item, which makes the length a count of bytes.
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    // The new value is on the server before this returns, so an editor opened next can read it.
    XSync(display_, False);
    return true;
  }

  int LeftoverClasses() override { return 0; }

  int ForeignErrors() override {
    XSync(display_, False);
    return g_foreignErrors;
  }

 private:
  Display* display_;
  int parents_ = 0;
};

}  // namespace

std::unique_ptr<Screen> Screen::Open(std::string* error) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    *error = "no X display (the test runs under Xvfb: tests/editor/x_session.sh)";
    return nullptr;
  }
  // The connection passes to the screen, whose destructor closes it.
  return std::make_unique<X11Screen>(display);
}

}  // namespace EditorCheck
