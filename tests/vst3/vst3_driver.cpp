// SPDX-License-Identifier: MIT
// The battery's VST3 driver (tests/battery/driver.h) over the tests' own
// VST3 host (vst3_host.h), and the VST3 battery's main with the rows only a
// VST3 plug-in has: the factory's classes, the edit controller's parameters
// and texts, the controller beside the component's state, and every
// reference given back.
//
//   orva_vst3_battery BUNDLE.vst3 [--only N,N...]
//   orva_vst3_battery BUNDLE.vst3 render IN OUT --block N [--automation FILE]
//
// Built natively it loads Contents/x86_64-linux/NAME.so; built with
// MinGW-w64 and run under Wine, Contents/x86_64-win/NAME.vst3.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "battery_body.h"
#include "driver.h"
#include "platform.h"
#include "vst3_host.h"

namespace {

using Battery::Control;
using Battery::Edge;
using Battery::Format;
using Vst3Host::ParameterChanges;

#if defined(_WIN32)
// Describe reports this name as the format, so results of the Windows build can be told from those
// of the native one.
constexpr const char* BuildName = "VST3/Wine";
#else
constexpr const char* BuildName = "VST3";
#endif

// --- Every plug-in call inside a PluginCall scope ----------------------------
// The host brackets its calls with hooks; the scopes live in a small stack
// (host calls do not nest deeply: a plug-in calling back into the host makes
// no plug-in call).
constexpr int MaxDepth = 8;
// Raw bytes rather than objects, because a scope begins in one hook and ends in another and no C++
// block can hold it. The alignment given for the array holds for each slot too, since the size of
// a type is a multiple of its alignment.
alignas(Battery::PluginCall) unsigned char g_scopes[MaxDepth][sizeof(Battery::PluginCall)];
// Counts the calls in progress, including those too deep to have a slot, so that EnterCall and
// LeaveCall stay paired beyond MaxDepth.
int g_depth = 0;

void EnterCall(const char* name, bool audio) {
  if (g_depth < MaxDepth) {
    // The scope goes into the slot at the depth before the increment: the first call uses slot 0,
    // the eighth slot 7. A ninth call only raises the count.
    new (g_scopes[g_depth]) Battery::PluginCall(name, audio);
  }
  ++g_depth;
}

void LeaveCall() {
  // The count falls first so that it names the slot EnterCall filled. From depth 3 it becomes 2
  // and slot 2 is ended; from depth 9 it becomes 8, where no scope was built and none may be
  // destroyed.
  --g_depth;
  if (g_depth < MaxDepth) {
    // Placement new took no memory, so the destructor is called by hand and nothing is freed. The
    // launder is needed to reach the object living in what the compiler knows as an array of
    // bytes.
    std::launder(reinterpret_cast<Battery::PluginCall*>(g_scopes[g_depth]))->~PluginCall();
  }
}

// --- The parameters as the contract names them --------------------------------
constexpr uint32_t FrequencyId = 0, ResonanceId = 1, ExtendedId = 2, ResetId = 3, LowEdgeId = 4,
                   HighEdgeId = 5;
// The plain value of both edge parameters at normalised 1. The expected defaults are divided by
// it: 20 Hz is about 0.00091 and 20000 Hz about 0.909.
constexpr double EdgeTopHz = 22000.0;

// --- The instance -------------------------------------------------------------
class Vst3Instance final : public Battery::Instance {
 public:
  Vst3Instance(std::unique_ptr<Vst3Host::HostContext> context,
               std::unique_ptr<Vst3Host::Plugin> plugin, double rate, uint32_t maxFrames,
               const uint32_t (&ids)[4], const Battery::Description& description)
      : context_(std::move(context)),
        plugin_(std::move(plugin)),
        input_(new ParameterChanges()),
        output_(new ParameterChanges()),
        rate_(rate),
        maxFrames_(maxFrames) {
    std::copy(std::begin(ids), std::end(ids), ids_);
    for (uint32_t i = 0; i < description.parameterCount; ++i) {
      const Battery::Parameter& p = description.parameters[i];
      ranges_.push_back({p.id, p.minimum, p.maximum});
    }
    pending_.reserve(MaxPending);
    handover_.reserve(MaxPending);
  }
  ~Vst3Instance() override {
    plugin_.reset();
    context_.reset();
  }

  Vst3Host::Plugin& plugin() { return *plugin_; }
  Vst3Host::HostContext& context() { return *context_; }
  ParameterChanges& output() { return *output_; }

  bool Activate() override {
    std::string error;
    // Starts again at the rate and largest block given at construction. The error text stays
    // local; the caller learns only whether it worked.
    return plugin_->Start(rate_, static_cast<int32_t>(maxFrames_), &error);
  }
  void Deactivate() override { plugin_->Stop(); }
  bool Reset() override { return false; }  // VST3 resets only by set_active

  void SetControl(Control control, float value, uint32_t frame) override {
    if (pending_.size() < MaxPending) {
      pending_.push_back({ids_[static_cast<uint32_t>(control)], frame, value});
    }
    Follow();
    shows_[static_cast<uint32_t>(control)] = Held(value);
  }

  // --- What the host shows ---------------------------------------------------
  // A VST3 host of the strict kind: its controls follow its own changes and
  // what the plug-in tells it through the component handler (edits; a
  // restart makes it read every value again), never the output changes,
  // which it hands to the edit controller only.
  bool SetFromHost(Control control, float value) override {
    Follow();
    const uint32_t id = ids_[static_cast<uint32_t>(control)];
    if (plugin_->SetNormalized(id, static_cast<double>(Held(value))) != V3_OK) {
      return false;
    }
    shows_[static_cast<uint32_t>(control)] = Held(value);
    if (pending_.size() < MaxPending) {
      pending_.push_back({id, 0, value});  // handed to the processor at the next run
    }
    Follow();
    return true;
  }

  // The run's output changes to the controller, then a redraw of the
  // controls' texts, as a host's main thread does between blocks.
  void MainThread() override {
    Follow();
    for (const Handover& h : handover_) {
      plugin_->SetNormalized(h.id, h.normalized);
    }
    handover_.clear();
    for (uint32_t c = 0; c < 4; ++c) {
      plugin_->ValueText(ids_[c], static_cast<double>(shows_[c]));
    }
    Follow();
  }

  bool HostShows(Control control, double* value) override {
    Follow();
    *value = static_cast<double>(shows_[static_cast<uint32_t>(control)]);
    return true;
  }

  bool HostGestures(Control control, uint32_t* gestures, uint32_t* outside) override {
    Follow();
    const Edits& e = edits_[static_cast<uint32_t>(control)];
    *gestures = e.gestures;
    *outside = e.outside;
    return true;
  }

  uint32_t TextRefreshes() override {
    Follow();
    return restarts_;
  }

  bool FrequencyText(float knob, char* text, uint32_t size) override {
    const std::string shown = plugin_->ValueText(ids_[0], static_cast<double>(knob));
    Follow();
    std::snprintf(text, size, "%s", shown.c_str());
    return true;
  }

