// SPDX-License-Identifier: MIT
// The VST3 editor (editor_view.h): one object with four interfaces, each a
// vtable pointer inside it (the view, its content scaling, and on Linux the
// run loop's file descriptor handler and timer handler), counted together.
//
// Sizes. The panel is drawn at 1x, 2x or 3x: the view is resizable in those
// steps (a size the host proposes snaps to the nearest), and a content
// scale factor from the host picks the step too, asking the frame to resize.
//
// On Linux the host's run loop drives the window: the view registers the X
// connection's descriptor and a timer of IdleIntervalMs with the IRunLoop
// the frame offers, and both call the window's Idle (events, then a repaint
// when the host's values changed). On Windows the window's own timer does.
#include "vst3/editor_view.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "effect/parameters.h"
#include "effect/pass_band.h"
#include "effect/status_text.h"
#include "panel/editor_window.h"
#include "vst3/faces.h"

namespace OrvaVst3 {
namespace {

constexpr auto Ok = static_cast<v3_result>(V3_OK);
constexpr auto False = static_cast<v3_result>(V3_FALSE);
constexpr auto True = static_cast<v3_result>(V3_TRUE);
constexpr auto InvalidArgument = static_cast<v3_result>(V3_INVALID_ARG);
constexpr auto NoInterface = static_cast<v3_result>(V3_NO_INTERFACE);

int HeldScale(int scale) {
  return scale < Orva::Panel::MinScale
             ? Orva::Panel::MinScale
             : (scale > Orva::Panel::MaxScale ? Orva::Panel::MaxScale : scale);
}

// The step nearest to a size (width and height weigh alike).
int ScaleForSize(int32_t width, int32_t height) {
  const double across = static_cast<double>(width) / Orva::Panel::PanelWidth;
  const double down = static_cast<double>(height) / Orva::Panel::PanelHeight;
  const double mean = (across + down) / 2.0;
  return HeldScale(mean > 0.0 ? static_cast<int>(std::lround(mean)) : Orva::Panel::MinScale);
}

double Normalised(Orva::ParameterId id, double plain) {
  const Orva::ParameterInfo& info = Orva::Parameters[static_cast<uint32_t>(id)];
  const double normalised = (plain - info.minimum) / (info.maximum - info.minimum);
  return normalised >= 0.0 ? (normalised <= 1.0 ? normalised : 1.0) : 0.0;
}

struct View;
using ViewFaces = Faces<View>;

template <class Vtable>
View& Owner(void* self) {
  return ViewFaces::Owner<Vtable>(self);
}

struct View final : Orva::Panel::EditorClient {
  View(v3_edit_controller** controller, HandlerOf handlerOf) noexcept;
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  Orva::Panel::PanelState State() noexcept override;
  void Edited(const Orva::Panel::Edit& edit) noexcept override;

  v3_plugin_view** AsView() { return reinterpret_cast<v3_plugin_view**>(&view); }
  void Close() noexcept;
  void Connect() noexcept;       // the window to the frame's run loop (Linux)
  void Disconnect() noexcept;    // and off it
  void Resize(int to) noexcept;  // a new step: the window, then the frame

  ViewFaces::Face<v3_plugin_view_cpp> view{};
  ViewFaces::Face<v3_plugin_view_content_scale_cpp> contentScale{};
  ViewFaces::Face<v3_event_handler_cpp> events{};
  ViewFaces::Face<v3_timer_handler_cpp> timer{};
  std::atomic<uint32_t> references{1};

  v3_edit_controller** controller;
  HandlerOf handlerOf;
  v3_plugin_frame** frame = nullptr;  // the host's, as set; not counted (it outlives the view)
  v3_run_loop** runLoop = nullptr;    // counted while attached
  std::unique_ptr<Orva::Panel::EditorWindow> window;
  int scale = Orva::Panel::MinScale;
  bool resetPressed = false;  // the Reset gesture under way has sent its press
  char status[64] = {};

