// SPDX-License-Identifier: MIT
// The battery's driver interface: what the format-neutral battery body
// (battery_body.h) needs from a plug-in format, and nothing more. One driver
// per format (tests/lv2/lv2_driver.cpp, tests/clap/clap_driver.cpp,
// tests/vst3/vst3_driver.cpp) reaches the built binary through the format's
// own entry point, as a host of that format does; no code of the plug-in is
// linked in.
//
// Plain C++20: no exceptions cross this interface (every call reports
// failure by its result), fixed-width types, no allocation required of the
// caller. All calls come from one thread, the battery's; a driver tells the
// plug-in which of them are "audio thread" calls (see PluginCall below).
//
// The calls and their contracts:
//
//   Driver::Open(path)        Loads the binary (a shared object or DLL, or a
//                             bundle folder the driver resolves) and reaches
//                             its entry point (and, where the format has one,
//                             initialises it and gets its factory). false when
//                             the file or the entry point is missing, with a
//                             message in LastError(). Called once, first.
//   Driver::Describe(out)     Fills a Description: identity (name, vendor, the
//                             format's identifier: LV2 URI, CLAP id, VST3
//                             class id), the factory's plug-in count and
//                             whether it refuses an unknown index or id, the
//                             parameters (name, range, default, read-only,
//                             steps), latency and tail where the format has
//                             them (else -1), whether the format has state and
//                             control offsets, the format's switch rule. May
//                             create and destroy an instance of its own.
//                             false when the binary cannot be described.
//   Driver::Create(rate, max) Makes an instance for `rate` Hz and runs of at
//                             most `maxFrames` frames, activated and ready to
//                             Run (CLAP: create_plugin, init, activate,
//                             start_processing; LV2: instantiate, activate,
//                             connect the control ports). nullptr when the
//                             plug-in refuses the rate (a refusal is an
//                             answer, not an error: the battery checks which
//                             rates are refused) or cannot be made.
//   Driver::Destroy(inst)     Deactivates (if active) and destroys; nullptr
//                             is allowed and does nothing.
//   Driver::LastError()       The last failure's message, never nullptr.
//
//   Instance::Deactivate()    Stops processing and deactivates; Run is not
//                             called until Activate.
//   Instance::Activate()      Activates again at the instance's rate and
//                             maximum. false when the plug-in refuses.
//   Instance::Reset()         The format's own reset of the audio state
//                             without deactivating (CLAP reset). false when
//                             the format has none (LV2).
//   Instance::ChangeRate(rate) The rate changed under a running instance,
//                             between runs, where the format's host may do
//                             that (VirtualDJ writes its rate member); false
//                             (the default) where it cannot.
//   Instance::SetControl(c, value, frame)
//                             Queues `value` for control `c` (the plain
//                             value: Frequency and Resonance 0..1, Extended
//                             and Reset 0/1, out-of-range and non-finite
//                             values passed through as given) to act at frame
//                             `frame` of the next Run. Several changes may be
//                             queued per Run, in any order; the driver hands
//                             them over sorted by frame, equal frames in the
//                             order queued. A frame at or past the run's
//                             length acts at its last frame. Formats without
//                             offsets (LV2: control ports are read once per
//                             run) apply every queued change at the start of
//                             the run, and say so by
//                             Description::controlsAtOffsets = false; the
//                             body then splits runs itself where a change
//                             must act. LV2: the port keeps the value until
//                             the next change (a held value).
//   Instance::Run(inL, inR, outL, outR, frames)
//                             One call of the plug-in's audio function over
//                             `frames` frames (0 allowed) of planar 32-bit
//                             stereo. Input and output pointers may alias
//                             (in place: outL == inL; crossed: outL == inR;
//                             half: one channel in place) and then point at
//                             the same memory; the driver passes them as
//                             given, never copying through buffers of its
//                             own. false when the plug-in reports an error
//                             (CLAP_PROCESS_ERROR, VST3 kResultFalse).
//   Instance::EdgeHz(edge)    The last value the plug-in reported for the Low
//                             or High edge output (Hz), after the last Run;
//                             NaN when it never reported one.
//   Instance::OutputChanges(out, capacity)
//                             The parameter changes the plug-in sent out
//                             during the last Run (CLAP output events, VST3
//                             output parameter changes), in the order sent:
//                             answers how many there were (possibly more than
//                             capacity; only capacity are copied). 0 for
//                             formats without them (LV2's edge ports are read
//                             through EdgeHz instead).
//   Instance::SaveState(data, capacity)
//                             The plug-in's saved state: answers its size in
//                             bytes (copying at most capacity), or -1 when the
//                             format has no state or the plug-in refuses.
//   Instance::LoadState(data, size)
//                             Hands `size` bytes to the plug-in's state load:
//                             true when it took them, false when it refused
//                             (or the format has no state).
//
// What the host shows, for formats whose hosts have controls of their own
// (Description::hostView; LV2's host owns its ports, and these answer false):
//
//   Instance::SetFromHost(c, value)
//                             The host's own control set by hand, outside
//                             any Run (VST3: set_param_normalized on the
//                             edit controller, and the change handed to the
//                             processor at the next Run's first frame, as
//                             hosts do; CLAP: params.flush).
//   Instance::MainThread()    The host's main thread between blocks: VST3
//                             hands the last Run's output changes to the edit
//                             controller and redraws its controls' texts;
//                             CLAP calls on_main_thread if it was asked to.
//   Instance::HostShows(c, value)
//                             What the host's own control shows (plain
//                             value): what the host set, and what the plug-in
//                             told it in the format's ways (VST3: edits
//                             through the component handler, values read
//                             again on a restart, but not the output changes,
//                             which reach the controller only; CLAP: output
//                             events and value rescans).
//   Instance::HostGestures(c, gestures, outside)
//                             The plug-in's edits of control c since the
//                             instance was made: complete gestures (begin, a
//                             value, end) and values sent outside one.
//   Instance::TextRefreshes() How often the plug-in asked the host to read
//                             the parameters' texts again.
//   Instance::FrequencyText(knob, text, size)
//                             The Frequency control's text for `knob` as the
//                             host shows it now.
//   Driver::CreateUnprepared(rate)
//                             An instance made and never prepared for audio
//                             (VST3: no setup_processing or set_active; CLAP:
//                             init only); nullptr where the format cannot.
//
// Every call into the plug-in's code (also from Describe and Create) is made
// inside a PluginCall scope naming it ("clap process", "lv2 run"): the scope
// tells the real-time watch whether it is an audio-thread call, names the
// call in a crash report, and compares the floating-point control state
// (MXCSR and the x87 control word) before and after, recording the first
// call that left it changed for the battery's floating-point row.
#pragma once

