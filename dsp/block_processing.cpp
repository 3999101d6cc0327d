// SPDX-License-Identifier: MIT
#include "dsp/block_processing.h"

#include <algorithm>
#include <cstdint>

#include "dsp/fused_stereo_path.h"

namespace Dsp {

void DesignStages(LowPassStage& lowPass, HighPassStage& highPass, int32_t sampleRate,
                  double highEdgeHz, double lowEdgeHz, double q) noexcept {
  lowPass.SetParameters(StageParameters(sampleRate, highEdgeHz, q));
  highPass.SetParameters(StageParameters(sampleRate, lowEdgeHz, q));
}

void FilterBlock(LowPassStage& lowPass, HighPassStage& highPass, float* block,
                 int32_t frames) noexcept {
  // The low-pass stage answers for both, since they are designed together.
  if (frames <= 0 || lowPass.RemainingSamples() < 0) {
    return;
  }
  // 2500 frames go as 1024, 1024 and 452; in 64 bits neither the last step nor 2 * start can
  // overflow.
  for (int64_t start = 0; start < frames; start += RunFrames) {
    const auto run = static_cast<int32_t>(std::min<int64_t>(RunFrames, frames - start));
    FusedRun(lowPass, highPass, block + 2 * start, run);
  }
  // Done once, after the last run, so a NaN from an early run lasts to the block's end.
  lowPass.ClearNonFiniteState();
  highPass.ClearNonFiniteState();
}

}  // namespace Dsp