  bool Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
           uint32_t frames) override {
    // The queued changes by frame, equal frames in the order queued; a frame
    // past the run acts at its last frame.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.frame < b.frame; });
    input_->Clear();
    output_->Clear();
    for (const Pending& p : pending_) {
      const uint32_t last = frames > 0 ? frames - 1 : 0;
      input_->Add(p.id, static_cast<int32_t>(std::min(p.frame, last)),
                  static_cast<double>(p.value));
    }
    pending_.clear();
    const float* in[2] = {inLeft, inRight};
    float* out[2] = {outLeft, outRight};
    const v3_result result =
        plugin_->Process(in, out, static_cast<int32_t>(frames), input_.get(), output_.get());
    handover_.clear();
    for (int32_t q = 0; q < output_->QueueCount(); ++q) {
      const uint32_t id = output_->QueueId(q);
      const Vst3Host::ParameterChanges::Point* points = nullptr;
      const int32_t count = output_->PointCount(q, &points);
      if (count > 0 && (id == LowEdgeId || id == HighEdgeId)) {
        edges_[id == LowEdgeId ? 0 : 1] = static_cast<float>(Plain(id, points[count - 1].value));
      }
      if (count > 0 && handover_.size() < MaxPending) {
        handover_.push_back({id, points[count - 1].value});
      }
    }
    return result == V3_OK;
  }

  // The enumerator is the index, so Edge::Low must be 0 and Edge::High 1, as Run fills the array.
  // The answer is NaN until the plug-in has first reported that edge.
  float EdgeHz(Edge edge) override { return edges_[static_cast<uint32_t>(edge)]; }

  uint32_t OutputChanges(Battery::OutputChange* out, uint32_t capacity) override {
    // Counts all points, also those that do not fit, so the caller can tell when its array was too
    // small: five points with a capacity of three write three entries and return 5. The order is
    // queue by queue, not by frame across parameters.
    uint32_t n = 0;
    for (int32_t q = 0; q < output_->QueueCount(); ++q) {
      const uint32_t id = output_->QueueId(q);
      const Vst3Host::ParameterChanges::Point* points = nullptr;
      const int32_t count = output_->PointCount(q, &points);
      for (int32_t i = 0; i < count; ++i, ++n) {
        if (n < capacity) {
          // A negative offset becomes 0 before the cast, which would otherwise turn it into a very
          // large frame number.
          out[n] = {id, static_cast<uint32_t>(std::max(points[i].offset, 0)),
                    Plain(id, points[i].value)};
        }
      }
    }
    return n;
  }

  int64_t SaveState(uint8_t* data, uint32_t capacity) override {
    Vst3Host::MemoryStream stream;
    if (plugin_->GetState(stream) != V3_OK) {
      return -1;
    }
    const auto& bytes = stream.bytes();
    // Copies no more than the caller has room for, yet the full size is returned below. A result
    // above the capacity therefore means the copy is cut short; -1 means the plug-in refused to
    // save.
    std::memcpy(data, bytes.data(), std::min<size_t>(bytes.size(), capacity));
    return static_cast<int64_t>(bytes.size());
  }

  // As a host loads a session: the component's state, then the same bytes
  // to the controller.
  bool LoadState(const uint8_t* data, uint32_t size) override {
    Vst3Host::MemoryStream stream(std::vector<uint8_t>(data, data + size));
    if (plugin_->SetState(stream) != V3_OK) {
      return false;
    }
    // The component's read has moved the stream on. Without going back to the start the controller
    // would find no bytes left to read.
    stream.Rewind();
    plugin_->SetControllerComponentState(stream);
    return true;
  }

 private:
  struct Pending {
    uint32_t id;
    uint32_t frame;
    float value;
  };
  struct Range {
    uint32_t id;
    double minimum, maximum;
  };
  struct Handover {
    uint32_t id;
    double normalized;
  };
  struct Edits {
    bool open = false, valued = false;
    uint32_t gestures = 0, outside = 0;
  };
  // Bounds both the reservation in the constructor and the test in SetControl; the two must use
  // the same number for queueing to stay free of allocation.
  static constexpr size_t MaxPending = 1024;

  // Switches and buttons show 0 or 1; knobs their value held to 0..1.
  static float Held(float value) { return value >= 0.0f ? (value <= 1.0f ? value : 1.0f) : 0.0f; }

  // Takes in what the plug-in told the component handler since last time.
  void Follow() {
    const std::vector<Vst3Host::ComponentHandler::Record> records = context_->handler.Records();
    seen_ = seen_ <= records.size() ? seen_ : 0;  // a row cleared the handler's records
    for (; seen_ < records.size(); ++seen_) {
      const auto& r = records[seen_];
      int32_t control = -1;
      for (uint32_t c = 0; c < 4; ++c) {
        if (ids_[c] == r.id) {
          control = static_cast<int32_t>(c);
        }
      }
      using Kind = Vst3Host::ComponentHandler::Kind;
      if (r.kind == Kind::Restart) {
        if ((r.id & (V3_RESTART_PARAM_VALUES_CHANGED | V3_RESTART_PARAM_TITLES_CHANGED)) != 0) {
          ++restarts_;
        }
        if ((r.id & V3_RESTART_PARAM_VALUES_CHANGED) != 0) {
          for (uint32_t c = 0; c < 4; ++c) {
            shows_[c] = static_cast<float>(plugin_->Normalized(ids_[c]));
          }
        }
        continue;
      }
      if (control < 0) {
        continue;
      }
      Edits& e = edits_[control];
      if (r.kind == Kind::Begin) {
        e.open = true;
        e.valued = false;
      } else if (r.kind == Kind::Perform) {
        shows_[control] = static_cast<float>(r.value);
        if (e.open) {
          e.valued = true;
        } else {
          ++e.outside;
        }
      } else if (r.kind == Kind::End) {
        e.gestures += e.open && e.valued ? 1u : 0u;
        e.open = false;
      }
    }
  }

  // A normalised value as the plain one, by the range the controller gave.
  double Plain(uint32_t id, double normalized) const {
    // Linear between the two ends: 0.25 in a range of 0 to 22000 gives 5500. This holds only for
    // parameters whose own conversion is linear, which CheckParameters verifies at four points.
    for (const Range& r : ranges_) {
      if (r.id == id) {
        return r.minimum + normalized * (r.maximum - r.minimum);
      }
    }
    // An id with no known range passes through as it came, still normalised.
    return normalized;
  }

  std::unique_ptr<Vst3Host::HostContext> context_;
  std::unique_ptr<Vst3Host::Plugin> plugin_;
  std::unique_ptr<ParameterChanges> input_, output_;
  double rate_;
  uint32_t maxFrames_;
  uint32_t ids_[4] = {FrequencyId, ResonanceId, ExtendedId, ResetId};
  std::vector<Range> ranges_;
  std::vector<Pending> pending_;
  std::vector<Handover> handover_;
  float shows_[4] = {0.5f, 0.0f, 0.0f, 0.0f};  // the defaults
  Edits edits_[4];
  size_t seen_ = 0;
  uint32_t restarts_ = 0;
  // NaN marks an edge not yet reported, which no frequency, not even 0 Hz, could do without doubt.
  float edges_[2] = {std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::quiet_NaN()};
};

