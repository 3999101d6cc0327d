// SPDX-License-Identifier: MIT
// A minimal VST3 host of the tests' own, over the VST3 C ABI as Debian's
// dpf-source spells it ("travesty"). It loads a bundle as a VST3 host does
// (natively the shared object with ModuleEntry/ModuleExit, under Wine the
// DLL with InitDll/ExitDll), reads the factory, creates the component, its
// audio processor and its edit controller (the component itself, or a
// separate controller class connected through IConnectionPoint), and plays
// 32-bit stereo blocks with parameter changes at sample offsets.
//
// The host's own objects (host application, component handler, parameter
// changes, event list, memory stream, message) count their references, so a
// test can show the plug-in gives back every reference it took. None of them
// allocates once made: calls the plug-in makes into them from its audio
// thread stay allocation-free on the host's side as well.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"

namespace Vst3Host {

// A result code as v3_result. Under Windows the codes are HRESULTs, some of
// them above INT32_MAX as the enum spells them.
template <typename Enum>
constexpr v3_result Code(Enum code) {
  return static_cast<v3_result>(static_cast<uint32_t>(static_cast<int64_t>(code)));
}

// How the binary is loaded: by default dlopen (RTLD_NOW | RTLD_LOCAL) or
// LoadLibraryA; a test may load it its own way (so that its watch knows the
// module).
struct Loader {
  void* (*load)(const char* path) = nullptr;
  void* (*symbol)(void* binary, const char* name) = nullptr;
  void (*unload)(void* binary) = nullptr;
  const char* (*error)() = nullptr;
};
void SetLoader(Loader loader);

// Calls into the plug-in go through these hooks, so a test can watch them
// (the real-time watch, crash messages). `audio` marks the audio-thread
// calls (process). Default: nothing.
struct CallHooks {
  void (*enter)(const char* call, bool audio) = nullptr;
  void (*leave)() = nullptr;
};
void SetCallHooks(CallHooks hooks);

std::string FromUtf16(const int16_t* text, size_t capacity);
void ToUtf16(const std::string& text, int16_t* out, size_t capacity);

// A class id as the four 32-bit words it is written with (V3_ID): the same
// words on every platform, though the TUID's bytes are ordered as COM does
// on Windows.
struct Uid {
  uint32_t words[4] = {0, 0, 0, 0};
  static Uid FromTuid(const v3_tuid tuid);
  void ToTuid(v3_tuid out) const;
  std::string Text() const;  // "XXXXXXXX-XXXXXXXX-XXXXXXXX-XXXXXXXX"
  bool operator==(const Uid& other) const;
};

struct FactoryInfo {
  std::string vendor, url, email;
  int32_t flags = 0;
};

// What the factory says about one class: IPluginFactory's record, with
// IPluginFactory2's and IPluginFactory3's when the factory has them.
struct ClassInfo {
  Uid id;
  int32_t cardinality = 0;
  std::string category, name;
  bool hasInfo2 = false;
  uint32_t classFlags = 0;
  std::string subCategories, vendor, version, sdkVersion;
  bool hasInfo3 = false;
  std::string name3, vendor3, version3, sdkVersion3, subCategories3;
};

struct ParameterInfo {
  uint32_t id = 0;
  std::string title, shortTitle, units;
  int32_t stepCount = 0;
  double defaultNormalized = 0.0;
  int32_t unitId = 0;
  int32_t flags = 0;
  bool readOnly() const { return (flags & V3_PARAM_READ_ONLY) != 0; }
};

// The host's objects share this base: the vtable pointer first (the object
// pointer is what the plug-in calls through), then the reference count.
struct HostObject {
  const void* vtable;
  std::atomic<int32_t> references{1};
  void* self() { return this; }
};

// IHostApplication: the host's name; creates IMessage and IAttributeList
// for plug-ins whose parts talk through messages.
class HostApplication {
 public:
  HostApplication();
  v3_funknown** unknown() { return reinterpret_cast<v3_funknown**>(&object_); }
  int32_t references() const { return object_.references.load(); }
  static constexpr const char* Name = "ORVA VST3 test host";
  int messagesCreated() const { return messagesCreated_.load(); }
  int messagesAlive() const;  // messages made and not yet released

 private:
  struct Object : HostObject {
    HostApplication* owner;
  } object_;
  std::atomic<int> messagesCreated_{0};
  friend struct HostApplicationCalls;
};

// IComponentHandler: records every edit and restart request, in order.
class ComponentHandler {
 public:
  enum class Kind { Begin, Perform, End, Restart };
  struct Record {
    Kind kind;
    uint32_t id;  // the flags for Restart
    double value;
  };
  ComponentHandler();
  v3_component_handler** handler() { return reinterpret_cast<v3_component_handler**>(&object_); }
  int32_t references() const { return object_.references.load(); }
  std::vector<Record> Records() const;
  size_t lost() const { return lost_.load(); }  // records past the capacity
  void Clear();

