// SPDX-License-Identifier: MIT
#include "clap_host.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#ifndef _WIN32
#include <poll.h>
#endif

#include "driver.h"
#include "platform.h"

namespace ClapHost {

using Battery::PluginCall;

// --- Library -----------------------------------------------------------------

Library::~Library() { Close(); }

// The steps depend on each other: load, find the entry, check its version, init, ask for the
// factory. The first that fails leaves its reason in *error and ends the call. If only the factory
// is missing, initialised_ is already true, so a later Close still pairs the init with a deinit.
bool Library::Open(const char* path, std::string* error) {
  binary_ = BatteryPlatform::LoadBinary(path);
  if (binary_ == nullptr) {
    *error = BatteryPlatform::LoadError();
    return false;
  }
  entry_ =
      static_cast<const clap_plugin_entry_t*>(BatteryPlatform::FindSymbol(binary_, "clap_entry"));
  if (entry_ == nullptr) {
    *error = std::string("no clap_entry in ") + path;
    return false;
  }
  // Checked before any function of the entry is called, because its layout can only be relied on
  // when the versions are compatible.
  if (!clap_version_is_compatible(entry_->clap_version)) {
    *error = "clap_entry has an incompatible CLAP version " +
             std::to_string(entry_->clap_version.major) + "." +
             std::to_string(entry_->clap_version.minor);
    return false;
  }
  {
    // The braces end the PluginCall as soon as the plug-in returns, so it spans the plug-in's code
    // and none of the host's. Its second argument is true for calls made in the audio thread's
    // role.
    PluginCall call("clap_entry.init", false);
    initialised_ = entry_->init(path);
  }
  if (!initialised_) {
    *error = "clap_entry.init failed";
    return false;
  }
  {
    PluginCall call("clap_entry.get_factory", false);
    factory_ =
        static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
  }
  if (factory_ == nullptr) {
    *error = "clap_entry gives no plug-in factory";
    return false;
  }
  return true;
}

// Plug-ins made from the factory must be destroyed before this, since deinit ends the library's
// use. Clearing initialised_ makes a second call skip deinit, which the destructor relies on after
// an explicit Close.
void Library::Close() {
  if (initialised_) {
    PluginCall call("clap_entry.deinit", false);
    entry_->deinit();
    initialised_ = false;
  }
  // The library stays loaded: a plug-in's static destructors at unload time
  // are not what the battery looks at, and the crash report keeps working.
  factory_ = nullptr;
}

// --- Plugin --------------------------------------------------------------------

Plugin* Plugin::Create(const Library& library, const char* id, std::string* error,
                       HostOffers offers) {
  // On the heap because the plug-in is given the address of host_ and may use it for as long as it
  // lives. On success the caller owns the object and deletes it.
  auto* self = new Plugin();
  // Set before create_plugin and init, as the plug-in may ask GetExtension for the host's
  // extensions from inside either.
  self->offers_ = offers;
  self->host_.clap_version = CLAP_VERSION;
  self->host_.host_data = self;
  self->host_.name = "ORVA battery";
  self->host_.vendor = "ORVA";
  self->host_.url = "";
  self->host_.version = "1";
  self->host_.get_extension = GetExtension;
  self->host_.request_restart = RequestRestart;
  self->host_.request_process = RequestProcess;
  self->host_.request_callback = RequestCallback;
  // The event lists are plain function pointers, so ctx carries the object that InSize, InGet and
  // OutPush cast back.
  self->inEvents_.ctx = self;
  self->inEvents_.size = InSize;
  self->inEvents_.get = InGet;
  self->outEvents_.ctx = self;
  self->outEvents_.try_push = OutPush;
  // Room for the largest record, so that the assign after each Process or Flush copies without
  // allocating again.
  self->outputs_.reserve(OutputCapacity);
  self->sequence_.reserve(OutputCapacity);
  {
    PluginCall call("clap create_plugin", false);
    self->plugin_ = library.factory()->create_plugin(library.factory(), &self->host_, id);
  }
  if (self->plugin_ == nullptr) {
    *error = std::string("create_plugin(") + id + ") gives nothing";
    // plugin_ is null here, so the destructor skips the plug-in's destroy.
    delete self;
    return nullptr;
  }
  {
    PluginCall call("clap init", false);
    self->initialised_ = self->plugin_->init(self->plugin_);
  }
  if (!self->initialised_) {
    *error = "init failed";
    // Here plugin_ is set, so the destructor does call destroy: CLAP wants that even for a plug-in
    // whose init failed.
    delete self;
    return nullptr;
  }
  // Asked after init, since CLAP forbids get_extension before it. The pointers are kept for the
  // object's life; a null one means the plug-in lacks that extension, and the methods using it
  // test for that.
  const auto extension = [self](const char* name) {
    PluginCall call("clap get_extension", false);
    return self->plugin_->get_extension(self->plugin_, name);
  };
  self->params_ = static_cast<const clap_plugin_params_t*>(extension(CLAP_EXT_PARAMS));
  self->state_ = static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
  self->audioPorts_ =
      static_cast<const clap_plugin_audio_ports_t*>(extension(CLAP_EXT_AUDIO_PORTS));
  self->latency_ = static_cast<const clap_plugin_latency_t*>(extension(CLAP_EXT_LATENCY));
  self->tail_ = static_cast<const ClapPluginTail*>(extension(ClapExtTail));
  self->gui_ = static_cast<const clap_plugin_gui_t*>(extension(CLAP_EXT_GUI));
  self->timerSupport_ =
      static_cast<const clap_plugin_timer_support_t*>(extension(CLAP_EXT_TIMER_SUPPORT));
  self->fdSupport_ = static_cast<const ClapPluginPosixFdSupport*>(extension(ClapExtPosixFdSupport));
  return self;
}

// A plug-in has to be inactive when it is destroyed, hence Deactivate first.
Plugin::~Plugin() {
  if (plugin_ != nullptr) {
    if (active_) {
      Deactivate();
    }
    PluginCall call("clap destroy", false);
    plugin_->destroy(plugin_);
  }
}

// Later blocks must have between minFrames and maxFrames frames. If activate works but
// start_processing says no, the result is false while active_ stays true, so Deactivate later
// undoes just the half that was done.
bool Plugin::Activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
  {
    PluginCall call("clap activate", false);
    active_ = plugin_->activate(plugin_, rate, minFrames, maxFrames);
  }
  if (!active_) {
    return false;
  }
  // No thread is switched: one thread plays both roles, and this flag is what IsMainThread and
  // IsAudioThread answer from. CLAP puts start_processing on the audio thread, so without the flag
  // a plug-in that checks would see the wrong one.
  audioThread_ = true;
  {
    PluginCall call("clap start_processing", true);
    processing_ = plugin_->start_processing(plugin_);
  }
  audioThread_ = false;
  return processing_;
}

