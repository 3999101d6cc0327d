// SPDX-License-Identifier: MIT
// The effect's audio path, apart from the host: the two stages it runs, how
// a band becomes their designs, and one block through them.
#pragma once

#include <cstdint>

#include "dsp/rbj_design.h"
#include "dsp/smoothed_filter.h"
#include "dsp/state_variable.h"

namespace Dsp {

inline constexpr int32_t TransitionSamples = 1024;

using LowPassStage = SmoothedFilterDesign<RBJ::Design::LowPass, 2, TrapezoidalStateVariable>;
using HighPassStage = SmoothedFilterDesign<RBJ::Design::HighPass, 2, TrapezoidalStateVariable>;

// Q of both stages from the resonance knob: 0 gives the Butterworth value
// sqrt(2)/2, 1 gives 2.7071067811865475. The host's slider sends 0 to 1;
// anything else is held to that span (NaN as 0), since a Q of 0 or less, or
// NaN, would make the stages unstable or silent.
inline double QFromResonance(float resonance) noexcept {
  double r = static_cast<double>(resonance);
  if (!(r > 0.0)) {
    r = 0.0;
  } else if (r > 1.0) {
    r = 1.0;
  }
  return (r + r) + RBJ::Design::ButterworthQ;
}

inline ParameterSet StageParameters(int32_t sampleRate, double cutoffHz, double q) noexcept {
  return {static_cast<double>(sampleRate), cutoffHz, q};
}

// Gives both stages a new target: the low-pass stage's cutoff is the upper
// edge of the pass band, the high-pass stage's the lower edge.
void DesignStages(LowPassStage& lowPass, HighPassStage& highPass, int32_t sampleRate,
                  double highEdgeHz, double lowEdgeHz, double q) noexcept;

// Frames one run of the audio path covers: a longer block is filtered in
// runs of this length. A glide's step is worked out afresh at every run, so
// the run length is part of the sound while a glide is under way.
inline constexpr int32_t RunFrames = 1024;

// Filters `frames` interleaved stereo frames of `block` in place through the
// low-pass stage, then the high-pass stage (the high-pass stage hears the
// low-pass output rounded to float), in runs of at most RunFrames frames,
// both channels and both stages at once (fused_stereo_path.h). The stages
// must have been designed together (DesignStages), so that their glides are
// in step. A count of 0 or less touches nothing. Afterwards a channel whose
// filter state is not finite (after a non-finite input sample) is cleared,
// so the next block plays again.
void FilterBlock(LowPassStage& lowPass, HighPassStage& highPass, float* block,
                 int32_t frames) noexcept;

}  // namespace Dsp
