// SPDX-License-Identifier: MIT
// Test plug-in: shows the band in a format of its own ("Range 20 Hz -
// 20000 Hz"). Caught by check 5 (the four formats).
#include "bad_plugin_core.h"

class OwnFormatEffect final : public BadPlugin::Effect {
 protected:
  void FormatStatus() override {
    std::snprintf(Status, sizeof Status, "Range %g Hz - %g Hz", LowEdge.load(), HighEdge.load());
  }
};

ORVA_TEST_PLUGIN(OwnFormatEffect)