 private:
  void Send(v3_component_handler** handler, Orva::ParameterId id, double normalised) noexcept;
};

// [main thread] The host's values for one parameter, as it shows them.
double Shown(v3_edit_controller** controller, Orva::ParameterId id) {
  return v3_cpp_obj(controller)->get_parameter_normalised(controller, static_cast<v3_param_id>(id));
}

Orva::Panel::PanelState View::State() noexcept {
  Orva::Panel::PanelState state;
  state.frequency = Shown(controller, Orva::ParameterId::Frequency);
  state.resonance = Shown(controller, Orva::ParameterId::Resonance);
  state.extended = Orva::IsOn(Shown(controller, Orva::ParameterId::Extended));
  const Orva::PassBand band =
      Orva::PassBandFor(static_cast<float>(state.frequency),
                        state.extended ? Orva::ExtendedFrequencyRange : Orva::NormalFrequencyRange);
  FormatStatusText(band.lowEdgeHz, band.highEdgeHz, status, sizeof status);
  state.status = status;
  return state;
}

// One value of a gesture: the controller first, as VST3 asks (the host may
// read it back at once), then the host.
void View::Send(v3_component_handler** handler, Orva::ParameterId id, double normalised) noexcept {
  const auto param = static_cast<v3_param_id>(id);
  v3_cpp_obj(controller)->set_parameter_normalised(controller, param, normalised);
  if (handler != nullptr) {
    v3_cpp_obj(handler)->perform_edit(handler, param, normalised);
  }
}

// A Reset click is its press and release in one gesture (begin, 1, 0, end).
// A host hands the processor one value per parameter at each sample offset,
// the last it was given, so the press may never reach the sound as a press:
// once the gesture ends, the knobs Reset moves are sent as edits of their
// own (Frequency to its centre, Resonance to 0), which the processor plays
// as the press would and automation records.
void View::Edited(const Orva::Panel::Edit& edit) noexcept {
  v3_component_handler** handler = handlerOf(controller);
  const auto id = static_cast<v3_param_id>(edit.id);
  switch (edit.kind) {
    case Orva::Panel::Edit::Kind::Begin:
      resetPressed = false;
      if (handler != nullptr) {
        v3_cpp_obj(handler)->begin_edit(handler, id);
      }
      break;
    case Orva::Panel::Edit::Kind::Set:
      if (edit.id == Orva::ParameterId::Reset && Orva::IsOn(edit.value)) {
        resetPressed = true;
      }
      Send(handler, edit.id, Normalised(edit.id, edit.value));
      break;
    case Orva::Panel::Edit::Kind::End:
      if (handler != nullptr) {
        v3_cpp_obj(handler)->end_edit(handler, id);
      }
      if (edit.id == Orva::ParameterId::Reset && resetPressed) {
        resetPressed = false;
        for (const Orva::ParameterId knob :
             {Orva::ParameterId::Frequency, Orva::ParameterId::Resonance}) {
          const Orva::ParameterInfo& info = Orva::Parameters[static_cast<uint32_t>(knob)];
          if (handler != nullptr) {
            v3_cpp_obj(handler)->begin_edit(handler, static_cast<v3_param_id>(knob));
          }
          Send(handler, knob, Normalised(knob, info.defaultValue));
          if (handler != nullptr) {
            v3_cpp_obj(handler)->end_edit(handler, static_cast<v3_param_id>(knob));
          }
        }
      }
      break;
  }
}

View::View(v3_edit_controller** controllerIn, HandlerOf handlerOfIn) noexcept
    : controller(controllerIn), handlerOf(handlerOfIn) {
  v3_cpp_obj_ref(controller);
}

View::~View() {
  Close();
  v3_cpp_obj_unref(controller);
}

void View::Close() noexcept {
  Disconnect();
  window.reset();
}

// On Linux the open window's descriptor and timer go to the run loop the
// frame offers, once there are both (hosts set the frame before attaching,
// but not every one).
void View::Connect() noexcept {
#if !defined(_WIN32)
  if (window == nullptr || frame == nullptr || runLoop != nullptr) {
    return;
  }
  if (v3_cpp_obj_query_interface(frame, v3_run_loop_iid, &runLoop) != Ok || runLoop == nullptr) {
    runLoop = nullptr;
    return;
  }
  auto* loop = v3_cpp_obj(runLoop);
  loop->register_event_handler(runLoop, reinterpret_cast<v3_event_handler**>(&events),
                               window->FileDescriptor());
  loop->register_timer(runLoop, reinterpret_cast<v3_timer_handler**>(&timer),
                       Orva::Panel::IdleIntervalMs);
#endif
}

void View::Disconnect() noexcept {
  if (runLoop == nullptr) {
    return;
  }
  v3_cpp_obj(runLoop)->unregister_event_handler(runLoop,
                                                reinterpret_cast<v3_event_handler**>(&events));
  v3_cpp_obj(runLoop)->unregister_timer(runLoop, reinterpret_cast<v3_timer_handler**>(&timer));
  v3_cpp_obj_unref(runLoop);
  runLoop = nullptr;
}

void View::Resize(int to) noexcept {
  to = HeldScale(to);
  if (to == scale) {
    return;
  }
  scale = to;
  // Before the view is attached the host reads the new size with get_size.
  if (window == nullptr) {
    return;
  }
  window->SetScale(scale);
  if (frame != nullptr) {
    v3_view_rect rect{0, 0, Orva::Panel::PanelWidth * scale, Orva::Panel::PanelHeight * scale};
    v3_cpp_obj(frame)->resize_view(frame, AsView(), &rect);
  }
}

// --- Reference counting (every interface) ------------------------------------

v3_result QueryInterface(View& self, const v3_tuid iid, void** object) {
  if (object == nullptr) {
    return InvalidArgument;
  }
  void* face = nullptr;
  if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_view_iid)) {
    face = &self.view;
  } else if (v3_tuid_match(iid, v3_plugin_view_content_scale_iid)) {
    face = &self.contentScale;
#if !defined(_WIN32)
  } else if (v3_tuid_match(iid, v3_event_handler_iid)) {
    face = &self.events;
  } else if (v3_tuid_match(iid, v3_timer_handler_iid)) {
    face = &self.timer;
#endif
  }
  if (face == nullptr) {
    *object = nullptr;
    return NoInterface;
  }
  self.references.fetch_add(1, std::memory_order_relaxed);
  *object = face;
  return Ok;
}

