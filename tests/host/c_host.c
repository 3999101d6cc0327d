// SPDX-License-Identifier: MIT
/* A test host in plain C that drives the built plug-in exactly as the DJ host
 * does: it loads the binary, asks DllGetClassObject for the effect, fills the
 * host-set members at their offsets, and calls every operation by its index
 * in the slot table, with a callback object laid out by hand. No C++ type of
 * the project is used, so the checks hold for the binary's real ABI.
 *
 *   c_host PLUGIN check             run the checks; exit 0 when all pass
 *   c_host PLUGIN render FILE       write a reference rendering (raw float32)
 *   c_host PLUGIN compare FILE TOL  render again and compare with FILE
 *   c_host PLUGIN skin XML PNG      write what GetSkin hands over, for parsers
 *   c_host PLUGIN process RATE IN OUT [FREQUENCY]
 *                                   filter raw interleaved float32 stereo in
 *                                   blocks of 512 frames, the knob set first
 *   c_host PLUGIN sessions FILE [COUNT FRAMES]
 *                                   write the output and status texts of
 *                                   seeded random sessions
 *   c_host PLUGIN compare-sessions FILE [COUNT FRAMES]
 *                                   play them again and compare bit for bit
 *   c_host PLUGIN trace FILE [COUNT FRAMES]
 *                                   play them and write the session trace:
 *                                   every call with the library's answer
 *
 * Built natively (dlopen) and with MinGW-w64 (LoadLibraryA, run under Wine).
 */
#include <locale.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "checks.h"

/* ------------------------------------------------------------------------ */
/* The binary interface, as the host sees it                                 */

typedef void (*AnyFunction)(void);

typedef struct {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
} HostGuid;

static const HostGuid kPluginClass = {
    0xED8A8D87u, 0xF4F9u, 0x4DCDu, {0xBD, 0x24, 0x29, 0x14, 0x12, 0xE9, 0x3B, 0x60}};
static const HostGuid kSoundEffectInterface = {
    0x7CFCF3F5u, 0x6FB9u, 0x434Cu, {0xB6, 0x03, 0xD7, 0x3A, 0x88, 0xF6, 0x72, 0x26}};

#define STATUS_OK 0
#define STATUS_NOTIMPL ((int32_t)0x80004001u)
#define STATUS_CLASS_NOT_AVAILABLE ((int32_t)0x80040111u)

enum {
  SLOT_LOAD = 0,
  SLOT_DESCRIBE = 1,
  SLOT_DISPOSE = 2,
  SLOT_DELETING_DESTRUCTOR = 3,
  SLOT_PARAMETER_CHANGED = 4,
  SLOT_GET_PARAMETER_TEXT = 5,
  SLOT_GET_SKIN = 6,
  SLOT_UNNAMED_7 = 7,
  SLOT_UNNAMED_8 = 8,
  SLOT_PROCESS_BLOCK = 9
};

/* Offsets of the host-set members inside the effect object. */
enum {
  OFFSET_CALLBACKS = 16,
  OFFSET_SAMPLE_RATE = 24,
  OFFSET_SONG_TEMPO = 28,
  OFFSET_SONG_POSITION = 32
};

typedef int32_t (*GetClassObjectFn)(const HostGuid*, const HostGuid*, void**);
typedef int32_t (*NoArgumentSlot)(void*);
typedef int32_t (*IdSlot)(void*, int32_t);
typedef int32_t (*PointerSlot)(void*, void*);
typedef void* (*DeletingDestructorSlot)(void*, uint32_t);
typedef int32_t (*ParameterTextSlot)(void*, int32_t, char*, int32_t);
typedef int32_t (*ProcessBlockSlot)(void*, float*, int32_t);

typedef struct {
  const char* name;
  const char* author;
  const char* description;
  const char* version;
  void* more[4]; /* the host's record goes on; the effect must not write it */
} InfoRecord;

typedef struct {
  int32_t kind;
  const char* xml;
  const void* png;
  int32_t pngSize;
} SkinRecordC;

static AnyFunction slot(void* effect, int index) {
  AnyFunction* table;
  memcpy(&table, effect, sizeof table);
  return table[index];
}

static void set_member(void* effect, size_t offset, const void* value, size_t size) {
  memcpy((char*)effect + offset, value, size);
}

static void set_sample_rate(void* effect, int32_t rate) {
  set_member(effect, OFFSET_SAMPLE_RATE, &rate, sizeof rate);
}

/* ------------------------------------------------------------------------ */
/* The host's callback object                                                */

#define MAX_REGISTRATIONS 16

typedef struct {
  void* variable;
  int32_t kind, id;
  char name[32], shortName[16];
  float defaultValue;
} Registration;

typedef struct {
  const AnyFunction* table; /* slot table first, as the effect expects */
  int commands;
  int redraws;
  int registrationCount;
  Registration registrations[MAX_REGISTRATIONS];
} Callbacks;

static int32_t cb_run_command(void* self, const char* command) {
  Callbacks* cb = (Callbacks*)self;
  cb->commands++;
  if (strcmp(command, "effect_redraw") == 0) cb->redraws++;
  return 0;
}

static int32_t cb_unused(void* self) {
  (void)self;
  fprintf(stderr, "the effect called a callback slot it must not use\n");
  abort();
}

static int32_t cb_register(void* self, void* variable, int32_t kind, int32_t id, const char* name,
                           const char* shortName, float defaultValue) {
  Callbacks* cb = (Callbacks*)self;
  if (cb->registrationCount < MAX_REGISTRATIONS) {
    Registration* r = &cb->registrations[cb->registrationCount];
    r->variable = variable;
    r->kind = kind;
    r->id = id;
    snprintf(r->name, sizeof r->name, "%s", name);
    snprintf(r->shortName, sizeof r->shortName, "%s", shortName);
    r->defaultValue = defaultValue;
  }
  cb->registrationCount++;
  return 0;
}

