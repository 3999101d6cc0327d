// SPDX-License-Identifier: MIT
// The plug-in as the DJ host sees it: a library with one export,
// DllGetClassObject, and an effect object driven only through its slot table
// (the C++ declarations of plugin/host_interface.h) and the host-set members.
// orva-host includes no other header of the plug-in and links none of its
// code, so it runs exactly the binary it is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/host_interface.h"
#include "tools/common/plugin_loader.h"

namespace OrvaHost {

// The library file orva-host loads when --plugin is not given: the build's
// liborva-filter.so if it is still there, else liborva-filter.so next to the
// orva-host executable.
std::string DefaultPluginPath();

// The library, the controls and the loading are the tools' shared loader's
// (tools/common/plugin_loader.h); its LoadError is one of orva-host's
// errors (exit status 1) like any other.
using ToolHost::Control;
using ToolHost::KindName;
using ToolHost::PluginLibrary;

// One effect, bound to a host callback object of ours and loaded, the way
// the DJ host prepares an effect before it plays: callbacks and sample rate
// set, then Load. Single-threaded: orva-host calls the interface-thread and
// audio-thread operations one after the other, never at once.
class Effect {
 public:
  Effect(const PluginLibrary& library, int32_t sampleRate) : session_(library, sampleRate) {}

  const std::vector<Control>& Controls() const { return session_.Controls(); }
  // The control registered under exactly this name, or null.
  const Control* Find(std::string_view name) const;

  // The host's own way of changing a control: it writes the control's
  // variable and then calls ParameterChanged(id). A slider takes the value
  // as a float, a switch as 0 or 1. A button is pressed and released: 1 is
  // written and reported, then 0 is written and reported, as the host's
  // button does. A text control cannot be set.
  void Set(const Control& control, double value);

  // The text of the first text control the effect registered (its status
  // line), read from the registered buffer; empty if there is none.
  std::string StatusText() const;

  PluginInfoRecord Describe();
  SkinRecord Skin();

  // ProcessBlock on `frames` interleaved stereo frames, in place.
  void Process(float* interleavedStereo, int32_t frames);

 private:
  ToolHost::HostSession session_;
};

}  // namespace OrvaHost
