// SPDX-License-Identifier: MIT
// The editor check's LV2 driver (tests/editor/editor_driver.h) and the
// check's main for it:
//
//   orva_lv2_editor_check BUNDLE_DIR [--only N,N...] [--shots DIR]
//   orva_lv2_editor_check UI.so [--only N,N...] [--shots DIR]
//
// (the second form, for a UI binary of its own, a faulty copy: the plug-in
// is then the bundle's in ORVA_LV2_BUNDLE).
// A small LV2 host of the kind jalv is, without a library between: the
// plug-in through lv2_descriptor (orva_filter.so) and its X11 UI through
// lv2ui_descriptor (orva_filter_ui.so), both from the bundle. The UI is
// instantiated with ui:parent (the check's window), ui:resize (the size it
// asks for is the editor's size), ui:touch (a gesture's begin and end),
// urid:map and the options with ui:scaleFactor (the scale the host
// chooses). The host's main loop (Idle) calls the UI's idle interface,
// applies the values the UI wrote to the control ports, runs one block,
// and tells the UI of every control port whose value changed since it was
// last told (port_event, the float protocol), as LV2 hosts do.
//
// LV2 has no other way to resize an open UI than the UI's own ui:resize
// interface: a scale the host chooses, and a size it proposes, go there.
// LV2's control ports are floats: the values the host hears are the
// floats the UI wrote.
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor_check.h"

namespace {

using EditorCheck::Control;
using EditorCheck::EditRecord;

constexpr const char* PluginUri = "urn:orva:filter";
constexpr const char* UiUri = "urn:orva:filter#ui";
constexpr double Rate = 48000.0;
constexpr uint32_t Frames = 256;
constexpr uint32_t AudioPorts = 4;
constexpr uint32_t ControlPorts = 6;  // Frequency, Resonance, Extended, Reset, the edges
constexpr uint32_t HostControls = 4;

using PluginEntry = const LV2_Descriptor* (*)(uint32_t);
using UiEntry = const LV2UI_Descriptor* (*)(uint32_t);

const LV2_Descriptor* g_plugin = nullptr;
const LV2UI_Descriptor* g_ui = nullptr;
std::string g_bundle;

// urid:map over a list of the URIs seen.
std::vector<std::string> g_urids;
LV2_URID Map(LV2_URID_Map_Handle /*handle*/, const char* uri) {
  for (std::size_t i = 0; i < g_urids.size(); ++i) {
    if (g_urids[i] == uri) {
      return static_cast<LV2_URID>(i + 1);
    }
  }
  g_urids.emplace_back(uri);
  return static_cast<LV2_URID>(g_urids.size());
}

class Lv2EditorInstance final : public EditorCheck::Instance {
 public:
  explicit Lv2EditorInstance(LV2_Handle plugin) : plugin_(plugin) {
    for (uint32_t i = 0; i < HostControls; ++i) {
      controls_[i] = 0.0f;
    }
    controls_[0] = 0.5f;
    g_plugin->connect_port(plugin_, 0, silence_);
    g_plugin->connect_port(plugin_, 1, silence_);
    g_plugin->connect_port(plugin_, 2, out_[0]);
    g_plugin->connect_port(plugin_, 3, out_[1]);
    for (uint32_t i = 0; i < ControlPorts; ++i) {
      g_plugin->connect_port(plugin_, AudioPorts + i, &controls_[i]);
    }
    if (g_plugin->activate != nullptr) {
      g_plugin->activate(plugin_);
    }
  }
  ~Lv2EditorInstance() override {
    CloseEditor();
    if (g_plugin->deactivate != nullptr) {
      g_plugin->deactivate(plugin_);
    }
    g_plugin->cleanup(plugin_);
  }

  bool SetFromHost(Control control, double value) override {
    controls_[static_cast<uint32_t>(control)] = static_cast<float>(value);
    return true;
  }

  bool HostShows(Control control, double* value) override {
    *value = static_cast<double>(controls_[static_cast<uint32_t>(control)]);
    return true;
  }

