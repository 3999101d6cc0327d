// SPDX-License-Identifier: MIT
// ORVA Filter in a web page: a thin adapter that exports the effect core to
// JavaScript from a standalone WebAssembly module (no glue code), the way
// the VirtualDJ host drives the plug-in: the host writes a control's
// variable, then reports the change, and the status line follows. All of
// the sound is the core's, so the page plays the DLL's bits.
//
// One module instance holds one effect. The page's AudioWorklet owns one for
// the sound; the page's main thread owns another for the response curve and
// the offline export. Every call of an instance runs on the thread that owns
// it, so nothing here is shared between threads.
//
// The same file builds natively for the tests, which replay sessions
// through it and compare the core's doubles with the module's.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "dsp/block_processing.h"
#include "effect/filter_effect.h"
#include "effect/parameters.h"
#include "effect/reported_controls.h"
#include "web/bypass.h"
#include "web/web_export.h"

namespace {

// The controls by the table's ids, as the DJ host registers them.
using Orva::ParameterId;
constexpr auto FrequencyId = static_cast<int32_t>(ParameterId::Frequency);
constexpr auto ResonanceId = static_cast<int32_t>(ParameterId::Resonance);
constexpr auto ExtendedId = static_cast<int32_t>(ParameterId::Extended);
constexpr auto ResetId = static_cast<int32_t>(ParameterId::Reset);
// The page's own control after the host's: the A/B switch (web/bypass.h).
constexpr int32_t BypassId = ResetId + 1;
static_assert(Orva::Parameters[BypassId].kind == Orva::ParameterKind::Reading,
              "the host's controls end where the bypass's id starts");

// Frames of the exchange buffer: interleaved stereo, written by the page,
// filtered in place.
constexpr int32_t BufferFrames = 4096;

struct WebEffect {
  Orva::FilterEffect core;
  // The host's variables.
  float frequency = 0.5f;
  float resonance = 0.0f;
  float extended = 0.0f;
  float resetButton = 0.0f;
  float bypassSwitch = 0.0f;
  OrvaWeb::Bypass bypass;
  char status[Orva::FilterEffect::StatusTextSize] = {};
};

alignas(WebEffect) unsigned char g_storage[sizeof(WebEffect)];
WebEffect* g_effect = nullptr;
alignas(16) float g_buffer[2 * BufferFrames];
// The input of a block while the bypass is engaged.
alignas(16) float g_dry[2 * BufferFrames];

WebEffect& Effect() {
  if (g_effect == nullptr) {
    g_effect = new (g_storage) WebEffect();
    g_effect->core.FormatStatus(g_effect->status, sizeof g_effect->status);
  }
  return *g_effect;
}

// FNV-1a over the bytes of a run of doubles and integers.
struct Hash {
  uint64_t value = 0xcbf29ce484222325ull;
  void Add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      value = (value ^ bytes[i]) * 0x100000001b3ull;
    }
  }
  void Add(double x) { Add(&x, sizeof x); }
  void Add(int32_t x) { Add(&x, sizeof x); }
};

template <class Stage>
void AddStage(Hash& hash, const Stage& stage) {
  for (const Dsp::ParameterSet* p : {&stage.TargetParameters(), &stage.CurrentParameters()}) {
    hash.Add(p->sampleRate);
    hash.Add(p->cutoffHz);
    hash.Add(p->q);
  }
  const auto& c = stage.CurrentCoefficients();
  for (const double x : {c.b1, c.b2, c.c11, c.m0, c.m1}) {
    hash.Add(x);
  }
  hash.Add(stage.RemainingSamples());
  for (int channel = 0; channel < 2; ++channel) {
    const auto& s = stage.State(channel);
    hash.Add(s.s1);
    hash.Add(s.s2);
    hash.Add(s.guardOffset);
  }
}

}  // namespace

// A fresh effect: the filter open, nothing in its memory.
ORVA_WEB_EXPORT(orva_init) void orva_init() {
  Effect().~WebEffect();
  g_effect = nullptr;
  Effect();
}

// The exchange buffer and its size in frames.
ORVA_WEB_EXPORT(orva_buffer) float* orva_buffer() { return g_buffer; }
ORVA_WEB_EXPORT(orva_buffer_frames) int32_t orva_buffer_frames() { return BufferFrames; }

// The host writes a control's variable ...
ORVA_WEB_EXPORT(orva_write_control) void orva_write_control(int32_t id, float value) {
  WebEffect& e = Effect();
  switch (id) {
    case FrequencyId:
      e.frequency = value;
      break;
    case ResonanceId:
      e.resonance = value;
      break;
    case ExtendedId:
      e.extended = value;
      break;
    case ResetId:
      e.resetButton = value;
      break;
    case BypassId:
      e.bypassSwitch = value;
      break;
    default:
      break;
  }
}

// ... and reports the change (effect/reported_controls.h).
ORVA_WEB_EXPORT(orva_control_changed) void orva_control_changed(int32_t id) {
  WebEffect& e = Effect();
  if (id == BypassId) {
    e.bypass.Set(e.bypassSwitch);
    return;
  }
  Orva::ReportControlChange(e.core, id,
                            {e.frequency, e.resonance, e.extended != 0.0f, e.resetButton != 0.0f},
                            e.status, sizeof e.status);
}

// Both at once, as the page's knobs do.
ORVA_WEB_EXPORT(orva_set_control) void orva_set_control(int32_t id, float value) {
  orva_write_control(id, value);
  orva_control_changed(id);
}

