// SPDX-License-Identifier: MIT
// ORVA Filter as a VST3 plug-in: a thin adapter from the VST3 host's calls
// to the effect as a plug-in format drives it (effect/automated_effect.h).
// All of the sound is the effect's, so a VST3 host plays the bits the
// VirtualDJ plug-in plays.
//
// Written against the VST3 binary interface as the "travesty" C headers
// declare it (no Steinberg SDK, no framework), so that the Frequency
// parameter's text is the band and the tail is reported. One object is the
// component, the audio processor and the edit controller at once (a
// single-component effect): each interface is a vtable pointer inside it,
// and every call finds the object from the interface it came through.
//
// Threads, as VST3 defines them: the factory, initialize, terminate, the
// component's and the controller's calls run on the host's main (UI)
// thread; setup_processing and set_active with processing stopped; process
// on the audio thread, possibly at the same time as main-thread calls. The
// two sides meet in the effect's hand-overs and atomic mirrors, without
// locks.
//
// What the host shows. A change the plug-in makes itself (Reset moving the
// knobs, the range switch changing the Frequency knob's text) is posted by
// the audio side and told to the host on the main thread, at the next call
// the host makes into the controller (hosts hand every block's output
// changes to the controller there, so that call comes within a block or
// two): the knobs as one edit each through IComponentHandler, so that
// automation being written records them, then a restart asking the host to
// read the values and their texts again. Never before the controller holds
// a value the host is setting: a host that reads every value again on the
// restart would take the old one for the one it has yet to hand to the
// processor.
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <tuple>

#include "effect/automated_effect.h"
#include "effect/control_state.h"
#include "effect/parameters.h"
#include "vst3/editor_view.h"
#include "vst3/faces.h"

#if defined(_WIN32)
#define ORVA_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define ORVA_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The plug-in's class id, chosen once: hosts keep projects and presets by
// it. Never change it.
constexpr v3_tuid ClassId = V3_ID(0x4F525641, 0x46696C74, 0x8E1C5B27, 0x0D3A9C61);

constexpr const char* PluginName = "ORVA Filter";
constexpr const char* Vendor = "ORVA";
constexpr const char* SubCategories = "Fx|Filter";
// The version of the VST3 interfaces this adapter implements.
constexpr const char* InterfaceVersion = "VST 3.7.4";
// Results, as v3_result: on Windows the interface uses COM's codes, which
// are unsigned in the headers' enumeration.
constexpr auto InvalidArgument = static_cast<v3_result>(V3_INVALID_ARG);
constexpr auto NoInterface = static_cast<v3_result>(V3_NO_INTERFACE);
constexpr auto NotImplemented = static_cast<v3_result>(V3_NOT_IMPLEMENTED);
constexpr auto InternalError = static_cast<v3_result>(V3_INTERNAL_ERR);
constexpr auto OutOfMemory = static_cast<v3_result>(V3_NOMEM);
constexpr auto Ok = static_cast<v3_result>(V3_OK);
constexpr auto True = static_cast<v3_result>(V3_TRUE);
constexpr auto False = static_cast<v3_result>(V3_FALSE);

constexpr v3_speaker_arrangement Stereo = V3_SPEAKER_L | V3_SPEAKER_R;

// Up to this many parameter points a block are applied at their own
// offsets; past it, each parameter's last point of the block stands for all.
constexpr int32_t MaxPoints = 512;

struct Plugin;
using PluginFaces = OrvaVst3::Faces<Plugin>;

template <class Vtable>
Plugin& Owner(void* self) {
  return PluginFaces::Owner<Vtable>(self);
}

struct Plugin {
  Plugin() noexcept;

  PluginFaces::Face<v3_component_cpp> component;
  PluginFaces::Face<v3_audio_processor_cpp> processor;
  PluginFaces::Face<v3_edit_controller_cpp> controller;
  std::atomic<uint32_t> references{1};

  Orva::AutomatedEffect effect;
  int32_t sampleRate = 0;                    // [main thread, processing stopped]
  v3_component_handler** handler = nullptr;  // [main thread]

  // The knobs as the host's controller side last set or saw them
  // (normalised), for get_parameter_normalised.
  std::atomic<double> shown[Orva::ParameterCount] = {};