// Undoes Activate in reverse order. Each half has its own flag, so this also fits a half-finished
// Activate and does nothing when called again.
void Plugin::Deactivate() {
  if (processing_) {
    audioThread_ = true;
    {
      PluginCall call("clap stop_processing", true);
      plugin_->stop_processing(plugin_);
    }
    audioThread_ = false;
    processing_ = false;
  }
  if (active_) {
    PluginCall call("clap deactivate", false);
    plugin_->deactivate(plugin_);
    active_ = false;
  }
}

// CLAP counts reset among the audio thread's calls and allows it only on an active plug-in, so
// Activate must have succeeded before.
void Plugin::Reset() {
  audioThread_ = true;
  {
    PluginCall call("clap reset", true);
    plugin_->reset(plugin_);
  }
  audioThread_ = false;
}

// Turns the events into CLAP's form in a fixed array; those past InputCapacity are left out. They
// are not sorted here, so the caller must give them by rising frame, as CLAP requires of an input
// list.
void Plugin::SetInputs(const ParamEvent* events, uint32_t count) {
  inputCount_ = count < InputCapacity ? count : InputCapacity;
  for (uint32_t i = 0; i < inputCount_; ++i) {
    clap_event_param_value_t& e = inputs_[i];
    e = {};
    e.header.size = sizeof e;
    e.header.time = events[i].frame;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.flags = 0;
    e.param_id = events[i].id;
    e.cookie = nullptr;
    // In CLAP -1 matches any note, port, channel or key, so the value goes to the parameter as a
    // whole and not to one voice.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = events[i].value;
  }
  // Starts a new record for the coming call. OutPush overwrites the arrays from the front, and
  // dropped_ counts for this one call alone.
  outputCount_ = 0;
  sequenceCount_ = 0;
  dropped_ = 0;
}

