#include "tools/skin_preview/effect_session.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace SkinPreview {

namespace {

using GetClassObject = HostStatus (*)(const Guid*, const Guid*, void**);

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

// A status code as Windows writes one, e.g. 0x80040111.
std::string StatusText(HostStatus status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

// What the effect registers each control as.
ParameterKind ExpectedKind(ControlId id) {
  switch (id) {
    case ControlId::Frequency:
    case ControlId::Resonance:
      return ParameterKind::Slider;
    case ControlId::Extended:
      return ParameterKind::Switch;
    case ControlId::Reset:
      return ParameterKind::Button;
    case ControlId::Status:
      return ParameterKind::Text;
  }
  return ParameterKind::Text;
}

}  // namespace

// The host's callback object: it only notes where each control's variable
// lives. Redraw requests need no answer, a preview is drawn once.
class EffectSession::Host final : public HostCallbacks {
 public:
  explicit Host(std::map<int32_t, Registration>& registrations) : registrations_(registrations) {}

  HostStatus RunCommand(const char* /*command*/) override { return S_OK; }
  HostStatus UnusedSlot1() override { return S_OK; }
  HostStatus UnusedSlot2() override { return S_OK; }
  HostStatus RegisterParameter(void* variable, ParameterKind kind, int32_t id, const char* /*name*/,
                               const char* /*shortName*/, float defaultValue) override {
    registrations_[id] = {variable, kind, defaultValue};
    return S_OK;
  }

 private:
  std::map<int32_t, Registration>& registrations_;
};

EffectSession::EffectSession(const std::string& libraryPath, int32_t sampleRate) {
  try {
    library_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
      throw EffectError("cannot load the plug-in: " + std::string(dlerror()));
    }
    void* const symbol = dlsym(library_, "DllGetClassObject");
    if (symbol == nullptr) {
      throw EffectError("the plug-in " + libraryPath + " does not export DllGetClassObject");
    }
    GetClassObject entry = nullptr;
    std::memcpy(&entry, &symbol, sizeof entry);
    void* object = nullptr;
    const HostStatus status = entry(&PluginClassId, &SoundEffectInterfaceId, &object);
    if (status != S_OK || object == nullptr) {
      throw EffectError("the plug-in did not give a sound effect (DllGetClassObject answered " +
                        StatusText(status) + ")");
    }
    effect_ = static_cast<IVdjPluginDsp8*>(object);
    host_ = std::make_unique<Host>(registrations_);
    effect_->HostCallbacksPtr = host_.get();
    effect_->HostSampleRate = sampleRate;
    effect_->Load();
    // Every control the preview drives or reads must be there, of its kind.
    for (const ControlId id :
         {ControlId::Frequency, ControlId::Resonance, ControlId::Extended, ControlId::Reset}) {
      Registered(id);
    }
    if (!(Registered(ControlId::Status).defaultValue >= 1.0f)) {
      throw EffectError("the plug-in's status text has no buffer size");
    }
  } catch (...) {
    Close();
    throw;
  }
}

EffectSession::~EffectSession() { Close(); }

void EffectSession::Close() noexcept {
  if (effect_ != nullptr) effect_->Dispose();
  effect_ = nullptr;
  if (library_ != nullptr) dlclose(library_);
  library_ = nullptr;
}

const EffectSession::Registration& EffectSession::Registered(ControlId id) const {
  const ParameterKind kind = ExpectedKind(id);
  const auto found = registrations_.find(static_cast<int32_t>(id));
  if (found == registrations_.end() || found->second.variable == nullptr) {
    throw EffectError("the plug-in registered no control with id " +
                      std::to_string(static_cast<int32_t>(id)));
  }
  if (found->second.kind != kind) {
    throw EffectError("the plug-in's control " + std::to_string(static_cast<int32_t>(id)) +
                      " is a " + KindName(found->second.kind) + ", not a " + KindName(kind));
  }
  return found->second;
}

void EffectSession::SetSlider(ControlId id, float value) {
  if (ExpectedKind(id) != ParameterKind::Slider) throw std::logic_error("not a slider");
  *static_cast<float*>(Registered(id).variable) = value;
  effect_->ParameterChanged(static_cast<int32_t>(id));
}

void EffectSession::SetSwitch(ControlId id, int32_t value) {
  if (ExpectedKind(id) == ParameterKind::Slider || ExpectedKind(id) == ParameterKind::Text) {
    throw std::logic_error("not a switch or button");
  }
  *static_cast<int32_t*>(Registered(id).variable) = value;
  effect_->ParameterChanged(static_cast<int32_t>(id));
}

float EffectSession::Slider(ControlId id) const {
  if (ExpectedKind(id) != ParameterKind::Slider) throw std::logic_error("not a slider");
  return *static_cast<const float*>(Registered(id).variable);
}

int32_t EffectSession::Switch(ControlId id) const {
  if (ExpectedKind(id) == ParameterKind::Slider || ExpectedKind(id) == ParameterKind::Text) {
    throw std::logic_error("not a switch or button");
  }
  return *static_cast<const int32_t*>(Registered(id).variable);
}

std::string EffectSession::Text(ControlId id) const {
  const Registration& registration = Registered(id);
  const auto* text = static_cast<const char*>(registration.variable);
  // The buffer's size is its registered default; a text never needs more
  // than a few dozen bytes, so an absurd size is not taken at its word.
  const auto size = static_cast<std::size_t>(std::min(registration.defaultValue, 4096.0f));
  return std::string(text, strnlen(text, size));
}

SkinRecord EffectSession::Skin() const {
  SkinRecord skin{};
  const HostStatus status = effect_->GetSkin(&skin);
  if (status != S_OK) {
    throw EffectError("GetSkin answered " + StatusText(status));
  }
  if (skin.Xml == nullptr) throw EffectError("the plug-in's skin has no layout");
  if (skin.Png == nullptr || skin.PngSize <= 0)
    throw EffectError("the plug-in's skin has no image");
  return skin;
}

}  // namespace SkinPreview
