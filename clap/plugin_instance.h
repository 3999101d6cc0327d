// SPDX-License-Identifier: MIT
// One CLAP plug-in instance as the adapter (orva_filter_clap.cpp) and its
// editor (editor_gui.cpp) both see it: the host, the effect, and the way
// the editor's edits take to the audio side.
#pragma once

#include <clap/host.h>
#include <clap/plugin.h>

#include <cstdint>

#include "effect/automated_effect.h"
#include "panel/edit_queue.h"

namespace OrvaClap {

class Editor;

struct Plugin {
  explicit Plugin(const clap_host_t* h) noexcept : host(h) {}

  clap_plugin_t clap{};
  const clap_host_t* host;
  Orva::AutomatedEffect effect;
  int32_t sampleRate = 0;

  // The edits made on the editor [main thread], for the audio side to apply
  // and send to the host as output events [audio thread, or the main
  // thread's flush while inactive].
  Orva::Panel::EditQueue edits;
  // [main thread] The editor the host has made (gui.create), or null.
  Editor* editor = nullptr;
};

inline Plugin* Self(const clap_plugin_t* plugin) {
  return static_cast<Plugin*>(plugin->plugin_data);
}

}  // namespace OrvaClap