// --- The driver ---------------------------------------------------------------
class Vst3Driver final : public Battery::Driver {
 public:
  bool Open(const char* path) override {
    // The hooks and the loader are set before the module is loaded, so that the loading and the
    // calls that follow already go through them.
    Vst3Host::SetCallHooks({EnterCall, LeaveCall});
    Vst3Host::SetLoader({BatteryPlatform::LoadBinary, BatteryPlatform::FindSymbol,
                         BatteryPlatform::UnloadBinary, BatteryPlatform::LoadError});
    module_ = Vst3Host::Module::Load(path, &error_);
    if (module_ == nullptr) {
      return false;
    }
    // The class found here is what Describe and Create work with later, so neither may be called
    // unless Open has succeeded.
    if (!module_->FindClass("Audio Module Class", &class_)) {
      error_ = "the factory has no class of category \"Audio Module Class\"";
      return false;
    }
    return true;
  }

  bool Describe(Battery::Description* out) override {
    Battery::Description& d = *out;
    d.format = BuildName;
    Copy(class_.hasInfo3 ? class_.name3 : class_.name, d.name);
    Vst3Host::FactoryInfo factory;
    const bool hasFactoryInfo = module_->Info(&factory);
    Copy(class_.hasInfo3 ? class_.vendor3 : (class_.hasInfo2 ? class_.vendor : factory.vendor),
         d.vendor);
    Copy(class_.id.Text(), d.identifier);
    d.pluginCount = static_cast<uint32_t>(std::max(module_->ClassCount(), 0));
    // Past the last class nothing is described, and an unknown class id
    // makes nothing.
    Vst3Host::ClassInfo past;
    Vst3Host::Uid unknown = class_.id;
    unknown.words[3] ^= 0x5A5A5A5Au;
    void* made = reinterpret_cast<void*>(1);
    const v3_result r = module_->CreateInstance(unknown, v3_component_iid, &made);
    d.unknownRefused = !module_->Class(static_cast<int32_t>(d.pluginCount), &past) && r != V3_OK &&
                       made == nullptr;

    Vst3Host::HostContext context;
    std::unique_ptr<Vst3Host::Plugin> plugin =
        Vst3Host::Plugin::Create(*module_, class_.id, context, &error_);
    if (plugin == nullptr) {
      return false;
    }
    const int32_t count = plugin->ParameterCount();
    d.parameterCount = 0;
    for (int32_t i = 0; i < count && d.parameterCount < Battery::MaxParameters; ++i) {
      Vst3Host::ParameterInfo info;
      if (!plugin->Parameter(i, &info)) {
        error_ = Format("get_parameter_info(%d) refused", i);
        return false;
      }
      Battery::Parameter& p = d.parameters[d.parameterCount++];
      p.id = info.id;
      Copy(info.title, p.name);
      p.minimum = plugin->ToPlain(info.id, 0.0);
      p.maximum = plugin->ToPlain(info.id, 1.0);
      p.defaultValue = plugin->ToPlain(info.id, info.defaultNormalized);
      p.readOnly = info.readOnly();
      p.steps = info.stepCount;
      for (int c = 0; c < 4; ++c) {
        if (info.title == ControlNames[c]) {
          ids_[c] = info.id;
        }
      }
    }
    if (plugin->Start(44100.0, 4096, &error_)) {  // the rate the body judges the tail at
      d.latency = plugin->Latency();
      d.tail = plugin->Tail();
      plugin->Stop();
    }
    d.hasState = true;
    d.hostView = true;
    d.controlsAtOffsets = true;
    d.extendedOnAbove = std::nextafter(0.5f, 0.0f);  // on from 0.5, as VST3 reads one step
    Copy(Format("%s; %s%s; SDK %s",
                plugin->singleComponent() ? "single component" : "separate controller",
                module_->hasFactory3() ? "factory 3"
                                       : (module_->hasFactory2() ? "factory 2" : "factory 1"),
                hasFactoryInfo ? "" : ", no factory info",
                class_.hasInfo2 ? class_.sdkVersion.c_str() : "?"),
         d.notes);
    description_ = d;
    return true;
  }

  Battery::Instance* Create(double rate, uint32_t maxFrames) override {
    // On the heap because the plug-in is given a reference to it: moving the pointer into the
    // instance leaves the object at the same address.
    auto context = std::make_unique<Vst3Host::HostContext>();
    std::unique_ptr<Vst3Host::Plugin> plugin =
        Vst3Host::Plugin::Create(*module_, class_.id, *context, &error_);
    if (plugin == nullptr) {
      return nullptr;
    }
    if (!plugin->Start(rate, static_cast<int32_t>(maxFrames), &error_)) {
      return nullptr;  // a refused rate
    }
    // The instance is handed over already started, so no Activate is needed before the first Run.
    // The caller owns it and gives it back through Destroy, or deletes it as Session does.
    return new Vst3Instance(std::move(context), std::move(plugin), rate, maxFrames, ids_,
                            description_);
  }

  // Made and connected, never set up for processing nor activated.
  Battery::Instance* CreateUnprepared(double rate) override {
    auto context = std::make_unique<Vst3Host::HostContext>();
    std::unique_ptr<Vst3Host::Plugin> plugin =
        Vst3Host::Plugin::Create(*module_, class_.id, *context, &error_);
    if (plugin == nullptr) {
      return nullptr;
    }
    return new Vst3Instance(std::move(context), std::move(plugin), rate, 4096, ids_, description_);
  }

  void Destroy(Battery::Instance* instance) override { delete instance; }
  const char* LastError() const override { return error_.c_str(); }

  const Vst3Host::Module& module() const { return *module_; }
  const Vst3Host::ClassInfo& pluginClass() const { return class_; }
  const Battery::Description& description() const { return description_; }

  // The position in this list is the Control enumerator and the index into ids_. Changing the
  // order of one means changing the others.
  static constexpr const char* ControlNames[4] = {"Frequency", "Resonance", "Extended", "Reset"};

 private:
  template <size_t N>
  static void Copy(const std::string& text, char (&out)[N]) {
    // A text longer than the field is cut to N - 1 characters and still ends in a null. N is taken
    // from the array itself, so a pointer cannot be passed by mistake.
    std::snprintf(out, N, "%s", text.c_str());
  }

  std::unique_ptr<Vst3Host::Module> module_;
  Vst3Host::ClassInfo class_;
  Battery::Description description_;
  // These ids stand until Describe has matched the titles.
  uint32_t ids_[4] = {FrequencyId, ResonanceId, ExtendedId, ResetId};
  std::string error_;
};

