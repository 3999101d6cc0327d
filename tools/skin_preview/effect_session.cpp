// SPDX-License-Identifier: MIT
#include "tools/skin_preview/effect_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace SkinPreview {

namespace {

using ToolHost::KindName;
using ToolHost::StatusCode;

// What the effect registers each control as.
ParameterKind ExpectedKind(ControlId id) {
  // There is no default label, so a compiler can warn about an id added without a kind. The return
  // after the switch covers values outside the enum.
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

// The session is built on the library, so library_ must be declared first: it is then constructed
// before session_ and destroyed after it.
EffectSession::EffectSession(const std::string& libraryPath, int32_t sampleRate)
    : library_(libraryPath), session_(library_, sampleRate) {
  // Every control the preview drives or reads must be there, of its kind.
  for (const ControlId id :
       {ControlId::Frequency, ControlId::Resonance, ControlId::Extended, ControlId::Reset}) {
    // Called only for its checks; it throws if the control is missing or of another kind.
    Registered(id);
  }
  // Written as a negated comparison so that NaN is refused along with 0 and negative sizes.
  if (!(Registered(ControlId::Status).defaultValue >= 1.0f)) {
    throw EffectError("the plug-in's status text has no buffer size");
  }
}

// Accessors come through here on each use. The kind check is what justifies their cast of the
// untyped variable pointer to float or int32_t.
const ToolHost::Control& EffectSession::Registered(ControlId id) const {
  const ParameterKind kind = ExpectedKind(id);
  const ToolHost::Control* found = session_.Find(static_cast<int32_t>(id));
  if (found == nullptr || found->variable == nullptr) {
    throw EffectError("the plug-in registered no control with id " +
                      std::to_string(static_cast<int32_t>(id)));
  }
  if (found->kind != kind) {
    throw EffectError("the plug-in's control " + std::to_string(static_cast<int32_t>(id)) +
                      " is a " + KindName(found->kind) + ", not a " + KindName(kind));
  }
  return *found;
}

void EffectSession::SetSlider(ControlId id, float value) {
  // A wrong id is a mistake in the calling code, hence logic_error; EffectError is kept for what
  // the plug-in does wrong.
  if (ExpectedKind(id) != ParameterKind::Slider) throw std::logic_error("not a slider");
  *static_cast<float*>(Registered(id).variable) = value;
  session_.Effect().ParameterChanged(static_cast<int32_t>(id));
}

void EffectSession::SetSwitch(ControlId id, int32_t value) {
  // Switches and buttons share an int32_t variable, so one setter serves both.
  if (ExpectedKind(id) == ParameterKind::Slider || ExpectedKind(id) == ParameterKind::Text) {
    throw std::logic_error("not a switch or button");
  }
  *static_cast<int32_t*>(Registered(id).variable) = value;
  session_.Effect().ParameterChanged(static_cast<int32_t>(id));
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
  // The buffer's size is its registered default; a text never needs more
  // than a few dozen bytes, so an absurd size is not taken at its word.
  return ToolHost::HostSession::Text(Registered(id), 4096);
}

SkinRecord EffectSession::Skin() const {
  // Zeroed first, so a field the effect leaves unset reads as null or 0 and is caught by the
  // checks below.
  SkinRecord skin{};
  const HostStatus status = session_.Effect().GetSkin(&skin);
  // Only S_OK passes; other success codes are refused too.
  if (status != S_OK) {
    throw EffectError("GetSkin answered " + StatusCode(status));
  }
  if (skin.Xml == nullptr) throw EffectError("the plug-in's skin has no layout");
  // The size is signed, and the caller converts it to an unsigned length, where a negative value
  // would become huge.
  if (skin.Png == nullptr || skin.PngSize <= 0)
    throw EffectError("the plug-in's skin has no image");
  return skin;
}

}  // namespace SkinPreview
