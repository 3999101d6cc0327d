// SPDX-License-Identifier: MIT
// The page's A/B switch: the effect's output fades to the dry input over the
// stages' own glide (Dsp::TransitionSamples), in a straight line, and back.
// At rest the output is the effect's own samples (on) or the input's own
// samples (bypassed), bit for bit; the effect keeps filtering while
// bypassed, so it comes back where it would have been.
//
// One Bypass belongs to one module instance, on the thread that owns it.
#pragma once

#include <cstdint>

#include "dsp/block_processing.h"

namespace OrvaWeb {

class Bypass {
 public:
  static constexpr int32_t GlideFrames = Dsp::TransitionSamples;

  // Sets the target: bypassed for a value of 0.5 or more (NaN is on).
  void Set(float value) noexcept { target_ = value >= 0.5f ? GlideFrames : 0; }
  bool Bypassed() const noexcept { return target_ != 0; }

  // True while the output is not the effect's own: bypassed or gliding.
  bool Engaged() const noexcept { return target_ != 0 || position_ != 0; }

  // Mixes `frames` interleaved stereo frames: `wet` (the effect's output,
  // in place) with `dry` (the same frames' input). A dry sample that is not
  // a finite number plays as silence.
  void Mix(float* wet, const float* dry, int32_t frames) noexcept {
    for (int32_t i = 0; i < frames; ++i) {
      if (position_ < target_) {
        ++position_;
      } else if (position_ > target_) {
        --position_;
      }
      for (int32_t c = 0; c < 2; ++c) {
        const int32_t k = 2 * i + c;
        const float input = Finite(dry[k]) ? dry[k] : 0.0f;
        if (position_ == GlideFrames) {
          wet[k] = input;
        } else if (position_ != 0) {
          const double t = static_cast<double>(position_) / GlideFrames;
          wet[k] = static_cast<float>(static_cast<double>(wet[k]) * (1.0 - t) +
                                      static_cast<double>(input) * t);
        }
      }
    }
  }

 private:
  static bool Finite(float x) noexcept { return x - x == 0.0f; }

  int32_t target_ = 0;    // 0: the effect; GlideFrames: the dry input
  int32_t position_ = 0;  // where the fade stands, 0 to GlideFrames
};

}  // namespace OrvaWeb
