// ProcessBlock: the audio thread's entry. It takes over what the interface
// side changed, redesigns the stages when due, then runs the block through
// them.
#include <atomic>

#include "orva_filter.h"

HostStatus CORVAFilter::ProcessBlock(float* block, int32_t frames) {
  // The host writes its rate by address while the effect runs.
  const int32_t rate = std::atomic_ref<int32_t>(HostSampleRate).load(std::memory_order_relaxed);

  // A rate of 0 or less cannot be designed for (it would give NaN
  // coefficients that stay in the stages for good). Until the first valid
  // rate the block passes unchanged; after it the last valid design stays in
  // force, and a pending change waits for a valid rate.
  if (rate > 0) {
    // The flag is cleared before the band is read, so a change that lands
    // while this block reads it raises the flag again and reaches the stages
    // at the next block.
    bool changed = false;
    if (NeedsRedesign.load(std::memory_order_relaxed)) {
      changed = NeedsRedesign.exchange(false, std::memory_order_acquire);
    }
    if (changed || rate != DesignedSampleRate) {
      const float resonance = std::atomic_ref<float>(Resonance).load(std::memory_order_relaxed);
      Dsp::DesignStages(LowPassStage, HighPassStage, rate,
                        HighEdgeHz.load(std::memory_order_relaxed),
                        LowEdgeHz.load(std::memory_order_relaxed), Dsp::QFromResonance(resonance));
      DesignedSampleRate = rate;
    }
  }
  if (DesignedSampleRate <= 0) {
    return S_OK;
  }
  Dsp::FilterBlock(LowPassStage, HighPassStage, LeftBuffer, RightBuffer, BufferFrames, block,
                   frames);
  return S_OK;
}