clap_process_status Plugin::Process(const float* inLeft, const float* inRight, float* outLeft,
                                    float* outRight, uint32_t frames, const ParamEvent* events,
                                    uint32_t eventCount) {
  SetInputs(events, eventCount);
  // CLAP's buffer type has no const form for inputs, so the const is cast away; the plug-in is
  // expected only to read them.
  float* inputs[2] = {const_cast<float*>(inLeft), const_cast<float*>(inRight)};
  float* outputs[2] = {outLeft, outRight};
  clap_audio_buffer_t in{};
  in.data32 = inputs;
  in.channel_count = 2;
  clap_audio_buffer_t out{};
  out.data32 = outputs;
  out.channel_count = 2;
  clap_process_t process{};
  process.steady_time = steadyTime_;
  process.frames_count = frames;
  process.transport = nullptr;
  process.audio_inputs = &in;
  process.audio_outputs = &out;
  process.audio_inputs_count = 1;
  process.audio_outputs_count = 1;
  process.in_events = &inEvents_;
  process.out_events = &outEvents_;
  clap_process_status status = CLAP_PROCESS_ERROR;
  audioThread_ = true;
  {
    PluginCall call("clap process", true);
    status = plugin_->process(plugin_, &process);
  }
  audioThread_ = false;
  // The steady time counts the frames handed over so far, whatever the status: after a block of
  // 256 the next one starts 256 later.
  steadyTime_ += frames;
  // OutPush fills fixed arrays while the plug-in runs; they are copied to the vectors only now,
  // outside the call. outputs_ has the values with their frame, sequence_ has values and gestures
  // in the order pushed.
  outputs_.assign(outputArray_, outputArray_ + outputCount_);
  sequence_.assign(sequenceArray_, sequenceArray_ + sequenceCount_);
  return status;
}

void Plugin::Flush(const ParamEvent* events, uint32_t eventCount) {
  SetInputs(events, eventCount);
  if (params_ != nullptr && params_->flush != nullptr) {
    // CLAP puts flush on the audio thread while the plug-in is active and on the main thread
    // otherwise, so both the flag and the PluginCall follow active_. Without a flush function both
    // records come out empty.
    audioThread_ = active_;
    {
      PluginCall call("clap params.flush", active_);
      params_->flush(plugin_, &inEvents_, &outEvents_);
    }
    audioThread_ = false;
  }
  outputs_.assign(outputArray_, outputArray_ + outputCount_);
  sequence_.assign(sequenceArray_, sequenceArray_ + sequenceCount_);
}

// Requests since the last visit are served by one call: with served_ at 2 and callbacks at 5,
// on_main_thread runs once and served_ becomes 5. The result tells the caller whether it ran.
bool Plugin::ServeCallback() {
  if (served_ == counters_.callbacks) {
    return false;
  }
  // Taken before the call, so a request the plug-in makes from inside on_main_thread still counts
  // as new and is served next time.
  served_ = counters_.callbacks;
  PluginCall call("clap on_main_thread", false);
  plugin_->on_main_thread(plugin_);
  return true;
}

uint32_t Plugin::ParamCount() {
  if (params_ == nullptr) {
    return 0;
  }
  PluginCall call("clap params.count", false);
  return params_->count(plugin_);
}

