// Both stages over interleaved stereo frames in one pass, both channels in
// one SSE2 vector: the fast form of FilterBlock, bit for bit the same as
// running the stages one after the other.
#pragma once

#include <cstdint>

#include "block_processing.h"

namespace Dsp {

// Whether the two stages can run fused: both designed and gliding in step.
bool CanFuse(const LowPassStage& lowPass, const HighPassStage& highPass) noexcept;

// One process call of each stage over `frames` (at most one work buffer's
// worth) interleaved frames of `block`, in place.
void FusedRun(LowPassStage& lowPass, HighPassStage& highPass, float* block,
              int32_t frames) noexcept;

}  // namespace Dsp