static const AnyFunction kCallbackTable[4] = {(AnyFunction)cb_run_command, (AnyFunction)cb_unused,
                                              (AnyFunction)cb_unused, (AnyFunction)cb_register};

static void callbacks_init(Callbacks* cb) {
  memset(cb, 0, sizeof *cb);
  cb->table = kCallbackTable;
}

/* ------------------------------------------------------------------------ */
/* Loading the binary                                                         */

static GetClassObjectFn load_entry(const char* path) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path);
  if (module == NULL) {
    fprintf(stderr, "cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
    return NULL;
  }
  return (GetClassObjectFn)(void (*)(void))GetProcAddress(module, "DllGetClassObject");
#else
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  GetClassObjectFn entry;
  void* symbol;
  if (module == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return NULL;
  }
  symbol = dlsym(module, "DllGetClassObject");
  memcpy(&entry, &symbol, sizeof entry);
  return entry;
#endif
}

static GetClassObjectFn g_entry;

/* A bound effect: created, host members set, Load called. */
static void* new_effect(Callbacks* cb, int32_t rate) {
  void* effect = NULL;
  void* callbacksPointer = cb;
  if (g_entry(&kPluginClass, &kSoundEffectInterface, &effect) != STATUS_OK || effect == NULL) {
    return NULL;
  }
  set_member(effect, OFFSET_CALLBACKS, &callbacksPointer, sizeof callbacksPointer);
  set_sample_rate(effect, rate);
  ((NoArgumentSlot)slot(effect, SLOT_LOAD))(effect);
  return effect;
}

static int32_t process(void* effect, float* block, int32_t frames) {
  return ((ProcessBlockSlot)slot(effect, SLOT_PROCESS_BLOCK))(effect, block, frames);
}

static void dispose(void* effect) { ((NoArgumentSlot)slot(effect, SLOT_DISPOSE))(effect); }

/* ------------------------------------------------------------------------ */
/* Checks                                                                     */

/* Deterministic test signal: noise plus a tone, both channels different. */
static uint32_t g_seed = 12345u;
static float noise(void) {
  g_seed = g_seed * 1664525u + 1013904223u;
  return (float)((double)(g_seed >> 8) / 16777216.0 - 0.5);
}

static void fill_signal(float* block, int32_t frames, int32_t start) {
  int32_t i;
  for (i = 0; i < frames; ++i) {
    double t = (double)(start + i);
    block[2 * i] = 0.5f * noise() + (float)(0.25 * sin(t * 0.05));
    block[2 * i + 1] = 0.5f * noise() - (float)(0.25 * sin(t * 0.013));
  }
}

static void check_identifiers(void) {
  static const int positions[] = {0, 3, 4, 6, 8, 15};
  size_t i;
  void* sentinel = (void*)&g_passed;
  void* out;
  void* first = NULL;
  void* second = NULL;

  for (i = 0; i < sizeof positions / sizeof positions[0]; ++i) {
    HostGuid wrong = kPluginClass;
    ((uint8_t*)&wrong)[positions[i]] ^= 0x01u;
    out = sentinel;
    check(g_entry(&wrong, &kSoundEffectInterface, &out) == STATUS_CLASS_NOT_AVAILABLE &&
              out == sentinel,
          "a wrong class identifier is declined and the out pointer left alone");
    wrong = kSoundEffectInterface;
    ((uint8_t*)&wrong)[positions[i]] ^= 0x80u;
    out = sentinel;
    check(g_entry(&kPluginClass, &wrong, &out) == STATUS_CLASS_NOT_AVAILABLE && out == sentinel,
          "a wrong interface identifier is declined and the out pointer left alone");
  }
  out = sentinel;
  check(g_entry(&kSoundEffectInterface, &kPluginClass, &out) == STATUS_CLASS_NOT_AVAILABLE &&
            out == sentinel,
        "swapped identifiers are declined");

  check(g_entry(&kPluginClass, &kSoundEffectInterface, &first) == STATUS_OK && first != NULL,
        "the right pair answers 0 and an effect");
  check(g_entry(&kPluginClass, &kSoundEffectInterface, &second) == STATUS_OK && second != NULL &&
            second != first,
        "every call builds a new effect");
  if (first) dispose(first);
  if (second) dispose(second);
}