 private:
  static constexpr size_t Capacity = 4096;
  struct Object : HostObject {
    ComponentHandler* owner;
  } object_;
  Record records_[Capacity];
  std::atomic<size_t> count_{0};
  std::atomic<size_t> lost_{0};
  friend struct ComponentHandlerCalls;
  void Add(Kind kind, uint32_t id, double value);
};

// IParameterChanges with its IParamValueQueues, of fixed capacity: the host
// fills it for the plug-in's input, and hands an empty one for its output.
class ParameterChanges {
 public:
  static constexpr int32_t MaxQueues = 32;
  static constexpr int32_t MaxPoints = 512;
  struct Point {
    int32_t offset;
    double value;
  };
  ParameterChanges();
  v3_param_changes** changes() { return reinterpret_cast<v3_param_changes**>(&object_); }
  void Clear();
  // Host side: one point for `id` at `offset`, kept in order of offset.
  bool Add(uint32_t id, int32_t offset, double value);
  int32_t QueueCount() const { return queueCount_; }
  uint32_t QueueId(int32_t queue) const { return queues_[queue].id; }
  std::vector<Point> Points(int32_t queue) const;
  // The same without copying (no allocation): the count, and the points.
  int32_t PointCount(int32_t queue, const Point** points) const {
    *points = queues_[queue].points;
    return queues_[queue].count;
  }
  // The last point written for `id`, if any.
  bool Last(uint32_t id, double* value) const;
  // References outstanding on the changes and on the queues, beyond the
  // host's own.
  int32_t extraReferences() const;
  size_t refused() const { return refused_; }  // points past the capacity

 private:
  struct Queue : HostObject {
    ParameterChanges* owner;
    uint32_t id = 0;
    int32_t count = 0;
    Point points[MaxPoints];
  };
  struct Object : HostObject {
    ParameterChanges* owner;
  } object_;
  Queue queues_[MaxQueues];
  int32_t queueCount_ = 0;
  size_t refused_ = 0;
  friend struct ParameterChangesCalls;
  Queue* Find(uint32_t id, int32_t* index);
  static int32_t AddPoint(Queue& queue, int32_t offset, double value);
};

// IEventList: always empty; the filter takes no events.
class EventList {
 public:
  EventList();
  v3_event_list** list() { return reinterpret_cast<v3_event_list**>(&object_); }
  int32_t references() const { return object_.references.load(); }
  int added() const { return added_.load(); }