// Global because the check functions given to the battery take no arguments and must reach the
// same opened module as the battery itself.
Vst3Driver g_driver;

// --- Helpers for the VST3 rows ------------------------------------------------
// An instance made, started and played outside the body's Player: these rows
// reach the controller and the host's objects directly.
struct Session {
  std::unique_ptr<Vst3Instance> instance;
  explicit Session(double rate = 48000.0, uint32_t maxFrames = 4096) {
    // The downcast holds because Vst3Driver::Create makes no other type of instance. A failed
    // creation leaves the pointer null, and Valid must be asked before anything else is called.
    instance.reset(static_cast<Vst3Instance*>(g_driver.Create(rate, maxFrames)));
  }
  bool Valid() const { return instance != nullptr; }
  Vst3Host::Plugin& plugin() { return instance->plugin(); }
  // Plays the first `frames` of `in` in runs of `block`, with the changes
  // queued before at their frames of the first run.
  Battery::Stereo Play(const Battery::Stereo& in, size_t frames, uint32_t block) {
    // The input must hold at least this many frames in each channel; its length is not checked. A
    // block of 0 would never advance the loop below.
    Battery::Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t done = 0; done < frames;) {
      // The last run takes what remains: 100 frames in blocks of 64 are played as 64 and 36. The
      // first run uses up all queued changes, and one queued beyond its end acts at its last
      // frame.
      const auto n = static_cast<uint32_t>(std::min<size_t>(block, frames - done));
      instance->Run(in.left.data() + done, in.right.data() + done, out.left.data() + done,
                    out.right.data() + done, n);
      done += n;
    }
    return out;
  }
};

using Battery::SameBits;

// The band as the status line writes it: each edge in KHz with one decimal
// from 1000 Hz (judged before rounding), else in Hz with none; the exact
// binary value rounded to nearest.
std::string BandText(double low, double high) {
  auto edge = [](double hz) {
    char text[64];
    // The unit is chosen from the unrounded value, so 999.96 Hz is written as 1000Hz and not as
    // 1.0KHz, while 20000 Hz becomes 20.0KHz.
    const bool k = hz >= 1000.0;
    // std::to_chars ignores the locale, so the decimal sign is always a point. It writes no
    // terminating null, which is why the string is built up to r.ptr.
    auto r = k ? std::to_chars(text, text + sizeof text, hz / 1000.0, std::chars_format::fixed, 1)
               : std::to_chars(text, text + sizeof text, hz, std::chars_format::fixed, 0);
    return std::string(text, r.ptr) + (k ? "KHz" : "Hz");
  };
  return edge(low) + " - " + edge(high);
}

// 14 factory: what a host lists before it makes anything.
void CheckFactory() {
  const Vst3Host::Module& m = g_driver.module();
  Vst3Host::FactoryInfo info;
  if (!m.Info(&info)) {
    Battery::Fail("get_factory_info refused");
  } else if (info.vendor != "ORVA") {
    Battery::Fail(Format("factory vendor \"%s\", not ORVA", info.vendor.c_str()));
  }
  const int32_t classes = m.ClassCount();
  if (classes != 1) {
    Battery::Fail(Format("%d classes, not 1", classes));
  }
  Vst3Host::ClassInfo c;
  if (!m.Class(0, &c)) {
    Battery::Fail("get_class_info(0) refused");
    // Without a class there is nothing to compare, so the row is closed here with an empty summary
    // before returning.
    Battery::EndCheck("factory", "");
    return;
  }
  if (!m.hasFactory2() || !m.hasFactory3() || !c.hasInfo2 || !c.hasInfo3) {
    Battery::Fail("IPluginFactory2 or IPluginFactory3 missing");
  }
  // The class id is fixed: hosts keep sessions and presets by it.
  Vst3Host::Uid fixed;
  // The same id is written as text in main for the battery's own check; the two must be kept
  // alike.
  const uint32_t words[4] = {0x4F525641u, 0x46696C74u, 0x8E1C5B27u, 0x0D3A9C61u};
  std::copy(std::begin(words), std::end(words), fixed.words);
  struct Field {
    const char* what;
    std::string got, want;
  };
  // Most wanted values are fixed texts. The last row has none: it only demands that the third
  // class description names the same SDK version as the second.
  const Field fields[] = {
      {"class id", c.id.Text(), fixed.Text()},
      {"category", c.category, "Audio Module Class"},
      {"name", c.name, "ORVA Filter"},
      {"subcategories", c.subCategories, "Fx|Filter"},
      {"vendor", c.vendor, "ORVA"},
      {"version", c.version, ORVA_VERSION},
      {"name (UTF-16)", c.name3, "ORVA Filter"},
      {"subcategories (3)", c.subCategories3, "Fx|Filter"},
      {"vendor (UTF-16)", c.vendor3, "ORVA"},
      {"version (UTF-16)", c.version3, ORVA_VERSION},
      {"SDK version (UTF-16)", c.sdkVersion3, c.sdkVersion},
  };
  for (const Field& f : fields) {
    if (f.got != f.want) {
      Battery::Fail(Format("%s \"%s\", not \"%s\"", f.what, f.got.c_str(), f.want.c_str()));
    }
  }
  // This is the VST3 value for many instances, which tells the host it may create as many of the
  // class as it likes.
  if (c.cardinality != 0x7FFFFFFF) {
    Battery::Fail(Format("cardinality %d", c.cardinality));
  }
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of the version free.
  if (c.sdkVersion.rfind("VST 3", 0) != 0) {
    Battery::Fail(Format("SDK version \"%s\"", c.sdkVersion.c_str()));
  }
  // Refusals: a class past the last, an unknown class id, an interface the
  // class does not have.
  Vst3Host::ClassInfo none;
  if (m.Class(1, &none) || m.Class(-1, &none)) {
    Battery::Fail("get_class_info past the last class answers");
  }
  void* object = reinterpret_cast<void*>(1);
  Vst3Host::Uid other = c.id;
  // One flipped bit in the first word is the smallest possible difference. Describe alters the
  // last word instead, so between them both ends of the id are seen to be compared.
  other.words[0] ^= 1u;
  if (m.CreateInstance(other, v3_component_iid, &object) == V3_OK || object != nullptr) {
    Battery::Fail("create_instance makes an unknown class");
  }
  // Set again to a pointer that is not null, since the call before should have cleared it and
  // would otherwise hide a factory that leaves it alone.
  object = reinterpret_cast<void*>(1);
  if (m.CreateInstance(c.id, v3_message_iid, &object) == V3_OK || object != nullptr) {
    Battery::Fail("create_instance answers an interface the class lacks (IMessage)");
  }
  Vst3Host::HostApplication application;
  if (m.SetHostContext(application.unknown()) != V3_OK) {
    Battery::Fail("set_host_context refused");
  }
  // The buses and formats a host negotiates.
  Vst3Host::HostContext context;
  std::string error;
  // The context above must outlive this plug-in, and does so because it is declared first.
  auto plugin = Vst3Host::Plugin::Create(m, c.id, context, &error);
  std::string layout;
  if (plugin == nullptr) {
    Battery::Fail(error);
  } else {
    v3_bus_info in{}, out{};
    const int32_t audioIn = plugin->BusCount(V3_AUDIO, V3_INPUT);
    const int32_t audioOut = plugin->BusCount(V3_AUDIO, V3_OUTPUT);
    const int32_t eventIn = plugin->BusCount(V3_EVENT, V3_INPUT);
    const int32_t eventOut = plugin->BusCount(V3_EVENT, V3_OUTPUT);
    if (audioIn != 1 || audioOut != 1 || eventIn != 0 || eventOut != 0) {
      Battery::Fail(Format("buses: audio %d in, %d out; events %d in, %d out", audioIn, audioOut,
                           eventIn, eventOut));
    }
    // The order of the terms matters: the two structures are looked at only after both calls have
    // filled them.
    if (!plugin->Bus(V3_AUDIO, V3_INPUT, 0, &in) || !plugin->Bus(V3_AUDIO, V3_OUTPUT, 0, &out) ||
        in.channel_count != 2 || out.channel_count != 2 || in.bus_type != V3_MAIN ||
        out.bus_type != V3_MAIN || (in.flags & V3_DEFAULT_ACTIVE) == 0 ||
        (out.flags & V3_DEFAULT_ACTIVE) == 0) {
      Battery::Fail("the audio buses are not one stereo main bus each way, active by default");
    }
    if (plugin->Bus(V3_AUDIO, V3_INPUT, 1, &in)) {
      Battery::Fail("get_bus_info answers a second input bus");
    }
    const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    const v3_speaker_arrangement mono = V3_SPEAKER_M;
    // The three layouts are mono both ways, stereo into mono, and three channels into stereo. They
    // are tried before the accepted one, so the plug-in is last asked for the layout it does
    // support.
    if (plugin->SetBusArrangements(mono, mono) == V3_OK ||
        plugin->SetBusArrangements(stereo, mono) == V3_OK ||
        plugin->SetBusArrangements(stereo | V3_SPEAKER_C, stereo) == V3_OK) {
      Battery::Fail("set_bus_arrangements takes other than stereo in, stereo out");
    }
    if (plugin->SetBusArrangements(stereo, stereo) != V3_OK) {
      Battery::Fail("set_bus_arrangements refuses stereo in, stereo out");
    }
    if (plugin->CanProcess(V3_SAMPLE_32) != V3_OK || plugin->CanProcess(V3_SAMPLE_64) == V3_OK) {
      Battery::Fail("can_process_sample_size: not 32-bit only");
    }
    layout = plugin->singleComponent() ? "single component" : "separate controller";
  }
  Battery::EndCheck(
      "factory",
      Format("vendor ORVA; 1 class %s, \"%s\" by %s, %s, version %s, %s; %s; stereo in and out, "
             "32-bit only; unknown class, index and interface refused",
             c.id.Text().c_str(), c.name3.c_str(), c.vendor3.c_str(), c.subCategories.c_str(),
             c.version3.c_str(), c.sdkVersion.c_str(), layout.c_str()));
}

