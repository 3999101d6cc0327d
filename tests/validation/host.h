// SPDX-License-Identifier: MIT
// The battery's host: loads the plug-in binary (dlopen natively, LoadLibraryA
// under Wine), asks DllGetClassObject for effects, fills the host-set members
// at their offsets and calls every operation by its index in the slot table,
// with a callback object laid out by hand, as tests/host/c_host.c does. No
// type of the plug-in's own code is used, so every check holds for the
// binary that ships.
//
// Every call into the plug-in goes through one wrapper that
//  * reads MXCSR with _mm_getcsr before and after and counts any change of
//    its control bits (the rounding mode, the exception masks, flush-to-zero
//    and denormals-are-zero); the six sticky status flags are left out, since
//    any arithmetic may set them and the host does not rely on them; the
//    x87 control word is compared too;
//  * tells the real-time watch which call it is in (see realtime_watch.h);
//  * names the call for the crash handler.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace Host {

struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

inline constexpr Guid PluginClass = {
    0xED8A8D87u, 0xF4F9u, 0x4DCDu, {0xBD, 0x24, 0x29, 0x14, 0x12, 0xE9, 0x3B, 0x60}};
inline constexpr Guid SoundEffectInterface = {
    0x7CFCF3F5u, 0x6FB9u, 0x434Cu, {0xB6, 0x03, 0xD7, 0x3A, 0x88, 0xF6, 0x72, 0x26}};

inline constexpr int32_t StatusOk = 0;
inline constexpr int32_t StatusNotImplemented = static_cast<int32_t>(0x80004001u);
inline constexpr int32_t StatusClassNotAvailable = static_cast<int32_t>(0x80040111u);

enum Slot : int {
  SlotLoad = 0,
  SlotDescribe = 1,
  SlotDispose = 2,
  SlotDeletingDestructor = 3,
  SlotParameterChanged = 4,
  SlotGetParameterText = 5,
  SlotGetSkin = 6,
  SlotUnnamed7 = 7,
  SlotUnnamed8 = 8,
  SlotProcessBlock = 9,
};

// Host-set members of the effect object.
inline constexpr size_t OffsetCallbacks = 16;
inline constexpr size_t OffsetSampleRate = 24;
inline constexpr size_t OffsetSongTempo = 28;
inline constexpr size_t OffsetSongPosition = 32;

enum Control : int32_t {
  Frequency = 0,
  Resonance = 1,
  Extended = 2,
  Reset = 3,
  Status = 4,
};
inline constexpr int ControlCount = 5;
inline constexpr size_t StatusTextSize = 128;

using GetClassObjectFunction = int32_t (*)(const Guid*, const Guid*, void**);

// Loads the binary; answers false (with a message on stderr) when it cannot.
bool LoadPlugin(const char* path);
GetClassObjectFunction Entry();
void* Module();  // the HMODULE under Wine, the dlopen handle natively
const std::string& PluginPath();

// Calls the entry point through the call wrapper.
int32_t GetClassObject(const Guid* classId, const Guid* interfaceId, void** out);

struct InfoRecord {
  const char* name;
  const char* author;
  const char* description;
  const char* version;
  void* more[4];  // the host's record goes on
};

struct SkinRecord {
  int32_t kind;
  const char* xml;
  const void* png;
  int32_t pngSize;
};

struct Registration {
  void* variable = nullptr;
  int32_t kind = -1;
  int32_t id = -1;
  char name[32] = {};
  char shortName[16] = {};
  float defaultValue = 0.0f;
};

// The host's callback object. Its slot table pointer comes first, as the
// effect expects; slot 0 RunCommand, slot 3 RegisterParameter.
struct Callbacks {
  Callbacks();
  const void* table;
  int commands = 0;
  int redraws = 0;
  int foreignCommands = 0;  // anything other than "effect_redraw"
  int registrationCount = 0;
  Registration registrations[16];

  // The registered variable of a control, or null.
  void* Variable(int32_t id) const;
};

// Counters of the call wrapper, over the whole process.
struct CallStats {
  uint64_t calls;
  uint64_t mxcsrChanges;
  const char* lastMxcsrCall;
  unsigned lastMxcsrBefore, lastMxcsrAfter;
  uint64_t x87Changes;  // calls that changed the x87 control word
};
CallStats Stats();

// One effect, bound to its own callback object. The constructor creates it,
// sets the callback pointer and the sample rate, and (unless told not to)
// calls Load; the destructor calls Dispose.
class Effect {
 public:
  explicit Effect(int32_t sampleRate, bool load = true);
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  bool Valid() const { return object_ != nullptr; }
  void* Object() const { return object_; }
  Callbacks& Host() { return callbacks_; }

  int32_t Load();
  int32_t Describe(InfoRecord* info);
  int32_t ParameterChanged(int32_t id);
  int32_t GetParameterText(int32_t id, char* text, int32_t size);
  int32_t GetSkin(SkinRecord* skin);
  int32_t Unnamed7();
  int32_t Unnamed8();
  int32_t ProcessBlock(float* block, int32_t frames);
  // Disposes now (the destructor then does nothing).
  int32_t Dispose();
  // Slot 3 with bit 0 set: destroys and frees; answers what the slot answered.
  void* DeletingDestructor(uint32_t flags);

  // The host writes a control's variable, then tells the effect. Writes are
  // relaxed atomic stores: the audio thread may read the same variable.
  void Write(int32_t id, float value);
  void WriteInt(int32_t id, int32_t value);
  void Set(int32_t id, float value) {
    Write(id, value);
    ParameterChanged(id);
  }
  void SetInt(int32_t id, int32_t value) {
    WriteInt(id, value);
    ParameterChanged(id);
  }
  void PressReset();  // press and release, as the host's button does
  void SetSampleRate(int32_t rate);
  void SetSongMembers(int32_t tempo, double position);

  // The registered status buffer, copied (at most StatusTextSize bytes) and
  // a flag telling whether a zero byte came within them.
  std::string StatusText(bool* terminated = nullptr) const;

 private:
  void* object_ = nullptr;
  Callbacks callbacks_;
};

}  // namespace Host