  // [main thread] Set while the host is being told of the plug-in's own
  // changes: the host's calls back into the controller do not tell again.
  bool telling = false;
};

// [main thread] Tells the host what the audio side posted (see the top of
// this file). Called from the controller's calls: on entry, and by a set
// once it holds the host's value.
void TellHost(Plugin& self) {
  if (self.telling || self.handler == nullptr) {
    return;
  }
  const uint32_t notices = self.effect.TakeNotices();
  if (notices == 0) {
    return;
  }
  self.telling = true;
  auto* const handler = v3_cpp_obj(self.handler);
  if ((notices & Orva::AutomatedEffect::KnobsReset) != 0) {
    for (const Orva::ParameterId id :
         {Orva::ParameterId::Frequency, Orva::ParameterId::Resonance, Orva::ParameterId::Reset}) {
      const auto param = static_cast<v3_param_id>(id);
      handler->begin_edit(self.handler, param);
      handler->perform_edit(self.handler, param,
                            self.shown[static_cast<uint32_t>(id)].load(std::memory_order_relaxed));
      handler->end_edit(self.handler, param);
    }
  }
  handler->restart_component(self.handler, V3_RESTART_PARAM_VALUES_CHANGED);
  self.telling = false;
}

// --- Values ----------------------------------------------------------------

double ToNormalised(const Orva::ParameterInfo& info, double plain) {
  const double span = info.maximum - info.minimum;
  const double normalised = (plain - info.minimum) / span;
  return normalised >= 0.0 ? (normalised <= 1.0 ? normalised : 1.0) : 0.0;
}

// NaN stays NaN: the effect maps it as it maps any value (a knob's NaN is
// the centre).
double ToPlain(const Orva::ParameterInfo& info, double normalised) {
  if (std::isnan(normalised)) {
    return normalised;
  }
  const double held = normalised >= 0.0 ? (normalised <= 1.0 ? normalised : 1.0) : 0.0;
  return info.minimum + held * (info.maximum - info.minimum);
}

// The controller's value of parameter `id` set to what the effect holds.
void ShowHeld(Plugin& self, Orva::ParameterId id) {
  const auto index = static_cast<uint32_t>(id);
  self.shown[index].store(ToNormalised(Orva::Parameters[index], self.effect.Value(id)),
                          std::memory_order_relaxed);
}

void ToUtf16(const char* text, int16_t* out, std::size_t size) {
  std::size_t i = 0;
  for (; i + 1 < size && text[i] != '\0'; ++i) {
    out[i] = static_cast<int16_t>(static_cast<unsigned char>(text[i]));
  }
  out[i] = 0;
}

void CopyText(const char* text, char* out, std::size_t size) {
  std::size_t i = 0;
  for (; i + 1 < size && text[i] != '\0'; ++i) {
    out[i] = text[i];
  }
  out[i] = '\0';
}

Plugin::Plugin() noexcept {
  for (const auto& info : Orva::Parameters) {
    shown[static_cast<uint32_t>(info.id)].store(ToNormalised(info, info.defaultValue));
  }
}

// --- Reference counting (every interface) -----------------------------------

v3_result V3_API QueryInterface(Plugin& self, const v3_tuid iid, void** object) {
  if (object == nullptr) {
    return InvalidArgument;
  }
  void* face = nullptr;
  if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_base_iid) ||
      v3_tuid_match(iid, v3_component_iid)) {
    face = &self.component;
  } else if (v3_tuid_match(iid, v3_audio_processor_iid)) {
    face = &self.processor;
  } else if (v3_tuid_match(iid, v3_edit_controller_iid)) {
    face = &self.controller;
  }
  if (face == nullptr) {
    *object = nullptr;
    return NoInterface;
  }
  self.references.fetch_add(1, std::memory_order_relaxed);
  *object = face;
  return Ok;
}

uint32_t Unref(Plugin& self) {
  const uint32_t left = self.references.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    if (self.handler != nullptr) {
      v3_cpp_obj_unref(self.handler);
    }
    delete &self;
  }
  return left;
}

// --- Plug-in base [main thread] ----------------------------------------------

v3_result V3_API Initialize(void* /*self*/, v3_funknown** /*context*/) { return Ok; }
v3_result V3_API Terminate(void* /*self*/) { return Ok; }