// 15 parameters: the edit controller's list, conversions and texts.
void CheckParameters() {
  Session s;
  if (!s.Valid()) {
    Battery::Fail(Format("no instance: %s", g_driver.LastError()));
    Battery::EndCheck("parameters", "");
    return;
  }
  Vst3Host::Plugin& p = s.plugin();
  struct Expected {
    uint32_t id;
    const char* title;
    int32_t steps;
    double defaultNormalized;
    bool readOnly;
    double maximum;  // plain value at normalised 1
  };
  // The order is the order of the controller's list, since entry i is compared with parameter i.
  // The two edges have their defaults given as fractions of EdgeTopHz.
  const Expected expected[] = {
      {FrequencyId, "Frequency", 0, 0.5, false, 1.0},
      {ResonanceId, "Resonance", 0, 0.0, false, 1.0},
      {ExtendedId, "Extended", 1, 0.0, false, 1.0},
      {ResetId, "Reset", 1, 0.0, false, 1.0},
      {LowEdgeId, "Low edge", 0, 20.0 / EdgeTopHz, true, EdgeTopHz},
      {HighEdgeId, "High edge", 0, 20000.0 / EdgeTopHz, true, EdgeTopHz},
  };
  const int32_t count = p.ParameterCount();
  if (count != static_cast<int32_t>(std::size(expected))) {
    Battery::Fail(Format("%d parameters, not %d", count, static_cast<int>(std::size(expected))));
  }
  // Bounded by both lists, so a wrong count is reported once and the parameters both have are
  // still compared.
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(std::size(expected)); ++i) {
    const Expected& e = expected[i];
    Vst3Host::ParameterInfo info;
    if (!p.Parameter(i, &info)) {
      Battery::Fail(Format("get_parameter_info(%d) refused", i));
      continue;
    }
    // The last term fails when the two flags agree: a parameter must be either open to automation
    // or read-only, never both and never neither.
    if (info.id != e.id || info.title != e.title || info.stepCount != e.steps ||
        std::fabs(info.defaultNormalized - e.defaultNormalized) > 1e-12 ||
        info.readOnly() != e.readOnly ||
        ((info.flags & V3_PARAM_CAN_AUTOMATE) != 0) == e.readOnly) {
      Battery::Fail(Format("parameter %d: id %u \"%s\", %d steps, default %g, flags %#x", i,
                           static_cast<unsigned>(info.id), info.title.c_str(), info.stepCount,
                           info.defaultNormalized, static_cast<unsigned>(info.flags)));
    }
    // Plain and normalised: the contract's linear ranges, both ways.
    for (double n : {0.0, 0.25, 0.5, 1.0}) {
      const double plain = p.ToPlain(e.id, n);
      // The allowance grows with the range: 1e-9 for a knob that ends at 1, but 0.000022 Hz for an
      // edge that ends at 22000. The second term converts back and must arrive at the number it
      // began with.
      if (std::fabs(plain - n * e.maximum) > 1e-9 * e.maximum ||
          std::fabs(p.ToNormalized(e.id, plain) - n) > 1e-12) {
        Battery::Fail(Format("\"%s\": normalised %g is plain %g", e.title, n, plain));
      }
    }
  }
  Vst3Host::ParameterInfo none;
  // Uses the count the controller gave, not six, so the index is the first one past the end even
  // when the count itself was wrong.
  if (p.Parameter(count, &none) || p.Parameter(-1, &none)) {
    Battery::Fail("get_parameter_info past the last parameter answers");
  }
  if (p.SetNormalized(LowEdgeId, 0.5) == V3_OK) {
    Battery::Fail("set_parameter_normalised changes a read-only edge");
  }

  // Frequency's text is the band the knob gives, as the edges report it, in
  // the range the Extended switch holds.
  const Battery::Stereo noise = Battery::Noise(64, 3);
  int texts = 0;
  std::string sample;
  for (float extended : {0.0f, 1.0f}) {
    for (float knob : {0.0f, 0.1f, 0.25f, 0.4f, 0.5f, 0.6f, 0.75f, 0.9f, 1.0f}) {
      // Both changes are queued for frame 0, and Run keeps the order in which they were queued, so
      // the range is set before the knob is moved.
      s.instance->SetControl(Control::Extended, extended, 0);
      s.instance->SetControl(Control::Frequency, knob, 0);
      // The run is what delivers the changes and collects the edges the plug-in reports. Without
      // it EdgeHz would answer for the knob before.
      s.Play(noise, 64, 64);
      const double low = s.instance->EdgeHz(Edge::Low);
      const double high = s.instance->EdgeHz(Edge::High);
      const std::string want = BandText(low, high);
      // The text is asked for the same knob value that was just played, so both sides describe one
      // band. BandText formats the edges independently of the plug-in.
      const std::string got = p.ValueText(FrequencyId, knob);
      if (got != want) {
        Battery::Fail(Format("Frequency %g%s reads \"%s\", the band played is \"%s\"",
                             static_cast<double>(knob), extended > 0 ? " extended" : "",
                             got.c_str(), want.c_str()));
      }
      // Exact comparison works because the loop variable comes from the same float literals. This
      // one text is kept for the summary line.
      if (knob == 0.25f && extended == 0.0f) {
        sample = got;
      }
      ++texts;
    }
  }
  // Fixed points: the open centre in each range.
  s.instance->SetControl(Control::Extended, 0.0f, 0);
  // The knob is still where the loop left it, at 1. That does not matter, since the text is asked
  // for 0.5 and only the range has to be brought up to date.
  s.Play(noise, 64, 64);
  const std::string centre = p.ValueText(FrequencyId, 0.5);
  s.instance->SetControl(Control::Extended, 1.0f, 0);
  s.Play(noise, 64, 64);
  const std::string wide = p.ValueText(FrequencyId, 0.5);
  if (centre != "20Hz - 20.0KHz" || wide != "4Hz - 22.0KHz") {
    Battery::Fail(
        Format("the centre reads \"%s\" and extended \"%s\"", centre.c_str(), wide.c_str()));
  }
  const std::string percent = p.ValueText(ResonanceId, 0.5);
  const std::string on = p.ValueText(ExtendedId, 1.0), off = p.ValueText(ExtendedId, 0.0);
  if (percent != "50%" || on != "On" || off != "Off") {
    Battery::Fail(Format("Resonance 0.5 reads \"%s\", Extended 1 and 0 \"%s\", \"%s\"",
                         percent.c_str(), on.c_str(), off.c_str()));
  }
  Battery::EndCheck("parameters",
                    Format("6 parameters (ids 0-5, Extended and Reset 1 step, edges read-only in "
                           "0..22000 Hz); linear conversions both ways; %d Frequency texts are "
                           "the band played (0.25: \"%s\"; centre \"%s\", extended \"%s\")",
                           texts, sample.c_str(), centre.c_str(), wide.c_str()));
}

