// SPDX-License-Identifier: MIT
// ORVA Filter as an LV2 plug-in: a thin adapter from the LV2 host's calls to
// the host-neutral effect (effect/filter_effect.h). It maps ports onto the
// effect's controls and hands the audio over in runs; all of the sound is
// the effect's, so an LV2 host plays the bits the VirtualDJ plug-in plays.
//
// Threads, as LV2 defines them: instantiate, activate, deactivate and
// cleanup run in the instantiation class (never at the same time as run);
// connect_port and run in the audio class. The controls arrive through the
// ports inside run, so the effect's control calls happen on the audio thread
// between two Process calls, which its interface allows.
#include <lv2/core/lv2.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

#include "effect/filter_effect.h"

namespace {

constexpr const char* PluginUri = ORVA_LV2_URI;

// Port indices, as in orva_filter.ttl.
enum Port : uint32_t {
  InLeft = 0,
  InRight = 1,
  OutLeft = 2,
  OutRight = 3,
  FrequencyPort = 4,
  ResonancePort = 5,
  ExtendedPort = 6,
  ResetPort = 7,
  LowEdgePort = 8,
  HighEdgePort = 9,
  PortCount = 10,
};

// Values a port the host left unconnected stands for: its default.
constexpr float DefaultFrequency = 0.5f;
constexpr float DefaultResonance = 0.0f;

// Rates the adapter designs for. The effect itself designs for any positive
// rate; past these a host is broken rather than fast, so instantiate says no
// and the host reports it, instead of a plug-in that silently passes audio.
constexpr double LowestRate = 1.0;
constexpr double HighestRate = 4'000'000.0;

// A port value compared by its bits: a host that keeps sending NaN is one
// unchanged value, not a change at every run.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

float Read(const float* port, float fallback) { return port != nullptr ? *port : fallback; }

// LV2's rule for toggled ports: above 0 is on; 0, below and NaN are off.
bool IsOn(float value) { return value > 0.0f; }

struct Instance {
  explicit Instance(int32_t rate) noexcept : sampleRate(rate) {}

  Orva::FilterEffect effect;
  int32_t sampleRate;

  const float* in[2] = {nullptr, nullptr};
  float* out[2] = {nullptr, nullptr};
  const float* frequency = nullptr;
  const float* resonance = nullptr;
  const float* extended = nullptr;
  const float* reset = nullptr;
  float* lowEdge = nullptr;
  float* highEdge = nullptr;

  // What the ports held at the last run, so that a setter is called only
  // when its port changed; `fresh` forces all of them at the first run.
  bool fresh = true;
  uint32_t lastFrequency = 0;
  uint32_t lastResonance = 0;
  bool lastExtended = false;
  bool resetHeld = false;

