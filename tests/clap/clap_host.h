// SPDX-License-Identifier: MIT
// A minimal CLAP host, against the CLAP 1.1 headers (Debian's dpf-source):
// the entry (init, get_factory, deinit), the factory, one plug-in's
// lifecycle (init, activate, start_processing, process, stop_processing,
// deactivate, reset, destroy), and the params, state, audio-ports, latency
// and tail extensions, and the editor's gui, timer-support and
// posix-fd-support. The host side answers get_extension with thread-check,
// params (rescan, clear, request_flush), state (mark_dirty), latency
// (changed), log, gui (request_resize and the rest, counted) and, where
// offered, timer-support and posix-fd-support (natively: a run loop of the
// host's own, RunLoop, polls the descriptors and fires the timers), and
// counts the request_* calls.
//
// Every call into the plug-in is made inside a Battery::PluginCall scope
// (tests/battery/driver.h), so the battery's real-time watch, crash report
// and floating-point check see it. The host's own callbacks that a plug-in
// may call from process (the event lists, thread-check, log) allocate,
// lock and wait for nothing: they work on fixed arrays.
//
// One thread plays both of CLAP's roles: it is the audio thread inside
// start_processing, process, stop_processing, reset and a flush while
// active, and the main thread otherwise (thread-check says so).
#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clap/posix_fd_support.h"

// The tail extension as CLAP 1.1 defines it (the 1.1.1 headers dpf-source
// ships leave it out).
inline constexpr const char ClapExtTail[] = "clap.tail";
struct ClapPluginTail {
  uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
};
// The log extension, likewise.
inline constexpr const char ClapExtLog[] = "clap.log";
struct ClapHostLog {
  void(CLAP_ABI* log)(const clap_host_t* host, int32_t severity, const char* message);
};

namespace ClapHost {

// A parameter value event, in or out.
struct ParamEvent {
  uint32_t id = 0;
  uint32_t frame = 0;
  double value = 0.0;
};

// An output event as the host took it: a parameter value, or a gesture's
// begin or end.
struct OutputEvent {
  enum Kind : uint8_t { Value, GestureBegin, GestureEnd } kind = Value;
  uint32_t id = 0;
  double value = 0.0;
};

// What the plug-in asked of the host.
struct HostCounters {
  uint32_t rescans = 0;  // params.rescan
  uint32_t rescanFlags = 0;
  uint32_t valueRescans = 0, textRescans = 0;  // rescans with CLAP_PARAM_RESCAN_VALUES, _TEXT
  uint32_t clears = 0;
  uint32_t flushRequests = 0;
  uint32_t dirty = 0;  // state.mark_dirty
  uint32_t latencyChanged = 0;
  uint32_t restarts = 0, processRequests = 0, callbacks = 0;
  uint32_t logs = 0;
  char lastLog[256] = {};
  // gui: request_resize (the last size asked), request_show, _hide, closed,
  // resize_hints_changed.
  uint32_t resizeRequests = 0, lastResizeWidth = 0, lastResizeHeight = 0;
  uint32_t guiRequests = 0;
  // timer-support and posix-fd-support: registrations refused (unknown id or
  // descriptor, a second registration, a full table).
  uint32_t badRegistrations = 0;
};

// What the host offers an editor besides gui (both, by default).
struct HostOffers {
  bool timerSupport = true;
  bool posixFdSupport = true;
};

class Library {
 public:
  ~Library();
  // Loads the file, finds clap_entry, checks its version, calls init(path)
  // and gets the plug-in factory.
  bool Open(const char* path, std::string* error);
  void Close();  // deinit (once), then unloads
  const clap_plugin_entry_t* entry() const { return entry_; }
  const clap_plugin_factory_t* factory() const { return factory_; }