// Reset as a VST3 host drives a one-step trigger: the plug-in reports it
// back to 0 as an output change, the host's value follows and the host
// never sends that 0 itself; so the next press is a rise and must act. A
// press is a value of 0.5 or more.
void CheckResetTrigger() {
  const Battery::Stereo noise = Battery::Noise(8192, 9);
  struct Step {
    float frequency, resonance, reset;  // NaN: not sent
  };
  // NaN stands for a value not sent, because 0 is itself a value that may be sent.
  const float none = std::numeric_limits<float>::quiet_NaN();
  // Plays runs of 2048 frames, each run with its changes at frame 0.
  const auto play = [&](const std::vector<Step>& steps, Session* session = nullptr) {
    // A call without a session plays on an instance of its own, so each recording starts from the
    // same fresh state and two of them can be compared bit by bit.
    Session local;
    Session& s = session != nullptr ? *session : local;
    Battery::Stereo out;
    if (!s.Valid()) {
      return out;
    }
    // The wide range is switched on first so that the check below can show that Reset leaves
    // Extended alone: it must still be 1 afterwards.
    s.instance->SetControl(Control::Extended, 1.0f, 0);
    for (const Step& step : steps) {
      if (!std::isnan(step.frequency))
        s.instance->SetControl(Control::Frequency, step.frequency, 0);
      if (!std::isnan(step.resonance))
        s.instance->SetControl(Control::Resonance, step.resonance, 0);
      if (!std::isnan(step.reset)) s.instance->SetControl(Control::Reset, step.reset, 0);
      const Battery::Stereo part = s.Play(noise, 2048, 2048);
      out.left.insert(out.left.end(), part.left.begin(), part.left.end());
      out.right.insert(out.right.end(), part.right.begin(), part.right.end());
    }
    return out;
  };
  // The controller shows the reset values.
  Session s;
  // Only the controller's values matter here, so the sound is thrown away. The knobs are first
  // moved off their reset values, or a Reset that did nothing would look the same.
  play({{0.2f, 0.9f, none}, {none, none, 1.0f}}, &s);
  const double f = s.plugin().Normalized(FrequencyId), r = s.plugin().Normalized(ResonanceId),
               t = s.plugin().Normalized(ResetId), e = s.plugin().Normalized(ExtendedId);
  // Exact comparison: Reset must give 0.5 and 0 themselves, and its own value must be back at 0
  // although this host never sent a 0.
  if (f != 0.5 || r != 0.0 || t != 0.0 || e != 1.0) {
    Battery::Fail(
        Format("after Reset the controller shows Frequency %g, Resonance %g, Reset %g, "
               "Extended %g",
               f, r, t, e));
  }
  // Pressed twice, the knobs turned back in between; the host sends no 0.
  const Battery::Stereo twice =
      play({{0.2f, 0.9f, none}, {none, none, 1.0f}, {0.2f, 0.9f, none}, {none, none, 1.0f}});
  // The same with the second press as the knob moves it stands for.
  const Battery::Stereo moves =
      play({{0.2f, 0.9f, none}, {none, none, 1.0f}, {0.2f, 0.9f, none}, {0.5f, 0.0f, none}});
  // The two recordings differ only in their fourth run, from frame 6144. If the second press did
  // not act, the first recording would go on with 0.2 and 0.9 there while the other plays 0.5 and
  // 0.
  if (!SameBits(twice, moves)) {
    Battery::Fail(
        Format("a second press after Reset reported itself back to 0 does not act "
               "(first difference at frame %llu of the 8192)",
               static_cast<unsigned long long>(Battery::FirstDifference(twice, moves))));
  }
  // A press at exactly 0.5 is a press.
  const Battery::Stereo half = play({{0.2f, 0.9f, none}, {none, none, 0.5f}});
  const Battery::Stereo full = play({{0.2f, 0.9f, none}, {none, none, 1.0f}});
  // Both recordings end with a run after the press. A plug-in that wanted more than 0.5 would keep
  // the old knobs in the first and differ from frame 2048 on.
  if (!SameBits(half, full)) {
    Battery::Fail("Reset at 0.5 does not press as Reset at 1 does");
  }
  Battery::EndCheck("reset trigger",
                    "a second press with no 0 sent between acts; 0.5 presses; the controller "
                    "shows Frequency 0.5, Resonance 0, Reset 0, the range kept");
}

