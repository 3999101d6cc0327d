// SPDX-License-Identifier: MIT
// The deliberately faulty test plug-ins start from this small effect of the
// battery's own: the same binary interface, controls, status texts and edge
// behaviour as ORVA Filter, with a simpler sound (a one-pole low-pass at the
// upper edge, a one-pole high-pass at the lower edge, a gain for the
// resonance). On its own it passes the whole battery (the test
// validation.core_plugin_passes shows it), so each test plug-in, which
// changes one thing in it, fails only the detector meant for that fault.
//
// Each test plug-in is one small source: it derives from BadPlugin::Effect,
// overrides what it breaks, and ends with ORVA_TEST_PLUGIN(ItsClass).
// Virtual functions added here come after the host's ten slots, so the slot
// table the host sees is unchanged.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "plugin/host_interface.h"

namespace BadPlugin {

class Effect : public IVdjPluginDsp8 {
 public:
  Effect() = default;
  virtual ~Effect() = default;

  HostStatus Load() override {
    if (HostCallbacksPtr != nullptr) {
      HostCallbacksPtr->RegisterParameter(&Frequency, ParameterKind::Slider, 0, "Frequency", "FREQ",
                                          0.5f);
      HostCallbacksPtr->RegisterParameter(&Resonance, ParameterKind::Slider, 1, "Resonance", "Q",
                                          0.0f);
      HostCallbacksPtr->RegisterParameter(&Extended, ParameterKind::Switch, 2, "Extended", "EXT",
                                          0.0f);
      HostCallbacksPtr->RegisterParameter(&ResetButton, ParameterKind::Button, 3, "Reset", "RESET",
                                          0.0f);
      HostCallbacksPtr->RegisterParameter(Status, ParameterKind::Text, 4, "Status", "STAT",
                                          static_cast<float>(sizeof Status));
    }
    Frequency = 0.5f;
    ComputeBand();
    FormatStatus();
    return S_OK;
  }

  HostStatus Describe(PluginInfoRecord* info) override {
    if (info == nullptr) {
      return E_POINTER;
    }
    info->Name = "Test Plug-in";
    info->Author = "ORVA tests";
    info->Description = "A deliberately faulty test plug-in";
    info->Version = "0";
    return S_OK;
  }

  void* DeletingDestructor(uint32_t flags) override {
    if ((flags & 1u) != 0u) {
      delete this;
    } else {
      this->~Effect();
    }
    return this;
  }

  HostStatus ParameterChanged(int32_t id) override {
    bool changed = false;
    switch (id) {
      case 0:
      case 2:
        ComputeBand();
        changed = true;
        break;
      case 1:
        Redesign.store(true, std::memory_order_release);
        changed = true;
        break;
      case 3:
        if (ResetButton != 0) {
          Frequency = 0.5f;
          std::atomic_ref<float>(Resonance).store(0.0f, std::memory_order_relaxed);
          ComputeBand();
          changed = true;
        }
        break;
      default:
        break;
    }
    if (changed) {
      FormatStatus();
      if (HostCallbacksPtr != nullptr) {
        HostCallbacksPtr->RunCommand("effect_redraw");
      }
    }
    return S_OK;
  }

  HostStatus ProcessBlock(float* block, int32_t frames) override {
    const int32_t rate = std::atomic_ref<int32_t>(HostSampleRate).load(std::memory_order_relaxed);
    if (rate > 0) {
      const bool changed = Redesign.exchange(false, std::memory_order_acquire);
      if (changed || rate != DesignedRate) {
        Design(rate);
      }
    }
    if (DesignedRate <= 0 || frames <= 0 || block == nullptr) {
      return S_OK;
    }
    Filter(block, frames);
    ClearNonFinite();
    return S_OK;
  }

 protected:
  struct Channel {
    double low = 0.0;       // the low-pass state
    double high = 0.0;      // the high-pass state
    double previous = 0.0;  // the high-pass stage's previous input
  };

  // The knob's band: below the centre the upper edge falls along (2k)^2,
  // above it the lower edge rises along (2k - 1)^2. Outside 0..1 the nearest
  // end, NaN the centre.
  virtual void ComputeBand() {
    const double bottom = Extended != 0 ? 4.0 : 20.0;
    const double top = Extended != 0 ? 22000.0 : 20000.0;
    double k = static_cast<double>(Frequency);
    k = std::isnan(k) ? 0.5 : (k < 0.0 ? 0.0 : (k > 1.0 ? 1.0 : k));
    double low = bottom, high = top;
    if (k < 0.5) {
      high = bottom + (top - bottom) * (2.0 * k) * (2.0 * k);
    } else if (k > 0.5) {
      low = bottom + (top - bottom) * (2.0 * k - 1.0) * (2.0 * k - 1.0);
    }
    HighEdge.store(high, std::memory_order_relaxed);
    LowEdge.store(low, std::memory_order_relaxed);
    Redesign.store(true, std::memory_order_release);
  }

