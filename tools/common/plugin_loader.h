// SPDX-License-Identifier: MIT
// The plug-in as the DJ host sees it, for the developer tools: a library
// with one export, DllGetClassObject, and an effect object driven only
// through its slot table (the declarations of plugin/host_interface.h) and
// the host-set members. The tools link none of the plug-in's code, so they
// run exactly the binary they are given.
//
// Single-threaded: a tool calls the interface-thread and audio-thread
// operations one after the other, never at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/host_interface.h"

namespace ToolHost {

// The library or the effect is not what a host needs; the message says what.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const char* KindName(ParameterKind kind);
// A status code as Windows writes one, e.g. 0x80040111.
std::string StatusCode(HostStatus status);

// A control as the effect registered it in Load.
struct Control {
  void* variable;
  ParameterKind kind;
  int32_t id;
  std::string name;
  std::string shortName;
  float defaultValue;  // for a text control: its buffer's size in bytes
};

// The loaded library. Effects made from it must be gone before it is.
class PluginLibrary {
 public:
  // Loads the file with dlopen and finds DllGetClassObject; throws a
  // LoadError saying what is wrong otherwise.
  explicit PluginLibrary(std::string path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& Path() const { return path_; }

  // A new effect from DllGetClassObject for the plug-in class and the
  // sound-effect interface; throws a LoadError when the library declines.
  IVdjPluginDsp8* NewEffect() const;

 private:
  using GetClassObject = HostStatus (*)(const Guid*, const Guid*, void**);
  std::string path_;
  void* handle_ = nullptr;
  GetClassObject entry_ = nullptr;
};

// One effect, bound to a host callback object of ours and loaded, the way
// the DJ host prepares an effect before it plays: callbacks and sample rate
// set, then Load. Disposed of with the session.
class HostSession {
 public:
  HostSession(const PluginLibrary& library, int32_t sampleRate);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  IVdjPluginDsp8& Effect() const { return *effect_; }
  const std::vector<Control>& Controls() const { return callbacks_.registered; }
  // The control registered under exactly this name, or this id; or null.
  const Control* Find(std::string_view name) const;
  const Control* Find(int32_t id) const;

  // A text control's text, read from its registered buffer and never past
  // its registered size (at most `cap` bytes), even if unterminated.
  static std::string Text(const Control& control, std::size_t cap = 65536);

 private:
  class Callbacks final : public HostCallbacks {
   public:
    HostStatus RunCommand(const char* command) override;
    HostStatus UnusedSlot1() override { return E_NOTIMPL; }
    HostStatus UnusedSlot2() override { return E_NOTIMPL; }
    HostStatus RegisterParameter(void* variable, ParameterKind kind, int32_t id, const char* name,
                                 const char* shortName, float defaultValue) override;
    std::vector<Control> registered;
  };

  Callbacks callbacks_;
  IVdjPluginDsp8* effect_ = nullptr;
};

}  // namespace ToolHost