std::vector<uint8_t> StateOf(Vst3Host::Plugin& p) {
  // The stream lives only for this call and the bytes are returned by value, so states taken at
  // different times can be compared later.
  Vst3Host::MemoryStream stream;
  p.GetState(stream);
  return stream.bytes();
}

// 16 controller and state: the controller's view follows the component's
// state, and a refused stream changes neither side.
void CheckControllerState() {
  const Battery::Stereo noise = Battery::Noise(16384, 5);
  // The first is saved from and later offered the bad streams, the second is restored, the third
  // has the first one's history but is never saved from, and the fourth is given the values
  // directly.
  Session a, fresh, untouched, direct;
  if (!a.Valid() || !fresh.Valid() || !untouched.Valid() || !direct.Valid()) {
    Battery::Fail(Format("no instance: %s", g_driver.LastError()));
    Battery::EndCheck("controller", "");
    return;
  }
  // Both get the same changes and the same 4096 frames, so any later difference between them comes
  // from what is done to the first alone.
  for (Session* s : {&a, &untouched}) {
    s->instance->SetControl(Control::Frequency, 0.3f, 0);
    s->instance->SetControl(Control::Resonance, 0.7f, 0);
    s->instance->SetControl(Control::Extended, 1.0f, 0);
    s->Play(noise, 4096, 512);
  }
  // The controller shows what the processor was given.
  const double shown[3] = {a.plugin().Normalized(FrequencyId), a.plugin().Normalized(ResonanceId),
                           a.plugin().Normalized(ExtendedId)};
  // The knobs were sent as floats, and 0.3 as a float is about 0.300000012, so they are compared
  // with an allowance. 1 is exact in both types and needs none.
  if (std::fabs(shown[0] - 0.3) > 1e-6 || std::fabs(shown[1] - 0.7) > 1e-6 || shown[2] != 1.0) {
    Battery::Fail(Format("after playing 0.3, 0.7, on the controller shows %g, %g, %g", shown[0],
                         shown[1], shown[2]));
  }
  // The state into a fresh instance, as a host restores a session: the
  // component takes it, the controller shows it, restart_component asks the
  // host to read the values again, it saves the same bytes, and it plays as
  // a fresh instance given those values as changes at its first frame.
  const std::vector<uint8_t> state = StateOf(a.plugin());
  Vst3Host::MemoryStream stream(state);
  // Creating and starting the instance may already have left records here. They are cleared so
  // that a restart found below comes from the restore.
  fresh.instance->context().handler.Clear();
  if (fresh.plugin().SetState(stream) != V3_OK) {
    Battery::Fail("a fresh instance refuses the state");
  }
  stream.Rewind();
  if (fresh.plugin().SetControllerComponentState(stream) != V3_OK) {
    Battery::Fail("the controller refuses the component's state");
  }
  const double restored[3] = {fresh.plugin().Normalized(FrequencyId),
                              fresh.plugin().Normalized(ResonanceId),
                              fresh.plugin().Normalized(ExtendedId)};
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(restored[i] - shown[i]) > 1e-6) {
      Battery::Fail(
          Format("restored, the controller shows %g where the original showed %g "
                 "(parameter %d)",
                 restored[i], shown[i], i));
    }
  }
  bool restart = false;
  for (const auto& r : fresh.instance->context().handler.Records()) {
    // The records hold the restart flags in their id field. One bit is tested, so a request that
    // also carries other flags counts.
    restart |= r.kind == Vst3Host::ComponentHandler::Kind::Restart &&
               (r.id & V3_RESTART_PARAM_VALUES_CHANGED) != 0;
  }
  if (!restart) {
    Battery::Fail("set_state does not ask the host to read the values again");
  }
  if (StateOf(fresh.plugin()) != state) {
    Battery::Fail("the restored instance saves other bytes");
  }
  direct.instance->SetControl(Control::Frequency, 0.3f, 0);
  direct.instance->SetControl(Control::Resonance, 0.7f, 0);
  direct.instance->SetControl(Control::Extended, 1.0f, 0);
  // Neither instance has processed a frame yet, so both start at the beginning of the noise, one
  // with restored values and one with the same values sent at frame 0.
  if (!SameBits(fresh.Play(noise, 16384, 512), direct.Play(noise, 16384, 512))) {
    Battery::Fail("the restored instance does not play as one given the same values");
  }
  // Continues where the first 4096 frames ended, so both instances hear the noise without a break,
  // up to its 16384 frames.
  const Battery::Stereo tail = noise.Part(4096, 12288);
  const Battery::Stereo fromA = a.Play(tail, 12288, 512);
  const Battery::Stereo fromUntouched = untouched.Play(tail, 12288, 512);
  // Up to here the two differ only in that one had its state read, so unequal bits mean that
  // saving disturbed the processing.
  if (!SameBits(fromA, fromUntouched)) {
    Battery::Fail("get_state changes the sound");
  }

  // Refused streams: short, empty, another magic, a failing read. Neither
  // the component nor the controller takes them, and nothing changes.
  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
    bool failing;
  };
  std::vector<uint8_t> magic = state;
  // Only the first byte changes and the length stays right, so a reader that looked at the size
  // alone would take this stream.
  magic[0] = 'X';
  // Each entry is wrong in one way. The shortened ones check that a partial state is not taken,
  // and the failing read carries good bytes, so only the answer of the read can cause the refusal.
  const Bad bad[] = {
      {"empty", {}, false},
      {"15 bytes", std::vector<uint8_t>(state.begin(), state.end() - 1), false},
      {"4 bytes", std::vector<uint8_t>(state.begin(), state.begin() + 4), false},
      {"another magic", magic, false},
      {"a failing read", state, true},
  };
  int refused = 0;
  for (const Bad& b : bad) {
    Vst3Host::MemoryStream s(b.bytes);
    s.failReads = b.failing;
    // Taken anew for each stream, so a change is reported against the stream that caused it.
    const std::vector<uint8_t> before = StateOf(a.plugin());
    const v3_result component = a.plugin().SetState(s);
    // The component may have read part of the stream before refusing it. The controller must be
    // offered it from the start, as after a good load.
    s.Rewind();
    const v3_result controller = a.plugin().SetControllerComponentState(s);
    if (component == V3_OK || controller == V3_OK) {
      Battery::Fail(Format("a stream of %s is taken (component %d, controller %d)", b.what,
                           component, controller));
    }
    // The saved bytes show the component's side and the normalised Frequency the controller's, so
    // a half-taken stream is noticed on either.
    if (StateOf(a.plugin()) != before ||
        std::fabs(a.plugin().Normalized(FrequencyId) - 0.3) > 1e-6) {
      Battery::Fail(Format("a refused stream of %s changes the state", b.what));
    }
    ++refused;
  }
  // Both instances have played the same frames so far and go on with the same input again; the
  // refused streams are the only thing that sets them apart.
  const Battery::Stereo afterA = a.Play(tail, 4096, 512);
  const Battery::Stereo afterUntouched = untouched.Play(tail, 4096, 512);
  if (!SameBits(afterA, afterUntouched)) {
    Battery::Fail("a refused stream changes the sound");
  }
  Battery::EndCheck(
      "controller",
      Format(
          "the controller shows the played values; the %d-byte state restores "
          "component and controller, asks the host to re-read, saves the same "
          "bytes, plays as the same values given; %d bad streams refused by both, nothing changed",
          static_cast<int>(state.size()), refused));
}

