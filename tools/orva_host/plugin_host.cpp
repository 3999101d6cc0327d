#include "plugin_host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "errors.h"

namespace OrvaHost {

namespace {

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ExecutableDirectory() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string Hex(HostStatus status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

}  // namespace

std::string DefaultPluginPath() {
  std::string built = ORVA_DEFAULT_PLUGIN;
  if (IsFile(built)) return built;
  std::string beside = ExecutableDirectory() + "/liborva-filter.so";
  if (IsFile(beside)) return beside;
  return built;  // the message about the missing file names the build's path
}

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
  return "unknown";
}

// ---------------------------------------------------------------------------

PluginLibrary::PluginLibrary(std::string path) : path_(std::move(path)) {
  struct stat info {};
  if (stat(path_.c_str(), &info) != 0) {
    throw ToolError("cannot load the plug-in " + path_ + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    throw ToolError("cannot load the plug-in " + path_ + ": not a file");
  }
  // dlopen searches the library path for a name without a slash; a file
  // name given here means the file.
  const std::string file = path_.find('/') == std::string::npos ? "./" + path_ : path_;
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw ToolError("cannot load the plug-in " + path_ + ": " +
                    (why != nullptr ? why : "dlopen failed"));
  }
  void* symbol = dlsym(handle_, "DllGetClassObject");
  if (symbol == nullptr) {
    dlclose(handle_);
    throw ToolError(path_ + " is not a plug-in: it has no DllGetClassObject");
  }
  static_assert(sizeof symbol == sizeof entry_);
  std::memcpy(&entry_, &symbol, sizeof entry_);
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

IVdjPluginDsp8* PluginLibrary::NewEffect() const {
  void* object = nullptr;
  const HostStatus status = entry_(&PluginClassId, &SoundEffectInterfaceId, &object);
  if (status != S_OK || object == nullptr) {
    throw ToolError(path_ + " gives no sound effect: DllGetClassObject answered " + Hex(status));
  }
  return static_cast<IVdjPluginDsp8*>(object);
}

// ---------------------------------------------------------------------------

HostStatus Effect::Callbacks::RunCommand(const char* /*command*/) {
  return S_OK;  // effect_redraw: orva-host draws nothing, it reads the status when asked
}

HostStatus Effect::Callbacks::RegisterParameter(void* variable, ParameterKind kind, int32_t id,
                                                const char* name, const char* shortName,
                                                float defaultValue) {
  registered.push_back({variable, kind, id, name != nullptr ? name : "",
                        shortName != nullptr ? shortName : "", defaultValue});
  return S_OK;
}

Effect::Effect(const PluginLibrary& library, int32_t sampleRate) : effect_(library.NewEffect()) {
  effect_->HostCallbacksPtr = &callbacks_;
  effect_->HostSampleRate = sampleRate;
  effect_->Load();
}

Effect::~Effect() { effect_->Dispose(); }

const Control* Effect::Find(std::string_view name) const {
  for (const Control& c : callbacks_.registered) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

void Effect::Set(const Control& control, double value) {
  if (control.variable == nullptr) {
    throw ToolError("the plug-in registered " + control.name + " without a variable");
  }
  switch (control.kind) {
    case ParameterKind::Slider: {
      const auto v = static_cast<float>(value);
      std::memcpy(control.variable, &v, sizeof v);
      effect_->ParameterChanged(control.id);
      break;
    }
    case ParameterKind::Switch: {
      const int32_t v = value != 0.0 ? 1 : 0;
      std::memcpy(control.variable, &v, sizeof v);
      effect_->ParameterChanged(control.id);
      break;
    }
    case ParameterKind::Button: {
      for (const int32_t v : {int32_t{1}, int32_t{0}}) {
        std::memcpy(control.variable, &v, sizeof v);
        effect_->ParameterChanged(control.id);
      }
      break;
    }
    case ParameterKind::Text:
      throw ToolError(control.name + " is a text control: it cannot be set");
  }
}

std::string Effect::StatusText() const {
  for (const Control& c : callbacks_.registered) {
    if (c.kind != ParameterKind::Text || c.variable == nullptr) continue;
    // A text control's default is its buffer's size in bytes; never read
    // past it, even if the effect left the buffer unterminated.
    const float size = std::clamp(c.defaultValue, 0.0f, 65536.0f);
    const auto bytes = static_cast<size_t>(size);
    const char* text = static_cast<const char*>(c.variable);
    return std::string(text, strnlen(text, bytes));
  }
  return {};
}

PluginInfoRecord Effect::Describe() {
  // Room after the four fields the effect writes, as the host's record has.
  struct {
    PluginInfoRecord record;
    void* more[4];
  } info{};
  if (effect_->Describe(&info.record) != S_OK) return {};
  return info.record;
}

SkinRecord Effect::Skin() {
  SkinRecord skin{};
  if (effect_->GetSkin(&skin) != S_OK) return {};
  return skin;
}

void Effect::Process(float* interleavedStereo, int32_t frames) {
  effect_->ProcessBlock(interleavedStereo, frames);
}

}  // namespace OrvaHost
