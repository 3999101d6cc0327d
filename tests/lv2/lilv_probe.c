// SPDX-License-Identifier: MIT
/* A probe for the LV2 host tests, preloaded into a host that loads plug-ins
 * through lilv (LD_PRELOAD=liborva_lilv_probe.so): through
 * lilv_interpose.c it wraps lilv_plugin_instantiate and, for the plug-in
 * whose URI is in ORVA_PROBE_URI, the plug-in's run and connect_port, and
 * writes to the file
 * in ORVA_PROBE_LOG what the host did:
 *
 *   instantiate RATE           each instantiation, at once
 *   runs N                     run calls, over all instances
 *   frames N                   frames in them
 *   sizes S:COUNT ...          the frame counts of the runs (first 64 sizes)
 *   silent_lead N              frames run before the first non-zero sample
 *                              on the left input (-1: none seen)
 *
 * The summary is rewritten at every cleanup and at exit. The plug-in's own
 * code is untouched: the probe only sits between the host and it.
 */
#define _GNU_SOURCE
#include <lv2/core/lv2.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lilv_interpose.h"

enum { MaxSizes = 64, MaxHandles = 64 };

static struct {
  LV2_Handle handle;
  const float* left;
} inputs[MaxHandles];
static long long runs, frames, silentLead = -1, framesBeforeSignal;
static uint32_t sizes[MaxSizes];
static long long sizeCounts[MaxSizes];
static int sizeCount;
static int exitHookSet;

static void WriteSummary(void) {
  const char* path = getenv("ORVA_PROBE_LOG");
  if (path == NULL) {
    return;
  }
  /* The instantiate lines come first in the file; the summary follows. */
  char* kept = NULL;
  size_t keptSize = 0;
  FILE* in = fopen(path, "r");
  if (in != NULL) {
    char line[256];
    FILE* memory = open_memstream(&kept, &keptSize);
    while (memory != NULL && fgets(line, sizeof line, in) != NULL) {
      if (strncmp(line, "instantiate ", 12) == 0) {
        fputs(line, memory);
      }
    }
    if (memory != NULL) {
      fclose(memory);
    }
    fclose(in);
  }
  FILE* out = fopen(path, "w");
  if (out == NULL) {
    free(kept);
    return;
  }
  if (kept != NULL) {
    fputs(kept, out);
  }
  free(kept);
  fprintf(out, "runs %lld\nframes %lld\nsizes", runs, frames);
  for (int i = 0; i < sizeCount; ++i) {
    fprintf(out, " %u:%lld", sizes[i], sizeCounts[i]);
  }
  fprintf(out, "\nsilent_lead %lld\n", silentLead);
  fclose(out);
}

static void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  if (port == 0) {
    for (int i = 0; i < MaxHandles; ++i) {
      if (inputs[i].handle == handle || inputs[i].handle == NULL) {
        inputs[i].handle = handle;
        inputs[i].left = (const float*)data;
        break;
      }
    }
  }
  ProbeOriginal->connect_port(handle, port, data);
}

static void Run(LV2_Handle handle, uint32_t count) {
  ++runs;
  int i = 0;
  while (i < sizeCount && sizes[i] != count) {
    ++i;
  }
  if (i < sizeCount) {
    ++sizeCounts[i];
  } else if (sizeCount < MaxSizes) {
    sizes[sizeCount] = count;
    sizeCounts[sizeCount++] = 1;
  }
  if (silentLead < 0) {
    for (int h = 0; h < MaxHandles; ++h) {
      if (inputs[h].handle == handle && inputs[h].left != NULL) {
        for (uint32_t f = 0; f < count; ++f) {
          if (inputs[h].left[f] != 0.0f) {
            silentLead = framesBeforeSignal + f;
            break;
          }
        }
        break;
      }
    }
    if (silentLead < 0) {
      framesBeforeSignal += count;
    }
  }
  frames += count;
  ProbeOriginal->run(handle, count);
}

static void Cleanup(LV2_Handle handle) {
  for (int i = 0; i < MaxHandles; ++i) {
    if (inputs[i].handle == handle) {
      inputs[i].handle = NULL;
      inputs[i].left = NULL;
    }
  }
  ProbeOriginal->cleanup(handle);
  WriteSummary();
}

void ProbeWrap(LV2_Descriptor* wrapped) {
  wrapped->connect_port = ConnectPort;
  wrapped->run = Run;
  wrapped->cleanup = Cleanup;
}

void ProbeInstantiated(void) {
  if (!exitHookSet) {
    exitHookSet = 1;
    atexit(WriteSummary);
  }
}
