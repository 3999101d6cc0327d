// SPDX-License-Identifier: MIT
// The LV2 plug-in's editor: an X11 UI (ui:X11UI), a binary of its own in the
// bundle, over the panel's editor window (panel/editor_window.h) embedded in
// the host's window (ui:parent). The bundle's description declares it
// (describe_plugin.cpp).
//
// What it shows: the values the host hands over in port_event (Frequency,
// Resonance, Extended), drawn at the next idle call. The status line is the
// band those values give, as every other format's panel shows it.
//
// Edits. LV2 has no gestures: each value the user sets is one write of the
// control port (write_function, the float protocol); where the host offers
// ui:touch, a gesture's begin and end are told through it. A Reset click
// writes the button's 1 at once and its 0 at the next idle call: a host
// applies the writes made between two runs as the port's last value, so a 1
// and a 0 written together would never reach the plug-in as a press. LV2's
// plug-in cannot move the host's knobs, so the editor then writes what the
// press does to them (Frequency 0.5, Resonance 0): the host shows it, and
// the sound is the press's even where the host let the 1 and the 0 meet.
//
// The scale is the host's ui:scaleFactor option where it gives one (the
// nearest of 1x, 2x, 3x), else the system's (SystemScale); the host may
// resize the editor to another step through the UI's ui:resize interface.
//
// Threads: every call is the host's UI thread's.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "effect/parameters.h"
#include "effect/pass_band.h"
#include "effect/status_text.h"
#include "lv2/ports.h"
#include "panel/editor_window.h"

namespace {

using Orva::ParameterId;
using Orva::Panel::Edit;

constexpr const char* UiUri = ORVA_LV2_URI "#ui";
constexpr const char* PluginUri = ORVA_LV2_URI;

// The step nearest to `scale`; 0 for none.
int NearestScale(double scale) {
  if (!(scale > 0.0 && scale < 1e6)) {
    return 0;
  }
  return scale < 1.5 ? 1 : scale < 2.5 ? 2 : 3;
}

const void* Feature(const LV2_Feature* const* features, const char* uri) {
  for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
    if (std::strcmp((*f)->URI, uri) == 0) {
      return (*f)->data;
    }
  }
  return nullptr;
}

// The host's ui:scaleFactor option, or 0.
double ScaleOption(const LV2_Feature* const* features) {
  const auto* map = static_cast<const LV2_URID_Map*>(Feature(features, LV2_URID__map));
  const auto* options =
      static_cast<const LV2_Options_Option*>(Feature(features, LV2_OPTIONS__options));
  if (map == nullptr || options == nullptr) {
    return 0.0;
  }
  const LV2_URID scaleFactor = map->map(map->handle, LV2_UI__scaleFactor);
  const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
  const LV2_URID doubleType = map->map(map->handle, LV2_ATOM__Double);
  for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
    if (o->key != scaleFactor || o->value == nullptr) {
      continue;
    }
    if (o->type == floatType && o->size == sizeof(float)) {
      return static_cast<double>(*static_cast<const float*>(o->value));
    }
    if (o->type == doubleType && o->size == sizeof(double)) {
      return *static_cast<const double*>(o->value);
    }
  }
  return 0.0;
}

class Editor final : public Orva::Panel::EditorClient {
 public:
  Editor(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch,
         const LV2UI_Resize* resize) noexcept
      : write_(write), controller_(controller), touch_(touch), hostResize_(resize) {}

  bool Open(uintptr_t parent, int scale) noexcept {
    try {
      window_ = Orva::Panel::EditorWindow::Open(parent, scale, *this);
    } catch (...) {  // nothing crosses into the host
      window_.reset();
    }
    if (window_ == nullptr) {
      return false;
    }
    TellSize();
    return true;
  }

  // An X11 UI's widget is its window's id, as a pointer.
  LV2UI_Widget Widget() const noexcept {
    return reinterpret_cast<LV2UI_Widget>(  // NOLINT(performance-no-int-to-ptr)
        window_->Handle());
  }

  // A value the host shows now.
  void PortEvent(uint32_t port, float value) noexcept {
    if (port == Orva::Lv2::PortOf(ParameterId::Frequency)) {
      frequency_ = value;
    } else if (port == Orva::Lv2::PortOf(ParameterId::Resonance)) {
      resonance_ = value;
    } else if (port == Orva::Lv2::PortOf(ParameterId::Extended)) {
      extended_ = value > 0.0f;  // LV2's rule for a toggled port
    }
  }

  // 0 while the window is there.
  int Idle() noexcept {
    if (window_ == nullptr) {
      return 1;
    }
    if (releaseReset_) {
      ReleaseReset();
    }
    window_->Idle();
    return 0;
  }

  // The host resizes the editor: the nearest step.
  int Resize(int width, int height) noexcept {
    if (window_ == nullptr || width <= 0 || height <= 0) {
      return 1;
    }
    int best = Orva::Panel::MinScale;
    int bestDistance = -1;
    for (int s = Orva::Panel::MinScale; s <= Orva::Panel::MaxScale; ++s) {
      const int dw = width - Orva::Panel::PanelWidth * s;
      const int dh = height - Orva::Panel::PanelHeight * s;
      const int distance = (dw < 0 ? -dw : dw) + (dh < 0 ? -dh : dh);
      if (bestDistance < 0 || distance < bestDistance) {
        best = s;
        bestDistance = distance;
      }
    }
    if (best != window_->Scale()) {
      window_->SetScale(best);
      TellSize();
    }
    return 0;
  }

  // --- EditorClient ---------------------------------------------------------

