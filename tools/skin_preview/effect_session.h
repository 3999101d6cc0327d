// SPDX-License-Identifier: MIT
// The effect as the host sees it: its native library loaded, one effect
// object taken through DllGetClassObject, its controls registered with a
// host callback object of ours, and driven the way the host drives them.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "plugin/host_interface.h"
#include "tools/common/plugin_loader.h"

namespace SkinPreview {

class EffectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The ids the effect registers its controls under.
enum class ControlId : int32_t {
  Frequency = 0,
  Resonance = 1,
  Extended = 2,
  Reset = 3,
  Status = 4
};

class EffectSession {
 public:
  // Loads the library, creates the effect, sets the callback object and the
  // sample rate and calls Load. Throws EffectError, naming what failed.
  EffectSession(const std::string& libraryPath, int32_t sampleRate);
  ~EffectSession() = default;
  EffectSession(const EffectSession&) = delete;
  EffectSession& operator=(const EffectSession&) = delete;

  // As the host does: writes the control's registered variable, then calls
  // ParameterChanged(id).
  void SetSlider(ControlId id, float value);
  void SetSwitch(ControlId id, int32_t value);  // a switch or a button

  // The current value of a slider's or switch's variable; the effect may
  // have changed it (Reset centres the Frequency knob).
  float Slider(ControlId id) const;
  int32_t Switch(ControlId id) const;  // a switch or a button
  // The registered text, read up to its buffer's size.
  std::string Text(ControlId id) const;

  // The skin the effect hands out; both parts are checked to be present.
  SkinRecord Skin() const;

 private:
  // The registration of `id`, which must be of the kind the effect gives it.
  const ToolHost::Control& Registered(ControlId id) const;

  ToolHost::PluginLibrary library_;
  ToolHost::HostSession session_;
};

}  // namespace SkinPreview
