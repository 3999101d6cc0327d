// SPDX-License-Identifier: MIT
// The CLAP plug-in's editor: the gui extension over the panel's editor
// window (panel/editor_window.h), embedded in the host's window (X11 on
// Linux, Win32 on Windows; never floating), and on Linux the timer-support
// and posix-fd-support extensions that keep it running in the host's loop.
//
// What the editor shows is what the host reads (AutomatedEffect::Current),
// so the host's own changes (automation, its generic controls, a loaded
// state, Reset moving the knobs) are on the panel at the next idle call. An
// edit made on the panel is shown to the host's reads and saves at once
// (AutomatedEffect::Show) and queued for the audio side (Plugin::edits),
// which applies it and sends it as output events: a gesture's begin, its
// values, its end (SendEditorEdits in orva_filter_clap.cpp).
//
// Threads: every call here is [main-thread].
#pragma once

#include "clap/plugin_instance.h"

namespace OrvaClap {

// [thread-safe] The editor's extension for `id` (gui, timer-support,
// posix-fd-support), or null.
const void* EditorExtension(const char* id) noexcept;

// [main-thread] Closes the editor if the host has left one open.
void DestroyEditor(Plugin& plugin) noexcept;

}  // namespace OrvaClap
