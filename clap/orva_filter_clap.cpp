// SPDX-License-Identifier: MIT
// ORVA Filter as a CLAP plug-in: a thin adapter from the CLAP host's calls
// to the effect as a plug-in format drives it (effect/automated_effect.h).
// All of the sound is the effect's, so a CLAP host plays the bits the
// VirtualDJ plug-in plays.
//
// Written against the CLAP 1.1 headers, not a framework: the plug-in shows
// the band as the Frequency parameter's text, reports its tail, and lets
// Reset move the host's own knobs (output parameter events), which is what
// a producer expects of a DJ filter in a DAW.
//
// What the host shows. Reset's moves go out as output parameter events,
// each inside a gesture so that automation being written records it as one
// edit; a change the plug-in makes itself (Reset moving the knobs, the
// range switch changing the Frequency knob's text) also asks the host for a
// main-thread call (request_callback, made once until that call comes),
// where the host is asked to read the values or the texts again
// (host_params.rescan), for a host that does not follow output events.
//
// The editor (editor_gui.*) is the panel in the host's window. Its edits
// reach the audio side through a queue and go out as output events at the
// start of the next process or flush, the gesture around them kept.
//
// Threads, as CLAP defines them: the entry, the factory, init, destroy,
// activate, deactivate and the extensions' queries run on the main thread;
// start_processing, stop_processing, reset and process on the audio thread;
// params.flush on the audio thread while active, else on the main thread,
// never at the same time as process.
#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>

#include "clap/editor_gui.h"
#include "clap/plugin_instance.h"
#include "effect/automated_effect.h"
#include "effect/control_state.h"
#include "effect/parameters.h"
#include "panel/edit_queue.h"

// The tail extension, as CLAP 1.1 defines it (the headers we build against
// leave it out).
static CLAP_CONSTEXPR const char ClapExtensionTail[] = "clap.tail";
struct clap_plugin_tail_t {
  // [main-thread, audio-thread] Frames the output goes on after the input
  // falls silent.
  uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
};

