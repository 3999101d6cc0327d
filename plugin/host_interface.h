// SPDX-License-Identifier: MIT
// The binary interface between the DJ host and a sound-effect plug-in.
//
// The host is built with Microsoft's C++ ABI and sees only two things of
// ours: the slot table (the vtable) and the object layout. Everything here is
// declared so that GCC produces exactly that table and layout on both the
// Windows (MinGW-w64) and the native Linux target:
//
//  * fixed-width types only: status codes, ids and counts are 32 bit
//    (`long` would be 64 bit on Linux);
//  * no virtual destructor anywhere. Microsoft's ABI gives a virtual
//    destructor one slot (a "deleting destructor" taking flags), GCC's ABI
//    gives it two, which would shift every later slot. Slot 3 is therefore an
//    ordinary virtual operation, `DeletingDestructor(flags)`, that behaves
//    like Microsoft's: it runs the destructor and, when bit 0 of the flags is
//    set, frees the memory;
//  * single inheritance, so the object pointer is also the interface pointer.
//
// Each operation carries a tag saying which host thread calls it:
// [interface thread] is the host's user-interface side, [audio thread] its
// real-time audio callback. The two may run at the same time.
//
// This header declares the host's own status codes; it must not be mixed
// with <windows.h>, which defines the same names as macros.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(E_NOTIMPL) || defined(CLASS_E_CLASSNOTAVAILABLE)
#error \
    "host_interface.h declares the host's status codes itself: do not include <windows.h> in the same file"
#endif

// ---------------------------------------------------------------------------
// Status codes (HRESULT values, 32 bit on every target)

using HostStatus = int32_t;

inline constexpr HostStatus S_OK = 0;
inline constexpr HostStatus E_NOTIMPL = static_cast<HostStatus>(0x80004001u);
inline constexpr HostStatus E_POINTER = static_cast<HostStatus>(0x80004003u);
inline constexpr HostStatus E_OUTOFMEMORY = static_cast<HostStatus>(0x8007000Eu);
inline constexpr HostStatus CLASS_E_CLASSNOTAVAILABLE = static_cast<HostStatus>(0x80040111u);

// ---------------------------------------------------------------------------
// Identifiers, in the Windows GUID layout (16 bytes, compared byte for byte)

struct Guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(Guid) == 16);

// The host's plug-in class: {ED8A8D87-F4F9-4DCD-BD24-291412E93B60}
inline constexpr Guid PluginClassId = {
    0xED8A8D87u, 0xF4F9u, 0x4DCDu, {0xBD, 0x24, 0x29, 0x14, 0x12, 0xE9, 0x3B, 0x60}};
// The sound-effect interface, IVdjPluginDsp8: {7CFCF3F5-6FB9-434C-B603-D73A88F67226}
inline constexpr Guid SoundEffectInterfaceId = {
    0x7CFCF3F5u, 0x6FB9u, 0x434Cu, {0xB6, 0x03, 0xD7, 0x3A, 0x88, 0xF6, 0x72, 0x26}};

// ---------------------------------------------------------------------------
// Records the host hands to the effect

enum class ParameterKind : int32_t { Button = 0, Slider = 1, Switch = 2, Text = 3 };

// The host's record may continue after these four fields; the effect writes
// only them. Each points to a zero-terminated text that lives as long as the
// library.
struct PluginInfoRecord {
  const char* Name;
  const char* Author;
  const char* Description;
  const char* Version;
};

struct SkinRecord {
  int32_t Kind;     // written 1
  const char* Xml;  // zero-terminated, no length
  const void* Png;  // image data
  int32_t PngSize;  // in bytes
};

// ---------------------------------------------------------------------------
// The host's callback object, reached through HostCallbacksPtr. It is the
// host's object with its own slot table: slot 0 RunCommand, slot 3
// RegisterParameter, two slots between them that the effect never calls.
// Results are never examined.

class HostCallbacks {
 public:
  // [interface thread] Runs a host command, a zero-terminated text.
  virtual HostStatus RunCommand(const char* command) = 0;
  virtual HostStatus UnusedSlot1() = 0;
  virtual HostStatus UnusedSlot2() = 0;
  // [interface thread] Binds a control to a variable of the effect. From then
  // on the host writes each new value into the variable (float for a Slider,
  // int32_t for a Switch or Button) before it calls ParameterChanged(id). A
  // Text variable is a buffer the effect keeps zero-terminated; its default
  // is the buffer's size in bytes.
  virtual HostStatus RegisterParameter(void* variable, ParameterKind kind, int32_t id,
                                       const char* name, const char* shortName,
                                       float defaultValue) = 0;