// --- State -------------------------------------------------------------------

// Reads a whole stream of ours: true with `controls` set, false for a stream
// that is not a state of ours (or fails).
bool ReadState(v3_bstream** stream, Orva::FilterEffect::Controls& controls) {
  if (stream == nullptr) {
    return false;
  }
  uint8_t bytes[64];
  int32_t got = 0;
  while (got < static_cast<int32_t>(sizeof bytes)) {
    int32_t n = 0;
    if (v3_cpp_obj(stream)->read(stream, bytes + got, static_cast<int32_t>(sizeof bytes) - got,
                                 &n) != Ok ||
        n <= 0) {
      break;
    }
    got += n;
  }
  return Orva::DecodeControlState(bytes, static_cast<std::size_t>(got), controls);
}

// --- Component [main thread] -------------------------------------------------

v3_result V3_API GetControllerClassId(void* /*self*/, v3_tuid /*classId*/) {
  return NotImplemented;  // the component is its own controller
}

v3_result V3_API SetIoMode(void* /*self*/, int32_t /*mode*/) { return Ok; }

int32_t V3_API GetBusCount(void* /*self*/, int32_t mediaType, int32_t /*direction*/) {
  return mediaType == V3_AUDIO ? 1 : 0;
}

v3_result V3_API GetBusInfo(void* /*self*/, int32_t mediaType, int32_t direction, int32_t index,
                            v3_bus_info* info) {
  if (mediaType != V3_AUDIO || index != 0 || info == nullptr ||
      (direction != V3_INPUT && direction != V3_OUTPUT)) {
    return InvalidArgument;
  }
  info->media_type = V3_AUDIO;
  info->direction = direction;
  info->channel_count = 2;
  ToUtf16(direction == V3_INPUT ? "Input" : "Output", info->bus_name, 128);
  info->bus_type = V3_MAIN;
  info->flags = V3_DEFAULT_ACTIVE;
  return Ok;
}

v3_result V3_API GetRoutingInfo(void* /*self*/, v3_routing_info* /*in*/, v3_routing_info* /*out*/) {
  return NotImplemented;
}

v3_result V3_API ActivateBus(void* /*self*/, int32_t mediaType, int32_t direction, int32_t index,
                             v3_bool /*state*/) {
  return mediaType == V3_AUDIO && index == 0 && (direction == V3_INPUT || direction == V3_OUTPUT)
             ? Ok
             : InvalidArgument;
}

// [main thread, processing stopped] Activation starts the filters afresh;
// the controls stay.
v3_result V3_API SetActive(void* self, v3_bool state) {
  if (state != 0) {
    Owner<v3_component_cpp>(self).effect.Restart();
  }
  return Ok;
}

// A state loaded while the audio thread runs reaches the sound at its next
// block. The host's knobs follow: the controller's values change, and the
// host is told to read them again.
v3_result V3_API SetState(void* self, v3_bstream** stream) {
  Plugin& plugin = Owner<v3_component_cpp>(self);
  Orva::FilterEffect::Controls controls;
  if (!ReadState(stream, controls)) {
    return InvalidArgument;
  }
  TellHost(plugin);
  plugin.effect.LoadState(controls);
  plugin.effect.TakeNotices();  // the restart below tells the host all
  for (const Orva::ParameterId id :
       {Orva::ParameterId::Frequency, Orva::ParameterId::Resonance, Orva::ParameterId::Extended}) {
    ShowHeld(plugin, id);
  }
  if (plugin.handler != nullptr) {
    v3_cpp_obj(plugin.handler)->restart_component(plugin.handler, V3_RESTART_PARAM_VALUES_CHANGED);
  }
  return Ok;
}

// The controls as the host shows them: the latest value set on either side,
// whether or not any audio has run since.
v3_result V3_API GetState(void* self, v3_bstream** stream) {
  Plugin& plugin = Owner<v3_component_cpp>(self);
  TellHost(plugin);
  if (stream == nullptr) {
    return InvalidArgument;
  }
  uint8_t bytes[Orva::ControlStateSize];
  Orva::EncodeControlState(plugin.effect.Current(), bytes);
  int32_t written = 0;
  while (written < static_cast<int32_t>(sizeof bytes)) {
    int32_t n = 0;
    if (v3_cpp_obj(stream)->write(stream, bytes + written,
                                  static_cast<int32_t>(sizeof bytes) - written, &n) != Ok ||
        n <= 0) {
      return InternalError;
    }
    written += n;
  }
  return Ok;
}

