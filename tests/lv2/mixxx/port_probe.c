// SPDX-License-Identifier: MIT
/* A probe preloaded into Mixxx (LD_PRELOAD=liborva_mixxx_probe.so) for the
 * engine test: through lilv_interpose.c it wraps lilv_plugin_instantiate
 * and, for the plug-in whose URI is in ORVA_PROBE_URI, the plug-in's
 * connect_port and run, and appends
 * to the file in ORVA_PROBE_LOG:
 *
 *   instantiate RATE
 *   ports INSTANCE FRAMES frequency resonance extended reset low_edge high_edge
 *
 * An "instantiate" line for each instance, at once; a "ports" line after a
 * run in which any of the plug-in's control ports (the four Mixxx writes and
 * the two edges the plug-in writes back) differs from the last line of that
 * instance. INSTANCE numbers the instances from 1 in the order they were
 * created; FRAMES counts the frames that instance has run. So the test
 * knows the rate Mixxx created the effect at, the control values Mixxx
 * handed it (after its knob links), and the band the plug-in reports for
 * them, the one its status line shows.
 *
 * The control ports' indices are the plug-in's (its TTL): 4 to 7 in, 8 and
 * 9 out. Mixxx 2.3 makes two instances of an effect in a unit and runs one
 * of them, so the lines come from that one. The probe sits between Mixxx
 * and the plug-in and leaves the plug-in's own code alone.
 */
#include <lv2/core/lv2.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lilv_interpose.h"

enum { FirstControl = 4, ControlCount = 6, MaxHandles = 16 };

typedef struct {
  LV2_Handle handle;
  const float* controls[ControlCount];
  float logged[ControlCount];
  int hasLogged;
  int number;
  long long frames;
} Watched;

static Watched watched[MaxHandles];
static int instances;

static Watched* Find(LV2_Handle handle, int add) {
  for (int i = 0; i < MaxHandles; ++i) {
    if (watched[i].handle == handle) {
      return &watched[i];
    }
  }
  if (!add) {
    return NULL;
  }
  for (int i = 0; i < MaxHandles; ++i) {
    if (watched[i].handle == NULL) {
      memset(&watched[i], 0, sizeof watched[i]);
      watched[i].handle = handle;
      watched[i].number = ++instances;
      return &watched[i];
    }
  }
  return NULL;
}

static void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  if (port >= FirstControl && port < FirstControl + ControlCount) {
    Watched* w = Find(handle, 1);
    if (w != NULL) {
      w->controls[port - FirstControl] = (const float*)data;
    }
  }
  ProbeOriginal->connect_port(handle, port, data);
}

static void Run(LV2_Handle handle, uint32_t count) {
  ProbeOriginal->run(handle, count);
  Watched* w = Find(handle, 0);
  if (w == NULL) {
    return;
  }
  w->frames += count;
  float now[ControlCount];
  int changed = !w->hasLogged;
  for (int i = 0; i < ControlCount; ++i) {
    now[i] = w->controls[i] != NULL ? *w->controls[i] : -1.0f;
    changed |= now[i] != w->logged[i];
  }
  if (!changed) {
    return;
  }
  memcpy(w->logged, now, sizeof now);
  w->hasLogged = 1;
  char line[256];
  snprintf(line, sizeof line, "ports %d %lld %.9g %.9g %.9g %.9g %.9g %.9g\n", w->number, w->frames,
           now[0], now[1], now[2], now[3], now[4], now[5]);
  ProbeAppend(line);
}

static void Cleanup(LV2_Handle handle) {
  Watched* w = Find(handle, 0);
  if (w != NULL) {
    w->handle = NULL;
  }
  ProbeOriginal->cleanup(handle);
}

void ProbeWrap(LV2_Descriptor* wrapped) {
  wrapped->connect_port = ConnectPort;
  wrapped->run = Run;
  wrapped->cleanup = Cleanup;
}

void ProbeInstantiated(void) {}
