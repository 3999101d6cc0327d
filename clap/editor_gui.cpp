// SPDX-License-Identifier: MIT
// The CLAP plug-in's editor (editor_gui.h).
//
// The run loop. On Linux the panel's X connection lives on the host's main
// thread: the editor hands its descriptor to the host's posix-fd-support
// (the window's events are handled as soon as they come) and asks
// timer-support for a timer every IdleIntervalMs (the host's own changes
// are drawn, and events are handled even in a host that cannot watch a
// descriptor). A host without timer-support cannot run the editor: create
// says so (false) rather than show a panel that never moves. On Windows the
// window's own procedure and timer do all of this.
//
// Size. The panel is drawn at 1x, 2x and 3x: set_scale takes the nearest of
// them, adjust_size snaps a size to the nearest step, set_size takes a step
// exactly, and a change of scale on an open window asks the host to resize.
#include "clap/editor_gui.h"

#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "clap/posix_fd_support.h"
#include "effect/pass_band.h"
#include "effect/status_text.h"
#include "panel/editor_window.h"

namespace OrvaClap {

namespace {

#ifdef _WIN32
constexpr const char* WindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* WindowApi = CLAP_WINDOW_API_X11;
#endif

using Orva::Panel::Edit;
using Orva::Panel::MaxScale;
using Orva::Panel::MinScale;
using Orva::Panel::PanelHeight;
using Orva::Panel::PanelWidth;

// The step nearest to `scale`; 0 for a scale no host can mean.
int NearestScale(double scale) noexcept {
  if (!(scale > 0.0 && scale < 1e6)) {
    return 0;
  }
  return scale < 1.5 ? 1 : scale < 2.5 ? 2 : 3;
}

// The step whose size is nearest to `width` x `height`.
int NearestStep(uint32_t width, uint32_t height) noexcept {
  int best = MinScale;
  uint64_t bestDistance = UINT64_MAX;
  for (int s = MinScale; s <= MaxScale; ++s) {
    const auto w = static_cast<int64_t>(PanelWidth) * s;
    const auto h = static_cast<int64_t>(PanelHeight) * s;
    const int64_t dw = static_cast<int64_t>(width) - w;
    const int64_t dh = static_cast<int64_t>(height) - h;
    const auto distance = static_cast<uint64_t>((dw < 0 ? -dw : dw) + (dh < 0 ? -dh : dh));
    if (distance < bestDistance) {
      best = s;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

class Editor final : public Orva::Panel::EditorClient {
 public:
  explicit Editor(Plugin& plugin) noexcept : plugin_(plugin), scale_(Orva::Panel::SystemScale()) {
    const clap_host_t* host = plugin.host;
    hostParams_ =
        static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
    hostGui_ = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
    hostTimer_ = static_cast<const clap_host_timer_support_t*>(
        host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    hostFd_ = static_cast<const ClapHostPosixFdSupport*>(
        host->get_extension(host, ClapExtPosixFdSupport));
  }

  ~Editor() override { Close(); }

  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Whether the host can run the editor on this OS.
  bool HostCanRun() const noexcept {
#ifdef _WIN32
    return true;
#else
    return hostTimer_ != nullptr && hostTimer_->register_timer != nullptr &&
           hostTimer_->unregister_timer != nullptr;
#endif
  }

  // --- EditorClient ---------------------------------------------------------

  Orva::Panel::PanelState State() noexcept override {
    const Orva::FilterEffect::Controls controls = plugin_.effect.Current();
    const Orva::PassBand band =
        Orva::PassBandFor(controls.frequency, controls.extended ? Orva::ExtendedFrequencyRange
                                                                : Orva::NormalFrequencyRange);
    FormatStatusText(band.lowEdgeHz, band.highEdgeHz, status_, sizeof status_);
    Orva::Panel::PanelState state;
    state.frequency = Exact(0, controls.frequency);
    state.resonance = Exact(1, controls.resonance);
    state.extended = controls.extended;
    state.status = status_;
    return state;
  }

  // The host's reads and a save see the edit at once (a Reset press: the
  // knobs it moves); the sound and the host's events follow from the audio
  // side, at its next process call, or at the flush asked for (a host may
  // leave an active plug-in without process calls, qtractor while its
  // transport is stopped; CLAP lets a plug-in ask for a flush at any time).
  void Edited(const Edit& edit) noexcept override {
    if (edit.kind == Edit::Kind::Set) {
      if (edit.id == Orva::ParameterId::Reset && Orva::IsOn(edit.value)) {
        ShowKnob(Orva::ParameterId::Frequency, 0.5);
        ShowKnob(Orva::ParameterId::Resonance, 0.0);
      } else {
        ShowKnob(edit.id, edit.value);
      }
    }
    plugin_.edits.Push(edit);
    if (hostParams_ != nullptr && hostParams_->request_flush != nullptr) {
      hostParams_->request_flush(plugin_.host);
    }
  }

  // --- The gui extension ----------------------------------------------------

  bool SetScale(double scale) noexcept {
    const int s = NearestScale(scale);
    if (s == 0) {
      return false;
    }
    Resize(s);
    return true;
  }

  void Size(uint32_t* width, uint32_t* height) const noexcept {
    *width = static_cast<uint32_t>(PanelWidth * scale_);
    *height = static_cast<uint32_t>(PanelHeight * scale_);
  }

  bool SetSize(uint32_t width, uint32_t height) noexcept {
    const int s = NearestStep(width, height);
    if (width != static_cast<uint32_t>(PanelWidth * s) ||
        height != static_cast<uint32_t>(PanelHeight * s)) {
      return false;
    }
    scale_ = s;
    if (window_ != nullptr) {
      window_->SetScale(s);
    }
    return true;
  }

  bool SetParent(uintptr_t parent) noexcept {
    Close();
    try {
      window_ = Orva::Panel::EditorWindow::Open(parent, scale_, *this);
    } catch (...) {  // nothing crosses into the host
      window_.reset();
    }
    if (window_ == nullptr) {
      return false;
    }
    scale_ = window_->Scale();
#ifndef _WIN32
    timerOn_ = hostTimer_->register_timer(plugin_.host, Orva::Panel::IdleIntervalMs, &timer_);
    const int fd = window_->FileDescriptor();
    if (fd >= 0 && hostFd_ != nullptr && hostFd_->register_fd != nullptr &&
        hostFd_->unregister_fd != nullptr &&
        hostFd_->register_fd(plugin_.host, fd, ClapPosixFdRead | ClapPosixFdError)) {
      fd_ = fd;
    }
#endif
    return true;
  }

  void SetVisible(bool visible) noexcept { visible_ = visible; }

  // --- The run loop ---------------------------------------------------------

  void OnTimer(clap_id timer) noexcept {
    if (window_ != nullptr && timerOn_ && timer == timer_ && visible_) {
      window_->Idle();
    }
  }

  // Always handled: the host calls back for as long as events wait.
  void OnFd(int fd) noexcept {
    if (window_ != nullptr && fd_ >= 0 && fd == fd_) {
      window_->Idle();
    }
  }

 private:
  void ShowKnob(Orva::ParameterId id, double value) noexcept {
    plugin_.effect.Show(static_cast<uint32_t>(id), value);
    if (id == Orva::ParameterId::Frequency || id == Orva::ParameterId::Resonance) {
      const auto knob = static_cast<std::size_t>(id);
      edited_[knob] = value;
      editedSet_[knob] = true;
    }
  }

  // The knob's value as the panel last set it, while the effect still holds
  // it (the effect keeps single precision; the next wheel notch or drag goes
  // on from the value the host was sent); else the effect's.
  double Exact(std::size_t knob, float held) const noexcept {
    return editedSet_[knob] && static_cast<float>(edited_[knob]) == held
               ? edited_[knob]
               : static_cast<double>(held);
  }

  // A new scale; an open window takes it and asks the host for the room.
  void Resize(int s) noexcept {
    if (s == scale_) {
      return;
    }
    scale_ = s;
    if (window_ != nullptr) {
      window_->SetScale(s);
      if (hostGui_ != nullptr && hostGui_->request_resize != nullptr) {
        uint32_t width = 0;
        uint32_t height = 0;
        Size(&width, &height);
        hostGui_->request_resize(plugin_.host, width, height);
      }
    }
  }

  // Takes the window out of the host's loop, then closes it.
  void Close() noexcept {
#ifndef _WIN32
    if (fd_ >= 0) {
      hostFd_->unregister_fd(plugin_.host, fd_);
      fd_ = -1;
    }
    if (timerOn_) {
      hostTimer_->unregister_timer(plugin_.host, timer_);
      timerOn_ = false;
    }
#endif
    window_.reset();
  }

  Plugin& plugin_;
  int scale_;
  bool visible_ = true;
  std::unique_ptr<Orva::Panel::EditorWindow> window_;
  char status_[Orva::FilterEffect::StatusTextSize] = {};
  double edited_[2] = {};
  bool editedSet_[2] = {};

  const clap_host_params_t* hostParams_ = nullptr;
  const clap_host_gui_t* hostGui_ = nullptr;
  const clap_host_timer_support_t* hostTimer_ = nullptr;
  const ClapHostPosixFdSupport* hostFd_ = nullptr;
  clap_id timer_ = CLAP_INVALID_ID;
  bool timerOn_ = false;
  int fd_ = -1;
};

namespace {

Editor* EditorOf(const clap_plugin_t* plugin) { return Self(plugin)->editor; }

bool IsApiSupported(const clap_plugin_t* /*plugin*/, const char* api, bool isFloating) {
  return !isFloating && api != nullptr && std::strcmp(api, WindowApi) == 0;
}

bool GetPreferredApi(const clap_plugin_t* /*plugin*/, const char** api, bool* isFloating) {
  if (api == nullptr || isFloating == nullptr) {
    return false;
  }
  *api = WindowApi;
  *isFloating = false;
  return true;
}

bool Create(const clap_plugin_t* plugin, const char* api, bool isFloating) {
  Plugin& self = *Self(plugin);
  if (!IsApiSupported(plugin, api, isFloating) || self.editor != nullptr) {
    return false;
  }
  auto* editor = new (std::nothrow) Editor(self);
  if (editor == nullptr) {
    return false;
  }
  if (!editor->HostCanRun()) {
    delete editor;
    return false;
  }
  self.editor = editor;
  return true;
}

void Destroy(const clap_plugin_t* plugin) { DestroyEditor(*Self(plugin)); }

bool SetScale(const clap_plugin_t* plugin, double scale) {
  Editor* editor = EditorOf(plugin);
  return editor != nullptr && editor->SetScale(scale);
}

bool GetSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
  const Editor* editor = EditorOf(plugin);
  if (editor == nullptr || width == nullptr || height == nullptr) {
    return false;
  }
  editor->Size(width, height);
  return true;
}

bool CanResize(const clap_plugin_t* /*plugin*/) { return true; }

bool GetResizeHints(const clap_plugin_t* /*plugin*/, clap_gui_resize_hints_t* hints) {
  if (hints == nullptr) {
    return false;
  }
  hints->can_resize_horizontally = true;
  hints->can_resize_vertically = true;
  hints->preserve_aspect_ratio = true;
  hints->aspect_ratio_width = PanelWidth;
  hints->aspect_ratio_height = PanelHeight;
  return true;
}

bool AdjustSize(const clap_plugin_t* /*plugin*/, uint32_t* width, uint32_t* height) {
  if (width == nullptr || height == nullptr) {
    return false;
  }
  const int s = NearestStep(*width, *height);
  *width = static_cast<uint32_t>(PanelWidth * s);
  *height = static_cast<uint32_t>(PanelHeight * s);
  return true;
}

bool SetSize(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
  Editor* editor = EditorOf(plugin);
  return editor != nullptr && editor->SetSize(width, height);
}

bool SetParent(const clap_plugin_t* plugin, const clap_window_t* window) {
  Editor* editor = EditorOf(plugin);
  if (editor == nullptr || window == nullptr || window->api == nullptr ||
      std::strcmp(window->api, WindowApi) != 0) {
    return false;
  }
#ifdef _WIN32
  const auto parent = reinterpret_cast<uintptr_t>(window->win32);
#else
  const auto parent = static_cast<uintptr_t>(window->x11);
#endif
  return parent != 0 && editor->SetParent(parent);
}

bool SetTransient(const clap_plugin_t* /*plugin*/, const clap_window_t* /*window*/) {
  return false;  // never floating
}

void SuggestTitle(const clap_plugin_t* /*plugin*/, const char* /*title*/) {}

bool Show(const clap_plugin_t* plugin) {
  Editor* editor = EditorOf(plugin);
  if (editor == nullptr) {
    return false;
  }
  editor->SetVisible(true);
  return true;
}

// The window stays; the timer's redraws stop until it is shown again.
bool Hide(const clap_plugin_t* plugin) {
  Editor* editor = EditorOf(plugin);
  if (editor == nullptr) {
    return false;
  }
  editor->SetVisible(false);
  return true;
}

const clap_plugin_gui_t Gui = {
    IsApiSupported, GetPreferredApi, Create,         Destroy,    SetScale,
    GetSize,        CanResize,       GetResizeHints, AdjustSize, SetSize,
    SetParent,      SetTransient,    SuggestTitle,   Show,       Hide,
};

void OnTimer(const clap_plugin_t* plugin, clap_id timer) {
  if (Editor* editor = EditorOf(plugin)) {
    editor->OnTimer(timer);
  }
}

const clap_plugin_timer_support_t TimerSupport = {OnTimer};

void OnFd(const clap_plugin_t* plugin, int32_t fd, ClapPosixFdFlags /*flags*/) {
  if (Editor* editor = EditorOf(plugin)) {
    editor->OnFd(fd);
  }
}

const ClapPluginPosixFdSupport PosixFdSupport = {OnFd};

}  // namespace

const void* EditorExtension(const char* id) noexcept {
  if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &Gui;
  if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &TimerSupport;
  if (std::strcmp(id, ClapExtPosixFdSupport) == 0) return &PosixFdSupport;
  return nullptr;
}

void DestroyEditor(Plugin& plugin) noexcept {
  delete plugin.editor;
  plugin.editor = nullptr;
}

}  // namespace OrvaClap
