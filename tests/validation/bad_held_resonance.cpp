// SPDX-License-Identifier: MIT
// Test plug-in: ORVA Filter's sound with a stage whose cutoff lies at or
// above half the sample rate held just below it with the resonance's full
// Q: the knob curve, the trapezoidal state-variable stages and their glide
// from dsp/, and the design as it is but for the Q of a held stage. Such a
// stage rings within a few hertz of half the rate; at 8 kHz, where the open
// band's top edge is held, a glide that moves a held stage lets out what it
// took in there as a tick. Caught by check 11 (moves), at half the rate.
#include "bad_plugin_core.h"
#include "dsp/block_processing.h"
#include "effect/pass_band.h"

namespace {

namespace Design = Dsp::RBJ::Design;

// The design with the cutoff held but the Q left as the resonance sets it.
Design::Integrators ResonantIntegrators(double rate, double cutoffHz, double q) {
  const Dsp::Trig::SinCosResult half =
      Dsp::Trig::SinCos(Design::AngularFrequency(rate, cutoffHz) * 0.5);
  const double g = half.sine / half.cosine;
  const double k = 1.0 / q;
  const double a1 = 1.0 / (1.0 + g * (g + k));
  const double a2 = g * a1;
  return {k, a1, a2, g * a2};
}

struct ResonantLowPass {
  static Dsp::StateVariableCoefficients Design(double rate, double cutoffHz, double q) {
    return ResonantIntegrators(rate, cutoffHz, q).With(Dsp::StateVariableOutput::LowPass, 0.0, 0.0);
  }
};

struct ResonantHighPass {
  static Dsp::StateVariableCoefficients Design(double rate, double cutoffHz, double q) {
    const Design::Integrators i = ResonantIntegrators(rate, cutoffHz, q);
    return i.With(Dsp::StateVariableOutput::HighPass, i.a1, -(i.k * i.a1 + i.a2));
  }
};

template <class D>
using Stage = Dsp::SmoothedFilterDesign<D, 2, Dsp::TrapezoidalStateVariable>;

class HeldResonanceEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    const int32_t rate = std::atomic_ref<int32_t>(HostSampleRate).load(std::memory_order_relaxed);
    if (rate > 0) {
      const bool changed = Redesign.exchange(false, std::memory_order_acquire);
      if (changed || rate != DesignedRate) {
        const double q =
            Dsp::QFromResonance(std::atomic_ref<float>(Resonance).load(std::memory_order_relaxed));
        const double fs = static_cast<double>(rate);
        low_.SetParameters({fs, HighEdge.load(std::memory_order_relaxed), q});
        high_.SetParameters({fs, LowEdge.load(std::memory_order_relaxed), q});
        DesignedRate = rate;
      }
    }
    if (DesignedRate <= 0 || frames <= 0 || block == nullptr) {
      return S_OK;
    }
    // In runs of 1024 frames, as the effect's audio path runs, one stage
    // after the other over each channel.
    for (int32_t start = 0; start < frames; start += Run) {
      const int32_t n = frames - start < Run ? frames - start : Run;
      for (int32_t i = 0; i < n; ++i) {
        left_[i] = block[2 * (start + i)];
        right_[i] = block[2 * (start + i) + 1];
      }
      float* channels[2] = {left_, right_};
      low_.Process(n, channels);
      high_.Process(n, channels);
      for (int32_t i = 0; i < n; ++i) {
        block[2 * (start + i)] = left_[i];
        block[2 * (start + i) + 1] = right_[i];
      }
    }
    low_.ClearNonFiniteState();
    high_.ClearNonFiniteState();
    return S_OK;
  }

 protected:
  // ORVA Filter's knob curve.
  void ComputeBand() override {
    const Orva::PassBand band = Orva::PassBandFor(
        Frequency, Extended != 0 ? Orva::ExtendedFrequencyRange : Orva::NormalFrequencyRange);
    HighEdge.store(band.highEdgeHz, std::memory_order_relaxed);
    LowEdge.store(band.lowEdgeHz, std::memory_order_relaxed);
    Redesign.store(true, std::memory_order_release);
  }

 private:
  static constexpr int32_t Run = 1024;
  Stage<ResonantLowPass> low_{1024};
  Stage<ResonantHighPass> high_{1024};
  float left_[Run] = {};
  float right_[Run] = {};
};

}  // namespace

ORVA_TEST_PLUGIN(HeldResonanceEffect)
