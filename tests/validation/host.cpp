// SPDX-License-Identifier: MIT
#include "host.h"

#include <atomic>
#include <cstdio>

#include "call_watch.h"
#include "driver.h"
#include "platform.h"

namespace Host {
namespace {

using AnyFunction = void (*)();
using NoArgumentSlot = int32_t (*)(void*);
using IdSlot = int32_t (*)(void*, int32_t);
using PointerSlot = int32_t (*)(void*, void*);
using DeletingDestructorSlot = void* (*)(void*, uint32_t);
using ParameterTextSlot = int32_t (*)(void*, int32_t, char*, int32_t);
using ProcessBlockSlot = int32_t (*)(void*, float*, int32_t);

// Null until LoadPlugin finds the export. GetClassObject calls through it without a test, so
// LoadPlugin must have succeeded before the first Effect is built.
GetClassObjectFunction g_entry = nullptr;
std::string g_path;

// One call into the plug-in, watched by the battery's call watch (tests/battery/call_watch.h: the
// real-time watch's note of the call, and MXCSR's control bits and the x87 control word compared
// before and after, a change counted and put back, so that one faulty call does not spoil the
// measurements of the checks after it).
template <class F>
auto Call(const char* name, bool audio, F&& body) {
  // Must be a named local: it lives until body() has returned, so its destructor runs after the
  // plug-in call. An unnamed temporary would end before the call began.
  const Battery::PluginCall call(name, audio);
  return body();
}

// The object's first pointer-sized bytes hold the address of its function table. The index is not
// checked against the table's length.
AnyFunction SlotOf(void* object, int index) {
  const AnyFunction* table;
  std::memcpy(&table, object, sizeof table);
  return table[index];
}

// T must be the slot's true signature, since AnyFunction only carries the address and calling
// through a wrong type is undefined.
template <class T>
T SlotAs(void* object, int index) {
  return reinterpret_cast<T>(SlotOf(object, index));
}

// Each command raises commands and exactly one of the other two counters, so commands equals
// redraws plus foreignCommands.
int32_t RunCommand(void* self, const char* command) {
  auto* cb = static_cast<Callbacks*>(self);
  cb->commands++;
  if (std::strcmp(command, "effect_redraw") == 0) {
    cb->redraws++;
  } else {
    cb->foreignCommands++;
  }
  return 0;
}

int32_t UnusedSlot(void*) {
  std::fprintf(stderr, "FAIL [crash] the effect called a callback slot it must not use\n");
  std::fflush(stderr);
  std::abort();
}

// The count goes on rising past 16 while only the first 16 entries are stored: a 17th call leaves
// the count at 17 and the array untouched. Readers must therefore bound their index by 16 too. The
// variable's address is kept as given, so later writes reach the plug-in's own memory.
int32_t RegisterParameter(void* self, void* variable, int32_t kind, int32_t id, const char* name,
                          const char* shortName, float defaultValue) {
  auto* cb = static_cast<Callbacks*>(self);
  if (cb->registrationCount < 16) {
    Registration& r = cb->registrations[cb->registrationCount];
    r.variable = variable;
    r.kind = kind;
    r.id = id;
    std::snprintf(r.name, sizeof r.name, "%s", name != nullptr ? name : "");
    std::snprintf(r.shortName, sizeof r.shortName, "%s", shortName != nullptr ? shortName : "");
    r.defaultValue = defaultValue;
  }
  cb->registrationCount++;
  return 0;
}

// The order is the slot order the plug-in calls by: 0 takes commands, 3 registers parameters, and
// 1 or 2 ends the process.
const AnyFunction CallbackTable[4] = {
    reinterpret_cast<AnyFunction>(&RunCommand), reinterpret_cast<AnyFunction>(&UnusedSlot),
    reinterpret_cast<AnyFunction>(&UnusedSlot), reinterpret_cast<AnyFunction>(&RegisterParameter)};

void SetMember(void* object, size_t offset, const void* value, size_t size) {
  std::memcpy(static_cast<char*>(object) + offset, value, size);
}

}  // namespace

bool LoadPlugin(const char* path) {
  g_path = path;
  void* module = BatteryPlatform::LoadBinary(path);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, BatteryPlatform::LoadError());
    return false;
  }
  void* symbol = BatteryPlatform::FindSymbol(module, "DllGetClassObject");
  // Copies the bytes because a cast from an object pointer to a function pointer is only
  // conditionally supported in C++. A symbol that was not found arrives as null and is caught by
  // the next test.
  std::memcpy(&g_entry, &symbol, sizeof g_entry);
  if (g_entry == nullptr) {
    std::fprintf(stderr, "no DllGetClassObject in %s\n", path);
    return false;
  }
  return true;
}

GetClassObjectFunction Entry() { return g_entry; }
const std::string& PluginPath() { return g_path; }

int32_t GetClassObject(const Guid* classId, const Guid* interfaceId, void** out) {
  return Call("DllGetClassObject", false, [&] { return g_entry(classId, interfaceId, out); });
}

Callbacks::Callbacks() : table(CallbackTable) {}

// The first entry with the id wins if one was registered twice. For an unknown id the result is
// null, which turns Write and WriteInt into no-ops and makes StatusText return an empty string.
void* Callbacks::Variable(int32_t id) const {
  for (int i = 0; i < registrationCount && i < 16; ++i) {
    if (registrations[i].id == id) {
      return registrations[i].variable;
    }
  }
  return nullptr;
}