namespace {

// The plug-in's CLAP id, chosen once: hosts keep projects and presets by it.
// Never change it.
constexpr const char* PluginId = "org.orva.filter";

const char* const Features[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_FILTER,
                                CLAP_PLUGIN_FEATURE_STEREO, nullptr};

const clap_plugin_descriptor_t Descriptor = {
    CLAP_VERSION_INIT,
    PluginId,
    "ORVA Filter",
    "ORVA",
    "",
    "",
    "",
    ORVA_VERSION,
    "DJ filter: one knob from a closed low-pass through an open centre to a closed high-pass",
    const_cast<const char**>(Features),
};

using OrvaClap::Plugin;
using OrvaClap::Self;

// --- Parameter events --------------------------------------------------------

// An output event's header, of the core event space.
clap_event_header_t Header(uint32_t size, uint32_t time, uint16_t type) {
  clap_event_header_t header{};
  header.size = size;
  header.time = time;
  header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  header.type = type;
  header.flags = 0;
  return header;
}

bool Send(const clap_output_events_t* out, uint32_t time, Orva::ParameterId id, double value) {
  if (out == nullptr) {
    return false;
  }
  clap_event_param_value_t event{};
  event.header = Header(sizeof event, time, CLAP_EVENT_PARAM_VALUE);
  event.param_id = static_cast<clap_id>(id);
  event.cookie = nullptr;
  event.note_id = -1;
  event.port_index = -1;
  event.channel = -1;
  event.key = -1;
  event.value = value;
  return out->try_push(out, &event.header);
}

// A parameter's gesture begins or ends.
bool SendGesture(const clap_output_events_t* out, uint32_t time, Orva::ParameterId id, bool begin) {
  if (out == nullptr) {
    return false;
  }
  clap_event_param_gesture_t event{};
  event.header = Header(sizeof event, time,
                        begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END);
  event.param_id = static_cast<clap_id>(id);
  return out->try_push(out, &event.header);
}

// Tells the host of edges that moved.
void SendEdges(Plugin& self, const clap_output_events_t* out, uint32_t time) {
  const Orva::AutomatedEffect::EdgeChange change = self.effect.TakeEdgeChange();
  if (change.low) {
    Send(out, time, Orva::ParameterId::LowEdge, change.band.lowEdgeHz);
  }
  if (change.high) {
    Send(out, time, Orva::ParameterId::HighEdge, change.band.highEdgeHz);
  }
}

// One input event at `time`: a parameter value is applied; a Reset press
// moves the host's Frequency and Resonance knobs and lets its button go.
void Handle(Plugin& self, const clap_event_header_t* header, const clap_output_events_t* out,
            uint32_t time) {
  if (header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE ||
      header->size < sizeof(clap_event_param_value_t)) {
    return;
  }
  const auto* event = reinterpret_cast<const clap_event_param_value_t*>(header);
  if (self.effect.Apply(event->param_id, event->value)) {
    // The host takes the button as let go and never sends the 0 back, so
    // its next 1 is a new press.
    self.effect.Apply(static_cast<uint32_t>(Orva::ParameterId::Reset), 0.0);
    for (const Orva::ParameterId id :
         {Orva::ParameterId::Frequency, Orva::ParameterId::Resonance, Orva::ParameterId::Reset}) {
      SendGesture(out, time, id, true);
      Send(out, time, id, self.effect.Value(id));
      SendGesture(out, time, id, false);
    }
  }
  SendEdges(self, out, time);
}

// The edits made on the editor, in the order they were made: each applied
// as the host's own change would be and sent to the host at frame `at`, a
// gesture's begin and end around its values. A Reset press moves the host's
// Frequency and Resonance knobs after the button's own gesture, each as a
// gesture of its own.
void SendEditorEdits(Plugin& self, const clap_output_events_t* out, uint32_t at) {
  Orva::Panel::Edit edit;
  bool any = false;
  bool reset = false;
  while (self.edits.Pop(edit)) {
    any = true;
    switch (edit.kind) {
      case Orva::Panel::Edit::Kind::Begin:
        SendGesture(out, at, edit.id, true);
        break;
      case Orva::Panel::Edit::Kind::Set:
        reset = self.effect.Apply(static_cast<uint32_t>(edit.id), edit.value) || reset;
        Send(out, at, edit.id, edit.value);
        break;
      case Orva::Panel::Edit::Kind::End:
        SendGesture(out, at, edit.id, false);
        break;
    }
  }
  if (reset) {
    for (const Orva::ParameterId id :
         {Orva::ParameterId::Frequency, Orva::ParameterId::Resonance}) {
      SendGesture(out, at, id, true);
      Send(out, at, id, self.effect.Value(id));
      SendGesture(out, at, id, false);
    }
  }
  if (any) {
    SendEdges(self, out, at);
  }
}

// [audio-thread, or main-thread while inactive] Asks for the main-thread
// call that tells the host of the plug-in's own changes.
void Announce(Plugin& self) {
  if (self.effect.AnnounceNotices() && self.host->request_callback != nullptr) {
    self.host->request_callback(self.host);
  }
}

// --- Plug-in ------------------------------------------------------------------

bool Init(const clap_plugin_t* /*plugin*/) { return true; }  // [main-thread]

// [main-thread] An editor the host left open closes first.
void Destroy(const clap_plugin_t* plugin) {
  OrvaClap::DestroyEditor(*Self(plugin));
  delete Self(plugin);
}

// [main-thread] A rate no host can mean is refused, rather than a plug-in
// that silently passes audio.
bool Activate(const clap_plugin_t* plugin, double sampleRate, uint32_t /*minFrames*/,
              uint32_t /*maxFrames*/) {
  Plugin& self = *Self(plugin);
  const int32_t rate = Orva::WholeSampleRate(sampleRate);
  if (rate == 0) {
    return false;
  }
  self.sampleRate = rate;
  self.effect.Restart();
  return true;
}

void Deactivate(const clap_plugin_t* /*plugin*/) {}  // [main-thread]

bool StartProcessing(const clap_plugin_t* /*plugin*/) { return true; }  // [audio-thread]

void StopProcessing(const clap_plugin_t* /*plugin*/) {}  // [audio-thread]

// [audio-thread] Clears the filters' memory; the controls stay.
void Reset(const clap_plugin_t* plugin) { Self(plugin)->effect.Restart(); }

// [audio-thread] Parameter events act at their frame: the block is filtered
// in pieces between them. Events arrive in time order; one that does not
// (or lies past the block) acts where the block has got to.
clap_process_status Process(const clap_plugin_t* plugin, const clap_process_t* process) {
  Plugin& self = *Self(plugin);
  self.effect.TakeLoadedState();

  const uint32_t frames = process->frames_count;
  const float* in[2] = {nullptr, nullptr};
  float* out[2] = {nullptr, nullptr};
  if (process->audio_inputs_count > 0 && process->audio_inputs[0].data32 != nullptr) {
    const clap_audio_buffer_t& bus = process->audio_inputs[0];
    if (bus.channel_count >= 2) {
      in[0] = bus.data32[0];
      in[1] = bus.data32[1];
    }
  }
  if (process->audio_outputs_count > 0 && process->audio_outputs[0].data32 != nullptr) {
    const clap_audio_buffer_t& bus = process->audio_outputs[0];
    if (bus.channel_count >= 2) {
      out[0] = bus.data32[0];
      out[1] = bus.data32[1];
    }
  }

  SendEditorEdits(self, process->out_events, 0);
  const clap_input_events_t* events = process->in_events;
  const uint32_t count = events != nullptr ? events->size(events) : 0;
  uint32_t done = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const clap_event_header_t* header = events->get(events, i);
    if (header == nullptr) {
      continue;
    }
    const uint32_t at = header->time < frames ? header->time : frames;
    if (at > done) {
      self.effect.RunPart(in, out, done, at, self.sampleRate);
      done = at;
    }
    Handle(self, header, process->out_events, done);
  }
  Announce(self);
  if (frames > done) {
    self.effect.RunPart(in, out, done, frames, self.sampleRate);
  }
  return CLAP_PROCESS_CONTINUE;
}

