// SPDX-License-Identifier: MIT
/* A probe for the qtractor test, preloaded into qtractor
 * (LD_PRELOAD=liborva_clap_probe.so): it watches what the host does with
 * the CLAP plug-in in the file named by ORVA_PROBE_CLAP, and writes it to
 * the file named by ORVA_PROBE_LOG, a line as each thing happens (the host
 * may be killed at the end, so nothing waits for an exit hook):
 *
 *   create ID                 each instance the host makes
 *   activate RATE MIN MAX     each activation: rate, block size bounds
 *   reset at F                a reset, F frames after activation
 *   block N at F              a process call of N frames where the size
 *                             changes, F frames after activation (64 lines)
 *   silent_lead N             frames processed before the first non-zero
 *                             sample on the left input, since activation
 *   param ID VALUE at F       a parameter value event in the input queue,
 *                             at frame F since activation (64 lines)
 *   state_load N HEX          a state the host hands the plug-in
 *   state_save N HEX          a state the plug-in hands the host
 *   start_processing, stop_processing
 *   flush                     a params.flush (64 lines)
 *   out begin|end ID          a gesture the plug-in sends the host, in a
 *   out value ID VALUE        process or flush, and a parameter value (256
 *                             lines)
 *
 * It takes the host's dlsym of clap_entry from that file and hands back an
 * entry and a factory of its own that forward to the plug-in's. For each
 * plug-in instance it then replaces, in the plug-in's own clap_plugin
 * record, activate, start_processing, stop_processing, reset, process,
 * get_extension and destroy with functions that log (or forget the
 * instance) and forward: the record keeps its address, so every extension
 * the plug-in offers reaches it as before, and only the state and params
 * extensions are wrapped (params for its flush). The output events of
 * process and flush pass through a list that logs them.
 */
#define _GNU_SOURCE
#include <clap/entry.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MaxInstances = 16, MaxLines = 64, MaxLoggedBytes = 64 };

typedef struct {
  const clap_plugin_t* plugin;
  clap_plugin_t original;
  const clap_plugin_state_t* state;
  const clap_plugin_params_t* params;
  long long framesSinceActivation;
  long long silentLead;
  uint32_t lastBlock;
  int blockLines;
  int paramLines;
  int flushLines;
} Instance;

static Instance instances[MaxInstances];
static const clap_plugin_entry_t* realEntry;
static const clap_plugin_factory_t* realFactory;
static clap_plugin_entry_t entry;
static clap_plugin_factory_t factory;
static clap_plugin_state_t wrappedState;
static clap_plugin_params_t wrappedParams;
static int outLines;

static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void Log(const char* format, ...) {
  const char* path = getenv("ORVA_PROBE_LOG");
  FILE* log = path != NULL ? fopen(path, "a") : NULL;
  if (log == NULL) {
    return;
  }
  va_list args;
  va_start(args, format);
  vfprintf(log, format, args);
  va_end(args);
  fputc('\n', log);
  fclose(log);
}

static void LogBytes(const char* what, const unsigned char* bytes, size_t count) {
  char hex[2 * MaxLoggedBytes + 1] = "";
  for (size_t i = 0; i < count && i < MaxLoggedBytes; ++i) {
    snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  }
  Log("%s %zu %s", what, count, hex);
}

static Instance* Find(const clap_plugin_t* plugin) {
  for (int i = 0; i < MaxInstances; ++i) {
    if (instances[i].plugin == plugin) {
      return &instances[i];
    }
  }
  return NULL;
}

static bool Activate(const clap_plugin_t* plugin, double rate, uint32_t min, uint32_t max) {
  Instance* instance = Find(plugin);
  Log("activate %.17g %u %u", rate, min, max);
  instance->framesSinceActivation = 0;
  instance->silentLead = -1;
  instance->lastBlock = 0;
  return instance->original.activate(plugin, rate, min, max);
}

static void Reset(const clap_plugin_t* plugin) {
  Instance* instance = Find(plugin);
  Log("reset at %lld", instance->framesSinceActivation);
  instance->original.reset(plugin);
}

/* The host's output list, passed through while each event is logged. */
typedef struct {
  const clap_output_events_t* real;
} OutTap;

