// SPDX-License-Identifier: MIT
// The test plug-ins' starting point with no fault: it must pass the whole
// battery, which shows that the detectors fire on faults, not on a
// plug-in that merely differs from ORVA Filter.
#include "bad_plugin_core.h"

ORVA_TEST_PLUGIN(BadPlugin::Effect)