// --- Audio ports [main-thread] ------------------------------------------------

uint32_t AudioPortCount(const clap_plugin_t* /*plugin*/, bool /*isInput*/) { return 1; }

bool AudioPortGet(const clap_plugin_t* /*plugin*/, uint32_t index, bool isInput,
                  clap_audio_port_info_t* info) {
  if (index != 0 || info == nullptr) {
    return false;
  }
  info->id = 0;
  std::strncpy(info->name, isInput ? "Input" : "Output", CLAP_NAME_SIZE - 1);
  info->name[CLAP_NAME_SIZE - 1] = '\0';
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  info->in_place_pair = 0;
  return true;
}

const clap_plugin_audio_ports_t AudioPorts = {AudioPortCount, AudioPortGet};

// --- Parameters ---------------------------------------------------------------

// [main-thread]
uint32_t ParamCount(const clap_plugin_t* /*plugin*/) { return Orva::ParameterCount; }

// [main-thread]
bool ParamGetInfo(const clap_plugin_t* /*plugin*/, uint32_t index, clap_param_info_t* info) {
  const Orva::ParameterInfo* parameter = Orva::FindParameter(index);
  if (parameter == nullptr || info == nullptr) {
    return false;
  }
  info->id = static_cast<clap_id>(parameter->id);
  switch (parameter->kind) {
    case Orva::ParameterKind::Continuous:
      info->flags = CLAP_PARAM_IS_AUTOMATABLE;
      break;
    case Orva::ParameterKind::Toggle:
    case Orva::ParameterKind::Trigger:
      info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;
      break;
    case Orva::ParameterKind::Reading:
      info->flags = CLAP_PARAM_IS_READONLY;
      break;
  }
  info->cookie = nullptr;
  std::strncpy(info->name, parameter->name, CLAP_NAME_SIZE - 1);
  info->name[CLAP_NAME_SIZE - 1] = '\0';
  info->module[0] = '\0';
  info->min_value = parameter->minimum;
  info->max_value = parameter->maximum;
  info->default_value = parameter->defaultValue;
  return true;
}

