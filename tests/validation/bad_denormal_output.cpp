// SPDX-License-Identifier: MIT
// Test plug-in: no guard offset, so after loud input the filter's tail
// decays through the subnormal range. Caught by check 6.
#include "bad_plugin_core.h"

class UnguardedEffect final : public BadPlugin::Effect {
 public:
  UnguardedEffect() { Guard = 0.0; }
};

ORVA_TEST_PLUGIN(UnguardedEffect)