uint32_t Unref(View& view) {
  const uint32_t left = view.references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    delete &view;
  }
  return left;
}

// --- IPlugView [main thread] ---------------------------------------------------

v3_result V3_API IsPlatformTypeSupported(void* /*self*/, const char* type) {
  return type != nullptr && std::strcmp(type, V3_VIEW_PLATFORM_TYPE_NATIVE) == 0 ? True : False;
}

v3_result V3_API Attached(void* self, void* parent, const char* type) {
  View& view = Owner<v3_plugin_view_cpp>(self);
  if (parent == nullptr || IsPlatformTypeSupported(self, type) != True || view.window != nullptr) {
    return False;
  }
  view.window =
      Orva::Panel::EditorWindow::Open(reinterpret_cast<uintptr_t>(parent), view.scale, view);
  if (view.window == nullptr) {
    return False;
  }
  view.Connect();
  return Ok;
}

v3_result V3_API Removed(void* self) {
  Owner<v3_plugin_view_cpp>(self).Close();
  return Ok;
}

v3_result V3_API OnWheel(void* /*self*/, float /*distance*/) { return False; }
v3_result V3_API OnKey(void* /*self*/, int16_t /*character*/, int16_t /*code*/,
                       int16_t /*modifiers*/) {
  return False;
}

v3_result V3_API GetSize(void* self, v3_view_rect* rect) {
  if (rect == nullptr) {
    return InvalidArgument;
  }
  const int scale = Owner<v3_plugin_view_cpp>(self).scale;
  *rect = {0, 0, Orva::Panel::PanelWidth * scale, Orva::Panel::PanelHeight * scale};
  return Ok;
}

