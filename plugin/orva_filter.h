// CORVAFilter: the effect object the host creates through DllGetClassObject
// and drives through the slot table of IVdjPluginDsp8.
//
// Threads: Load, ParameterChanged, Describe and GetSkin run on the host's
// interface thread; ProcessBlock runs on its audio thread, possibly at the
// same time. They share the pass band, the resonance and the redesign flag;
// those are exchanged without locks (see the fields below).
#pragma once

#include <atomic>
#include <cstdint>

#include "../dsp/block_processing.h"
#include "host_interface.h"

class CORVAFilter final : public IVdjPluginDsp8 {
 public:
  // Builds a new effect with its work buffers. Answers null, with nothing
  // left allocated, when memory runs out.
  static CORVAFilter* Create() noexcept;

  HostStatus Load() override;
  HostStatus Describe(PluginInfoRecord* info) override;
  void* DeletingDestructor(uint32_t flags) override;
  HostStatus ParameterChanged(int32_t id) override;
  HostStatus GetSkin(SkinRecord* skin) override;
  HostStatus ProcessBlock(float* block, int32_t frames) override;

  static constexpr int32_t WorkBufferFrames = 1024;
  static constexpr int32_t StatusTextSize = 128;

  // Audio side: touched by ProcessBlock alone after construction.
  Dsp::LowPassStage LowPassStage{Dsp::TransitionSamples};
  Dsp::HighPassStage HighPassStage{Dsp::TransitionSamples};
  int32_t DesignedSampleRate = 0;  // rate of the stages' last design; 0 = never designed
  int32_t BufferFrames = WorkBufferFrames;
  float* LeftBuffer = nullptr;
  float* RightBuffer = nullptr;

  // Control variables, bound to the host's controls by address in Load. The
  // host writes them on the interface thread; Resonance is also read by the
  // audio thread, through an atomic view.
  float Frequency = 0.5f;
  float Resonance = 0.0f;
  int32_t ResetButton = 0;
  int32_t ExtendedRange = 0;
  char StatusText[StatusTextSize] = {};

  // The pass band, handed from the interface side to the audio side: both
  // edges are stored first, then NeedsRedesign with release order; the audio
  // side takes the flag with acquire order before it reads the edges.
  std::atomic<double> HighEdgeHz{20000.0};  // cutoff of LowPassStage
  std::atomic<double> LowEdgeHz{20.0};      // cutoff of HighPassStage
  std::atomic<bool> NeedsRedesign{false};

 private:
  CORVAFilter() noexcept;
  // Maps Frequency, in the range ExtendedRange selects, onto the two edges
  // and raises NeedsRedesign.
  void ComputePassBand();
  ~CORVAFilter();
};

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free && sizeof(std::atomic<bool>) == 1);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The effect's own fields must not overlap what the host's interface declares.
static_assert(offsetof(CORVAFilter, LowPassStage) >= sizeof(IVdjPluginDsp8));
#pragma GCC diagnostic pop
