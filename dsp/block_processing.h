// The effect's audio path, apart from the host: the two stages it runs, how
// a band becomes their designs, and one block through them.
#pragma once

#include <cstdint>

#include "rbj_design.h"
#include "smoothed_filter.h"
#include "state_variable.h"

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
  return (r + r) + 0.7071067811865476;
}

inline ParameterSet StageParameters(int32_t sampleRate, double cutoffHz, double q) noexcept {
  return ParameterSet{static_cast<double>(sampleRate), cutoffHz, q, 0.0, 0.0, 0.0, 0.0, 0.0};
}

// Gives both stages a new target: the low-pass stage's cutoff is the upper
// edge of the pass band, the high-pass stage's the lower edge.
void DesignStages(LowPassStage& lowPass, HighPassStage& highPass, int32_t sampleRate,
                  double highEdgeHz, double lowEdgeHz, double q) noexcept;

// Filters `frames` interleaved stereo frames of `block` in place, with the
// sound of: split into the two work buffers (each `bufferFrames` long),
// low-pass stage, high-pass stage, merge, in pieces of at most `bufferFrames`
// frames. It takes the fused form (fused_stereo_path.h), which gives the same
// bits without the buffers, whenever it applies. A count of 0 or less touches
// nothing. Afterwards a channel whose filter state is not finite (after a
// non-finite input sample) is cleared, so the next block plays again.
void FilterBlock(LowPassStage& lowPass, HighPassStage& highPass, float* leftBuffer,
                 float* rightBuffer, int32_t bufferFrames, float* block, int32_t frames) noexcept;

// The same through the work buffers, one stage after the other: split, the
// low-pass stage over both channels, the high-pass stage, merge. The plain
// form of FilterBlock, used when the fused form does not apply; it does not
// clear non-finite state.
void FilterStageByStage(LowPassStage& lowPass, HighPassStage& highPass, float* leftBuffer,
                        float* rightBuffer, int32_t bufferFrames, float* block,
                        int32_t frames) noexcept;

}  // namespace Dsp