 protected:
  ~HostCallbacks() = default;  // the host owns it; never deleted through here
};

// ---------------------------------------------------------------------------
// The plug-in interfaces. The base versions are the answers the host expects
// from an effect that does not provide an operation.

class IVdjPlugin8 {
 public:
  // slot 0 [interface thread] After HostCallbacksPtr and HostSampleRate are
  // set; registers the controls.
  virtual HostStatus Load() { return S_OK; }
  // slot 1 [interface thread] Any time, any number of times.
  virtual HostStatus Describe(PluginInfoRecord* /*info*/) { return E_NOTIMPL; }
  // slot 2 [interface thread] Last call: destroys the object and frees it.
  virtual HostStatus Dispose() {
    DeletingDestructor(1u);
    return S_OK;
  }
  // slot 3 [interface thread] Microsoft's deleting destructor: destroys the
  // object, and frees its memory when bit 0 of `flags` is set. Answers the
  // object's address, as Microsoft's does.
  virtual void* DeletingDestructor(uint32_t flags);
  // slot 4 [interface thread] After the host wrote the control's variable.
  virtual HostStatus ParameterChanged(int32_t /*id*/) { return S_OK; }
  // slot 5 [interface thread] Not provided by effects of this kind.
  virtual HostStatus GetParameterText(int32_t /*id*/, char* /*text*/, int32_t /*size*/) {
    return E_NOTIMPL;
  }
  // slot 6 [interface thread] Any time; hands out the skin.
  virtual HostStatus GetSkin(SkinRecord* /*skin*/) { return E_NOTIMPL; }

  // Host-set members: zero at construction, filled by the host.
  void* HostReserved = nullptr;               // not used by the effect
  HostCallbacks* HostCallbacksPtr = nullptr;  // set before Load

 protected:
  IVdjPlugin8() = default;
  ~IVdjPlugin8() = default;  // only ever run through DeletingDestructor
  IVdjPlugin8(const IVdjPlugin8&) = delete;
  IVdjPlugin8& operator=(const IVdjPlugin8&) = delete;
};

class IVdjPluginDsp8 : public IVdjPlugin8 {
 public:
  // slots 7, 8 [audio thread] Called by the host around playback; arguments,
  // if any, are not read.
  virtual HostStatus UnnamedSlot7() { return S_OK; }
  virtual HostStatus UnnamedSlot8() { return S_OK; }
  // slot 9 [audio thread] Filters `frames` interleaved stereo frames (left,
  // right) of 32-bit floats in place. May run while [interface thread]
  // operations run.
  virtual HostStatus ProcessBlock(float* block, int32_t frames) = 0;

  // Host-set members. The host writes these while the effect runs, so the
  // audio side reads them with atomic loads.
  int32_t HostSampleRate = 0;      // Hz, read at every block
  int32_t SongTempo = 0;           // written by the host, not used
  double SongPositionBeats = 0.0;  // written by the host, not used

 protected:
  IVdjPluginDsp8() = default;
  ~IVdjPluginDsp8() = default;
};

inline void* IVdjPlugin8::DeletingDestructor(uint32_t flags) {
  this->IVdjPlugin8::~IVdjPlugin8();
  if ((flags & 1u) != 0u) {
    ::operator delete(static_cast<void*>(this));
  }
  return this;
}

// ---------------------------------------------------------------------------
// The layout the host relies on. offsetof on a class with virtual functions
// is conditionally supported; GCC and Clang give the real offsets.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(IVdjPlugin8, HostReserved) == 8);
static_assert(offsetof(IVdjPlugin8, HostCallbacksPtr) == 16);
static_assert(offsetof(IVdjPluginDsp8, HostSampleRate) == 24);
static_assert(offsetof(IVdjPluginDsp8, SongTempo) == 28);
static_assert(offsetof(IVdjPluginDsp8, SongPositionBeats) == 32);
static_assert(sizeof(IVdjPluginDsp8) == 40);
static_assert(offsetof(PluginInfoRecord, Version) == 24);
static_assert(offsetof(SkinRecord, Xml) == 8);
static_assert(offsetof(SkinRecord, Png) == 16);
static_assert(offsetof(SkinRecord, PngSize) == 24);
#pragma GCC diagnostic pop
static_assert(sizeof(void*) == 8, "the host is 64-bit");
static_assert(sizeof(ParameterKind) == 4);