 private:
  struct Object : HostObject {
    EventList* owner;
  } object_;
  std::atomic<int> added_{0};
  friend struct EventListCalls;
};

// IBStream over memory. Reads past the end give fewer bytes; `failReads`
// makes every read fail, as a broken file would.
class MemoryStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes = {});
  v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(&object_); }
  int32_t references() const { return object_.references.load(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  void Rewind() { position_ = 0; }
  bool failReads = false;

 private:
  struct Object : HostObject {
    MemoryStream* owner;
  } object_;
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  friend struct MemoryStreamCalls;
};

// The loaded bundle and its factory.
class Module {
 public:
  // `bundle` is the .vst3 folder; the binary inside is found by the
  // platform's rules. On failure answers null and says why.
  static std::unique_ptr<Module> Load(const std::string& bundle, std::string* error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Where the binary of `bundle` lies: Contents/x86_64-linux/NAME.so, or
  // under Windows Contents/x86_64-win/NAME.vst3.
  static std::string BinaryPath(const std::string& bundle);
  const std::string& binary() const { return binary_; }
  v3_plugin_factory** factory() const { return factory_; }
  bool Info(FactoryInfo* info) const;
  int32_t ClassCount() const;
  bool Class(int32_t index, ClassInfo* info) const;
  // The first class of this category ("Audio Module Class").
  bool FindClass(const std::string& category, ClassInfo* info) const;
  bool hasFactory2() const { return factory2_ != nullptr; }
  bool hasFactory3() const { return factory3_ != nullptr; }
  v3_result SetHostContext(v3_funknown** context) const;
  v3_result CreateInstance(const Uid& id, const v3_tuid iid, void** object) const;
  // What the last release of the factory answered (0: the plug-in freed it).
  uint32_t lastFactoryRelease() const { return lastFactoryRelease_; }

 private:
  Module() = default;
  void* library_ = nullptr;
  bool entered_ = false;  // the entry function answered true: the exit one is due
  std::string binary_;
  v3_plugin_factory** factory_ = nullptr;
  v3_plugin_factory_2** factory2_ = nullptr;
  v3_plugin_factory_3** factory3_ = nullptr;
  uint32_t lastFactoryRelease_ = 0;
};

// The host context one plug-in instance is given.
struct HostContext {
  HostApplication application;
  ComponentHandler handler;
};

// One plug-in instance: component, audio processor and edit controller.
class Plugin {
 public:
  static std::unique_ptr<Plugin> Create(const Module& module, const Uid& classId,
                                        HostContext& context, std::string* error);
  ~Plugin();  // stops processing, disconnects, terminates and releases all
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  bool singleComponent() const { return single_; }
  v3_component** component() const { return component_; }
  v3_audio_processor** processor() const { return processor_; }
  v3_edit_controller** controller() const { return controller_; }

  // Audio: stereo buses, setup, active buses, set_active, set_processing.
  // On failure says which step failed.
  bool Start(double rate, int32_t maxBlock, std::string* error);
  void Stop();  // set_processing(false), set_active(false)
  bool started() const { return started_; }
  int32_t maxBlock() const { return maxBlock_; }
  // One block, 32-bit, out of place or in place as the pointers say.
  v3_result Process(const float* const* in, float* const* out, int32_t frames,
                    ParameterChanges* inputChanges, ParameterChanges* outputChanges);
  uint32_t Latency() const;
  uint32_t Tail() const;
  v3_result CanProcess(int32_t sampleSize) const;
  v3_result SetBusArrangements(v3_speaker_arrangement in, v3_speaker_arrangement out) const;
  int32_t BusCount(int32_t mediaType, int32_t direction) const;
  bool Bus(int32_t mediaType, int32_t direction, int32_t index, v3_bus_info* info) const;

  // The edit controller.
  int32_t ParameterCount() const;
  bool Parameter(int32_t index, ParameterInfo* info) const;
  std::string ValueText(uint32_t id, double normalized) const;
  double ToPlain(uint32_t id, double normalized) const;
  double ToNormalized(uint32_t id, double plain) const;
  double Normalized(uint32_t id) const;
  v3_result SetNormalized(uint32_t id, double normalized) const;

  // State: the component's, and the controller's copy of it.
  v3_result GetState(MemoryStream& stream) const;
  v3_result SetState(MemoryStream& stream) const;
  v3_result SetControllerComponentState(MemoryStream& stream) const;

  // What the last release of the component answered (0: freed).
  static uint32_t lastComponentRelease();

 private:
  Plugin() = default;
  HostContext* context_ = nullptr;
  v3_component** component_ = nullptr;
  v3_audio_processor** processor_ = nullptr;
  v3_edit_controller** controller_ = nullptr;
  v3_connection_point** componentPoint_ = nullptr;
  v3_connection_point** controllerPoint_ = nullptr;
  bool single_ = false;
  bool componentInitialized_ = false;
  bool controllerInitialized_ = false;
  bool active_ = false;
  bool started_ = false;
  int32_t maxBlock_ = 0;
  double rate_ = 0.0;
  EventList events_;
  v3_process_context processContext_{};
};

// IPlugFrame, and on Linux the IRunLoop an editor registers its descriptor
// and timers with (a second interface of the same object, counted with it).
// A resize the view asks for is granted as hosts grant it: the view is told
// its new size through on_size.
class PlugFrame {
 public:
  PlugFrame();
  PlugFrame(const PlugFrame&) = delete;
  PlugFrame& operator=(const PlugFrame&) = delete;
  v3_plugin_frame** frame() { return reinterpret_cast<v3_plugin_frame**>(&frame_); }
  int32_t references() const { return frame_.references.load(); }
  // One turn of the run loop: each registered descriptor that is readable,
  // then each timer whose interval has passed.
  void Turn();
  int handlers() const { return handlerCount_; }
  int timers() const { return timerCount_; }
  int resizes() const { return resizes_; }  // resize_view calls granted

  static constexpr int MaxHandlers = 8;

 private:
  struct Face : HostObject {
    PlugFrame* owner;
  };
  struct Handler {
    v3_event_handler** handler = nullptr;
    int fd = -1;
  };
  struct Timer {
    v3_timer_handler** handler = nullptr;
    uint64_t interval = 0;
    int64_t due = 0;
  };
  Face frame_;
  Face loop_;
  Handler handlers_[MaxHandlers];
  Timer timers_[MaxHandlers];
  int handlerCount_ = 0;
  int timerCount_ = 0;
  int resizes_ = 0;
  friend struct PlugFrameCalls;
};

// The plug-in's editor as a host opens it: create_view("editor") on the
// edit controller, set_frame, attached to a window of the host's, and on
// closing removed, set_frame(null) and the last release.
class View {
 public:
  // With `frameFirst` false the frame is left unset, for SetFrame after
  // attaching (as some hosts order it).
  static std::unique_ptr<View> Create(const Plugin& plugin, PlugFrame& frame, std::string* error,
                                      bool frameFirst = true);
  void SetFrame(PlugFrame& frame);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  v3_plugin_view** view() const { return view_; }
  bool platformSupported() const;  // is_platform_type_supported(this OS's type)
  v3_result Attach(uintptr_t parent);
  void Remove();
  bool Size(int32_t* width, int32_t* height) const;
  v3_result CanResize() const;
  // check_size_constraint, then on_size with what it answered, as a host
  // resizing its window does.
  v3_result Resize(int32_t* width, int32_t* height) const;
  // IPlugViewContentScaleSupport's set_content_scale_factor; V3_NO_INTERFACE
  // when the view has none.
  v3_result SetContentScale(float factor) const;
  // What the last release of a view answered (0: freed).
  static uint32_t lastRelease();

 private:
  View() = default;
  v3_plugin_view** view_ = nullptr;
  bool attached_ = false;
};

}  // namespace Vst3Host
