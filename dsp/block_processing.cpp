#include "block_processing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fused_stereo_path.h"

namespace Dsp {

void DesignStages(LowPassStage& lowPass, HighPassStage& highPass, int32_t sampleRate,
                  double highEdgeHz, double lowEdgeHz, double q) noexcept {
  lowPass.SetParameters(StageParameters(sampleRate, highEdgeHz, q));
  highPass.SetParameters(StageParameters(sampleRate, lowEdgeHz, q));
}

void FilterBlock(LowPassStage& lowPass, HighPassStage& highPass, float* leftBuffer,
                 float* rightBuffer, int32_t bufferFrames, float* block, int32_t frames) noexcept {
  if (frames <= 0 || bufferFrames <= 0) {
    return;
  }
  if (CanFuse(lowPass, highPass)) {
    for (int64_t start = 0; start < frames; start += bufferFrames) {
      const auto run = static_cast<int32_t>(std::min<int64_t>(bufferFrames, frames - start));
      FusedRun(lowPass, highPass, block + 2 * start, run);
    }
  } else {
    FilterStageByStage(lowPass, highPass, leftBuffer, rightBuffer, bufferFrames, block, frames);
  }
  lowPass.ClearNonFiniteState();
  highPass.ClearNonFiniteState();
}

void FilterStageByStage(LowPassStage& lowPass, HighPassStage& highPass, float* leftBuffer,
                        float* rightBuffer, int32_t bufferFrames, float* block,
                        int32_t frames) noexcept {
  if (frames <= 0 || bufferFrames <= 0) {
    return;
  }
  float* const channels[2] = {leftBuffer, rightBuffer};
  for (int64_t start = 0; start < frames; start += bufferFrames) {
    const auto run = static_cast<int32_t>(std::min<int64_t>(bufferFrames, frames - start));
    float* frame = block + 2 * start;
    for (std::ptrdiff_t i = 0; i < run; ++i) {
      leftBuffer[i] = frame[2 * i];
      rightBuffer[i] = frame[2 * i + 1];
    }
    lowPass.Process(run, channels);
    highPass.Process(run, channels);
    for (std::ptrdiff_t i = 0; i < run; ++i) {
      frame[2 * i] = leftBuffer[i];
      frame[2 * i + 1] = rightBuffer[i];
    }
  }
}

}  // namespace Dsp