const v3_component_cpp ComponentVtable = {
    PluginFaces::Unknown<v3_component_cpp>,
    {Initialize, Terminate},
    {GetControllerClassId, SetIoMode, GetBusCount, GetBusInfo, GetRoutingInfo, ActivateBus,
     SetActive, SetState, GetState},
};

// --- Audio processor ---------------------------------------------------------

// [main thread] Stereo in, stereo out, and nothing else.
v3_result V3_API SetBusArrangements(void* /*self*/, v3_speaker_arrangement* inputs,
                                    int32_t inputCount, v3_speaker_arrangement* outputs,
                                    int32_t outputCount) {
  if (inputCount == 1 && outputCount == 1 && inputs != nullptr && outputs != nullptr &&
      inputs[0] == Stereo && outputs[0] == Stereo) {
    return True;
  }
  return False;
}

v3_result V3_API GetBusArrangement(void* /*self*/, int32_t direction, int32_t index,
                                   v3_speaker_arrangement* arrangement) {
  if (index != 0 || arrangement == nullptr || (direction != V3_INPUT && direction != V3_OUTPUT)) {
    return InvalidArgument;
  }
  *arrangement = Stereo;
  return Ok;
}

v3_result V3_API CanProcessSampleSize(void* /*self*/, int32_t size) {
  return size == V3_SAMPLE_32 ? True : False;
}

uint32_t V3_API GetLatencySamples(void* /*self*/) { return 0; }

// [main thread, processing stopped] A rate no host can mean, or samples
// other than 32-bit floats, are refused.
v3_result V3_API SetupProcessing(void* self, v3_process_setup* setup) {
  if (setup == nullptr || setup->symbolic_sample_size != V3_SAMPLE_32) {
    return InvalidArgument;
  }
  const int32_t rate = Orva::WholeSampleRate(setup->sample_rate);
  if (rate == 0) {
    return InvalidArgument;
  }
  Owner<v3_audio_processor_cpp>(self).sampleRate = rate;
  return Ok;
}

v3_result V3_API SetProcessing(void* /*self*/, v3_bool /*state*/) { return Ok; }

struct Point {
  int32_t offset;
  uint32_t id;
  double normalised;
};

// The block's parameter points in time order (a stable insertion sort: a
// host's points for one parameter keep their order).
int32_t GatherPoints(v3_param_changes** changes, int32_t frames, Point (&points)[MaxPoints]) {
  if (changes == nullptr) {
    return 0;
  }
  const int32_t queues = v3_cpp_obj(changes)->get_param_count(changes);
  int32_t total = 0;
  for (int32_t q = 0; q < queues; ++q) {
    v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, q);
    if (queue != nullptr) {
      total += v3_cpp_obj(queue)->get_point_count(queue);
    }
  }
  const bool lastOnly = total > MaxPoints;
  int32_t count = 0;
  for (int32_t q = 0; q < queues && count < MaxPoints; ++q) {
    v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, q);
    if (queue == nullptr) {
      continue;
    }
    const uint32_t id = v3_cpp_obj(queue)->get_param_id(queue);
    const int32_t n = v3_cpp_obj(queue)->get_point_count(queue);
    for (int32_t i = lastOnly ? n - 1 : 0; i >= 0 && i < n && count < MaxPoints; ++i) {
      Point point{0, id, 0.0};
      if (v3_cpp_obj(queue)->get_point(queue, i, &point.offset, &point.normalised) != Ok) {
        continue;
      }
      point.offset = point.offset < 0 ? 0 : (point.offset > frames ? frames : point.offset);
      int32_t at = count++;
      while (at > 0 && points[at - 1].offset > point.offset) {
        points[at] = points[at - 1];
        --at;
      }
      points[at] = point;
    }
  }
  return count;
}

