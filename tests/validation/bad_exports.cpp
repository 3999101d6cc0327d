// SPDX-License-Identifier: MIT
// Test plug-in: exports a second function and needs a library of its own
// (the battery's helper library) besides the system's. Caught by check 1.
#include "bad_plugin_core.h"

extern "C" int OrvaValidationHelper(int);

extern "C" ORVA_TEST_PLUGIN_EXPORT int OrvaDebugLevel() { return OrvaValidationHelper(1); }

ORVA_TEST_PLUGIN(BadPlugin::Effect)