// The host resized the view: the panel takes the step nearest that size.
v3_result V3_API OnSize(void* self, v3_view_rect* rect) {
  if (rect == nullptr) {
    return InvalidArgument;
  }
  View& view = Owner<v3_plugin_view_cpp>(self);
  view.scale = ScaleForSize(rect->right - rect->left, rect->bottom - rect->top);
  if (view.window != nullptr) {
    view.window->SetScale(view.scale);
  }
  return Ok;
}

v3_result V3_API OnFocus(void* /*self*/, v3_bool /*state*/) { return Ok; }

// A new frame (null as the host lets the view go): the run loop is the
// frame's, so the window moves to the new one's.
v3_result V3_API SetFrame(void* self, v3_plugin_frame** frame) {
  View& view = Owner<v3_plugin_view_cpp>(self);
  if (frame != view.frame) {
    view.Disconnect();
    view.frame = frame;
    view.Connect();
  }
  return Ok;
}

v3_result V3_API CanResize(void* /*self*/) { return True; }

v3_result V3_API CheckSizeConstraint(void* /*self*/, v3_view_rect* rect) {
  if (rect == nullptr) {
    return InvalidArgument;
  }
  const int scale = ScaleForSize(rect->right - rect->left, rect->bottom - rect->top);
  rect->right = rect->left + Orva::Panel::PanelWidth * scale;
  rect->bottom = rect->top + Orva::Panel::PanelHeight * scale;
  return Ok;
}

// --- IPlugViewContentScaleSupport [main thread] ------------------------------------

v3_result V3_API SetContentScaleFactor(void* self, float factor) {
  if (!(factor > 0.0f && factor < 64.0f)) {
    return InvalidArgument;
  }
  Owner<v3_plugin_view_content_scale_cpp>(self).Resize(static_cast<int>(std::lround(factor)));
  return Ok;
}

// --- The run loop's handlers (Linux) [main thread] -----------------------------------

void V3_API OnDescriptor(void* self, int /*descriptor*/) {
  View& view = Owner<v3_event_handler_cpp>(self);
  if (view.window != nullptr) {
    view.window->Idle();
  }
}

void V3_API OnTimer(void* self) {
  View& view = Owner<v3_timer_handler_cpp>(self);
  if (view.window != nullptr) {
    view.window->Idle();
  }
}

const v3_plugin_view_cpp ViewVtable = {
    ViewFaces::Unknown<v3_plugin_view_cpp>,
    {IsPlatformTypeSupported, Attached, Removed, OnWheel, OnKey, OnKey, GetSize, OnSize, OnFocus,
     SetFrame, CanResize, CheckSizeConstraint},
};

const v3_plugin_view_content_scale_cpp ContentScaleVtable = {
    ViewFaces::Unknown<v3_plugin_view_content_scale_cpp>,
    {SetContentScaleFactor},
};

const v3_event_handler_cpp EventsVtable = {
    ViewFaces::Unknown<v3_event_handler_cpp>,
    {OnDescriptor},
};

const v3_timer_handler_cpp TimerVtable = {
    ViewFaces::Unknown<v3_timer_handler_cpp>,
    {OnTimer},
};

}  // namespace

v3_plugin_view** CreateEditorView(v3_edit_controller** controller, HandlerOf handlerOf) noexcept {
  if (controller == nullptr || handlerOf == nullptr) {
    return nullptr;
  }
  auto* view = new (std::nothrow) View(controller, handlerOf);
  if (view == nullptr) {
    return nullptr;
  }
  view->view = {&ViewVtable, view};
  view->contentScale = {&ContentScaleVtable, view};
  view->events = {&EventsVtable, view};
  view->timer = {&TimerVtable, view};
  view->scale = Orva::Panel::SystemScale();
  return view->AsView();
}

}  // namespace OrvaVst3
