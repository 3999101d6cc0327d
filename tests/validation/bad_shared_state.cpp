// SPDX-License-Identifier: MIT
// Test plug-in: every instance filters with the same static state, so
// instances played together (or one after another) hear each other. Caught
// by check 2 (eight threads against alone) and check 7 (fresh instances).
#include "bad_plugin_core.h"

class SharingEffect final : public BadPlugin::Effect {
 public:
  SharingEffect() { Channels = Shared; }

 private:
  static inline Channel Shared[2];
};

ORVA_TEST_PLUGIN(SharingEffect)