  Orva::Panel::PanelState State() noexcept override {
    const Orva::PassBand band = Orva::PassBandFor(
        frequency_, extended_ ? Orva::ExtendedFrequencyRange : Orva::NormalFrequencyRange);
    FormatStatusText(band.lowEdgeHz, band.highEdgeHz, status_, sizeof status_);
    Orva::Panel::PanelState state;
    state.frequency = frequency_;
    state.resonance = resonance_;
    state.extended = extended_;
    state.status = status_;
    return state;
  }

  void Edited(const Edit& edit) noexcept override {
    const bool reset = edit.id == ParameterId::Reset;
    switch (edit.kind) {
      case Edit::Kind::Begin:
        Touch(edit.id, true);
        break;
      case Edit::Kind::Set:
        if (reset && Orva::IsOn(edit.value)) {
          Write(ParameterId::Reset, 1.0f);
        } else if (reset) {
          releaseReset_ = true;  // at the next idle call
        } else {
          const float value = static_cast<float>(edit.value);
          Write(edit.id,
                edit.id == ParameterId::Extended ? (Orva::IsOn(value) ? 1.0f : 0.0f) : value);
        }
        break;
      case Edit::Kind::End:
        if (reset && releaseReset_) {
          resetTouched_ = true;  // ends after the release
        } else {
          Touch(edit.id, false);
        }
        break;
    }
  }

 private:
  // The button let go a run or more after its press (a host takes the
  // writes between two runs as the port's last value), its gesture ended,
  // then the knobs moved as the press moves them, each as a gesture of its
  // own.
  void ReleaseReset() noexcept {
    releaseReset_ = false;
    Write(ParameterId::Reset, 0.0f);
    if (resetTouched_) {
      resetTouched_ = false;
      Touch(ParameterId::Reset, false);
    }
    for (const auto& [id, value] :
         {std::pair{ParameterId::Frequency, 0.5f}, std::pair{ParameterId::Resonance, 0.0f}}) {
      Touch(id, true);
      Write(id, value);
      Touch(id, false);
    }
  }

  // A port write, and the panel shows it at once (the host's port_event
  // may come later, or never for a host that does not echo).
  void Write(ParameterId id, float value) noexcept {
    PortEvent(Orva::Lv2::PortOf(id), value);
    write_(controller_, Orva::Lv2::PortOf(id), sizeof value, 0, &value);
  }

  void Touch(ParameterId id, bool grabbed) noexcept {
    if (touch_ != nullptr && touch_->touch != nullptr) {
      touch_->touch(touch_->handle, Orva::Lv2::PortOf(id), grabbed);
    }
  }

  void TellSize() noexcept {
    if (hostResize_ != nullptr && hostResize_->ui_resize != nullptr) {
      hostResize_->ui_resize(hostResize_->handle, window_->Width(), window_->Height());
    }
  }

  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  const LV2UI_Touch* touch_;
  const LV2UI_Resize* hostResize_;
  std::unique_ptr<Orva::Panel::EditorWindow> window_;

  float frequency_ = 0.5f;
  float resonance_ = 0.0f;
  bool extended_ = false;
  bool releaseReset_ = false;
  bool resetTouched_ = false;
  char status_[128] = {};
};

LV2UI_Handle Instantiate(const LV2UI_Descriptor* /*descriptor*/, const char* pluginUri,
                         const char* /*bundlePath*/, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
  if (pluginUri == nullptr || std::strcmp(pluginUri, PluginUri) != 0 || write == nullptr ||
      widget == nullptr) {
    return nullptr;
  }
  const auto parent = reinterpret_cast<uintptr_t>(Feature(features, LV2_UI__parent));
  if (parent == 0) {
    return nullptr;  // an X11 UI is embedded, never a window of its own
  }
  int scale = NearestScale(ScaleOption(features));
  if (scale == 0) {
    scale = Orva::Panel::SystemScale();
  }
  auto* editor = new (std::nothrow)
      Editor(write, controller, static_cast<const LV2UI_Touch*>(Feature(features, LV2_UI__touch)),
             static_cast<const LV2UI_Resize*>(Feature(features, LV2_UI__resize)));
  if (editor == nullptr) {
    return nullptr;
  }
  if (!editor->Open(parent, scale)) {
    delete editor;
    return nullptr;
  }
  *widget = editor->Widget();
  return editor;
}

void Cleanup(LV2UI_Handle handle) { delete static_cast<Editor*>(handle); }

void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) {
  if (format == 0 && size == sizeof(float) && buffer != nullptr) {
    static_cast<Editor*>(handle)->PortEvent(port, *static_cast<const float*>(buffer));
  }
}

int Idle(LV2UI_Handle handle) { return static_cast<Editor*>(handle)->Idle(); }

int UiResize(LV2UI_Feature_Handle handle, int width, int height) {
  return static_cast<Editor*>(handle)->Resize(width, height);
}

const LV2UI_Idle_Interface IdleInterface = {Idle};
// The host calls this with the UI's own handle as the feature handle.
const LV2UI_Resize ResizeInterface = {nullptr, UiResize};

const void* ExtensionData(const char* uri) {
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &IdleInterface;
  if (std::strcmp(uri, LV2_UI__resize) == 0) return &ResizeInterface;
  return nullptr;
}

const LV2UI_Descriptor Descriptor = {UiUri, Instantiate, Cleanup, PortEvent, ExtensionData};

}  // namespace

// The binary's one export: the host asks for UI 0, 1, ... until null.
extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(
    uint32_t index) {
  return index == 0 ? &Descriptor : nullptr;
}