bool Plugin::ParamInfo(uint32_t index, clap_param_info_t* info) {
  if (params_ == nullptr) {
    return false;
  }
  PluginCall call("clap params.get_info", false);
  return params_->get_info(plugin_, index, info);
}

// Without the params extension *value is left as it was.
bool Plugin::ParamValue(clap_id id, double* value) {
  if (params_ == nullptr) {
    return false;
  }
  PluginCall call("clap params.get_value", false);
  return params_->get_value(plugin_, id, value);
}

bool Plugin::ValueToText(clap_id id, double value, char* text, uint32_t size) {
  if (params_ == nullptr) {
    return false;
  }
  PluginCall call("clap params.value_to_text", false);
  return params_->value_to_text(plugin_, id, value, text, size);
}

namespace {

// The ctx of a save's stream. chunk is the most bytes taken per call; 0 sets no limit.
struct Writer {
  std::vector<uint8_t>* out;
  uint32_t chunk;
};

// May take less than it is offered, so the plug-in has to go on with the rest: with chunk 3, ten
// bytes go in as 3, 3, 3 and 1.
int64_t CLAP_ABI Write(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
  auto* w = static_cast<Writer*>(stream->ctx);
  const uint64_t n = w->chunk > 0 && size > w->chunk ? w->chunk : size;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  w->out->insert(w->out->end(), bytes, bytes + n);
  return static_cast<int64_t>(n);
}

// The ctx of a load's stream; the bytes are borrowed. A negative failAfter means that reading does
// not fail.
struct Reader {
  const uint8_t* bytes;
  size_t size;
  size_t at;
  uint32_t chunk;
  int64_t failAfter;
};

int64_t CLAP_ABI Read(const clap_istream_t* stream, void* buffer, uint64_t size) {
  auto* r = static_cast<Reader*>(stream->ctx);
  // Tested at the start of a read, so one that crosses the limit still succeeds. With failAfter 5
  // and reads of 4 bytes, those at 0 and 4 are served and the one at 8 gives -1.
  if (r->failAfter >= 0 && r->at >= static_cast<size_t>(r->failAfter)) {
    return -1;
  }
  uint64_t n = size;
  if (r->chunk > 0 && n > r->chunk) {
    n = r->chunk;
  }
  // at does not pass size, so the subtraction cannot wrap. Ten bytes with chunk 4 are given as 4,
  // 4 and 2, then 0, which is CLAP's end of stream.
  if (n > r->size - r->at) {
    n = r->size - r->at;
  }
  if (n > 0) {
    std::memcpy(buffer, r->bytes + r->at, static_cast<size_t>(n));
  }
  r->at += static_cast<size_t>(n);
  return static_cast<int64_t>(n);
}

}  // namespace

// out is emptied first, so it holds this save alone, but after a failed save it may hold the part
// already written. Writer and stream live on the stack and are valid only until save returns.
bool Plugin::SaveState(std::vector<uint8_t>* out, uint32_t chunk) {
  out->clear();
  if (state_ == nullptr) {
    return false;
  }
  Writer writer{out, chunk};
  clap_ostream_t stream{&writer, Write};
  PluginCall call("clap state.save", false);
  return state_->save(plugin_, &stream);
}

bool Plugin::LoadState(const uint8_t* bytes, size_t size, uint32_t chunk, int64_t failAfter) {
  if (state_ == nullptr) {
    return false;
  }
  Reader reader{bytes, size, 0, chunk, failAfter};
  clap_istream_t stream{&reader, Read};
  PluginCall call("clap state.load", false);
  return state_->load(plugin_, &stream);
}

// -1 means no latency extension. The plug-in's own answer is unsigned 32-bit, so in int64_t the
// two cannot be confused.
int64_t Plugin::Latency() {
  if (latency_ == nullptr) {
    return -1;
  }
  PluginCall call("clap latency.get", false);
  return latency_->get(plugin_);
}

int64_t Plugin::Tail() {
  if (tail_ == nullptr) {
    return -1;
  }
  PluginCall call("clap tail.get", false);
  return tail_->get(plugin_);
}

