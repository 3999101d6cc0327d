// SPDX-License-Identifier: MIT
// The editor check's CLAP driver (tests/editor/editor_driver.h) over the
// tests' own CLAP host (clap_host.h), and the check's main for it:
//
//   orva_clap_editor_check PLUGIN.clap [--only N,N...] [--shots DIR]
//   orva_clap_editor_check PLUGIN.clap --host-offers
//
// A host of CLAP's kind: the editor is made with gui.create (X11 natively,
// Win32 under Wine; embedded), set_scale, get_size, set_parent, show; a size
// the host proposes goes through adjust_size and set_size. The host's main
// loop (Idle) watches the descriptors the editor registers with
// posix-fd-support and fires the timers it registers with timer-support
// (natively; the Win32 window runs itself), then runs one block of audio
// with the host's own changes as input events. What the editor edits
// reaches the host as the output events of that block: a gesture's begin,
// its values, its end. The host's controls follow those values and its own
// changes; a rescan reads them all again.
//
// --host-offers checks what the editor does with a host that lacks the
// run loop's extensions (Linux; the Win32 window runs itself): without
// timer-support gui.create says no and nothing is registered; with the
// timer but without posix-fd-support the editor opens and registers the
// timer alone, which gives back at destroy. It also drags a knob with the
// real-time watch on (tests/validation/realtime_watch.h): the process
// calls that hand the editor's edits to the host allocate, release and
// lock nothing.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clap_host.h"
#include "editor_check.h"
#include "realtime_watch.h"
#include "screen.h"

namespace {

using ClapHost::ParamEvent;
using EditorCheck::Control;
using EditorCheck::EditRecord;

constexpr const char* PluginId = "org.orva.filter";
constexpr uint32_t Frames = 256;
constexpr double Rate = 48000.0;

#ifdef _WIN32
constexpr const char* WindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* WindowApi = CLAP_WINDOW_API_X11;
#endif

ClapHost::Library g_library;

class ClapEditorInstance final : public EditorCheck::Instance {
 public:
  explicit ClapEditorInstance(ClapHost::Plugin* plugin) : plugin_(plugin) {
    pending_.reserve(ClapHost::Plugin::InputCapacity);
    edits_.reserve(1024);
    ReadAll();
  }
  ~ClapEditorInstance() override {
    CloseEditor();
    delete plugin_;
  }

  ClapHost::Plugin& plugin() { return *plugin_; }

  bool SetFromHost(Control control, double value) override {
    if (pending_.size() >= ClapHost::Plugin::InputCapacity) {
      return false;
    }
    pending_.push_back({static_cast<uint32_t>(control), 0, value});
    shows_[static_cast<uint32_t>(control)] = value;
    return true;
  }

  bool HostShows(Control control, double* value) override {
    *value = shows_[static_cast<uint32_t>(control)];
    return true;
  }

  bool OpenEditor(uintptr_t parent, int scale) override {
    const clap_plugin_gui_t* gui = plugin_->gui();
    const clap_plugin_t* p = plugin_->clap();
    if (gui == nullptr || open_ || !gui->is_api_supported(p, WindowApi, false) ||
        !gui->create(p, WindowApi, false)) {
      return false;
    }
    created_ = true;
    if (scale > 0) {
      gui->set_scale(p, static_cast<double>(scale));
    }
    uint32_t width = 0;
    uint32_t height = 0;
    clap_window_t window{};
    window.api = WindowApi;
    window.uptr = parent;
    if (!gui->can_resize(p) || !gui->get_size(p, &width, &height) || !gui->set_parent(p, &window) ||
        !gui->show(p)) {
      CloseEditor();
      return false;
    }
    open_ = true;
    return true;
  }

  // Without set_scale the editor takes the system's scale (natively; under
  // Wine the check cannot set the system's).
  bool SystemScaleFirst() const override {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
  }