void Report(v3_param_changes** out, int32_t offset, Orva::ParameterId id, double normalised) {
  if (out == nullptr) {
    return;
  }
  v3_param_id param = static_cast<v3_param_id>(id);
  int32_t index = 0;
  v3_param_value_queue** queue = v3_cpp_obj(out)->add_param_data(out, &param, &index);
  if (queue != nullptr) {
    int32_t point = 0;
    v3_cpp_obj(queue)->add_point(queue, offset, normalised, &point);
  }
}

void ReportEdges(Plugin& self, v3_param_changes** out, int32_t offset) {
  const Orva::AutomatedEffect::EdgeChange change = self.effect.TakeEdgeChange();
  for (const auto& [moved, id, hz] :
       {std::tuple{change.low, Orva::ParameterId::LowEdge, change.band.lowEdgeHz},
        std::tuple{change.high, Orva::ParameterId::HighEdge, change.band.highEdgeHz}}) {
    if (moved) {
      Report(out, offset, id, ToNormalised(Orva::Parameters[static_cast<uint32_t>(id)], hz));
    }
  }
}

// [audio thread] Parameter points act at their sample offsets: the block is
// filtered in pieces between them. A Reset press is reported back as output
// parameter changes: Frequency to the centre, Resonance to 0 and the button
// let go, so a host that follows them moves its own knobs.
v3_result V3_API ProcessAudio(void* self, v3_process_data* data) {
  Plugin& plugin = Owner<v3_audio_processor_cpp>(self);
  if (data == nullptr || data->nframes < 0) {
    return InvalidArgument;
  }
  if (data->nframes > 0 && data->symbolic_sample_size != V3_SAMPLE_32) {
    return InvalidArgument;
  }
  plugin.effect.TakeLoadedState();

  const int32_t frames = data->nframes;
  const float* in[2] = {nullptr, nullptr};
  float* out[2] = {nullptr, nullptr};
  if (data->num_input_buses > 0 && data->inputs != nullptr && data->inputs[0].num_channels >= 2 &&
      data->inputs[0].channel_buffers_32 != nullptr) {
    in[0] = data->inputs[0].channel_buffers_32[0];
    in[1] = data->inputs[0].channel_buffers_32[1];
  }
  if (data->num_output_buses > 0 && data->outputs != nullptr &&
      data->outputs[0].num_channels >= 2 && data->outputs[0].channel_buffers_32 != nullptr) {
    out[0] = data->outputs[0].channel_buffers_32[0];
    out[1] = data->outputs[0].channel_buffers_32[1];
    data->outputs[0].channel_silence_bitset = 0;
  }

  Point points[MaxPoints];
  const int32_t count = GatherPoints(data->input_params, frames, points);
  const auto run = [&](int32_t from, int32_t to) {
    plugin.effect.RunPart(in, out, static_cast<uint32_t>(from), static_cast<uint32_t>(to),
                          plugin.sampleRate);
  };
  int32_t done = 0;
  for (int32_t i = 0; i < count; ++i) {
    const Point& point = points[i];
    const Orva::ParameterInfo* info = Orva::FindParameter(point.id);
    if (info == nullptr || info->kind == Orva::ParameterKind::Reading) {
      continue;
    }
    if (point.offset > done) {
      run(done, point.offset);
      done = point.offset;
    }
    const bool pressed = plugin.effect.Apply(point.id, ToPlain(*info, point.normalised));
    // The host's value, held in range (a NaN as the value it plays).
    plugin.shown[point.id].store(std::isnan(point.normalised)
                                     ? ToNormalised(*info, plugin.effect.Value(info->id))
                                     : ToNormalised(*info, ToPlain(*info, point.normalised)),
                                 std::memory_order_relaxed);
    if (pressed) {
      // The host takes the button as let go and never sends the 0 back, so
      // its next 1 is a new press.
      plugin.effect.Apply(static_cast<uint32_t>(Orva::ParameterId::Reset), 0.0);
      for (const Orva::ParameterId id :
           {Orva::ParameterId::Frequency, Orva::ParameterId::Resonance, Orva::ParameterId::Reset}) {
        ShowHeld(plugin, id);
      }
      Report(data->output_params, done, Orva::ParameterId::Frequency, 0.5);
      Report(data->output_params, done, Orva::ParameterId::Resonance, 0.0);
      Report(data->output_params, done, Orva::ParameterId::Reset, 0.0);
    }
    ReportEdges(plugin, data->output_params, done);
  }
  if (frames > done) {
    run(done, frames);
  }
  ReportEdges(plugin, data->output_params, done);
  return Ok;
}