  bool OpenEditor(uintptr_t parent, int scale) override {
    if (ui_ != nullptr) {
      return false;
    }
    scaleFactor_ = static_cast<float>(scale);
    map_ = {nullptr, Map};
    resize_ = {this, HostResize};
    touch_ = {this, Touch};
    options_[0] = {LV2_OPTIONS_INSTANCE,
                   0,
                   Map(nullptr, LV2_UI__scaleFactor),
                   sizeof(float),
                   Map(nullptr, LV2_ATOM__Float),
                   &scaleFactor_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    // Scale 0: the host gives no scale factor, and the UI takes the
    // system's.
    if (scale <= 0) {
      options_[0] = options_[1];
    }
    features_[0] = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
    features_[1] = {LV2_UI__resize, &resize_};
    features_[2] = {LV2_UI__touch, &touch_};
    features_[3] = {LV2_URID__map, &map_};
    features_[4] = {LV2_OPTIONS__options, options_};
    const LV2_Feature* features[] = {&features_[0], &features_[1], &features_[2],
                                     &features_[3], &features_[4], nullptr};
    width_ = height_ = 0;
    LV2UI_Widget widget = nullptr;
    ui_ = g_ui->instantiate(g_ui, PluginUri, g_bundle.c_str(), Write, this, &widget, features);
    if (ui_ == nullptr || widget == nullptr) {
      CloseEditor();
      return false;
    }
    idle_ = static_cast<const LV2UI_Idle_Interface*>(g_ui->extension_data(LV2_UI__idleInterface));
    uiResize_ = static_cast<const LV2UI_Resize*>(g_ui->extension_data(LV2_UI__resize));
    // A host tells a new UI every value it shows.
    for (uint32_t i = 0; i < ControlPorts; ++i) {
      Tell(i);
    }
    return idle_ != nullptr;
  }

  bool SystemScaleFirst() const override { return true; }

  bool EditorSize(int* width, int* height) override {
    if (ui_ == nullptr || width_ <= 0) {
      return false;
    }
    *width = width_;
    *height = height_;
    return true;
  }

  bool ChooseScale(int scale) override {
    int width = 202 * scale;
    int height = 145 * scale;
    return ProposeSize(&width, &height);
  }

  bool ProposeSize(int* width, int* height) override {
    if (ui_ == nullptr || uiResize_ == nullptr || uiResize_->ui_resize(ui_, *width, *height) != 0) {
      return false;
    }
    *width = width_;
    *height = height_;
    return true;
  }

  void CloseEditor() override {
    if (ui_ != nullptr) {
      g_ui->cleanup(ui_);
    }
    ui_ = nullptr;
    idle_ = nullptr;
    uiResize_ = nullptr;
  }

  void Idle() override {
    if (ui_ != nullptr && idle_ != nullptr) {
      idle_->idle(ui_);
    }
    g_plugin->run(plugin_, Frames);
    for (uint32_t i = 0; i < ControlPorts; ++i) {
      if (ui_ != nullptr && std::memcmp(&told_[i], &controls_[i], sizeof(float)) != 0) {
        Tell(i);
      }
    }
  }

  std::size_t TakeEdits(EditRecord* out, std::size_t capacity) override {
    return TakeRecordedEdits(edits_, out, capacity);
  }

  bool EditorReleased() override { return ui_ == nullptr; }

 private:
  void Tell(uint32_t i) {
    told_[i] = controls_[i];
    g_ui->port_event(ui_, AudioPorts + i, sizeof(float), 0, &told_[i]);
  }

  // The UI writes a control port: the host's control takes the value.
  static void Write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                    const void* buffer) {
    auto* self = static_cast<Lv2EditorInstance*>(controller);
    if (protocol != 0 || size != sizeof(float) || port < AudioPorts ||
        port >= AudioPorts + HostControls) {
      ++self->badWrites_;
      return;
    }
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof value);
    self->controls_[port - AudioPorts] = value;
    EditRecord record;
    record.kind = EditRecord::Kind::Perform;
    record.control = static_cast<Control>(port - AudioPorts);
    record.value = static_cast<double>(value);
    self->edits_.push_back(record);
  }

