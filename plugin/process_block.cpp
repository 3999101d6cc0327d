// SPDX-License-Identifier: MIT
// ProcessBlock: the audio thread's entry, handed to the core with the rate
// the host has set.
#include <atomic>

#include "plugin/orva_filter.h"

HostStatus CORVAFilter::ProcessBlock(float* block, int32_t frames) {
  // The host writes its rate by address while the effect runs.
  const int32_t rate = std::atomic_ref<int32_t>(HostSampleRate).load(std::memory_order_relaxed);
  Core.Process(block, frames, rate);
  return S_OK;
}
