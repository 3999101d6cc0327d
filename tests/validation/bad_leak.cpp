// SPDX-License-Identifier: MIT
// Test plug-in: Load builds a cache that nothing ever frees. Caught by
// check 2 (the allocation count, LeakSanitizer, valgrind).
#include <cstdlib>

#include "bad_plugin_core.h"

class LeakyEffect final : public BadPlugin::Effect {
 public:
  HostStatus Load() override {
    void* cache = std::malloc(4096);
    std::memset(cache, 0, 4096);
    Cache = cache;  // forgotten: the destructor does not free it
    return Effect::Load();
  }

 private:
  void* Cache = nullptr;
};

ORVA_TEST_PLUGIN(LeakyEffect)
