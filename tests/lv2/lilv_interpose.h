// SPDX-License-Identifier: MIT
/* What the LV2 host tests' probes share (lilv_probe.c, mixxx/port_probe.c).
 * A probe is preloaded into a host that loads plug-ins through lilv; it
 * takes lilv_plugin_instantiate (lilv_interpose.c), hands the call on to
 * lilv's own and, for the plug-in whose URI is in ORVA_PROBE_URI, puts a
 * copy of the plug-in's descriptor in its place, in which the probe's own
 * functions stand between the host and the plug-in's. Each instantiation of
 * that plug-in appends "instantiate RATE" to the file in ORVA_PROBE_LOG.
 * The plug-in's own code is untouched. */
#pragma once

#include <lv2/core/lv2.h>

#define ORVA_PROBE_HIDDEN __attribute__((visibility("hidden")))

/* The plug-in's own descriptor, once it has been instantiated. */
ORVA_PROBE_HIDDEN extern const LV2_Descriptor* ProbeOriginal;

/* Defined by each probe: sets its own functions in `wrapped`, a copy of the
 * plug-in's descriptor (called once), */
ORVA_PROBE_HIDDEN void ProbeWrap(LV2_Descriptor* wrapped);
/* and what it does after each instantiation of the plug-in. */
ORVA_PROBE_HIDDEN void ProbeInstantiated(void);

/* Appends `line` to the file in ORVA_PROBE_LOG, if it names one. */
ORVA_PROBE_HIDDEN void ProbeAppend(const char* line);
