// SPDX-License-Identifier: MIT
// Both stages over interleaved stereo frames in one pass, both channels in
// one SSE2 vector, bit for bit the same as running the stages one after the
// other (SmoothedFilterDesign::Process on each channel, low-pass first).
#pragma once

#include <cstdint>

#include "dsp/block_processing.h"

namespace Dsp {

// One process call of each stage over `frames` interleaved frames of
// `block`, in place. Both stages designed together, their glides in step.
void FusedRun(LowPassStage& lowPass, HighPassStage& highPass, float* block,
              int32_t frames) noexcept;

}  // namespace Dsp