static void check_slots(void) {
  Callbacks cb;
  InfoRecord info, again;
  SkinRecordC skin;
  char text[64];
  float block[2 * 64];
  float copy[2 * 64];
  int32_t frames = 64;
  int i, finite = 1, changed = 0;
  void* effect;

  callbacks_init(&cb);
  effect = new_effect(&cb, 44100);
  check(effect != NULL, "an effect is created and bound");
  if (effect == NULL) return;

  check(((NoArgumentSlot)slot(effect, SLOT_LOAD))(effect) == STATUS_OK, "slot 0 Load answers 0");

  memset(&info, 0xAB, sizeof info);
  memset(&again, 0, sizeof again);
  check(((PointerSlot)slot(effect, SLOT_DESCRIBE))(effect, &info) == STATUS_OK,
        "slot 1 Describe answers 0");
  ((PointerSlot)slot(effect, SLOT_DESCRIBE))(effect, &again);
  check(strcmp(info.name, "ORVA Filter") == 0 && strcmp(info.author, "ORVA") == 0 &&
            strcmp(info.description, "Alternative Filter") == 0 && strcmp(info.version, "2.0") == 0,
        "Describe gives the name, author, description and version");
  check(info.name == again.name && info.author == again.author &&
            info.description == again.description && info.version == again.version,
        "Describe hands out the same texts every time");
  {
    unsigned char untouched[sizeof info.more];
    memset(untouched, 0xAB, sizeof untouched);
    check(memcmp(info.more, untouched, sizeof untouched) == 0,
          "Describe writes only the four text fields");
  }

  check(((IdSlot)slot(effect, SLOT_PARAMETER_CHANGED))(effect, 0) == STATUS_OK,
        "slot 4 ParameterChanged answers 0");
  check(((IdSlot)slot(effect, SLOT_PARAMETER_CHANGED))(effect, 1000) == STATUS_OK,
        "ParameterChanged answers 0 for an unknown id");

  memset(text, 'x', sizeof text);
  check(((ParameterTextSlot)slot(effect, SLOT_GET_PARAMETER_TEXT))(
            effect, 0, text, (int32_t)sizeof text) == STATUS_NOTIMPL &&
            text[0] == 'x',
        "slot 5 GetParameterText answers E_NOTIMPL and writes nothing");

  memset(&skin, 0, sizeof skin);
  check(((PointerSlot)slot(effect, SLOT_GET_SKIN))(effect, &skin) == STATUS_OK && skin.kind == 1,
        "slot 6 GetSkin answers 0 and kind 1");

  check(((NoArgumentSlot)slot(effect, SLOT_UNNAMED_7))(effect) == STATUS_OK &&
            ((NoArgumentSlot)slot(effect, SLOT_UNNAMED_8))(effect) == STATUS_OK,
        "slots 7 and 8 answer 0");

  /* Slot 9: an impulse on the left, noise on the right. */
  fill_signal(block, frames, 0);
  block[0] = 1.0f;
  memcpy(copy, block, sizeof block);
  check(process(effect, block, frames) == STATUS_OK, "slot 9 ProcessBlock answers 0");
  for (i = 0; i < 2 * frames; ++i) {
    if (!isfinite(block[i])) finite = 0;
    if (block[i] != copy[i]) changed = 1;
  }
  check(finite && changed, "ProcessBlock filters the block in place");

  memcpy(copy, block, sizeof block);
  check(process(effect, block, 0) == STATUS_OK && process(effect, block, -1) == STATUS_OK &&
            process(NULL == effect ? effect : effect, NULL, 0) == STATUS_OK &&
            memcmp(copy, block, sizeof block) == 0,
        "frame counts of 0 or less answer 0 and touch nothing");

  /* Slot 3 on its own, with the flag to free the memory. */
  {
    Callbacks other;
    void* twin;
    callbacks_init(&other);
    twin = new_effect(&other, 44100);
    check(twin != NULL &&
              ((DeletingDestructorSlot)slot(twin, SLOT_DELETING_DESTRUCTOR))(twin, 1u) == twin,
          "slot 3 destroys and frees the object and answers its address");
  }

  check(((NoArgumentSlot)slot(effect, SLOT_DISPOSE))(effect) == STATUS_OK,
        "slot 2 Dispose answers 0");
}

/* Two instances fed the same blocks stay identical when one of them also gets
 * slots 7 and 8 and has the song tempo and position written between blocks:
 * the effect neither changes on those calls nor reads those members. */
static void check_untouched_members(void) {
  Callbacks a, b;
  void* plain;
  void* busy;
  float x[2 * 300], y[2 * 300];
  int block, same = 1;

  callbacks_init(&a);
  callbacks_init(&b);
  plain = new_effect(&a, 48000);
  busy = new_effect(&b, 48000);
  if (plain == NULL || busy == NULL) {
    check(0, "effects for the member check");
    return;
  }
  for (block = 0; block < 20; ++block) {
    int32_t tempo = 120 + block;
    double position = 1.5 * block;
    fill_signal(x, 300, 300 * block);
    memcpy(y, x, sizeof x);
    ((NoArgumentSlot)slot(busy, SLOT_UNNAMED_7))(busy);
    ((NoArgumentSlot)slot(busy, SLOT_UNNAMED_8))(busy);
    set_member(busy, OFFSET_SONG_TEMPO, &tempo, sizeof tempo);
    set_member(busy, OFFSET_SONG_POSITION, &position, sizeof position);
    process(plain, x, 300);
    process(busy, y, 300);
    if (memcmp(x, y, sizeof x) != 0) same = 0;
  }
  check(same, "slots 7, 8 and the song tempo and position change nothing");
  dispose(plain);
  dispose(busy);
}

/* Switches the process to a locale whose decimal point is a comma, as on
 * many DJs' machines; the status text must not follow it. */
static void use_decimal_comma_locale(void) {
  static const char* names[] = {"de_DE.UTF-8", "de_DE",       "German_Germany.1252",
                                "German",      "fr_FR.UTF-8", "French"};
  size_t i;
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (setlocale(LC_ALL, names[i]) != NULL && localeconv()->decimal_point[0] == ',') {
      printf("locale: %s\n", names[i]);
      return;
    }
  }
  check(0, "a decimal-comma locale is available");
}

typedef struct {
  int kind, id;
  const char* name;
  const char* shortName;
  float defaultValue;
} ExpectedControl;

static const ExpectedControl kControls[5] = {
    {1, 0, "Frequency", "FREQ", 0.5f}, {1, 1, "Resonance", "Q", 0.0f},
    {2, 2, "Extended", "EXT", 0.0f},   {0, 3, "Reset", "RESET", 0.0f},
    {3, 4, "Status", "STAT", 128.0f},
};

typedef struct {
  float knob;
  int32_t extended;
  const char* text;
} BandText;

static const BandText kBandTexts[] = {
    {0.0f, 0, "Range 20Hz - 20Hz"},       {0.25f, 0, "Range 20Hz - 3.1KHz"},
    {0.5f, 0, "Range 20Hz - 20.0KHz"},    {0.75f, 0, "Range 1.2KHz - 20.0KHz"},
    {1.0f, 0, "Range 20.0KHz - 20.0KHz"}, {0.0f, 1, "Range 4Hz - 4Hz"},
    {0.25f, 1, "Range 4Hz - 3.3KHz"},     {0.5f, 1, "Range 4Hz - 22.0KHz"},
    {0.75f, 1, "Range 1.3KHz - 22.0KHz"}, {1.0f, 1, "Range 22.0KHz - 22.0KHz"},
};

