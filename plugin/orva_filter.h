// SPDX-License-Identifier: MIT
// CORVAFilter: the VirtualDJ 8 adapter. The effect object the host creates
// through DllGetClassObject and drives through the slot table of
// IVdjPluginDsp8, with the control variables the host holds by address. It
// forwards every call to the host-neutral effect core (effect/), which owns
// the controls' meaning, the band, the hand-over and the audio path.
//
// Threads: Load, ParameterChanged, Describe and GetSkin run on the host's
// interface thread; ProcessBlock runs on its audio thread, possibly at the
// same time. The two sides meet only inside the core, without locks.
#pragma once

#include <cstdint>

#include "effect/filter_effect.h"
#include "plugin/host_interface.h"

class CORVAFilter final : public IVdjPluginDsp8 {
 public:
  // Builds a new effect. Answers null, with nothing left allocated, when
  // memory runs out.
  static CORVAFilter* Create() noexcept;

  HostStatus Load() override;
  HostStatus Describe(PluginInfoRecord* info) override;
  void* DeletingDestructor(uint32_t flags) override;
  HostStatus ParameterChanged(int32_t id) override;
  HostStatus GetSkin(SkinRecord* skin) override;
  HostStatus ProcessBlock(float* block, int32_t frames) override;

  static constexpr int32_t StatusTextSize =
      static_cast<int32_t>(Orva::FilterEffect::StatusTextSize);

  // Control variables, bound to the host's controls by address in Load. The
  // host writes them on the interface thread and then reports the change.
  float Frequency = 0.5f;
  float Resonance = 0.0f;
  int32_t ResetButton = 0;
  int32_t ExtendedRange = 0;
  char StatusText[StatusTextSize] = {};

  // The effect itself. Its control calls are made on the interface thread,
  // Process on the audio thread.
  Orva::FilterEffect Core;

 private:
  CORVAFilter() noexcept = default;
  ~CORVAFilter() = default;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The effect's own fields must not overlap what the host's interface declares.
static_assert(offsetof(CORVAFilter, Frequency) >= sizeof(IVdjPluginDsp8));
#pragma GCC diagnostic pop
