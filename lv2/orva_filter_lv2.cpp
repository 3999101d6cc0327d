// SPDX-License-Identifier: MIT
// ORVA Filter as an LV2 plug-in: a thin adapter from the LV2 host's calls to
// the effect as a plug-in format drives it (effect/automated_effect.h), the
// one the VST3 and CLAP adapters drive too. It maps ports onto the effect's
// parameters (lv2/ports.h); all of the sound is the effect's, so an LV2 host
// plays the bits the VirtualDJ plug-in plays.
//
// Threads, as LV2 defines them: instantiate, activate, deactivate and
// cleanup run in the instantiation class (never at the same time as run);
// connect_port and run in the audio class. The controls arrive through the
// ports inside run, so the effect's parameters are set on the audio thread
// between two runs, which its interface allows. The host owns the control
// ports: Reset's moves cannot reach the host's knobs.
#include <lv2/core/lv2.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

#include "effect/automated_effect.h"
#include "lv2/ports.h"

namespace {

using Orva::ParameterId;

constexpr const char* PluginUri = ORVA_LV2_URI;

// A port value compared by its bits: a host that keeps sending NaN is one
// unchanged value, not a change at every run.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// LV2's rule for toggled ports: above 0 is on; 0, below and NaN are off. The
// effect's switches and buttons take 1 for on and 0 for off.
double Switch(float value) { return value > 0.0f ? 1.0 : 0.0; }

// The controls a run reads, in the order they apply: the range first, then
// the knobs, Reset last, so that a press in the same run as a knob move
// still centres the filter.
constexpr ParameterId Controls[] = {ParameterId::Extended, ParameterId::Frequency,
                                    ParameterId::Resonance, ParameterId::Reset};

struct Instance {
  explicit Instance(int32_t rate) noexcept : sampleRate(rate) {}

  Orva::AutomatedEffect effect;
  int32_t sampleRate;

  const float* in[2] = {nullptr, nullptr};
  float* out[2] = {nullptr, nullptr};
  // The control ports, by parameter id; the edges are outputs.
  float* port[Orva::ParameterCount] = {};

  // What each input port held at the last run, so that a parameter is set
  // only when its port changed; `fresh` sets all of them at the first run.
  // Reset's button acts on its rise within the effect.
  bool fresh = true;
  uint32_t last[Orva::ParameterCount] = {};
};

LV2_Handle Instantiate(const LV2_Descriptor* /*descriptor*/, double rate,
                       const char* /*bundlePath*/, const LV2_Feature* const* /*features*/) {
  // Not a rate the host can mean (also NaN): refused here rather than a
  // plug-in that passes audio untouched while it looks like it works.
  const int32_t whole = Orva::WholeSampleRate(rate);
  return whole > 0 ? new (std::nothrow) Instance(whole) : nullptr;
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  auto* self = static_cast<Instance*>(handle);
  auto* buffer = static_cast<float*>(data);
  if (port < Orva::Lv2::AudioPortCount) {
    const bool input = port == Orva::Lv2::InLeft || port == Orva::Lv2::InRight;
    const bool left = port == Orva::Lv2::InLeft || port == Orva::Lv2::OutLeft;
    if (input) {
      self->in[left ? 0 : 1] = buffer;
    } else {
      self->out[left ? 0 : 1] = buffer;
    }
  } else if (port < Orva::Lv2::PortCount) {
    self->port[port - Orva::Lv2::AudioPortCount] = buffer;
  }  // else no such port: nothing to connect
}

// LV2's activate resets the plug-in: a fresh effect (no filter memory, the
// controls at their defaults) that takes the ports' values at the next run.
void Activate(LV2_Handle handle) {
  auto* self = static_cast<Instance*>(handle);
  self->effect.~AutomatedEffect();
  new (&self->effect) Orva::AutomatedEffect();
  self->fresh = true;
}

// Each control port is read once per call; a parameter is set only for a
// port that changed since the last call (a port the host left unconnected
// stands for the parameter's default). The edges' outputs show the band.
void ApplyControls(Instance& self) {
  for (const ParameterId id : Controls) {
    const auto index = static_cast<uint32_t>(id);
    const Orva::ParameterInfo& info = Orva::Parameters[index];
    const float value =
        self.port[index] != nullptr ? *self.port[index] : static_cast<float>(info.defaultValue);
    const bool stepped =
        info.kind == Orva::ParameterKind::Toggle || info.kind == Orva::ParameterKind::Trigger;
    const uint32_t bits = stepped ? Bits(static_cast<float>(Switch(value))) : Bits(value);
    if (self.fresh || bits != self.last[index]) {
      self.effect.Apply(index, stepped ? Switch(value) : static_cast<double>(value));
      self.last[index] = bits;
    }
  }
  self.fresh = false;

  const Orva::PassBand band = self.effect.Band();
  if (float* low = self.port[static_cast<uint32_t>(ParameterId::LowEdge)]) {
    *low = static_cast<float>(band.lowEdgeHz);
  }
  if (float* high = self.port[static_cast<uint32_t>(ParameterId::HighEdge)]) {
    *high = static_cast<float>(band.highEdgeHz);
  }
}

void Run(LV2_Handle handle, uint32_t sampleCount) {
  auto* self = static_cast<Instance*>(handle);
  ApplyControls(*self);
  // Null outputs: nothing is written; null inputs: the outputs play silence
  // rather than what the host left in them. Inputs may alias the outputs.
  self->effect.Run(self->in[0], self->in[1], self->out[0], self->out[1], sampleCount,
                   self->sampleRate);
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