CallStats Stats() {
  Battery::FloatingPointChange first;
  Battery::FloatingPointChanges(&first);
  return {Battery::PluginCalls(), Battery::MxcsrChanges(), first.call,
          first.mxcsrBefore,      first.mxcsrAfter,        Battery::X87Changes()};
}

// The callbacks pointer and the sample rate are in place before Load runs. The plug-in object
// keeps the address of callbacks_, a member of this Effect, so the Effect must stay where it is
// while that object lives.
Effect::Effect(int32_t sampleRate, bool load) {
  void* object = nullptr;
  if (GetClassObject(&PluginClass, &SoundEffectInterface, &object) != StatusOk ||
      object == nullptr) {
    return;
  }
  object_ = object;
  void* callbacksPointer = &callbacks_;
  SetMember(object_, OffsetCallbacks, &callbacksPointer, sizeof callbacksPointer);
  SetSampleRate(sampleRate);
  if (load) {
    Load();
  }
}

// Dispose and DeletingDestructor both clear object_, so an object already released by hand is not
// released again here.
Effect::~Effect() {
  if (object_ != nullptr) {
    Dispose();
  }
}

int32_t Effect::Load() {
  return Call("Load", false, [&] { return SlotAs<NoArgumentSlot>(object_, SlotLoad)(object_); });
}

int32_t Effect::Describe(InfoRecord* info) {
  return Call("Describe", false,
              [&] { return SlotAs<PointerSlot>(object_, SlotDescribe)(object_, info); });
}

int32_t Effect::ParameterChanged(int32_t id) {
  return Call("ParameterChanged", false,
              [&] { return SlotAs<IdSlot>(object_, SlotParameterChanged)(object_, id); });
}

int32_t Effect::GetParameterText(int32_t id, char* text, int32_t size) {
  return Call("GetParameterText", false, [&] {
    return SlotAs<ParameterTextSlot>(object_, SlotGetParameterText)(object_, id, text, size);
  });
}

int32_t Effect::GetSkin(SkinRecord* skin) {
  return Call("GetSkin", false,
              [&] { return SlotAs<PointerSlot>(object_, SlotGetSkin)(object_, skin); });
}

int32_t Effect::Unnamed7() {
  // Flagged as audio, like ProcessBlock, so the call watch treats this slot as an audio-thread
  // call.
  return Call("slot 7", true,
              [&] { return SlotAs<NoArgumentSlot>(object_, SlotUnnamed7)(object_); });
}

int32_t Effect::Unnamed8() {
  return Call("slot 8", true,
              [&] { return SlotAs<NoArgumentSlot>(object_, SlotUnnamed8)(object_); });
}

int32_t Effect::ProcessBlock(float* block, int32_t frames) {
  return Call("ProcessBlock", true, [&] {
    return SlotAs<ProcessBlockSlot>(object_, SlotProcessBlock)(object_, block, frames);
  });
}

int32_t Effect::Dispose() {
  void* object = object_;
  // Cleared before the call, with the local copy carrying the pointer; the destructor then finds
  // null.
  object_ = nullptr;
  return Call("Dispose", false,
              [&] { return SlotAs<NoArgumentSlot>(object, SlotDispose)(object); });
}

void* Effect::DeletingDestructor(uint32_t flags) {
  void* object = object_;
  object_ = nullptr;
  return Call("slot 3", false, [&] {
    return SlotAs<DeletingDestructorSlot>(object, SlotDeletingDestructor)(object, flags);
  });
}

// Stores the value only; telling the plug-in is a separate ParameterChanged call. The store is
// atomic because the audio thread may be running meanwhile, and relaxed, so it orders no other
// memory. The caller must pick Write or WriteInt to suit the variable's type.
void Effect::Write(int32_t id, float value) {
  if (void* variable = callbacks_.Variable(id)) {
    std::atomic_ref<float>(*static_cast<float*>(variable)).store(value, std::memory_order_relaxed);
  }
}

void Effect::WriteInt(int32_t id, int32_t value) {
  if (void* variable = callbacks_.Variable(id)) {
    std::atomic_ref<int32_t>(*static_cast<int32_t*>(variable))
        .store(value, std::memory_order_relaxed);
  }
}

void Effect::PressReset() {
  SetInt(Reset, 1);
  SetInt(Reset, 0);
}

// Writes straight into the plug-in object without calling a slot, and passes on zero or negative
// rates unchanged. It is atomic because the thread safety check changes the rate during playback.
void Effect::SetSampleRate(int32_t rate) {
  auto* member = reinterpret_cast<int32_t*>(static_cast<char*>(object_) + OffsetSampleRate);
  std::atomic_ref<int32_t>(*member).store(rate, std::memory_order_relaxed);
}

// Plain copies, unlike the atomic store in SetSampleRate, so no other thread may be using the
// effect at the time.
void Effect::SetSongMembers(int32_t tempo, double position) {
  SetMember(object_, OffsetSongTempo, &tempo, sizeof tempo);
  SetMember(object_, OffsetSongPosition, &position, sizeof position);
}

std::string Effect::StatusText(bool* terminated) const {
  const auto* text = static_cast<const char*>(callbacks_.Variable(Status));
  if (text == nullptr) {
    if (terminated != nullptr) {
      *terminated = false;
    }
    return {};
  }
  // The search stops at StatusTextSize, so a text without a zero is never read beyond its buffer.
  const void* zero = std::memchr(text, 0, StatusTextSize);
  if (terminated != nullptr) {
    *terminated = zero != nullptr;
  }
  // With a zero at index 5 the string has 5 characters; with none it is the whole buffer, and
  // terminated is false.
  const size_t length =
      zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : StatusTextSize;
  return std::string(text, length);
}

}  // namespace Host
