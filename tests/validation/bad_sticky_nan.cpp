// SPDX-License-Identifier: MIT
// Test plug-in: never clears a non-finite filter state, so one NaN sample
// silences the deck for good. Caught by check 6 (recovery).
#include "bad_plugin_core.h"

class StickyEffect final : public BadPlugin::Effect {
 protected:
  void ClearNonFinite() override {}
};

ORVA_TEST_PLUGIN(StickyEffect)