// --- The host's main loop -------------------------------------------------------

namespace {

// The steady clock does not jump when the system's time is set, which would fire timers early or
// hold them back.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// One pass: ready descriptors first, then due timers. waitMs bounds the wait in poll, and 0 just
// looks. With no descriptor registered there is no poll and so no wait.
void Plugin::RunLoop(int waitMs) {
#ifndef _WIN32
  if (fdCount_ > 0 && fdSupport_ != nullptr) {
    pollfd polled[MaxFds] = {};
    // The loops run over this count and the copies in polled, because on_fd may register or
    // unregister descriptors and so change fds_ and fdCount_.
    const uint32_t count = fdCount_;
    for (uint32_t i = 0; i < count; ++i) {
      polled[i].fd = fds_[i];
      polled[i].events = POLLIN;
    }
    if (poll(polled, count, waitMs) > 0) {
      for (uint32_t i = 0; i < count; ++i) {
        // poll reports POLLERR and POLLHUP without being asked for them. Both become the error
        // flag, and a descriptor that is also readable gets both flags in one call.
        if ((polled[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
          const ClapPosixFdFlags flags =
              ((polled[i].revents & POLLIN) != 0 ? ClapPosixFdRead : 0u) |
              ((polled[i].revents & (POLLERR | POLLHUP)) != 0 ? ClapPosixFdError : 0u);
          ++fdCalls_;
          PluginCall call("clap posix_fd_support.on_fd", false);
          fdSupport_->on_fd(plugin_, polled[i].fd, flags);
        }
      }
    }
  }
#else
  (void)waitMs;
#endif
  // Read after the poll, so that the time spent waiting counts towards the timers.
  const int64_t now = NowMs();
  for (uint32_t i = 0; i < timerCount_ && timerSupport_ != nullptr; ++i) {
    if (timers_[i].dueMs <= now) {
      // Counted from now and not from the missed time, so a late timer does not catch up: due at
      // 100 with period 30 and seen at 175, it fires once and is next due at 205. Set before
      // on_timer, which may itself change the table.
      timers_[i].dueMs = now + timers_[i].periodMs;
      ++timerCalls_;
      PluginCall call("clap timer_support.on_timer", false);
      timerSupport_->on_timer(plugin_, timers_[i].id);
    }
  }
}

// --- The host side ---------------------------------------------------------------

const void* Plugin::GetExtension(const clap_host_t* host, const char* id) {
  // The tables are static because the plug-in may keep the pointers. All Plugin objects share
  // them; the host argument of each callback tells which one is meant.
  static const clap_host_gui_t gui = {ResizeHintsChanged, RequestResize, RequestShow, RequestHide,
                                      Closed};
  static const clap_host_timer_support_t timerSupport = {RegisterTimer, UnregisterTimer};
  static const ClapHostPosixFdSupport fdSupport = {RegisterFd, ModifyFd, UnregisterFd};
  if (id != nullptr && std::strcmp(id, CLAP_EXT_GUI) == 0) return &gui;
  if (id != nullptr && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) {
    // Null is how a CLAP host says it lacks an extension, so a switched-off offer looks to the
    // plug-in like a host without it.
    return Of(host)->offers_.timerSupport ? &timerSupport : nullptr;
  }
  if (id != nullptr && std::strcmp(id, ClapExtPosixFdSupport) == 0) {
    return Of(host)->offers_.posixFdSupport ? &fdSupport : nullptr;
  }
  static const clap_host_thread_check_t threadCheck = {IsMainThread, IsAudioThread};
  static const clap_host_params_t params = {Rescan, Clear, RequestFlush};
  static const clap_host_state_t state = {MarkDirty};
  static const clap_host_latency_t latency = {LatencyChanged};
  static const ClapHostLog log = {Log};
  // The tests above check id for null themselves; those below pass it straight to strcmp and need
  // this line first.
  if (id == nullptr) return nullptr;
  if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &threadCheck;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &latency;
  if (std::strcmp(id, ClapExtLog) == 0) return &log;
  return nullptr;
}

// These requests are only counted, as the plug-in may make them in the middle of another call.
// ServeCallback later acts on the callbacks count.
void Plugin::RequestRestart(const clap_host_t* host) { ++Of(host)->counters_.restarts; }
void Plugin::RequestProcess(const clap_host_t* host) { ++Of(host)->counters_.processRequests; }
void Plugin::RequestCallback(const clap_host_t* host) { ++Of(host)->counters_.callbacks; }

uint32_t Plugin::InSize(const clap_input_events_t* list) {
  return static_cast<const Plugin*>(list->ctx)->inputCount_;
}

// The header is the first member of the event, so the plug-in can cast it to the full type. The
// pointer is good until SetInputs next fills the array.
const clap_event_header_t* Plugin::InGet(const clap_input_events_t* list, uint32_t index) {
  const auto* self = static_cast<const Plugin*>(list->ctx);
  return index < self->inputCount_ ? &self->inputs_[index].header : nullptr;
}

// Runs inside the plug-in's process or flush, so it writes to fixed arrays and does not allocate.
// False tells the plug-in that the event was not taken.
bool Plugin::OutPush(const clap_output_events_t* list, const clap_event_header_t* event) {
  auto* self = static_cast<Plugin*>(list->ctx);
  if (event == nullptr) {
    return false;
  }
  // The size is part of the test because the cast below reads param_id, which lies beyond the bare
  // header.
  const bool gesture = event->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                       (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                        event->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                       event->size >= sizeof(clap_event_param_gesture_t);
  if (gesture) {
    if (self->sequenceCount_ >= OutputCapacity) {
      ++self->dropped_;
      return false;
    }
    const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(event);
    self->sequenceArray_[self->sequenceCount_++] = {event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                        ? OutputEvent::GestureBegin
                                                        : OutputEvent::GestureEnd,
                                                    g->param_id, 0.0};
    return true;
  }
  if (event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE ||
      event->size < sizeof(clap_event_param_value_t)) {
    return true;  // taken, not recorded: only parameter values and gestures matter here
  }
  // Both limits are tested before either write, so a value lands in both records or in neither.
  // Gestures use up only the sequence, which can therefore fill first.
  if (self->outputCount_ >= OutputCapacity || self->sequenceCount_ >= OutputCapacity) {
    ++self->dropped_;
    return false;
  }
  const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
  self->outputArray_[self->outputCount_++] = {value->param_id, event->time, value->value};
  self->sequenceArray_[self->sequenceCount_++] = {OutputEvent::Value, value->param_id,
                                                  value->value};
  return true;
}

bool Plugin::IsMainThread(const clap_host_t* host) { return !Of(host)->audioThread_; }
bool Plugin::IsAudioThread(const clap_host_t* host) { return Of(host)->audioThread_; }

// The flags add up over all calls, while the counters tell how often. One call with both VALUES
// and TEXT raises rescans, valueRescans and textRescans by one each.
void Plugin::Rescan(const clap_host_t* host, clap_param_rescan_flags flags) {
  HostCounters& c = Of(host)->counters_;
  ++c.rescans;
  c.rescanFlags |= flags;
  c.valueRescans += (flags & CLAP_PARAM_RESCAN_VALUES) != 0 ? 1u : 0u;
  c.textRescans += (flags & CLAP_PARAM_RESCAN_TEXT) != 0 ? 1u : 0u;
}
void Plugin::Clear(const clap_host_t* host, clap_id, clap_param_clear_flags) {
  ++Of(host)->counters_.clears;
}
void Plugin::RequestFlush(const clap_host_t* host) { ++Of(host)->counters_.flushRequests; }
void Plugin::MarkDirty(const clap_host_t* host) { ++Of(host)->counters_.dirty; }
void Plugin::LatencyChanged(const clap_host_t* host) { ++Of(host)->counters_.latencyChanged; }

void Plugin::Log(const clap_host_t* host, int32_t /*severity*/, const char* message) {
  HostCounters& c = Of(host)->counters_;
  ++c.logs;
  // Cut to the size of lastLog and always terminated. The "%s" keeps percent signs in the
  // plug-in's message from being read as a format.
  std::snprintf(c.lastLog, sizeof c.lastLog, "%s", message != nullptr ? message : "");
}

void Plugin::ResizeHintsChanged(const clap_host_t* host) { ++Of(host)->counters_.guiRequests; }
// Accepts and notes the size asked for, but does not call the editor's set_size.
bool Plugin::RequestResize(const clap_host_t* host, uint32_t width, uint32_t height) {
  HostCounters& c = Of(host)->counters_;
  ++c.resizeRequests;
  c.lastResizeWidth = width;
  c.lastResizeHeight = height;
  return true;
}
bool Plugin::RequestShow(const clap_host_t* host) {
  ++Of(host)->counters_.guiRequests;
  return false;
}
bool Plugin::RequestHide(const clap_host_t* host) {
  ++Of(host)->counters_.guiRequests;
  return false;
}
void Plugin::Closed(const clap_host_t* host, bool) { ++Of(host)->counters_.guiRequests; }

// A period of 0 is refused, since such a timer would be due on every pass of RunLoop. The first
// firing comes one full period after registration.
bool Plugin::RegisterTimer(const clap_host_t* host, uint32_t periodMs, clap_id* id) {
  Plugin* self = Of(host);
  if (id == nullptr || self->timerCount_ >= MaxTimers || periodMs == 0) {
    ++self->counters_.badRegistrations;
    return false;
  }
  *id = self->nextTimer_++;
  self->timers_[self->timerCount_++] = {*id, periodMs, NowMs() + periodMs};
  return true;
}

bool Plugin::UnregisterTimer(const clap_host_t* host, clap_id id) {
  Plugin* self = Of(host);
  for (uint32_t i = 0; i < self->timerCount_; ++i) {
    if (self->timers_[i].id == id) {
      // The last timer fills the gap, so the order is not kept: removing the first of 1, 2, 3
      // leaves 3, 2. Ids stay valid because lookups go by id and not by position.
      self->timers_[i] = self->timers_[--self->timerCount_];
      return true;
    }
  }
  ++self->counters_.badRegistrations;
  return false;
}

// The flags are not stored, as RunLoop polls each descriptor for reading. A descriptor already in
// the table is refused, so one UnregisterFd is enough to remove it.
bool Plugin::RegisterFd(const clap_host_t* host, int32_t fd, ClapPosixFdFlags /*flags*/) {
  Plugin* self = Of(host);
  for (uint32_t i = 0; i < self->fdCount_; ++i) {
    if (self->fds_[i] == fd) {
      ++self->counters_.badRegistrations;
      return false;
    }
  }
  // poll skips negative descriptors, so one of those could not become ready.
  if (fd < 0 || self->fdCount_ >= MaxFds) {
    ++self->counters_.badRegistrations;
    return false;
  }
  self->fds_[self->fdCount_++] = fd;
  return true;
}

// With no flags stored there is nothing to change; this only checks that the descriptor is
// registered and counts a bad registration if not.
bool Plugin::ModifyFd(const clap_host_t* host, int32_t fd, ClapPosixFdFlags /*flags*/) {
  Plugin* self = Of(host);
  for (uint32_t i = 0; i < self->fdCount_; ++i) {
    if (self->fds_[i] == fd) {
      return true;
    }
  }
  ++self->counters_.badRegistrations;
  return false;
}

// Fills the gap with the last entry, as UnregisterTimer does. Giving back an unknown descriptor,
// or the same one twice, counts as a bad registration.
bool Plugin::UnregisterFd(const clap_host_t* host, int32_t fd) {
  Plugin* self = Of(host);
  for (uint32_t i = 0; i < self->fdCount_; ++i) {
    if (self->fds_[i] == fd) {
      self->fds_[i] = self->fds_[--self->fdCount_];
      return true;
    }
  }
  ++self->counters_.badRegistrations;
  return false;
}

}  // namespace ClapHost