/* The registrations as the host records them, and the status text read from
 * the registered buffer after each change. */
static void check_controls(void) {
  Callbacks cb;
  void* effect;
  int i, sane = 1, distinct = 1;
  const char* status;
  IdSlot changed;

  use_decimal_comma_locale();
  callbacks_init(&cb);
  effect = new_effect(&cb, 44100);
  if (effect == NULL) {
    check(0, "an effect for the control checks");
    return;
  }
  check(cb.registrationCount == 5, "Load registers exactly five controls");
  if (cb.registrationCount != 5) return;
  for (i = 0; i < 5; ++i) {
    const Registration* r = &cb.registrations[i];
    const char* at = (const char*)r->variable;
    int j;
    if (r->kind != kControls[i].kind || r->id != kControls[i].id ||
        strcmp(r->name, kControls[i].name) != 0 ||
        strcmp(r->shortName, kControls[i].shortName) != 0 ||
        r->defaultValue != kControls[i].defaultValue) {
      printf("registration %d: kind %d id %d \"%s\" \"%s\" %g\n", i, r->kind, r->id, r->name,
             r->shortName, r->defaultValue);
      sane = 0;
    }
    /* Inside the effect object, after the host's own members. */
    if (at < (const char*)effect + 40 || at >= (const char*)effect + 4096) sane = 0;
    for (j = 0; j < i; ++j) {
      if (cb.registrations[j].variable == r->variable) distinct = 0;
    }
  }
  check(sane, "the registrations have the right kinds, ids, names, defaults and places");
  check(distinct, "every control has its own variable");

  status = (const char*)cb.registrations[4].variable;
  check(strcmp(status, "Range 20Hz - 20.0KHz") == 0 && cb.redraws == 1,
        "after Load the status shows the open band and one redraw was sent");

  changed = (IdSlot)slot(effect, SLOT_PARAMETER_CHANGED);
  for (i = 0; i < (int)(sizeof kBandTexts / sizeof kBandTexts[0]); ++i) {
    const int before = cb.redraws;
    memcpy(cb.registrations[2].variable, &kBandTexts[i].extended, sizeof(int32_t));
    changed(effect, 2);
    memcpy(cb.registrations[0].variable, &kBandTexts[i].knob, sizeof(float));
    changed(effect, 0);
    if (strcmp(status, kBandTexts[i].text) != 0 || cb.redraws != before + 2) {
      printf("knob %g, extended %d: \"%s\", %d redraws\n", kBandTexts[i].knob,
             kBandTexts[i].extended, status, cb.redraws - before);
      check(0, "the status text follows the band");
    }
  }
  {
    const float resonance = 0.6f;
    const int32_t pressed = 1;
    const int before = cb.redraws;
    memcpy(cb.registrations[1].variable, &resonance, sizeof resonance);
    changed(effect, 1);
    memcpy(cb.registrations[3].variable, &pressed, sizeof pressed);
    changed(effect, 3);
    check(strcmp(status, "Range 4Hz - 22.0KHz") == 0 && cb.redraws == before + 2,
          "resonance and reset each redraw; reset re-centres in the current range");
  }
  check(cb.commands == cb.redraws, "the only command sent is effect_redraw");
  dispose(effect);
  setlocale(LC_ALL, "C");
}

/* ------------------------------------------------------------------------ */
/* Rendering, to compare one build of the binary with another                 */

#define RENDER_FRAMES 48000

/* A fixed session: odd block sizes, blocks over 1024 frames, a change of
 * sample rate (which glides) and back. */
static float* render(void) {
  static const int32_t sizes[] = {1, 17, 256, 1023, 1024, 1025, 3000, 64, 512, 333};
  Callbacks cb;
  float* out = (float*)malloc(sizeof(float) * 2 * RENDER_FRAMES);
  void* effect;
  int32_t done = 0;
  size_t n = 0;

  callbacks_init(&cb);
  effect = new_effect(&cb, 44100);
  if (out == NULL || effect == NULL) {
    free(out);
    return NULL;
  }
  g_seed = 777u;
  fill_signal(out, RENDER_FRAMES, 0);
  while (done < RENDER_FRAMES) {
    int32_t frames = sizes[n++ % (sizeof sizes / sizeof sizes[0])];
    if (frames > RENDER_FRAMES - done) frames = RENDER_FRAMES - done;
    if (done >= 12000 && done < 30000) set_sample_rate(effect, 48000);
    if (done >= 30000) set_sample_rate(effect, 22050);
    process(effect, out + 2 * done, frames);
    done += frames;
  }
  dispose(effect);
  return out;
}

static int write_render(const char* path) {
  float* samples = render();
  FILE* file = fopen(path, "wb");
  int ok = samples != NULL && file != NULL &&
           fwrite(samples, sizeof(float), 2 * RENDER_FRAMES, file) == 2 * RENDER_FRAMES;
  if (file) ok = (fclose(file) == 0) && ok;
  free(samples);
  if (!ok) fprintf(stderr, "cannot write %s\n", path);
  return ok ? 0 : 1;
}

static void compare_render(const char* path, double tolerance) {
  float* samples = render();
  float* reference = (float*)malloc(sizeof(float) * 2 * RENDER_FRAMES);
  FILE* file = fopen(path, "rb");
  double worst = 0.0;
  size_t i, got = 0;
  if (file) {
    got = fread(reference, sizeof(float), 2 * RENDER_FRAMES, file);
    fclose(file);
  }
  check(samples != NULL && reference != NULL && got == 2 * RENDER_FRAMES,
        "the reference rendering is read");
  if (samples != NULL && reference != NULL && got == 2 * RENDER_FRAMES) {
    for (i = 0; i < 2 * RENDER_FRAMES; ++i) {
      double d = fabs((double)samples[i] - (double)reference[i]);
      if (!(d <= worst)) worst = d;
    }
    printf("largest difference from the reference: %.3g\n", worst);
    check(worst <= tolerance, "the rendering agrees with the reference");
  }
  free(samples);
  free(reference);
}