uint32_t V3_API GetTailSamples(void* self) {
  const int32_t rate = Owner<v3_audio_processor_cpp>(self).sampleRate;
  return Orva::TailFrames(rate > 0 ? rate : 48000);
}

const v3_audio_processor_cpp ProcessorVtable = {
    PluginFaces::Unknown<v3_audio_processor_cpp>,
    {SetBusArrangements, GetBusArrangement, CanProcessSampleSize, GetLatencySamples,
     SetupProcessing, SetProcessing, ProcessAudio, GetTailSamples},
};

// --- Edit controller [main thread] ------------------------------------------

// The component's state, handed to the controller side: the values are the
// component's already.
v3_result V3_API SetComponentState(void* /*self*/, v3_bstream** stream) {
  Orva::FilterEffect::Controls controls;
  return ReadState(stream, controls) ? Ok : InvalidArgument;
}

// The controller keeps no state of its own.
v3_result V3_API SetControllerState(void* /*self*/, v3_bstream** /*stream*/) { return Ok; }
v3_result V3_API GetControllerState(void* /*self*/, v3_bstream** /*stream*/) { return Ok; }

int32_t V3_API GetParameterCount(void* /*self*/) { return Orva::ParameterCount; }

v3_result V3_API GetParameterInfo(void* /*self*/, int32_t index, v3_param_info* info) {
  const Orva::ParameterInfo* parameter =
      index >= 0 ? Orva::FindParameter(static_cast<uint32_t>(index)) : nullptr;
  if (parameter == nullptr || info == nullptr) {
    return InvalidArgument;
  }
  info->param_id = static_cast<v3_param_id>(parameter->id);
  ToUtf16(parameter->name, info->title, 128);
  ToUtf16(parameter->shortName, info->short_title, 128);
  ToUtf16(parameter->unit, info->units, 128);
  const bool stepped = parameter->kind == Orva::ParameterKind::Toggle ||
                       parameter->kind == Orva::ParameterKind::Trigger;
  info->step_count = stepped ? 1 : 0;
  info->default_normalised_value = ToNormalised(*parameter, parameter->defaultValue);
  info->unit_id = 0;
  info->flags =
      parameter->kind == Orva::ParameterKind::Reading ? V3_PARAM_READ_ONLY : V3_PARAM_CAN_AUTOMATE;
  return Ok;
}

// The Frequency knob's text is the band in the range the Extended switch
// holds now.
v3_result V3_API GetParameterStringForValue(void* self, v3_param_id id, double normalised,
                                            v3_str_128 output) {
  TellHost(Owner<v3_edit_controller_cpp>(self));
  const Orva::ParameterInfo* parameter = Orva::FindParameter(id);
  if (parameter == nullptr || output == nullptr) {
    return InvalidArgument;
  }
  const bool extended = Owner<v3_edit_controller_cpp>(self).effect.Current().extended;
  char text[128];
  Orva::FormatParameterValue(id, ToPlain(*parameter, normalised), extended, text, sizeof text);
  ToUtf16(text, output, 128);
  return Ok;
}

// Numbers only (a typed band has no one knob value), in the parameter's
// own units; the locale plays no part.
v3_result V3_API GetParameterValueForString(void* /*self*/, v3_param_id id, int16_t* input,
                                            double* output) {
  const Orva::ParameterInfo* parameter = Orva::FindParameter(id);
  if (parameter == nullptr || input == nullptr || output == nullptr ||
      parameter->kind == Orva::ParameterKind::Reading) {
    return InvalidArgument;
  }
  char text[128];
  std::size_t length = 0;
  for (; length + 1 < sizeof text && input[length] != 0; ++length) {
    text[length] =
        input[length] > 0 && input[length] < 128 ? static_cast<char>(input[length]) : '?';
  }
  text[length] = '\0';
  double plain = 0.0;
  const auto result = std::from_chars(text, text + length, plain);
  if (result.ec != std::errc{} || !(plain >= parameter->minimum && plain <= parameter->maximum)) {
    return InvalidArgument;
  }
  *output = ToNormalised(*parameter, plain);
  return Ok;
}