// [main-thread]
bool ParamGetValue(const clap_plugin_t* plugin, clap_id id, double* value) {
  const Orva::ParameterInfo* parameter = Orva::FindParameter(id);
  if (parameter == nullptr || value == nullptr) {
    return false;
  }
  *value = Self(plugin)->effect.Value(parameter->id);
  return true;
}

// [main-thread] The Frequency knob's text is the band in the range the
// Extended switch holds now.
bool ParamValueToText(const clap_plugin_t* plugin, clap_id id, double value, char* display,
                      uint32_t size) {
  const bool extended = Self(plugin)->effect.Current().extended;
  return Orva::FormatParameterValue(id, value, extended, display, size);
}

// [main-thread] Numbers only: a typed band has no one knob value.
bool ParamTextToValue(const clap_plugin_t* /*plugin*/, clap_id id, const char* display,
                      double* value) {
  const Orva::ParameterInfo* parameter = Orva::FindParameter(id);
  if (parameter == nullptr || display == nullptr || value == nullptr ||
      parameter->kind == Orva::ParameterKind::Reading) {
    return false;
  }
  // std::from_chars ignores the locale: "0.25" is a quarter under every one.
  double parsed = 0.0;
  const char* const end = display + std::strlen(display);
  const auto result = std::from_chars(display, end, parsed);
  if (result.ec != std::errc{} || !(parsed >= parameter->minimum && parsed <= parameter->maximum)) {
    return false;
  }
  *value = parsed;
  return true;
}

// [active ? audio-thread : main-thread] Values between blocks.
void ParamFlush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                const clap_output_events_t* out) {
  Plugin& self = *Self(plugin);
  self.effect.TakeLoadedState();
  SendEditorEdits(self, out, 0);
  const uint32_t count = in != nullptr ? in->size(in) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const clap_event_header_t* header = in->get(in, i);
    if (header != nullptr) {
      Handle(self, header, out, 0);
    }
  }
  SendEdges(self, out, 0);
  Announce(self);
}

const clap_plugin_params_t Params = {ParamCount,       ParamGetInfo,     ParamGetValue,
                                     ParamValueToText, ParamTextToValue, ParamFlush};

// --- State [main-thread] --------------------------------------------------------

// [main-thread] Asks the host to read the parameters' values or texts again.
void Rescan(const Plugin& self, clap_param_rescan_flags flags) {
  const auto* hostParams =
      static_cast<const clap_host_params_t*>(self.host->get_extension(self.host, CLAP_EXT_PARAMS));
  if (hostParams != nullptr && hostParams->rescan != nullptr) {
    hostParams->rescan(self.host, flags);
  }
}