  // One run of interleaved frames: the effect works on interleaved stereo
  // in place, LV2 hands separate (possibly aliased) channel buffers.
  float scratch[2 * Orva::FilterEffect::RunFrames] = {};
};

LV2_Handle Instantiate(const LV2_Descriptor* /*descriptor*/, double rate,
                       const char* /*bundlePath*/, const LV2_Feature* const* /*features*/) {
  // Not a rate the host can mean (also NaN): refused here rather than a
  // plug-in that passes audio untouched while it looks like it works.
  if (!(rate >= LowestRate && rate <= HighestRate)) {
    return nullptr;
  }
  // To the nearest whole rate (halves up); the range above keeps it in int32_t.
  const auto whole = static_cast<int32_t>(rate);
  const int32_t rounded = rate - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
  return new (std::nothrow) Instance(rounded);
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  auto* self = static_cast<Instance*>(handle);
  auto* buffer = static_cast<float*>(data);
  switch (port) {
    case InLeft:
      self->in[0] = buffer;
      break;
    case InRight:
      self->in[1] = buffer;
      break;
    case OutLeft:
      self->out[0] = buffer;
      break;
    case OutRight:
      self->out[1] = buffer;
      break;
    case FrequencyPort:
      self->frequency = buffer;
      break;
    case ResonancePort:
      self->resonance = buffer;
      break;
    case ExtendedPort:
      self->extended = buffer;
      break;
    case ResetPort:
      self->reset = buffer;
      break;
    case LowEdgePort:
      self->lowEdge = buffer;
      break;
    case HighEdgePort:
      self->highEdge = buffer;
      break;
    default:
      break;  // no such port: nothing to connect
  }
}

// LV2's activate resets the plug-in: a fresh effect (no filter memory, the
// controls at their defaults) that takes the ports' values at the next run.
void Activate(LV2_Handle handle) {
  auto* self = static_cast<Instance*>(handle);
  self->effect.~FilterEffect();
  new (&self->effect) Orva::FilterEffect();
  self->fresh = true;
  self->resetHeld = false;
}

// Each control port is read once per call; a setter runs only for a port
// that changed since the last call. Reset acts on its rise above 0, after
// the other controls, so a press in the same run as a knob move still
// centres the filter.
void ApplyControls(Instance& self) {
  const float frequency = Read(self.frequency, DefaultFrequency);
  const float resonance = Read(self.resonance, DefaultResonance);
  const bool extended = IsOn(Read(self.extended, 0.0f));
  const bool reset = IsOn(Read(self.reset, 0.0f));

  if (self.fresh || extended != self.lastExtended) {
    self.effect.SetExtended(extended);
    self.lastExtended = extended;
  }
  if (self.fresh || Bits(frequency) != self.lastFrequency) {
    self.effect.SetFrequency(frequency);
    self.lastFrequency = Bits(frequency);
  }
  if (self.fresh || Bits(resonance) != self.lastResonance) {
    self.effect.SetResonance(resonance);
    self.lastResonance = Bits(resonance);
  }
  if (reset && !self.resetHeld) {
    self.effect.Reset();
  }
  self.resetHeld = reset;
  self.fresh = false;

  const auto band = self.effect.Band();
  if (self.lowEdge != nullptr) {
    *self.lowEdge = static_cast<float>(band.lowEdgeHz);
  }
  if (self.highEdge != nullptr) {
    *self.highEdge = static_cast<float>(band.highEdgeHz);
  }
}

void Run(LV2_Handle handle, uint32_t sampleCount) {
  auto* self = static_cast<Instance*>(handle);
  ApplyControls(*self);

  const float* inLeft = self->in[0];
  const float* inRight = self->in[1];
  float* outLeft = self->out[0];
  float* outRight = self->out[1];
  if (outLeft == nullptr || outRight == nullptr) {
    return;  // nowhere to play to
  }
  if (inLeft == nullptr || inRight == nullptr) {
    // No input to filter: the outputs play silence rather than what the
    // host left in them.
    for (uint32_t i = 0; i < sampleCount; ++i) {
      outLeft[i] = 0.0f;
      outRight[i] = 0.0f;
    }
    return;
  }

  // In runs of at most RunFrames: the whole run is read into the scratch
  // buffer before any output of it is written, so inputs that alias the
  // outputs (in place) play as separate ones do.
  float* const scratch = self->scratch;
  constexpr auto RunFrames = static_cast<std::size_t>(Orva::FilterEffect::RunFrames);
  const std::size_t total = sampleCount;
  std::size_t done = 0;
  while (done < total) {
    const std::size_t frames = total - done < RunFrames ? total - done : RunFrames;
    for (std::size_t i = 0; i < frames; ++i) {
      scratch[2 * i] = inLeft[done + i];
      scratch[2 * i + 1] = inRight[done + i];
    }
    self->effect.Process(scratch, static_cast<int32_t>(frames), self->sampleRate);
    for (std::size_t i = 0; i < frames; ++i) {
      outLeft[done + i] = scratch[2 * i];
      outRight[done + i] = scratch[2 * i + 1];
    }
    done += frames;
  }
}

void Deactivate(LV2_Handle /*handle*/) {}

void Cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* ExtensionData(const char* /*uri*/) { return nullptr; }

const LV2_Descriptor Descriptor = {
    PluginUri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData,
};

}  // namespace

// The library's one export: the host asks for plug-in 0, 1, ... until null.
extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    uint32_t index) {
  return index == 0 ? &Descriptor : nullptr;
}
