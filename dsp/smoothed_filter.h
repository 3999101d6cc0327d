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

// A stage's parameters: [0] sample rate in Hz, [1] cutoff in Hz, [2] Q.
// The remaining values are carried along but not read by the designs.
using ParameterSet = std::array<double, 8>;

inline constexpr std::size_t GlidingParameters = 3;  // rate, cutoff, Q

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
    const int32_t gliding = GlidingSamples(frames);
    if (gliding > 0) {
      const GlideStep step = StepForThisCall();
      for (int32_t i = 0; i < gliding; ++i) {
        Advance(step);
        currentCoefficients_ = Design(current_);
        for (int c = 0; c < Channels; ++c) {
          channels[c][i] =
              Run(state_[static_cast<std::size_t>(c)], channels[c][i], currentCoefficients_);
        }
      }
      FinishGlide(gliding);
    }
    if (gliding == frames) {
      return;
    }
    const Coefficients& target = TargetCoefficients();
    for (int c = 0; c < Channels; ++c) {
      float* samples = channels[c];
      for (int32_t i = gliding; i < frames; ++i) {
        samples[i] = Run(state_[static_cast<std::size_t>(c)], samples[i], target);
      }
    }
  }

  // The glide, step by step, for kernels that run several stages side by
  // side. One process call of `frames` samples is: GlidingSamples(frames)
  // samples that glide, each after Advance(StepForThisCall()) (or the same
  // additions made by the kernel, then SetCurrentGliding) and designed from
  // the current parameters; then FinishGlide with their number; then the
  // rest on TargetCoefficients().
  using GlideStep = std::array<double, GlidingParameters>;

  int32_t GlidingSamples(int32_t frames) const noexcept {
    return remaining_ > 0 ? std::min(remaining_, frames) : 0;
  }

  // The straight line's step per sample, from where the glide stands at the
  // start of a process call to the target.
  GlideStep StepForThisCall() const noexcept {
    const double t = 1.0 / static_cast<double>(remaining_);
    GlideStep step{};
    for (std::size_t p = 0; p < GlidingParameters; ++p) {
      step[p] = (target_[p] - current_[p]) * t;
    }
    return step;
  }

  void Advance(const GlideStep& step) noexcept {
    for (std::size_t p = 0; p < GlidingParameters; ++p) {
      current_[p] += step[p];
    }
  }

  void FinishGlide(int32_t glided) noexcept {
    remaining_ -= glided;
    if (remaining_ == 0) {
      current_ = target_;
    }
  }

  // For kernels that advance the glide's line themselves (the same additions
  // as Advance): where it stands now.
  void SetCurrentGliding(const GlideStep& values) noexcept {
    for (std::size_t p = 0; p < GlidingParameters; ++p) {
      current_[p] = values[p];
    }
  }

  void SetCurrentCoefficients(const Coefficients& c) noexcept { currentCoefficients_ = c; }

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
    return DesignClass::Design(p[0], p[1], p[2]);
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