  static void Touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
    auto* self = static_cast<Lv2EditorInstance*>(handle);
    if (port < AudioPorts || port >= AudioPorts + HostControls) {
      ++self->badWrites_;
      return;
    }
    EditRecord record;
    record.kind = grabbed ? EditRecord::Kind::Begin : EditRecord::Kind::End;
    record.control = static_cast<Control>(port - AudioPorts);
    self->edits_.push_back(record);
  }

  static int HostResize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* self = static_cast<Lv2EditorInstance*>(handle);
    self->width_ = width;
    self->height_ = height;
    return 0;
  }

  LV2_Handle plugin_;
  float controls_[ControlPorts] = {};
  float told_[ControlPorts] = {};
  float silence_[Frames] = {};
  float out_[2][Frames] = {};

  LV2UI_Handle ui_ = nullptr;
  const LV2UI_Idle_Interface* idle_ = nullptr;
  const LV2UI_Resize* uiResize_ = nullptr;
  LV2_URID_Map map_{};
  LV2UI_Resize resize_{};
  LV2UI_Touch touch_{};
  float scaleFactor_ = 1.0f;
  LV2_Options_Option options_[2] = {};
  LV2_Feature features_[5] = {};
  int width_ = 0, height_ = 0;
  uint32_t badWrites_ = 0;
  std::vector<EditRecord> edits_;
};

class Lv2EditorDriver final : public EditorCheck::Driver {
 public:
  bool Open(const char* path) override {
    const std::string given = path;
    const bool uiFile = given.size() > 3 && given.compare(given.size() - 3, 3, ".so") == 0;
    const char* bundle = uiFile ? std::getenv("ORVA_LV2_BUNDLE") : path;
    if (bundle == nullptr) {
      error_ = "a UI binary alone needs the bundle in ORVA_LV2_BUNDLE";
      return false;
    }
    g_bundle = std::string(bundle) + "/";
    void* plugin = dlopen((g_bundle + "orva_filter.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    void* ui =
        dlopen(uiFile ? path : (g_bundle + "orva_filter_ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr || ui == nullptr) {
      const char* why = dlerror();
      error_ = why != nullptr ? why : "cannot load the bundle's binaries";
      return false;
    }
    auto pluginEntry = reinterpret_cast<PluginEntry>(dlsym(plugin, "lv2_descriptor"));
    auto uiEntry = reinterpret_cast<UiEntry>(dlsym(ui, "lv2ui_descriptor"));
    g_plugin = pluginEntry != nullptr ? pluginEntry(0) : nullptr;
    g_ui = uiEntry != nullptr ? uiEntry(0) : nullptr;
    if (g_plugin == nullptr || std::strcmp(g_plugin->URI, PluginUri) != 0 || g_ui == nullptr ||
        std::strcmp(g_ui->URI, UiUri) != 0) {
      error_ = "the bundle's binaries do not give the plug-in and its UI";
      return false;
    }
    return true;
  }
  const char* Format() const override { return "LV2"; }
  bool FloatValues() const override { return true; }
  EditorCheck::Instance* Create() override {
    LV2_Handle plugin = g_plugin->instantiate(g_plugin, Rate, g_bundle.c_str(), features_);
    if (plugin == nullptr) {
      error_ = "instantiate failed";
      return nullptr;
    }
    return new Lv2EditorInstance(plugin);
  }
  void Destroy(EditorCheck::Instance* instance) override { delete instance; }
  const char* LastError() const override { return error_.c_str(); }

 private:
  const LV2_Feature* features_[1] = {nullptr};
  std::string error_;
};

}  // namespace

int main(int argc, char** argv) {
  Lv2EditorDriver driver;
  return EditorCheck::Main(driver, "orva_lv2_editor_check", argc, argv);
}