static bool TapPush(const clap_output_events_t* list, const clap_event_header_t* event) {
  const OutTap* tap = list->ctx;
  if (event != NULL && event->space_id == CLAP_CORE_EVENT_SPACE_ID && outLines < 256) {
    if (event->type == CLAP_EVENT_PARAM_VALUE) {
      const clap_event_param_value_t* value = (const clap_event_param_value_t*)event;
      ++outLines;
      Log("out value %u %.17g", value->param_id, value->value);
    } else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
               event->type == CLAP_EVENT_PARAM_GESTURE_END) {
      const clap_event_param_gesture_t* gesture = (const clap_event_param_gesture_t*)event;
      ++outLines;
      Log("out %s %u", event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin" : "end",
          gesture->param_id);
    }
  }
  return tap->real->try_push(tap->real, event);
}

static bool StartProcessing(const clap_plugin_t* plugin) {
  Log("start_processing");
  return Find(plugin)->original.start_processing(plugin);
}

static void StopProcessing(const clap_plugin_t* plugin) {
  Log("stop_processing");
  Find(plugin)->original.stop_processing(plugin);
}

static void Flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out) {
  Instance* instance = Find(plugin);
  if (instance->flushLines < MaxLines) {
    ++instance->flushLines;
    Log("flush");
  }
  OutTap tap = {out};
  const clap_output_events_t tapped = {&tap, TapPush};
  instance->params->flush(plugin, in, out != NULL ? &tapped : NULL);
}

static clap_process_status Process(const clap_plugin_t* plugin, const clap_process_t* process) {
  Instance* instance = Find(plugin);
  const uint32_t frames = process->frames_count;
  if (frames != instance->lastBlock && instance->blockLines < MaxLines) {
    ++instance->blockLines;
    Log("block %u at %lld", frames, instance->framesSinceActivation);
  }
  instance->lastBlock = frames;
  const clap_input_events_t* events = process->in_events;
  const uint32_t eventCount = events != NULL ? events->size(events) : 0;
  for (uint32_t i = 0; i < eventCount && instance->paramLines < MaxLines; ++i) {
    const clap_event_header_t* header = events->get(events, i);
    if (header->space_id == CLAP_CORE_EVENT_SPACE_ID && header->type == CLAP_EVENT_PARAM_VALUE) {
      const clap_event_param_value_t* event = (const clap_event_param_value_t*)header;
      ++instance->paramLines;
      Log("param %u %.17g at %lld", event->param_id, event->value,
          instance->framesSinceActivation + header->time);
    }
  }
  if (instance->silentLead < 0 && process->audio_inputs_count > 0 &&
      process->audio_inputs[0].channel_count > 0 && process->audio_inputs[0].data32 != NULL) {
    const float* left = process->audio_inputs[0].data32[0];
    for (uint32_t f = 0; f < frames; ++f) {
      if (left[f] != 0.0f) {
        instance->silentLead = instance->framesSinceActivation + f;
        Log("silent_lead %lld", instance->silentLead);
        break;
      }
    }
  }
  instance->framesSinceActivation += frames;
  if (process->out_events == NULL) {
    return instance->original.process(plugin, process);
  }
  OutTap tap = {process->out_events};
  const clap_output_events_t tapped = {&tap, TapPush};
  clap_process_t copy = *process;
  copy.out_events = &tapped;
  return instance->original.process(plugin, &copy);
}

/* The state streams, passed through while their bytes are kept. */
typedef struct {
  const void* stream;
  unsigned char bytes[MaxLoggedBytes];
  size_t count;
} Tap;

static int64_t TapRead(const clap_istream_t* stream, void* buffer, uint64_t size) {
  Tap* tap = stream->ctx;
  const clap_istream_t* real = tap->stream;
  const int64_t got = real->read(real, buffer, size);
  for (int64_t i = 0; i < got; ++i, ++tap->count) {
    if (tap->count < MaxLoggedBytes) {
      tap->bytes[tap->count] = ((const unsigned char*)buffer)[i];
    }
  }
  return got;
}

static int64_t TapWrite(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
  Tap* tap = stream->ctx;
  const clap_ostream_t* real = tap->stream;
  const int64_t put = real->write(real, buffer, size);
  for (int64_t i = 0; i < put; ++i, ++tap->count) {
    if (tap->count < MaxLoggedBytes) {
      tap->bytes[tap->count] = ((const unsigned char*)buffer)[i];
    }
  }
  return put;
}

