// SPDX-License-Identifier: MIT
#include "tools/common/plugin_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace ToolHost {

// Opens a plug-in library, makes effects from it and plays the host's part towards each one.
// PluginLibrary checks and opens the file and keeps the entry point that NewEffect calls; what
// goes wrong up to there is thrown as a LoadError. HostSession hands the new effect a callback
// object and the sample rate, then calls Load, and the controls the effect registers meanwhile
// collect in a vector that both Find overloads search. Dispose runs code inside the library, so a
// session has to end before its PluginLibrary does.
const char* KindName(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::Button:
      return "button";
    case ParameterKind::Slider:
      return "slider";
    case ParameterKind::Switch:
      return "switch";
    case ParameterKind::Text:
      return "text";
  }
  return "unknown kind";
}

std::string StatusCode(HostStatus status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

namespace {

// What a file that dlopen refused is, when it is a plug-in binary made for
// another system: Windows DLLs start "MZ", Mach-O files with their magic.
std::string ForeignKind(const std::string& path) {
  unsigned char head[4] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got >= 2 && head[0] == 'M' && head[1] == 'Z') {
    return "this is a Windows DLL; on Linux use liborva-filter.so (the Windows DLL is for the DJ "
           "host on Windows)";
  }
  // The bytes are joined first byte highest, whatever the machine's byte order: CF FA ED FE in the
  // file gives 0xCFFAEDFE.
  const uint32_t word = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 |
                        uint32_t{head[3]};
  if (got == 4 && (word == 0xFEEDFACFu || word == 0xCFFAEDFEu || word == 0xCAFEBABEu)) {
    return "this is a macOS library; on Linux use liborva-filter.so";
  }
  return {};
}

}  // namespace

PluginLibrary::PluginLibrary(std::string path) : path_(std::move(path)) {
  struct stat info {};
  if (stat(path_.c_str(), &info) != 0) {
    throw LoadError("cannot load the plug-in " + path_ + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    throw LoadError("cannot load the plug-in " + path_ + ": not a file");
  }
  // dlopen searches the library path for a name without a slash; a file
  // name given here means the file.
  const std::string file = path_.find('/') == std::string::npos ? "./" + path_ : path_;
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    const std::string kind = ForeignKind(path_);
    if (!kind.empty()) throw LoadError("cannot load the plug-in " + path_ + ": " + kind);
    throw LoadError("cannot load the plug-in " + path_ + ": " +
                    (why != nullptr ? why : "dlopen failed"));
  }
  void* symbol = dlsym(handle_, "DllGetClassObject");
  if (symbol == nullptr) {
    // A constructor that throws gets no destructor call, so the handle is closed here.
    dlclose(handle_);
    throw LoadError(path_ +
                    " is not a plug-in for the DJ host: it has no DllGetClassObject (this tool "
                    "runs liborva-filter.so; the LV2, VST3 and CLAP builds are for their hosts)");
  }
  // dlsym answers an object pointer; copying its bytes avoids a cast to a function pointer, which
  // C++ supports only conditionally. The sizes must match for that.
  static_assert(sizeof symbol == sizeof entry_);
  std::memcpy(&entry_, &symbol, sizeof entry_);
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

IVdjPluginDsp8* PluginLibrary::NewEffect() const {
  void* object = nullptr;
  const HostStatus status = entry_(&PluginClassId, &SoundEffectInterfaceId, &object);
  // Success with a null object is refused too, so callers can use the result unchecked.
  if (status != S_OK || object == nullptr) {
    throw LoadError(path_ + " gives no sound effect: DllGetClassObject answered " +
                    StatusCode(status));
  }
  return static_cast<IVdjPluginDsp8*>(object);
}

HostStatus HostSession::Callbacks::RunCommand(const char* /*command*/) {
  return S_OK;  // effect_redraw: a tool draws when it chooses, reading the status then
}

HostStatus HostSession::Callbacks::RegisterParameter(void* variable, ParameterKind kind, int32_t id,
                                                     const char* name, const char* shortName,
                                                     float defaultValue) {
  // The names are copied, with null becoming empty, but `variable` stays a pointer into the
  // effect's own storage.
  registered.push_back({variable, kind, id, name != nullptr ? name : "",
                        shortName != nullptr ? shortName : "", defaultValue});
  return S_OK;
}

HostSession::HostSession(const PluginLibrary& library, int32_t sampleRate)
    : effect_(library.NewEffect()) {
  // The callbacks must be in place before Load, which registers the controls through them.
  effect_->HostCallbacksPtr = &callbacks_;
  effect_->HostSampleRate = sampleRate;
  effect_->Load();
}

// Members are destroyed after this body, so callbacks_ still exists while Dispose runs.
HostSession::~HostSession() { effect_->Dispose(); }

const Control* HostSession::Find(std::string_view name) const {
  for (const Control& c : callbacks_.registered) {
    // The first match wins. The pointer leads into the vector, so a later registration may
    // invalidate it.
    if (c.name == name) return &c;
  }
  return nullptr;
}

const Control* HostSession::Find(int32_t id) const {
  for (const Control& c : callbacks_.registered) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::string HostSession::Text(const Control& control, std::size_t cap) {
  if (control.kind != ParameterKind::Text || control.variable == nullptr) return {};
  // A size of 256 reads at most 256 bytes; a negative one reads none.
  const float size = std::clamp(control.defaultValue, 0.0f, static_cast<float>(cap));
  const auto* text = static_cast<const char*>(control.variable);
  return std::string(text, strnlen(text, static_cast<std::size_t>(size)));
}

}  // namespace ToolHost
