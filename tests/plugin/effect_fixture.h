// SPDX-License-Identifier: MIT
// An effect built the way the entry point builds it, disposed of the way the
// host does.
#pragma once

#include <memory>

#include "plugin/orva_filter.h"

struct EffectDeleter {
  void operator()(CORVAFilter* effect) const { effect->Dispose(); }
};
using EffectPtr = std::unique_ptr<CORVAFilter, EffectDeleter>;

inline EffectPtr NewEffect(int32_t sampleRate = 44100) {
  EffectPtr effect(CORVAFilter::Create());
  if (effect) effect->HostSampleRate = sampleRate;
  return effect;
}

// An effect bound to `host` and loaded, as the host does it.
inline EffectPtr NewLoadedEffect(HostCallbacks& host, int32_t sampleRate = 44100) {
  EffectPtr effect = NewEffect(sampleRate);
  if (effect) {
    effect->HostCallbacksPtr = &host;
    effect->Load();
  }
  return effect;
}
