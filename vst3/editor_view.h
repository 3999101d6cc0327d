// SPDX-License-Identifier: MIT
// The VST3 plug-in's editor: an IPlugView over the panel's editor window
// (panel/editor_window.h), made by the edit controller's create_view.
//
// The view shows what the host shows (the controller's normalised values,
// read afresh on every poll) and hands each edit the user makes on the
// panel to the host as VST3 wants it: begin_edit, then for each value
// set_parameter_normalised on the controller and perform_edit, then
// end_edit. It holds a reference on the controller for as long as it lives.
//
// Threads: every call belongs to the host's main (UI) thread.
#pragma once

#include <travesty/edit_controller.h>
#include <travesty/view.h>

namespace OrvaVst3 {

// [main thread] The component handler the host set on `controller`, or
// null: asked at each edit, since a host may set it after the view is made.
using HandlerOf = v3_component_handler** (*)(v3_edit_controller** controller);

// [main thread] A view of the panel for `controller`, with one reference
// (the host's); null when it cannot be made.
v3_plugin_view** CreateEditorView(v3_edit_controller** controller, HandlerOf handlerOf) noexcept;

}  // namespace OrvaVst3