/* ------------------------------------------------------------------------ */
/* Random sessions, to compare one build with another bit for bit             */

/* Each session is a seeded random run of everything a host does: the knob
 * (any float of [0, 1], plain values, the centre and its neighbours, values
 * the slider never sends), the resonance, the range switch, Reset pressed and
 * released, rate changes (also to 0), and blocks of odd sizes (also 0 and
 * negative), now and then a non-finite sample. The knob moves before most
 * blocks, so a session meets about a hundred knob values.
 *
 * A band edge one ulp off rarely reaches the output's floats: the stages are
 * well conditioned, and music would hide the change for millions of samples.
 * The half-rate tone of the input (fill_session_input) shows it within a few
 * thousand samples of rest, and the sessions are long. Played against the
 * knob curve of the C run-time's pow, whose edges differed between the DLL
 * and the native library in the last bits for 44% of such knob values, 9 of
 * these 12 sessions differed (74 of 100 longer ones). High-pass edges (knob
 * above the centre) hardly ever show this way: the knob sweep
 * (tests/effect/knob_sweep.cpp) holds those. */

#define DEFAULT_SESSIONS 12
#define DEFAULT_SESSION_FRAMES 150000

typedef struct {
  uint64_t state;
} Rng;

static uint64_t rng_next(Rng* r) {
  uint64_t z = (r->state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

static int32_t rng_below(Rng* r, uint32_t n) { return (int32_t)(rng_next(r) % n); }

static float float_from_bits(uint32_t bits) {
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

/* A value of [0, 1) on a 2^-24 grid. */
static float rng_unit(Rng* r) { return (float)(rng_next(r) >> 40) * (1.0f / 16777216.0f); }

static float random_knob(Rng* r) {
  /* 0, the centre and its neighbours, 1, and values the slider never sends */
  static const uint32_t special[] = {0x00000000u, 0x3F000000u, 0x3EFFFFFFu, 0x3F000001u,
                                     0x3F800000u, 0x3F7FFFFFu, 0x00000001u, 0xBE800000u,
                                     0x3FC00000u, 0x7FC00000u, 0xFF800000u};
  switch (rng_below(r, 8)) {
    case 0: /* any float of [0, 1], most of them tiny */
      return float_from_bits((uint32_t)rng_below(r, 0x3F800001u));
    case 1:
      return float_from_bits(special[rng_below(r, sizeof special / sizeof special[0])]);
    case 2: /* just around the centre */
      return float_from_bits(0x3F000000u - 4096u + (uint32_t)rng_below(r, 8192u));
    default:
      return rng_unit(r);
  }
}

/* A host rate; now and then 0, which the effect must ride out. */
static int32_t random_rate(Rng* r, int validOnly) {
  static const int32_t rates[] = {44100, 48000, 88200, 96000, 192000, 22050, 32000, 11025, 8000};
  if (!validOnly && rng_below(r, 30) == 0) return 0;
  return rates[rng_below(r, sizeof rates / sizeof rates[0])];
}

static int32_t random_block_size(Rng* r) {
  if (rng_below(r, 8) == 0) return 2000 + rng_below(r, 6000); /* a while at rest */
  switch (rng_below(r, 16)) {
    case 0:
      return 1 + rng_below(r, 16);
    case 1:
      return 1025 + rng_below(r, 3072);
    case 2:
      return rng_below(r, 3) - 2; /* 0 or negative: nothing to do */
    default:
      return 1 + rng_below(r, 700);
  }
}

static uint64_t fnv1a(uint64_t h, const char* text) {
  for (; *text != '\0'; ++text) h = (h ^ (unsigned char)*text) * 0x100000001B3ull;
  return (h ^ 0xFFu) * 0x100000001B3ull; /* the end of one text */
}

typedef struct {
  uint64_t textHash; /* of every status text the session shows */
  int32_t knobValues;
  float* samples; /* 2 * frames, interleaved */
} Session;

/* The session trace (the trace mode): every call the host makes in a
 * session with what the library answered, for replaying the sessions in
 * the web page's module and comparing bit for bit (tests/web). A binary
 * file, little-endian: "ORVATRC1", u32 session count; per session u32 op
 * count, then ops, each a u8 kind and its fields:
 *   1 NEW      a fresh effect, bound and loaded
 *   2 WRITE    i32 id, f32 value: the host writes the control's variable
 *   3 CHANGED  i32 id, u16 n, n bytes: the host reports the change; the
 *              status text read from the registered buffer after the call
 *   4 PROCESS  i32 rate (the host's rate member), i32 frames (0 or
 *              negative as the host passed them), then the block's
 *              2 * frames f32 input and 2 * frames f32 output samples
 * (tests/web/web_replay.cpp may append "HASH" and a u64 of its own.)
 *
 * The switch and the button are int32 variables in the library; WRITE
 * carries their values as floats (1 as 1.0f), the web module's variables.
 *
 * A block over TRACE_MAX_FRAMES frames (the web module's exchange buffer)
 * is handed to the library, and recorded, in runs of TRACE_MAX_FRAMES
 * frames and the rest. The core filters a block in runs of 1024 frames
 * and works out a glide's step afresh at each run, so a split at a
 * multiple of 1024 plays the same bits as the whole block, with one
 * exception: a channel whose state went non-finite (a NaN or infinite
 * input sample) is cleared at the end of each call, so after such a
 * sample in the first run the whole block stays NaN to its end where the
 * split one plays again. The trace therefore records the calls the
 * library really got, and the trace mode's output can differ from the
 * sessions mode's in such a block alone (the default sessions have none:
 * their traces carry the sessions mode's output bit for bit). */

#define TRACE_NEW 1
#define TRACE_WRITE 2
#define TRACE_CHANGED 3
#define TRACE_PROCESS 4
#define TRACE_MAX_FRAMES 4096

typedef struct {
  FILE* file;
  int ok;
  long opCountAt; /* where the current session's op count goes */
  uint32_t ops;   /* of the current session */
  long blocks, frames, statusTexts;
} Trace;

static void trace_bytes(Trace* t, const void* data, size_t size) {
  if (t->ok && fwrite(data, 1, size, t->file) != size) t->ok = 0;
}

static void trace_u32(Trace* t, uint32_t v) {
  const unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                              (unsigned char)(v >> 24)};
  trace_bytes(t, b, sizeof b);
}

/* An op's kind and its first field: the control's id, or the rate. */
static void trace_op(Trace* t, int kind, int32_t first) {
  const unsigned char k = (unsigned char)kind;
  trace_bytes(t, &k, 1);
  if (kind != TRACE_NEW) trace_u32(t, (uint32_t)first);
  t->ops++;
}

static void trace_floats(Trace* t, const float* x, int32_t frames) {
  int32_t i;
  for (i = 0; i < 2 * frames; ++i) {
    uint32_t bits;
    memcpy(&bits, &x[i], sizeof bits);
    trace_u32(t, bits);
  }
}

/* A session's op count is known at its end: a place is kept for it. */
static void trace_begin_session(Trace* t) {
  t->opCountAt = ftell(t->file);
  t->ops = 0;
  trace_u32(t, 0);
  if (t->opCountAt < 0) t->ok = 0;
  trace_op(t, TRACE_NEW, 0);
}

static void trace_end_session(Trace* t) {
  const long end = ftell(t->file);
  if (!t->ok || end < 0 || fseek(t->file, t->opCountAt, SEEK_SET) != 0) {
    t->ok = 0;
    return;
  }
  trace_u32(t, t->ops);
  if (fseek(t->file, end, SEEK_SET) != 0) t->ok = 0;
}

/* Changes one control through its registered variable, as the host does;
 * `traced` is the value as a trace records it. */
static void set_control(void* effect, Callbacks* cb, Trace* trace, int id, const void* value,
                        size_t size, float traced) {
  memcpy(cb->registrations[id].variable, value, size);
  ((IdSlot)slot(effect, SLOT_PARAMETER_CHANGED))(effect, id);
  if (trace != NULL) {
    /* The text control registers its buffer's size as its default. */
    const char* status = (const char*)cb->registrations[4].variable;
    const float registered = cb->registrations[4].defaultValue;
    const uint16_t size = registered >= 1.0f && registered <= 4096.0f ? (uint16_t)registered : 128;
    uint32_t bits;
    uint16_t n = 0;
    unsigned char length[2];
    memcpy(&bits, &traced, sizeof bits);
    trace_op(trace, TRACE_WRITE, id);
    trace_u32(trace, bits);
    trace_op(trace, TRACE_CHANGED, id);
    while (n < size && status[n] != '\0') n++;
    length[0] = (unsigned char)n;
    length[1] = (unsigned char)(n >> 8);
    trace_bytes(trace, length, sizeof length);
    trace_bytes(trace, status, n);
    trace->statusTexts++;
  }
}

/* Hands one block to the library; with a trace, in runs the trace can hold,
 * each recorded with its input and the library's output. */
static void play_block(void* effect, Trace* trace, int32_t rate, float* block, int32_t frames) {
  if (trace == NULL) {
    process(effect, block, frames);
    return;
  }
  do {
    const int32_t run = frames > TRACE_MAX_FRAMES ? TRACE_MAX_FRAMES : frames;
    trace_op(trace, TRACE_PROCESS, rate);
    trace_u32(trace, (uint32_t)run);
    if (run > 0) trace_floats(trace, block, run);
    process(effect, block, run);
    if (run > 0) {
      trace_floats(trace, block, run);
      trace->frames += run;
      block += 2 * run;
    }
    trace->blocks++;
    frames -= run;
  } while (frames > 0);
}

/* The input, in plain arithmetic only: stretches of noise with a triangle
 * tone, and (three times as often) stretches of a tone at half the sample
 * rate. The low-pass stage has its zero there, so once it has settled its
 * output is only the recursion's rounding noise, and that changes with any
 * bit of its coefficients: a low-pass edge one ulp off shows within a few
 * thousand samples, where music would hide it for millions. */
static void fill_session_input(Rng* r, float* samples, int32_t frames) {
  int32_t i = 0;
  while (i < frames) {
    int32_t end = i + 5000 + rng_below(r, 35000);
    if (end > frames) end = frames;
    if (rng_below(r, 4) == 0) {
      const float level = 0.05f + 0.9f * rng_unit(r);
      const double step = 0.0005 + 0.02 * (double)rng_unit(r);
      double phase = 0.0;
      for (; i < end; ++i) {
        const double tri = 4.0 * fabs(phase - 0.5) - 1.0;
        phase += step;
        if (phase >= 1.0) phase -= 1.0;
        samples[2 * i] = level * (0.5f * (rng_unit(r) - 0.5f) + 0.5f * (float)tri);
        samples[2 * i + 1] = level * (rng_unit(r) - 0.5f);
      }
    } else {
      const float left = rng_unit(r) - 0.5f, right = rng_unit(r) - 0.5f;
      for (; i < end; ++i) {
        samples[2 * i] = (i & 1) ? -left : left;
        samples[2 * i + 1] = (i & 1) ? -right : right;
      }
    }
  }
}

/* Plays one session; with `trace`, records it there. */
static int play_session(uint64_t seed, int32_t frames, Session* out, Trace* trace) {
  Callbacks cb;
  Rng r;
  void* effect;
  int32_t done = 0, rate;

  r.state = seed;
  out->textHash = 0xCBF29CE484222325ull;
  out->knobValues = 0;
  out->samples = (float*)malloc(sizeof(float) * 2 * (size_t)frames);
  callbacks_init(&cb);
  rate = random_rate(&r, 1);
  effect = new_effect(&cb, rate);
  if (out->samples == NULL || effect == NULL || cb.registrationCount != 5) {
    if (effect) dispose(effect);
    return 0;
  }
  if (trace != NULL) trace_begin_session(trace);
  fill_session_input(&r, out->samples, frames);
  while (done < frames) {
    int32_t n = random_block_size(&r);
    int changed = 0;
    if (rng_below(&r, 4) != 0) {
      const float knob = random_knob(&r);
      set_control(effect, &cb, trace, 0, &knob, sizeof knob, knob);
      out->knobValues++;
      changed = 1;
    }
    if (rng_below(&r, 8) == 0) {
      const float resonance = rng_below(&r, 4) == 0 ? (float)rng_below(&r, 2) : rng_unit(&r);
      set_control(effect, &cb, trace, 1, &resonance, sizeof resonance, resonance);
      changed = 1;
    }
    if (rng_below(&r, 16) == 0) {
      const int32_t extended = rng_below(&r, 2) == 0 ? 0 : 1 + rng_below(&r, 7);
      set_control(effect, &cb, trace, 2, &extended, sizeof extended, (float)extended);
      changed = 1;
    }
    if (rng_below(&r, 40) == 0) {
      const int32_t pressed = 1, released = 0;
      set_control(effect, &cb, trace, 3, &pressed, sizeof pressed, 1.0f);
      set_control(effect, &cb, trace, 3, &released, sizeof released, 0.0f);
      changed = 1;
    }
    if (rng_below(&r, 40) == 0) {
      rate = random_rate(&r, 0);
      set_sample_rate(effect, rate);
    }
    if (changed) out->textHash = fnv1a(out->textHash, (const char*)cb.registrations[4].variable);
    if (n > frames - done) n = frames - done;
    if (n > 0 && rng_below(&r, 1000) == 0) {
      static const uint32_t nonFinite[] = {0x7FC00000u, 0x7F800000u, 0xFF800000u};
      out->samples[2 * done + rng_below(&r, 2 * (uint32_t)n)] =
          float_from_bits(nonFinite[rng_below(&r, 3)]);
    }
    play_block(effect, trace, rate, out->samples + 2 * (n > 0 ? done : 0), n);
    if (n > 0) done += n;
  }
  dispose(effect);
  if (trace != NULL) trace_end_session(trace);
  return 1;
}

static uint64_t session_seed(int index) { return 0x5E55104Eull + 7919ull * (uint64_t)index; }

static int parse_session_shape(int argc, char** argv, int at, int* count, int32_t* frames) {
  *count = DEFAULT_SESSIONS;
  *frames = DEFAULT_SESSION_FRAMES;
  if (argc == at) return 1;
  if (argc != at + 2) return 0;
  *count = atoi(argv[at]);
  *frames = (int32_t)atoi(argv[at + 1]);
  return *count > 0 && *frames > 0;
}

/* The file: for each session its text hash, then its 2 * frames floats. */
static int write_sessions(const char* path, int count, int32_t frames) {
  FILE* file = fopen(path, "wb");
  int s, ok = file != NULL;
  for (s = 0; ok && s < count; ++s) {
    Session session;
    ok = play_session(session_seed(s), frames, &session, NULL) &&
         fwrite(&session.textHash, sizeof session.textHash, 1, file) == 1 &&
         fwrite(session.samples, sizeof(float), 2 * (size_t)frames, file) == 2 * (size_t)frames;
    free(session.samples);
  }
  if (file) ok = (fclose(file) == 0) && ok;
  if (!ok) fprintf(stderr, "cannot write %s\n", path);
  return ok ? 0 : 1;
}

/* The trace of the same sessions (see Trace above), and a line of figures. */
static int write_trace(const char* path, int count, int32_t frames) {
  Trace t;
  int s;
  memset(&t, 0, sizeof t);
  t.file = fopen(path, "wb");
  t.ok = t.file != NULL;
  trace_bytes(&t, "ORVATRC1", 8);
  trace_u32(&t, (uint32_t)count);
  for (s = 0; t.ok && s < count; ++s) {
    Session session;
    if (!play_session(session_seed(s), frames, &session, &t)) t.ok = 0;
    free(session.samples);
  }
  if (t.file) t.ok = (fclose(t.file) == 0) && t.ok;
  if (!t.ok) {
    fprintf(stderr, "cannot write the trace %s\n", path);
    return 1;
  }
  printf("trace: %d sessions, %ld blocks, %ld frames, %ld status texts\n", count, t.blocks,
         t.frames, t.statusTexts);
  return 0;
}

static void compare_sessions(const char* path, int count, int32_t frames) {
  FILE* file = fopen(path, "rb");
  float* reference = (float*)malloc(sizeof(float) * 2 * (size_t)frames);
  int s, same = 0;
  long knobValues = 0;
  check(file != NULL && reference != NULL, "the reference sessions are read");
  for (s = 0; file != NULL && reference != NULL && s < count; ++s) {
    Session session;
    uint64_t textHash = 0;
    size_t i, differing = 0, first = 0;
    const int played = play_session(session_seed(s), frames, &session, NULL);
    const int read =
        fread(&textHash, sizeof textHash, 1, file) == 1 &&
        fread(reference, sizeof(float), 2 * (size_t)frames, file) == 2 * (size_t)frames;
    check(played && read, "every session is played and its reference read");
    if (!played || !read) {
      free(session.samples);
      break;
    }
    knobValues += session.knobValues;
    for (i = 0; i < 2 * (size_t)frames; ++i) {
      if (memcmp(&session.samples[i], &reference[i], sizeof(float)) != 0) {
        if (differing++ == 0) first = i;
      }
    }
    if (differing == 0 && textHash == session.textHash) {
      same++;
    } else {
      printf("session %d: ", s);
      if (differing > 0) {
        printf("%lu of %lu floats differ, the first at frame %lu: %.9g here, %.9g in the reference",
               (unsigned long)differing, (unsigned long)(2 * (size_t)frames),
               (unsigned long)(first / 2), (double)session.samples[first],
               (double)reference[first]);
      }
      if (textHash != session.textHash) printf("%sthe status texts differ", differing ? "; " : "");
      printf("\n");
    }
    free(session.samples);
  }
  if (file) fclose(file);
  free(reference);
  printf("%d of %d sessions identical (%ld knob values, %ld frames each)\n", same, count,
         knobValues, (long)frames);
  check(same == count, "every session plays the reference's bits and status texts");
}

/* Writes the skin as the host receives it: the layout up to its zero byte,
 * and PngSize bytes of image. */
static int dump_skin(const char* xmlPath, const char* pngPath) {
  Callbacks cb;
  SkinRecordC skin;
  void* effect;
  FILE* xml;
  FILE* png;
  int ok;
  callbacks_init(&cb);
  effect = new_effect(&cb, 44100);
  if (effect == NULL) return 1;
  memset(&skin, 0, sizeof skin);
  ok = ((PointerSlot)slot(effect, SLOT_GET_SKIN))(effect, &skin) == STATUS_OK && skin.kind == 1 &&
       skin.xml != NULL && skin.png != NULL && skin.pngSize > 0;
  xml = fopen(xmlPath, "wb");
  png = fopen(pngPath, "wb");
  ok = ok && xml != NULL && png != NULL &&
       fwrite(skin.xml, 1, strlen(skin.xml), xml) == strlen(skin.xml) &&
       fwrite(skin.png, 1, (size_t)skin.pngSize, png) == (size_t)skin.pngSize;
  if (xml) ok = (fclose(xml) == 0) && ok;
  if (png) ok = (fclose(png) == 0) && ok;
  dispose(effect);
  if (!ok) fprintf(stderr, "GetSkin gave no complete skin, or the files cannot be written\n");
  return ok ? 0 : 1;
}

/* Filters a raw file of interleaved float32 stereo frames, as a host plays
 * a track: bound, loaded, the knob set through its registered variable, then
 * blocks of 512 frames. */
static int process_file(int32_t rate, const char* inPath, const char* outPath, const char* knob) {
  Callbacks cb;
  void* effect;
  FILE* in = fopen(inPath, "rb");
  FILE* out = fopen(outPath, "wb");
  float block[2 * 512];
  size_t got;
  int ok = in != NULL && out != NULL;
  callbacks_init(&cb);
  effect = ok ? new_effect(&cb, rate) : NULL;
  ok = ok && effect != NULL && cb.registrationCount == 5;
  if (ok && knob != NULL) {
    const float value = (float)atof(knob);
    memcpy(cb.registrations[0].variable, &value, sizeof value);
    ((IdSlot)slot(effect, SLOT_PARAMETER_CHANGED))(effect, 0);
  }
  while (ok && (got = fread(block, 2 * sizeof(float), 512, in)) > 0) {
    process(effect, block, (int32_t)got);
    ok = fwrite(block, 2 * sizeof(float), got, out) == got;
  }
  if (in) fclose(in);
  if (out) ok = (fclose(out) == 0) && ok;
  if (effect) dispose(effect);
  if (!ok) fprintf(stderr, "cannot process %s into %s\n", inPath, outPath);
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: %s PLUGIN check | render FILE | compare FILE TOLERANCE | skin XML PNG |\n"
            "       process RATE IN OUT [FREQUENCY] | sessions FILE [COUNT FRAMES] |\n"
            "       compare-sessions FILE [COUNT FRAMES] | trace FILE [COUNT FRAMES]\n",
            argv[0]);
    return 2;
  }
  g_entry = load_entry(argv[1]);
  if (g_entry == NULL) {
    fprintf(stderr, "no DllGetClassObject in %s\n", argv[1]);
    return 1;
  }
  if (strcmp(argv[2], "render") == 0 && argc == 4) return write_render(argv[3]);
  if (strcmp(argv[2], "skin") == 0 && argc == 5) return dump_skin(argv[3], argv[4]);
  if (strcmp(argv[2], "process") == 0 && (argc == 6 || argc == 7)) {
    return process_file((int32_t)atoi(argv[3]), argv[4], argv[5], argc == 7 ? argv[6] : NULL);
  }
  if (strcmp(argv[2], "sessions") == 0 || strcmp(argv[2], "compare-sessions") == 0 ||
      strcmp(argv[2], "trace") == 0) {
    int count;
    int32_t frames;
    if (argc < 4 || !parse_session_shape(argc, argv, 4, &count, &frames)) {
      fprintf(stderr, "usage: %s PLUGIN %s FILE [COUNT FRAMES]\n", argv[0], argv[2]);
      return 2;
    }
    if (argv[2][0] == 's') return write_sessions(argv[3], count, frames);
    if (argv[2][0] == 't') return write_trace(argv[3], count, frames);
    compare_sessions(argv[3], count, frames);
    return report_checks();
  }
  if (strcmp(argv[2], "compare") == 0 && argc == 5) {
    compare_render(argv[3], atof(argv[4]));
    return report_checks();
  }
  if (strcmp(argv[2], "check") != 0) {
    fprintf(stderr, "unknown mode %s\n", argv[2]);
    return 2;
  }
  check_identifiers();
  check_slots();
  check_untouched_members();
  check_controls();
  return report_checks();
}