  static void AppendEdge(char* text, size_t size, double hz) {
    const size_t used = std::strlen(text);
    if (hz >= 1000.0) {
      std::snprintf(text + used, size - used, "%.1fKHz", hz / 1000.0);
    } else {
      std::snprintf(text + used, size - used, "%.0fHz", hz);
    }
  }

  virtual void FormatStatus() {
    char text[64] = "Range ";
    AppendEdge(text, sizeof text, LowEdge.load(std::memory_order_relaxed));
    std::strcat(text, " - ");
    AppendEdge(text, sizeof text, HighEdge.load(std::memory_order_relaxed));
    std::memcpy(Status, text, std::strlen(text) + 1);
  }

  // e^x in plain double arithmetic (halve, sum the series, square back):
  // the C run-time's exp may run on the x87 unit (MinGW's does), and then
  // the sound would follow the calling thread's x87 precision.
  static double Exp(double x) {
    if (std::isnan(x) || x < -700.0) {
      return std::isnan(x) ? x : 0.0;
    }
    x = x > 700.0 ? 700.0 : x;
    int halvings = 0;
    while (x < -0.5 || x > 0.5) {
      x *= 0.5;
      ++halvings;
    }
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 20; ++n) {
      term *= x / n;
      sum += term;
    }
    while (halvings-- > 0) {
      sum *= sum;
    }
    return sum;
  }

  // One-pole coefficient for a cutoff, held below half the rate.
  virtual double LowPassCoefficient(double cutoffHz, double rate) {
    const double cutoff = cutoffHz < 0.5 * rate ? cutoffHz : 0.499 * rate;
    return 1.0 - Exp(-6.283185307179586 * cutoff / rate);
  }

  void Design(int32_t rate) {
    double r =
        static_cast<double>(std::atomic_ref<float>(Resonance).load(std::memory_order_relaxed));
    r = r > 0.0 ? (r > 1.0 ? 1.0 : r) : 0.0;  // NaN as 0
    LowCoefficient = LowPassCoefficient(HighEdge.load(std::memory_order_relaxed), rate);
    HighCoefficient = Exp(-6.283185307179586 * LowEdge.load(std::memory_order_relaxed) / rate);
    Gain = 1.0 + r;
    DesignedRate = rate;
  }

  void Filter(float* block, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
      Guard = -Guard;
      for (int c = 0; c < 2; ++c) {
        Channel& s = Channels[c];
        const double x = static_cast<double>(block[2 * i + c]);
        s.low += (x + Guard - s.low) * LowCoefficient;
        s.high = HighCoefficient * (s.high + s.low - s.previous);
        s.previous = s.low;
        block[2 * i + c] = static_cast<float>(Gain * s.high);
      }
    }
  }

  virtual void ClearNonFinite() {
    for (int c = 0; c < 2; ++c) {
      Channel& s = Channels[c];
      if (!std::isfinite(s.low) || !std::isfinite(s.high) || !std::isfinite(s.previous)) {
        s = Channel{};
      }
    }
  }

  Channel OwnChannels[2];
  Channel* Channels = OwnChannels;
  double LowCoefficient = 1.0;
  double HighCoefficient = 1.0;
  double Gain = 1.0;
  double Guard = 1e-8;  // alternating offset against denormals
  int32_t DesignedRate = 0;

  float Frequency = 0.5f;
  float Resonance = 0.0f;
  int32_t Extended = 0;
  int32_t ResetButton = 0;
  char Status[128] = {};

  std::atomic<double> HighEdge{20000.0};
  std::atomic<double> LowEdge{20.0};
  std::atomic<bool> Redesign{false};
};

template <class T>
HostStatus Create(const Guid* classId, const Guid* interfaceId, void** out) {
  if (classId == nullptr || interfaceId == nullptr ||
      std::memcmp(classId, &PluginClassId, sizeof(Guid)) != 0 ||
      std::memcmp(interfaceId, &SoundEffectInterfaceId, sizeof(Guid)) != 0) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  if (out == nullptr) {
    return E_POINTER;
  }
  T* effect = new (std::nothrow) T();
  if (effect == nullptr) {
    return E_OUTOFMEMORY;
  }
  *out = static_cast<IVdjPluginDsp8*>(effect);
  return S_OK;
}

}  // namespace BadPlugin

#if defined(_WIN32)
#define ORVA_TEST_PLUGIN_EXPORT __declspec(dllexport)
#else
#define ORVA_TEST_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#define ORVA_TEST_PLUGIN(Type)                                     \
  extern "C" ORVA_TEST_PLUGIN_EXPORT HostStatus DllGetClassObject( \
      const Guid* classId, const Guid* interfaceId, void** out) {  \
    return BadPlugin::Create<Type>(classId, interfaceId, out);     \
  }