double V3_API NormalisedToPlain(void* /*self*/, v3_param_id id, double normalised) {
  const Orva::ParameterInfo* parameter = Orva::FindParameter(id);
  return parameter != nullptr ? ToPlain(*parameter, normalised) : normalised;
}

double V3_API PlainToNormalised(void* /*self*/, v3_param_id id, double plain) {
  const Orva::ParameterInfo* parameter = Orva::FindParameter(id);
  return parameter != nullptr ? ToNormalised(*parameter, plain) : plain;
}

double V3_API GetParameterNormalised(void* self, v3_param_id id) {
  Plugin& plugin = Owner<v3_edit_controller_cpp>(self);
  TellHost(plugin);
  const Orva::ParameterInfo* parameter = Orva::FindParameter(id);
  if (parameter == nullptr) {
    return 0.0;
  }
  if (parameter->kind == Orva::ParameterKind::Reading) {
    return ToNormalised(*parameter, plugin.effect.Value(parameter->id));
  }
  return plugin.shown[id].load(std::memory_order_relaxed);
}

// The host's knob moved: shown and saved at once; the sound follows when the
// host hands the change to the processor. Hosts also hand the processor's
// output changes here.
v3_result V3_API SetParameterNormalised(void* self, v3_param_id id, double normalised) {
  Plugin& plugin = Owner<v3_edit_controller_cpp>(self);
  const Orva::ParameterInfo* parameter = Orva::FindParameter(id);
  const bool taken = parameter != nullptr && parameter->kind != Orva::ParameterKind::Reading &&
                     normalised >= 0.0 && normalised <= 1.0;
  if (taken) {
    plugin.shown[id].store(normalised, std::memory_order_relaxed);
    plugin.effect.Show(id, ToPlain(*parameter, normalised));
  }
  // Only once the controller holds the host's value: a host that reads
  // every value again on the restart must read this one as it set it.
  TellHost(plugin);
  return taken ? Ok : InvalidArgument;
}

v3_result V3_API SetComponentHandler(void* self, v3_component_handler** handler) {
  Plugin& plugin = Owner<v3_edit_controller_cpp>(self);
  if (handler != nullptr) {
    v3_cpp_obj_ref(handler);
  }
  if (plugin.handler != nullptr) {
    v3_cpp_obj_unref(plugin.handler);
  }
  plugin.handler = handler;
  return Ok;
}

v3_component_handler** HandlerOf(v3_edit_controller** controller) {
  return Owner<v3_edit_controller_cpp>(controller).handler;
}

// The panel, as the editor the host asks for by name (vst3/editor_view.h).
v3_plugin_view** V3_API CreateView(void* self, const char* name) {
  if (name == nullptr || std::strcmp(name, "editor") != 0) {
    return nullptr;
  }
  return OrvaVst3::CreateEditorView(static_cast<v3_edit_controller**>(self), HandlerOf);
}

const v3_edit_controller_cpp ControllerVtable = {
    PluginFaces::Unknown<v3_edit_controller_cpp>,
    {Initialize, Terminate},
    {SetComponentState, SetControllerState, GetControllerState, GetParameterCount, GetParameterInfo,
     GetParameterStringForValue, GetParameterValueForString, NormalisedToPlain, PlainToNormalised,
     GetParameterNormalised, SetParameterNormalised, SetComponentHandler, CreateView},
};

// --- Factory [any thread] ------------------------------------------------------

struct Factory {
  const v3_plugin_factory_cpp* vtable;
};

v3_result V3_API FactoryQuery(void* self, const v3_tuid iid, void** object) {
  if (object == nullptr) {
    return InvalidArgument;
  }
  if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
      v3_tuid_match(iid, v3_plugin_factory_2_iid) || v3_tuid_match(iid, v3_plugin_factory_3_iid)) {
    *object = self;
    return Ok;
  }
  *object = nullptr;
  return NoInterface;
}

// The factory lives as long as the library: counting is not needed.
uint32_t V3_API FactoryRef(void* /*self*/) { return 1; }
uint32_t V3_API FactoryUnref(void* /*self*/) { return 1; }

