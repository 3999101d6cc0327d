// SPDX-License-Identifier: MIT
#define _GNU_SOURCE
#include "lilv_interpose.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* lilv's instance, as lilv.h lays it out (the probes do not need lilv's
 * headers to build). */
typedef struct {
  const LV2_Descriptor* lv2_descriptor;
  LV2_Handle lv2_handle;
  void* pimpl;
} ProbeInstance;

typedef void* (*InstantiateFunction)(const void* plugin, double rate,
                                     const LV2_Feature* const* features);

const LV2_Descriptor* ProbeOriginal;
static LV2_Descriptor wrapped;

void ProbeAppend(const char* line) {
  const char* path = getenv("ORVA_PROBE_LOG");
  FILE* log = path != NULL ? fopen(path, "a") : NULL;
  if (log != NULL) {
    fputs(line, log);
    fclose(log);
  }
}

void* lilv_plugin_instantiate(const void* plugin, double rate, const LV2_Feature* const* features) {
  static InstantiateFunction next;
  if (next == NULL) {
    next = (InstantiateFunction)dlsym(RTLD_NEXT, "lilv_plugin_instantiate");
  }
  if (next == NULL) {
    /* A host that reaches lilv through a library it opened locally (a
     * GStreamer element): take lilv's own function from lilv itself. */
    void* lilv = dlopen("liblilv-0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (lilv != NULL) {
      next = (InstantiateFunction)dlsym(lilv, "lilv_plugin_instantiate");
    }
  }
  if (next == NULL) {
    return NULL;
  }
  ProbeInstance* instance = (ProbeInstance*)next(plugin, rate, features);
  const char* uri = getenv("ORVA_PROBE_URI");
  if (instance == NULL || uri == NULL || strcmp(instance->lv2_descriptor->URI, uri) != 0) {
    return instance;
  }
  if (ProbeOriginal == NULL) {
    ProbeOriginal = instance->lv2_descriptor;
    wrapped = *ProbeOriginal;
    ProbeWrap(&wrapped);
  }
  if (instance->lv2_descriptor == ProbeOriginal) {
    instance->lv2_descriptor = &wrapped;
  }
  char line[64];
  snprintf(line, sizeof line, "instantiate %.17g\n", rate);
  ProbeAppend(line);
  ProbeInstantiated();
  return instance;
}