 private:
  void* binary_ = nullptr;
  const clap_plugin_entry_t* entry_ = nullptr;
  const clap_plugin_factory_t* factory_ = nullptr;
  bool initialised_ = false;
};

class Plugin {
 public:
  // create_plugin with a host of its own, then init. nullptr (and a
  // message) when the factory gives nothing or init fails.
  static Plugin* Create(const Library& library, const char* id, std::string* error,
                        HostOffers offers = {});
  ~Plugin();  // stop, deactivate, destroy, as far as needed
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const clap_plugin_t* clap() const { return plugin_; }
  const HostCounters& counters() const { return counters_; }

  bool Activate(double rate, uint32_t minFrames, uint32_t maxFrames);  // and start_processing
  void Deactivate();                                                   // stop_processing first
  bool active() const { return active_; }
  void Reset();

  // One process call over planar stereo (outputs may alias the inputs),
  // with `events` (sorted by frame) as input events; the output events are
  // kept in outputs().
  clap_process_status Process(const float* inLeft, const float* inRight, float* outLeft,
                              float* outRight, uint32_t frames, const ParamEvent* events,
                              uint32_t eventCount);
  const std::vector<ParamEvent>& outputs() const { return outputs_; }
  // The same run's output events with the gestures among them, in order.
  const std::vector<OutputEvent>& sequence() const { return sequence_; }
  void ClearSequence() { sequence_.clear(); }
  // Output events the queue could not take (it holds OutputCapacity).
  uint32_t droppedOutputs() const { return dropped_; }
  static constexpr uint32_t OutputCapacity = 256;
  static constexpr uint32_t InputCapacity = 256;

  // params.flush with these events, outside process (main thread when
  // inactive); output events in outputs().
  void Flush(const ParamEvent* events, uint32_t eventCount);
  // on_main_thread, if the plug-in asked for it (request_callback) since the
  // last time: true when it was called.
  bool ServeCallback();

  // Extensions (nullptr where the plug-in has none).
  const clap_plugin_params_t* params() const { return params_; }
  const clap_plugin_state_t* state() const { return state_; }
  const clap_plugin_audio_ports_t* audioPorts() const { return audioPorts_; }
  const clap_plugin_latency_t* latency() const { return latency_; }
  const ClapPluginTail* tail() const { return tail_; }
  const clap_plugin_gui_t* gui() const { return gui_; }

  // The editor's registrations with the host: timers and descriptors.
  struct Timer {
    clap_id id = CLAP_INVALID_ID;
    uint32_t periodMs = 0;
    int64_t dueMs = 0;
  };
  static constexpr uint32_t MaxTimers = 8, MaxFds = 8;
  uint32_t TimerCount() const { return timerCount_; }
  const Timer& TimerAt(uint32_t i) const { return timers_[i]; }
  uint32_t FdCount() const { return fdCount_; }
  int32_t FdAt(uint32_t i) const { return fds_[i]; }
  // One turn of the host's main loop: waits up to `waitMs` for a registered
  // descriptor to be ready (natively; Windows has none), calls on_fd for
  // each one that is, and on_timer for each timer that is due. Counts the
  // calls made.
  void RunLoop(int waitMs);
  uint32_t fdCalls() const { return fdCalls_; }
  uint32_t timerCalls() const { return timerCalls_; }

  uint32_t ParamCount();
  bool ParamInfo(uint32_t index, clap_param_info_t* info);
  bool ParamValue(clap_id id, double* value);
  bool ValueToText(clap_id id, double value, char* text, uint32_t size);
  // state.save into `out`; writes accepted at most `chunk` bytes per call.
  bool SaveState(std::vector<uint8_t>* out, uint32_t chunk = 0);
  // state.load from `bytes`, handed over `chunk` bytes per read (0: all that
  // is asked); `failAfter` >= 0 makes the read after that many bytes fail.
  bool LoadState(const uint8_t* bytes, size_t size, uint32_t chunk = 0, int64_t failAfter = -1);
  int64_t Latency();  // -1 without the extension
  int64_t Tail();