// 17 references: every reference the plug-in takes of the host's objects is
// given back, IUnknown is one object, and the last release frees it.
void CheckReferences() {
  std::string error;
  // These results live outside the block because they are judged after the plug-in and the context
  // are gone. The last release starts at 1, so the check cannot pass unless the real answer is
  // read.
  int32_t held = 0;
  uint32_t lastRelease = 1;
  bool identity = true;
  bool counting = true;
  {
    auto context = std::make_unique<Vst3Host::HostContext>();
    auto plugin =
        Vst3Host::Plugin::Create(g_driver.module(), g_driver.pluginClass().id, *context, &error);
    if (plugin == nullptr) {
      Battery::Fail(error);
      Battery::EndCheck("references", "");
      return;
    }
    // COM identity: IUnknown from every interface is the same pointer; a
    // query adds one reference and a release takes it away.
    void* units[3] = {nullptr, nullptr, nullptr};
    // Three interfaces of one plug-in, each asked below for its IUnknown. Two addresses may differ
    // although they belong to one object; only the IUnknown pointer tells.
    void* faces[3] = {plugin->component(), plugin->processor(), plugin->controller()};
    for (int i = 0; i < 3; ++i) {
      // An interface pointer points to a pointer to its function table, so one dereference gives
      // the table. The object itself is passed again as the first argument of each call.
      auto* table = *static_cast<v3_funknown**>(faces[i]);
      table->query_interface(faces[i], v3_funknown_iid, &units[i]);
    }
    identity = units[0] != nullptr && units[0] == units[1] && units[1] == units[2];
    for (void* u : units) {
      if (u != nullptr) {
        auto* table = *static_cast<v3_funknown**>(u);
        // ref and unref each answer the new count: from 4 the first gives 5 and the second 4
        // again, so the two answers must differ by exactly one.
        const uint32_t up = table->ref(u);
        const uint32_t down = table->unref(u);
        counting &= up == down + 1;
        // This gives back the reference that query_interface added. Without it the component could
        // never reach 0 at its last release.
        table->unref(u);
      }
    }
    void* nothing = reinterpret_cast<void*>(1);
    auto* table = *static_cast<v3_funknown**>(faces[0]);
    // Starts as a pointer that is not null, so the component must both refuse the interface and
    // clear the pointer.
    if (table->query_interface(faces[0], v3_message_iid, &nothing) == V3_OK || nothing != nullptr) {
      Battery::Fail("query_interface answers an interface the component lacks");
    }
    // A working life: started, played with changes in and out, state saved
    // and loaded, stopped.
    auto in = std::make_unique<ParameterChanges>();  // large: not on the stack
    auto out = std::make_unique<ParameterChanges>();
    Vst3Host::MemoryStream stream;
    if (!plugin->Start(44100.0, 512, &error)) {
      Battery::Fail(error);
    }
    std::vector<float> l(512), r(512);
    const float* ins[2] = {l.data(), r.data()};
    // Input and output are the same buffers, so the plug-in also has to process in place here.
    float* outs[2] = {l.data(), r.data()};
    // Two changes at different frames inside one block, so the plug-in reads the host's input
    // queues and, through Reset, has values to report in the output list.
    in->Add(ResetId, 10, 1.0);
    in->Add(FrequencyId, 100, 0.2);
    plugin->Process(ins, outs, 512, in.get(), out.get());
    plugin->GetState(stream);
    stream.Rewind();
    plugin->SetState(stream);
    plugin->Stop();
    // Counted once the plug-in has stopped but still exists, since these objects were lent for
    // single calls and must be free by then. The stream's count includes its owner's own
    // reference, hence the minus one.
    held = in->extraReferences() + out->extraReferences() + (stream.references() - 1);
    // The plug-in may rightly hold the application and the handler while it lives, so it is
    // released before they are counted. The context stays alive for the reading below.
    plugin.reset();
    // The answer is kept outside the plug-in object, which no longer exists here.
    lastRelease = Vst3Host::Plugin::lastComponentRelease();
    // One is taken from each count for the host's own reference. Messages the host made for the
    // plug-in are added, since each one still alive was not released.
    held += (context->application.references() - 1) + (context->handler.references() - 1) +
            context->application.messagesAlive();
  }
  // Compared with 0 rather than tested for more, so a total below 0, from giving back too much,
  // fails as well.
  if (held != 0) {
    Battery::Fail(Format("%d references to the host's objects kept after release", held));
  }
  if (lastRelease != 0) {
    Battery::Fail(Format("the last release of the component answers %u, not 0",
                         static_cast<unsigned>(lastRelease)));
  }
  if (!identity) {
    Battery::Fail("IUnknown differs between the component, processor and controller");
  }
  if (!counting) {
    Battery::Fail("ref and unref do not count by one");
  }
  Battery::EndCheck("references",
                    "IUnknown one object, counted by one; host application, component handler, "
                    "parameter changes and stream all given back; the last release answers 0");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: orva_vst3_battery BUNDLE.vst3 [--only N,N...]\n"
                 "       orva_vst3_battery BUNDLE.vst3 render IN OUT --block N "
                 "[--automation FILE]\n");
    return 2;
  }
  Battery::Options options;
  options.identifierLabel = "class";
  // The battery compares this with the identifier from Describe, which is the text form of the
  // class id: four words in hexadecimal, joined by hyphens. It must match the words in
  // CheckFactory.
  options.expectedIdentifier = "4F525641-46696C74-8E1C5B27-0D3A9C61";
  options.audioCalls = "process calls";
  // The rows that only this format has. They are plain functions working on g_driver, so they rely
  // on the battery having opened and described the plug-in before it calls them.
  options.extraChecks = {CheckFactory, CheckParameters, CheckResetTrigger, CheckControllerState,
                         CheckReferences};
  // The bundle path goes separately and the rest as a list, which is empty when only the path was
  // given.
  return Battery::Main(g_driver, "orva_vst3_battery", argv[1],
                       std::vector<std::string>(argv + 2, argv + argc), options);
}