  bool EditorSize(int* width, int* height) override {
    uint32_t w = 0;
    uint32_t h = 0;
    if (!created_ || !plugin_->gui()->get_size(plugin_->clap(), &w, &h)) {
      return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
  }

  bool ChooseScale(int scale) override {
    return created_ && plugin_->gui()->set_scale(plugin_->clap(), static_cast<double>(scale));
  }

  bool ProposeSize(int* width, int* height) override {
    if (!created_ || *width < 0 || *height < 0) {
      return false;
    }
    auto w = static_cast<uint32_t>(*width);
    auto h = static_cast<uint32_t>(*height);
    const clap_plugin_gui_t* gui = plugin_->gui();
    if (!gui->adjust_size(plugin_->clap(), &w, &h) || !gui->set_size(plugin_->clap(), w, h)) {
      return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
  }

  void CloseEditor() override {
    if (!created_) {
      return;
    }
    if (open_) {
      plugin_->gui()->hide(plugin_->clap());
    }
    plugin_->gui()->destroy(plugin_->clap());
    created_ = false;
    open_ = false;
  }

  void Idle() override {
    plugin_->RunLoop(0);
    const clap_process_status status =
        plugin_->Process(silence_, silence_, out_[0], out_[1], Frames, pending_.data(),
                         static_cast<uint32_t>(pending_.size()));
    pending_.clear();
    if (status != CLAP_PROCESS_ERROR) {
      Take(plugin_->sequence());
    }
    if (plugin_->ServeCallback() && plugin_->counters().valueRescans != valueRescans_) {
      valueRescans_ = plugin_->counters().valueRescans;
      ReadAll();
    }
  }

  std::size_t TakeEdits(EditRecord* out, std::size_t capacity) override {
    return TakeRecordedEdits(edits_, out, capacity);
  }

  // Every timer and descriptor the editor registered is given back.
  bool EditorReleased() override { return plugin_->TimerCount() == 0 && plugin_->FdCount() == 0; }

  // The output events of the last process or flush, as the host records an
  // edit: the controls' gestures and values (the edges are readings).
  void Take(const std::vector<ClapHost::OutputEvent>& events) {
    for (const ClapHost::OutputEvent& event : events) {
      if (event.id > static_cast<uint32_t>(Control::Reset)) {
        continue;
      }
      EditRecord record;
      record.control = static_cast<Control>(event.id);
      switch (event.kind) {
        case ClapHost::OutputEvent::GestureBegin:
          record.kind = EditRecord::Kind::Begin;
          break;
        case ClapHost::OutputEvent::GestureEnd:
          record.kind = EditRecord::Kind::End;
          break;
        case ClapHost::OutputEvent::Value:
          record.kind = EditRecord::Kind::Perform;
          record.value = event.value;
          shows_[event.id] = event.value;
          break;
      }
      edits_.push_back(record);
    }
  }

 private:
  // The host reads every control again (at the start and on a rescan).
  void ReadAll() {
    for (uint32_t id = 0; id <= static_cast<uint32_t>(Control::Reset); ++id) {
      double value = 0.0;
      if (plugin_->ParamValue(id, &value)) {
        shows_[id] = value;
      }
    }
  }

  ClapHost::Plugin* plugin_;
  bool created_ = false;
  bool open_ = false;
  std::vector<ParamEvent> pending_;
  std::vector<EditRecord> edits_;
  double shows_[4] = {0.5, 0.0, 0.0, 0.0};
  uint32_t valueRescans_ = 0;
  float silence_[Frames] = {};
  float out_[2][Frames] = {};
};

class ClapEditorDriver final : public EditorCheck::Driver {
 public:
  bool Open(const char* path) override { return g_library.Open(path, &error_); }
  const char* Format() const override {
#ifdef _WIN32
    return "CLAP/Wine";
#else
    return "CLAP";
#endif
  }
  EditorCheck::Instance* Create() override { return Make({}); }
  void Destroy(EditorCheck::Instance* instance) override { delete instance; }
  const char* LastError() const override { return error_.c_str(); }

  ClapEditorInstance* Make(ClapHost::HostOffers offers) {
    ClapHost::Plugin* plugin = ClapHost::Plugin::Create(g_library, PluginId, &error_, offers);
    if (plugin == nullptr) {
      return nullptr;
    }
    if (!plugin->Activate(Rate, 1, Frames)) {
      error_ = "activate failed";
      delete plugin;
      return nullptr;
    }
    return new ClapEditorInstance(plugin);
  }

 private:
  std::string error_;
};

}  // namespace

// The editor without the host's timer-support, and without its
// posix-fd-support: one line each, "ok ..." or "FAIL ..."; 0 when all pass.
int CheckHostOffers(ClapEditorDriver& driver, const char* path) {
  if (!driver.Open(path)) {
    std::printf("FAIL %s\n", driver.LastError());
    return 1;
  }
  int failed = 0;
  const auto report = [&failed](bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    failed += ok ? 0 : 1;
  };
  {
    ClapHost::HostOffers offers;
    offers.timerSupport = false;
    std::unique_ptr<ClapEditorInstance> instance(driver.Make(offers));
    const clap_plugin_gui_t* gui = instance != nullptr ? instance->plugin().gui() : nullptr;
    const bool created = gui != nullptr && gui->create(instance->plugin().clap(), WindowApi, false);
#ifdef _WIN32
    report(created,
           "without timer-support gui.create makes the editor (the Win32 window runs itself)");
#else
    report(gui != nullptr && !created && instance->plugin().FdCount() == 0,
           "without timer-support gui.create says no, and nothing is registered");
#endif
    if (created) {
      gui->destroy(instance->plugin().clap());
    }
  }
  {
    ClapHost::HostOffers offers;
    offers.posixFdSupport = false;
    std::unique_ptr<ClapEditorInstance> instance(driver.Make(offers));
    std::string error;
    std::unique_ptr<EditorCheck::Screen> screen = EditorCheck::Screen::Open(&error);
    if (instance == nullptr || screen == nullptr) {
      report(false, "without posix-fd-support: no instance or no screen (" + error + ")");
      return 1;
    }
    const uintptr_t parent = screen->NewParent(202, 145);
    const bool opened = instance->OpenEditor(parent, 1);
#ifdef _WIN32
    report(opened, "without posix-fd-support the editor opens");
#else
    const ClapHost::Plugin& plugin = instance->plugin();
    report(opened && plugin.TimerCount() == 1 && plugin.FdCount() == 0,
           "without posix-fd-support the editor opens with the timer alone (" +
               std::to_string(plugin.TimerCount()) + " timer, " + std::to_string(plugin.FdCount()) +
               " descriptors)");
#endif
    instance->CloseEditor();
    report(instance->EditorReleased(), "closed, it gives everything back");
    screen->DestroyParent(parent);
  }
  {
    std::unique_ptr<ClapEditorInstance> instance(driver.Make({}));
    std::string error;
    std::unique_ptr<EditorCheck::Screen> screen = EditorCheck::Screen::Open(&error);
    if (instance == nullptr || screen == nullptr) {
      report(false, "real-time: no instance or no screen (" + error + ")");
      return 1;
    }
    const uintptr_t parent = screen->NewParent(202, 145);
    instance->OpenEditor(parent, 1);
    RealtimeWatch::Install();
    RealtimeWatch::Reset();
    using Step = EditorCheck::Step;
    std::vector<Step> drag = {{Step::Kind::Move, 47, 89}, {Step::Kind::Press}};
    for (int i = 1; i <= 6; ++i) {
      drag.push_back({Step::Kind::Move, 47, 89 - 5 * i});
    }
    drag.push_back({Step::Kind::Release});
    const bool given = screen->Give(parent, drag, &error);
    for (const int64_t until = EditorCheck::NowMs() + 300; EditorCheck::NowMs() < until;) {
      screen->Pump();
      instance->Idle();
      EditorCheck::SleepMs(4);
    }
    EditRecord heard[64];
    const std::size_t count = instance->TakeEdits(heard, 64);
    std::string names;
    const uint64_t forbidden = RealtimeWatch::ForbiddenCalls(&names);
    const bool gesture = count >= 3 && count <= 64 && heard[0].kind == EditRecord::Kind::Begin &&
                         heard[count - 1].kind == EditRecord::Kind::End;
    if (!RealtimeWatch::Available()) {
      report(given && gesture, "a drag goes out as one gesture (" + std::to_string(count) +
                                   " events; the real-time watch: " + RealtimeWatch::Method() +
                                   ")");
    } else {
      report(given && gesture && forbidden == 0,
             "a drag goes out as one gesture (" + std::to_string(count) + " events) from " +
                 std::string("process calls that allocate, release and lock nothing") +
                 (forbidden > 0 ? " but made " + names : std::string()) + " (" +
                 RealtimeWatch::Method() + ")");
    }
    instance->CloseEditor();
    screen->DestroyParent(parent);
  }
  return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  ClapEditorDriver driver;
  if (argc == 3 && std::strcmp(argv[2], "--host-offers") == 0) {
    const int status = CheckHostOffers(driver, argv[1]);
    g_library.Close();
    return status;
  }
  const int status = EditorCheck::Main(driver, "orva_clap_editor_check", argc, argv);
  g_library.Close();
  return status;
}