v3_result V3_API GetFactoryInfo(void* /*self*/, v3_factory_info* info) {
  if (info == nullptr) {
    return InvalidArgument;
  }
  std::memset(info, 0, sizeof *info);
  CopyText(Vendor, info->vendor, sizeof info->vendor);
  info->flags = 0x10;  // strings in UTF-16 where the interface has them
  return Ok;
}

int32_t V3_API CountClasses(void* /*self*/) { return 1; }

// The fields every version of the class description shares; false for a
// class the factory does not have.
template <class Info>
bool DescribeClass(int32_t index, Info* info) {
  if (index != 0 || info == nullptr) {
    return false;
  }
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->class_id, ClassId, sizeof(v3_tuid));
  info->cardinality = 0x7FFFFFFF;  // any number of instances
  CopyText("Audio Module Class", info->category, sizeof info->category);
  return true;
}

v3_result V3_API GetClassInfo(void* /*self*/, int32_t index, v3_class_info* info) {
  if (!DescribeClass(index, info)) {
    return InvalidArgument;
  }
  CopyText(PluginName, info->name, sizeof info->name);
  return Ok;
}

v3_result V3_API CreateInstance(void* /*self*/, const v3_tuid classId, const v3_tuid iid,
                                void** instance) {
  if (instance == nullptr) {
    return InvalidArgument;
  }
  *instance = nullptr;
  if (!v3_tuid_match(classId, ClassId)) {
    return NoInterface;
  }
  auto* plugin = new (std::nothrow) Plugin();
  if (plugin == nullptr) {
    return OutOfMemory;
  }
  plugin->component = {&ComponentVtable, plugin};
  plugin->processor = {&ProcessorVtable, plugin};
  plugin->controller = {&ControllerVtable, plugin};
  const v3_result result = QueryInterface(*plugin, iid, instance);
  Unref(*plugin);  // the host's reference, if any, keeps it
  return result;
}

// The component is its own controller, so the class is not distributable
// (class flags 0).
v3_result V3_API GetClassInfo2(void* /*self*/, int32_t index, v3_class_info_2* info) {
  if (!DescribeClass(index, info)) {
    return InvalidArgument;
  }
  CopyText(PluginName, info->name, sizeof info->name);
  CopyText(SubCategories, info->sub_categories, sizeof info->sub_categories);
  CopyText(Vendor, info->vendor, sizeof info->vendor);
  CopyText(ORVA_VERSION, info->version, sizeof info->version);
  CopyText(InterfaceVersion, info->sdk_version, sizeof info->sdk_version);
  return Ok;
}

v3_result V3_API GetClassInfoUtf16(void* /*self*/, int32_t index, v3_class_info_3* info) {
  if (!DescribeClass(index, info)) {
    return InvalidArgument;
  }
  ToUtf16(PluginName, info->name, 64);
  CopyText(SubCategories, info->sub_categories, sizeof info->sub_categories);
  ToUtf16(Vendor, info->vendor, 64);
  ToUtf16(ORVA_VERSION, info->version, 64);
  ToUtf16(InterfaceVersion, info->sdk_version, 64);
  return Ok;
}

v3_result V3_API SetHostContext(void* /*self*/, v3_funknown** /*host*/) { return Ok; }

const v3_plugin_factory_cpp FactoryVtable = {
    {FactoryQuery, FactoryRef, FactoryUnref},
    {GetFactoryInfo, CountClasses, GetClassInfo, CreateInstance},
    {GetClassInfo2},
    {GetClassInfoUtf16, SetHostContext},
};

Factory TheFactory = {&FactoryVtable};

}  // namespace

// The library's exports: the factory, and the module's start and end calls
// each platform's hosts make.
ORVA_VST3_EXPORT void* V3_API GetPluginFactory() { return &TheFactory; }
#if defined(_WIN32)
ORVA_VST3_EXPORT bool V3_API InitDll() { return true; }
ORVA_VST3_EXPORT bool V3_API ExitDll() { return true; }
#else
ORVA_VST3_EXPORT bool ModuleEntry(void* /*library*/) { return true; }
ORVA_VST3_EXPORT bool ModuleExit() { return true; }
#endif