// The controls as the host shows them: the latest value set or reported,
// whether or not any audio has run since.
bool StateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  uint8_t bytes[Orva::ControlStateSize];
  Orva::EncodeControlState(Self(plugin)->effect.Current(), bytes);
  std::size_t written = 0;
  while (written < sizeof bytes) {
    const int64_t n = stream->write(stream, bytes + written, sizeof bytes - written);
    if (n <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the whole stream (a later version may write more than this one
// reads); a stream that is not a state of ours changes nothing.
bool StateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  Plugin& self = *Self(plugin);
  uint8_t bytes[64];
  std::size_t got = 0;
  for (;;) {
    uint8_t chunk[64];
    const int64_t n = stream->read(stream, chunk, sizeof chunk);
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      break;
    }
    for (int64_t i = 0; i < n && got < sizeof bytes; ++i) {
      bytes[got++] = chunk[i];
    }
  }
  Orva::FilterEffect::Controls controls;
  if (!Orva::DecodeControlState(bytes, got, controls)) {
    return false;
  }
  self.effect.LoadState(controls);
  // The host's knobs and texts follow the loaded values.
  self.effect.TakeNotices();
  Rescan(self, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
  return true;
}

const clap_plugin_state_t State = {StateSave, StateLoad};

// --- Latency and tail [main-thread] --------------------------------------------

uint32_t LatencyGet(const clap_plugin_t* /*plugin*/) { return 0; }

const clap_plugin_latency_t Latency = {LatencyGet};

uint32_t TailGet(const clap_plugin_t* plugin) {
  const Plugin& self = *Self(plugin);
  return Orva::TailFrames(self.sampleRate > 0 ? self.sampleRate : 48000);
}

const clap_plugin_tail_t Tail = {TailGet};

// [thread-safe]
const void* GetExtension(const clap_plugin_t* /*plugin*/, const char* id) {
  if (id == nullptr) return nullptr;
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &AudioPorts;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &Params;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &State;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &Latency;
  if (std::strcmp(id, ClapExtensionTail) == 0) return &Tail;
  return OrvaClap::EditorExtension(id);
}

// [main-thread] The call request_callback asked for: the host reads again
// what the plug-in changed itself.
void OnMainThread(const clap_plugin_t* plugin) {
  Plugin& self = *Self(plugin);
  const uint32_t notices = self.effect.TakeNotices();
  clap_param_rescan_flags flags = 0;
  if ((notices & Orva::AutomatedEffect::KnobsReset) != 0) {
    flags |= CLAP_PARAM_RESCAN_VALUES;
  }
  if ((notices & Orva::AutomatedEffect::TextChanged) != 0) {
    flags |= CLAP_PARAM_RESCAN_TEXT;
  }
  if (flags != 0) {
    Rescan(self, flags);
  }
}

// --- Factory [thread-safe] -----------------------------------------------------

uint32_t FactoryCount(const clap_plugin_factory_t* /*factory*/) { return 1; }

const clap_plugin_descriptor_t* FactoryDescriptor(const clap_plugin_factory_t* /*factory*/,
                                                  uint32_t index) {
  return index == 0 ? &Descriptor : nullptr;
}

// [main-thread]
const clap_plugin_t* FactoryCreate(const clap_plugin_factory_t* /*factory*/,
                                   const clap_host_t* host, const char* id) {
  if (host == nullptr || id == nullptr || std::strcmp(id, PluginId) != 0 ||
      !clap_version_is_compatible(host->clap_version)) {
    return nullptr;
  }
  auto* self = new (std::nothrow) Plugin(host);
  if (self == nullptr) {
    return nullptr;
  }
  self->clap.desc = &Descriptor;
  self->clap.plugin_data = self;
  self->clap.init = Init;
  self->clap.destroy = Destroy;
  self->clap.activate = Activate;
  self->clap.deactivate = Deactivate;
  self->clap.start_processing = StartProcessing;
  self->clap.stop_processing = StopProcessing;
  self->clap.reset = Reset;
  self->clap.process = Process;
  self->clap.get_extension = GetExtension;
  self->clap.on_main_thread = OnMainThread;
  return &self->clap;
}

const clap_plugin_factory_t Factory = {FactoryCount, FactoryDescriptor, FactoryCreate};

bool EntryInit(const char* /*path*/) { return true; }
void EntryDeinit() {}
const void* EntryGetFactory(const char* id) {
  return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &Factory : nullptr;
}

}  // namespace

// The library's one export.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, EntryInit,
                                                               EntryDeinit, EntryGetFactory};