#include <cstdint>

namespace Battery {

enum class Control : uint32_t { Frequency = 0, Resonance = 1, Extended = 2, Reset = 3 };
enum class Edge : uint32_t { Low = 0, High = 1 };

inline constexpr uint32_t MaxParameters = 16;
inline constexpr uint32_t TextSize = 256;

struct Parameter {
  uint32_t id = 0;  // the format's parameter id (LV2: port index)
  char name[TextSize] = {};
  double minimum = 0.0;
  double maximum = 0.0;
  double defaultValue = 0.0;
  bool readOnly = false;  // an output (the edges)
  int32_t steps = 0;      // 0 continuous, else the number of steps (a switch: 1)
};

struct Description {
  const char* format = "";  // the table's build column: "LV2", "CLAP", "VST3", "CLAP/Wine"...
  char name[TextSize] = {};
  char vendor[TextSize] = {};      // empty where the format has none in the binary (LV2)
  char identifier[TextSize] = {};  // LV2 URI, CLAP id, VST3 class id (hex)
  uint32_t pluginCount = 0;        // plug-ins the entry point / factory offers
  bool unknownRefused = false;     // an index or id past them gives nothing
  uint32_t parameterCount = 0;
  Parameter parameters[MaxParameters];
  int64_t latency = -1;  // frames; -1 where the format has no latency report
  int64_t tail = -1;     // frames; -1 where the format has no tail report
  bool hasState = false;
  bool hostView = false;           // the host has controls of its own (see Instance::HostShows)
  bool controlsAtOffsets = false;  // SetControl's frame is honoured inside a run
  // Rates no host can mean are refused by Create (VirtualDJ: the rate is a
  // member the host writes, and nothing refuses it).
  bool ratesRefused = true;
  bool activates = true;  // Deactivate and Activate exist (VirtualDJ: none)
  // Extended is on for values above this (LV2: 0). A rule of "0.5 and
  // above" is the float just below 0.5, std::nextafter(0.5f, 0.0f).
  float extendedOnAbove = 0.5f;
  char notes[TextSize] = {};  // format facts for the descriptor row ("no extension data")
};

struct OutputChange {
  uint32_t id = 0;     // the format's parameter id
  uint32_t frame = 0;  // offset in the run
  double value = 0.0;  // plain value (Hz for the edges)
};

class Instance {
 public:
  virtual ~Instance() = default;
  virtual bool Activate() = 0;
  virtual void Deactivate() = 0;
  virtual bool Reset() = 0;
  virtual void SetControl(Control control, float value, uint32_t frame) = 0;
  virtual bool Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                   uint32_t frames) = 0;
  virtual float EdgeHz(Edge edge) = 0;
  virtual uint32_t OutputChanges(OutputChange* out, uint32_t capacity) = 0;
  virtual int64_t SaveState(uint8_t* data, uint32_t capacity) = 0;
  virtual bool LoadState(const uint8_t* data, uint32_t size) = 0;

  virtual bool ChangeRate(double /*rate*/) { return false; }

  virtual bool SetFromHost(Control /*control*/, float /*value*/) { return false; }
  virtual void MainThread() {}
  virtual bool HostShows(Control /*control*/, double* /*value*/) { return false; }
  virtual bool HostGestures(Control /*control*/, uint32_t* /*gestures*/, uint32_t* /*outside*/) {
    return false;
  }
  virtual uint32_t TextRefreshes() { return 0; }
  virtual bool FrequencyText(float /*knob*/, char* /*text*/, uint32_t /*size*/) { return false; }
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual bool Open(const char* path) = 0;
  virtual bool Describe(Description* out) = 0;
  virtual Instance* Create(double rate, uint32_t maxFrames) = 0;
  virtual Instance* CreateUnprepared(double /*rate*/) { return nullptr; }
  virtual void Destroy(Instance* instance) = 0;
  virtual const char* LastError() const = 0;
};

// The scope around every call into the plug-in (see above). Implemented by
// the battery body (call_watch.cpp); cheap enough for every call.
class PluginCall {
 public:
  PluginCall(const char* name, bool audioThread);
  ~PluginCall();
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;

 private:
  const char* name_;
  const char* outer_;
  uint32_t mxcsr_;
  uint16_t x87_;
};

}  // namespace Battery
