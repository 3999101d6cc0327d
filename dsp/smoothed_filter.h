// SPDX-License-Identifier: MIT
// A multi-channel filter stage that glides from one design to the next.
//
// Every change of parameters starts a glide of `transitionSamples` samples:
// the sample rate, the cutoff and Q move in a straight line from where they
// are to the new values, and the coefficients are designed afresh at every
// sample of the glide (not interpolated), so the filter never jumps. The
// glide takes the same samples however the blocks fall; its step is worked
// out anew at each process call from the point reached, so the line's values
// (and the output) may differ in the last bit between different splits.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Dsp {

// What a stage is designed from.
struct ParameterSet {
  double sampleRate = 0.0;  // Hz
  double cutoffHz = 0.0;
  double q = 0.0;

  // The glide's straight line, one parameter at a time in this order.
  ParameterSet& operator+=(const ParameterSet& step) noexcept {
    sampleRate += step.sampleRate;
    cutoffHz += step.cutoffHz;
    q += step.q;
    return *this;
  }
  bool operator==(const ParameterSet&) const = default;
};

template <class DesignClass, int Channels, class StateType>
class SmoothedFilterDesign {
 public:
  using Coefficients = decltype(DesignClass::Design(std::declval<double>(), std::declval<double>(),
                                                    std::declval<double>()));

  explicit SmoothedFilterDesign(int32_t transitionSamples) noexcept
      : transitionSamples_(transitionSamples) {}

  // Takes a new target. The first call designs the stage outright; every
  // later one starts a new glide from the point the current one reached.
  //
  // The target's coefficients are designed when first needed, at the end of
  // the glide: a knob turned on and on re-targets the stage before every
  // glide ends, and those designs would never be used.
  void SetParameters(const ParameterSet& parameters) noexcept {
    target_ = parameters;
    targetDesigned_ = false;
    if (remaining_ < 0) {
      remaining_ = 0;
      current_ = target_;
      currentCoefficients_ = TargetCoefficients();
    } else {
      remaining_ = transitionSamples_;
    }
  }

  // Filters the first `frames` samples of each channel in place. Each
  // channel keeps its own state; all share the coefficients. A stage that
  // was never designed passes its input through.
  void Process(int32_t frames, float* const* channels) noexcept {
    if (frames <= 0 || remaining_ < 0) {
      return;
    }
    const Glide glide = BeginGlide(frames);
    ParameterSet point = glide.start;
    for (int32_t i = 0; i < glide.samples; ++i) {
      point += glide.step;
      currentCoefficients_ = Design(point);
      for (int c = 0; c < Channels; ++c) {
        channels[c][i] =
            Run(state_[static_cast<std::size_t>(c)], channels[c][i], currentCoefficients_);
      }
    }
    if (glide.samples > 0) {
      EndGlide(glide, point, currentCoefficients_);
    }
    if (glide.samples == frames) {
      return;
    }
    const Coefficients& target = TargetCoefficients();
    for (int c = 0; c < Channels; ++c) {
      float* samples = channels[c];
      for (int32_t i = glide.samples; i < frames; ++i) {
        samples[i] = Run(state_[static_cast<std::size_t>(c)], samples[i], target);
      }
    }
  }

  // The glide of one process call, for kernels that run several stages
  // side by side: the first `samples` samples glide, the i-th (from 1) at
  // the parameters `start` plus i times `step` added one at a time, each
  // designed afresh; the rest run on TargetCoefficients(). Such a kernel
  // calls BeginGlide, filters, then EndGlide with the point reached and the
  // last sample's design, as Process does.
  struct Glide {
    int32_t samples;
    ParameterSet start;
    ParameterSet step;
  };

  Glide BeginGlide(int32_t frames) const noexcept {
    if (remaining_ <= 0) {
      return {0, current_, {}};
    }
    const double t = 1.0 / static_cast<double>(remaining_);
    const ParameterSet step{(target_.sampleRate - current_.sampleRate) * t,
                            (target_.cutoffHz - current_.cutoffHz) * t,
                            (target_.q - current_.q) * t};
    return {std::min(remaining_, frames), current_, step};
  }

  void EndGlide(const Glide& glide, const ParameterSet& reached,
                const Coefficients& lastDesign) noexcept {
    remaining_ -= glide.samples;
    current_ = remaining_ == 0 ? target_ : reached;
    currentCoefficients_ = lastDesign;
  }

  // See StateType::ClearIfNonFinite: lets a channel recover from a
  // non-finite input sample.
  void ClearNonFiniteState() noexcept {
    for (StateType& s : state_) {
      s.ClearIfNonFinite();
    }
  }

  const ParameterSet& TargetParameters() const noexcept { return target_; }
  const ParameterSet& CurrentParameters() const noexcept { return current_; }
  // The target's design (made on first use after SetParameters).
  const Coefficients& TargetCoefficients() noexcept {
    if (!targetDesigned_) {
      targetCoefficients_ = Design(target_);
      targetDesigned_ = true;
    }
    return targetCoefficients_;
  }
  const Coefficients& CurrentCoefficients() const noexcept { return currentCoefficients_; }
  // -1 before the first design, 0 at rest, else the samples left to glide.
  int32_t RemainingSamples() const noexcept { return remaining_; }
  int32_t TransitionSamples() const noexcept { return transitionSamples_; }
  const StateType& State(int channel) const noexcept {
    return state_[static_cast<std::size_t>(channel)];
  }
  StateType& State(int channel) noexcept { return state_[static_cast<std::size_t>(channel)]; }

 private:
  static Coefficients Design(const ParameterSet& p) noexcept {
    return DesignClass::Design(p.sampleRate, p.cutoffHz, p.q);
  }

  static float Run(StateType& state, float x, const Coefficients& c) noexcept {
    return static_cast<float>(state.Process(static_cast<double>(x), c));
  }

  ParameterSet target_{};
  ParameterSet current_{};
  Coefficients targetCoefficients_{};
  bool targetDesigned_ = false;
  Coefficients currentCoefficients_{};
  std::array<StateType, Channels> state_{};
  int32_t transitionSamples_;
  int32_t remaining_ = -1;
};

}  // namespace Dsp