 private:
  Plugin() = default;
  static const void* CLAP_ABI GetExtension(const clap_host_t* host, const char* id);
  static void CLAP_ABI RequestRestart(const clap_host_t* host);
  static void CLAP_ABI RequestProcess(const clap_host_t* host);
  static void CLAP_ABI RequestCallback(const clap_host_t* host);
  static uint32_t CLAP_ABI InSize(const clap_input_events_t* list);
  static const clap_event_header_t* CLAP_ABI InGet(const clap_input_events_t* list, uint32_t index);
  static bool CLAP_ABI OutPush(const clap_output_events_t* list, const clap_event_header_t* event);
  static bool CLAP_ABI IsMainThread(const clap_host_t* host);
  static bool CLAP_ABI IsAudioThread(const clap_host_t* host);
  static void CLAP_ABI Rescan(const clap_host_t* host, clap_param_rescan_flags flags);
  static void CLAP_ABI Clear(const clap_host_t* host, clap_id id, clap_param_clear_flags flags);
  static void CLAP_ABI RequestFlush(const clap_host_t* host);
  static void CLAP_ABI MarkDirty(const clap_host_t* host);
  static void CLAP_ABI LatencyChanged(const clap_host_t* host);
  static void CLAP_ABI Log(const clap_host_t* host, int32_t severity, const char* message);
  static void CLAP_ABI ResizeHintsChanged(const clap_host_t* host);
  static bool CLAP_ABI RequestResize(const clap_host_t* host, uint32_t width, uint32_t height);
  static bool CLAP_ABI RequestShow(const clap_host_t* host);
  static bool CLAP_ABI RequestHide(const clap_host_t* host);
  static void CLAP_ABI Closed(const clap_host_t* host, bool wasDestroyed);
  static bool CLAP_ABI RegisterTimer(const clap_host_t* host, uint32_t periodMs, clap_id* id);
  static bool CLAP_ABI UnregisterTimer(const clap_host_t* host, clap_id id);
  static bool CLAP_ABI RegisterFd(const clap_host_t* host, int32_t fd, ClapPosixFdFlags flags);
  static bool CLAP_ABI ModifyFd(const clap_host_t* host, int32_t fd, ClapPosixFdFlags flags);
  static bool CLAP_ABI UnregisterFd(const clap_host_t* host, int32_t fd);
  static Plugin* Of(const clap_host_t* host) { return static_cast<Plugin*>(host->host_data); }
  void SetInputs(const ParamEvent* events, uint32_t count);

  clap_host_t host_{};
  const clap_plugin_t* plugin_ = nullptr;
  bool initialised_ = false;
  bool active_ = false;
  bool processing_ = false;
  bool audioThread_ = false;
  int64_t steadyTime_ = 0;
  HostCounters counters_;

  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  const clap_plugin_audio_ports_t* audioPorts_ = nullptr;
  const clap_plugin_latency_t* latency_ = nullptr;
  const ClapPluginTail* tail_ = nullptr;
  const clap_plugin_gui_t* gui_ = nullptr;
  const clap_plugin_timer_support_t* timerSupport_ = nullptr;
  const ClapPluginPosixFdSupport* fdSupport_ = nullptr;

  HostOffers offers_;
  Timer timers_[MaxTimers] = {};
  uint32_t timerCount_ = 0;
  clap_id nextTimer_ = 1;
  int32_t fds_[MaxFds] = {};
  uint32_t fdCount_ = 0;
  uint32_t fdCalls_ = 0, timerCalls_ = 0;

  clap_input_events_t inEvents_{};
  clap_output_events_t outEvents_{};
  clap_event_param_value_t inputs_[InputCapacity] = {};
  uint32_t inputCount_ = 0;
  ParamEvent outputArray_[OutputCapacity] = {};
  uint32_t outputCount_ = 0;
  OutputEvent sequenceArray_[OutputCapacity] = {};
  uint32_t sequenceCount_ = 0;
  std::vector<OutputEvent> sequence_;
  uint32_t served_ = 0;
  uint32_t dropped_ = 0;
  std::vector<ParamEvent> outputs_;
};

}  // namespace ClapHost