// Filters `frames` frames of the exchange buffer in place at `rate` Hz (at
// most BufferFrames; 0 or fewer touch nothing, as in every host).
ORVA_WEB_EXPORT(orva_process) void orva_process(int32_t frames, int32_t rate) {
  WebEffect& e = Effect();
  const int32_t count = frames < BufferFrames ? frames : BufferFrames;
  const bool engaged = e.bypass.Engaged() && count > 0;
  if (engaged) {
    std::memcpy(g_dry, g_buffer, sizeof(float) * 2 * static_cast<std::size_t>(count));
  }
  e.core.Process(g_buffer, count, rate);
  if (engaged) {
    e.bypass.Mix(g_buffer, g_dry, count);
  }
}

// The controls as the host reads them back, and the band.
ORVA_WEB_EXPORT(orva_control) float orva_control(int32_t id) {
  const WebEffect& e = Effect();
  switch (id) {
    case FrequencyId:
      return e.frequency;
    case ResonanceId:
      return e.resonance;
    case ExtendedId:
      return e.extended;
    case ResetId:
      return e.resetButton;
    case BypassId:
      return e.bypassSwitch;
    default:
      return 0.0f;
  }
}
ORVA_WEB_EXPORT(orva_status) const char* orva_status() { return Effect().status; }
ORVA_WEB_EXPORT(orva_low_edge) double orva_low_edge() { return Effect().core.Band().lowEdgeHz; }
ORVA_WEB_EXPORT(orva_high_edge) double orva_high_edge() { return Effect().core.Band().highEdgeHz; }

// The response in dB at `hz` of the band the controls set, at `rate` Hz:
// the two stages' own designs, as the audio path designs them (the
// low-pass at the band's top, fading into a plain pass near half the rate,
// the high-pass at its bottom, held below half the rate). For the page's
// curve, not for the sound.
ORVA_WEB_EXPORT(orva_response_db) double orva_response_db(double hz, int32_t rate) {
  const WebEffect& e = Effect();
  const Orva::PassBand band = e.core.Band();
  const double q = Dsp::QFromResonance(e.core.Resonance());
  const double r = static_cast<double>(rate);
  const double magnitude =
      Dsp::RBJ::Design::LowPass::Design(r, band.highEdgeHz, q).Magnitude(hz, r) *
      Dsp::RBJ::Design::HighPass::Design(r, band.lowEdgeHz, q).Magnitude(hz, r);
  return 20.0 * std::log10(magnitude);
}

// For the tests: a hash of every double the audio path holds (both stages'
// parameters, coefficients and channel states), so that a build whose
// arithmetic differs shows even where its float output happens to agree.
ORVA_WEB_EXPORT(orva_state_hash) uint64_t orva_state_hash() {
  const Orva::AudioPath& audio = Effect().core.Audio();
  Hash hash;
  AddStage(hash, audio.LowPassStage());
  AddStage(hash, audio.HighPassStage());
  hash.Add(audio.DesignedSampleRate());
  return hash.value;
}

ORVA_WEB_EXPORT(orva_version) const char* orva_version() { return ORVA_VERSION; }

// The controls table (effect/parameters.h) for the page: the controls a host
// sets are ids 0 to orva_control_count() - 1, each with its symbol
// ("frequency"), name, range and default, the page's bypass last. An id past
// them gives "" and 0.
namespace {
struct WebControl {
  const char* symbol;
  const char* name;
  double minimum;
  double maximum;
  double defaultValue;
};
constexpr WebControl BypassControl{"bypass", "Bypass", 0.0, 1.0, 0.0};

const Orva::ParameterInfo* HostControl(int32_t id) {
  const Orva::ParameterInfo* info = id >= 0 && static_cast<uint32_t>(id) < Orva::ParameterCount
                                        ? &Orva::Parameters[static_cast<uint32_t>(id)]
                                        : nullptr;
  return info != nullptr && info->kind != Orva::ParameterKind::Reading ? info : nullptr;
}

bool Control(int32_t id, WebControl& out) {
  if (id == BypassId) {
    out = BypassControl;
    return true;
  }
  const Orva::ParameterInfo* info = id < BypassId ? HostControl(id) : nullptr;
  if (info == nullptr) {
    return false;
  }
  out = {info->symbol, info->name, info->minimum, info->maximum, info->defaultValue};
  return true;
}

WebControl ControlOrNone(int32_t id) {
  WebControl control{"", "", 0.0, 0.0, 0.0};
  Control(id, control);
  return control;
}
}  // namespace
ORVA_WEB_EXPORT(orva_control_count) int32_t orva_control_count() {
  int32_t count = 0;
  WebControl control{};
  while (Control(count, control)) {
    ++count;
  }
  return count;
}
ORVA_WEB_EXPORT(orva_control_symbol) const char* orva_control_symbol(int32_t id) {
  return ControlOrNone(id).symbol;
}
ORVA_WEB_EXPORT(orva_control_name) const char* orva_control_name(int32_t id) {
  return ControlOrNone(id).name;
}
ORVA_WEB_EXPORT(orva_control_minimum) double orva_control_minimum(int32_t id) {
  return ControlOrNone(id).minimum;
}
ORVA_WEB_EXPORT(orva_control_maximum) double orva_control_maximum(int32_t id) {
  return ControlOrNone(id).maximum;
}
ORVA_WEB_EXPORT(orva_control_default) double orva_control_default(int32_t id) {
  return ControlOrNone(id).defaultValue;
}