static bool StateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  Tap tap = {.stream = stream};
  const clap_ostream_t tapped = {.ctx = &tap, .write = TapWrite};
  const bool saved = Find(plugin)->state->save(plugin, &tapped);
  LogBytes(saved ? "state_save" : "state_save_failed", tap.bytes, tap.count);
  return saved;
}

static bool StateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  Tap tap = {.stream = stream};
  const clap_istream_t tapped = {.ctx = &tap, .read = TapRead};
  const bool loaded = Find(plugin)->state->load(plugin, &tapped);
  LogBytes(loaded ? "state_load" : "state_load_refused", tap.bytes, tap.count);
  return loaded;
}

static void Destroy(const clap_plugin_t* plugin) {
  Instance* instance = Find(plugin);
  void (*destroy)(const clap_plugin_t*) = instance->original.destroy;
  memset(instance, 0, sizeof *instance);
  destroy(plugin);
}

static const void* GetExtension(const clap_plugin_t* plugin, const char* id) {
  Instance* instance = Find(plugin);
  const void* extension = instance->original.get_extension(plugin, id);
  if (extension != NULL && strcmp(id, CLAP_EXT_STATE) == 0) {
    instance->state = extension;
    wrappedState.save = StateSave;
    wrappedState.load = StateLoad;
    return &wrappedState;
  }
  if (extension != NULL && strcmp(id, CLAP_EXT_PARAMS) == 0) {
    instance->params = extension;
    wrappedParams = *instance->params;
    wrappedParams.flush = Flush;
    return &wrappedParams;
  }
  return extension;
}

static const clap_plugin_t* CreatePlugin(const clap_plugin_factory_t* self, const clap_host_t* host,
                                         const char* id) {
  (void)self;
  const clap_plugin_t* plugin = realFactory->create_plugin(realFactory, host, id);
  if (plugin == NULL) {
    return NULL;
  }
  for (int i = 0; i < MaxInstances; ++i) {
    Instance* instance = &instances[i];
    if (instance->plugin == NULL || instance->plugin == plugin) {
      memset(instance, 0, sizeof *instance);
      instance->plugin = plugin;
      instance->original = *plugin;
      instance->silentLead = -1;
      clap_plugin_t* record = (clap_plugin_t*)plugin;
      record->destroy = Destroy;
      record->activate = Activate;
      record->start_processing = StartProcessing;
      record->stop_processing = StopProcessing;
      record->reset = Reset;
      record->process = Process;
      record->get_extension = GetExtension;
      Log("create %s", id);
      return plugin;
    }
  }
  Log("create %s (not watched: too many instances)", id);
  return plugin;
}

static uint32_t GetPluginCount(const clap_plugin_factory_t* self) {
  (void)self;
  return realFactory->get_plugin_count(realFactory);
}

static const clap_plugin_descriptor_t* GetPluginDescriptor(const clap_plugin_factory_t* self,
                                                           uint32_t index) {
  (void)self;
  return realFactory->get_plugin_descriptor(realFactory, index);
}

static const void* GetFactory(const char* id) {
  const void* found = realEntry->get_factory(id);
  if (found == NULL || strcmp(id, CLAP_PLUGIN_FACTORY_ID) != 0) {
    return found;
  }
  realFactory = found;
  factory.get_plugin_count = GetPluginCount;
  factory.get_plugin_descriptor = GetPluginDescriptor;
  factory.create_plugin = CreatePlugin;
  return &factory;
}

static bool IsWatchedFile(const void* symbol) {
  const char* watched = getenv("ORVA_PROBE_CLAP");
  Dl_info info;
  if (watched == NULL || dladdr(symbol, &info) == 0 || info.dli_fname == NULL) {
    return false;
  }
  char a[PATH_MAX];
  char b[PATH_MAX];
  return realpath(watched, a) != NULL && realpath(info.dli_fname, b) != NULL && strcmp(a, b) == 0;
}

void* dlsym(void* handle, const char* name) {
  typedef void* (*DlsymFunction)(void*, const char*);
  static DlsymFunction next;
  if (next == NULL) {
    next = (DlsymFunction)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
  }
  if (next == NULL) {
    next = (DlsymFunction)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
  }
  void* symbol = next(handle, name);
  if (symbol == NULL || strcmp(name, "clap_entry") != 0 || !IsWatchedFile(symbol)) {
    return symbol;
  }
  realEntry = symbol;
  entry = *realEntry;
  entry.get_factory = GetFactory;
  return &entry;
}
