#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The CLAP plug-in with one fault put in its editor (clap/editor_gui.cpp)
or in the drawing core it draws with (panel/panel_view.cpp), for showing
that the editor check (tests/editor, the CLAP driver) catches it. The
commands are tests/battery/faulty_sources.py's, the sources
faulty_adapter.py's and the core's, whose copy is linked into the module in
place of the real one; the set "wine" lists the faults the Windows build
runs.
"""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "battery"))
sys.path.insert(0, here)
import faulty_adapter  # noqa: E402
import faulty_sources  # noqa: E402

EDITOR = "clap/editor_gui.cpp"
CORE = "panel/panel_view.cpp"
SOURCES = faulty_adapter.SOURCES + [CORE]

# fault: (the editor check's row that must catch it, source, text in it, replacement)
FAULTS = {
    # A gesture's end never reaches the host: automation being written
    # stays in touch mode after the drag.
    "drops_gesture_end": (
        "drag", EDITOR, "    plugin_.edits.Push(edit);\n",
        "    if (edit.kind != Edit::Kind::End) {\n      plugin_.edits.Push(edit);\n    }\n"),
    # Closing the editor leaves its timer with the host, which goes on
    # calling a plug-in whose editor is gone.
    "timer_left_registered": (
        "lifecycle", EDITOR,
        "      hostTimer_->unregister_timer(plugin_.host, timer_);\n", ""),
    # Each knob is drawn one frame of the atlas below the one its value picks.
    "knob_frame_off_by_one": (
        "pixels", CORE, "    DrawKnob(canvas, atlas, scale, slider, frame);",
        "    DrawKnob(canvas, atlas, scale, slider, frame > 0 ? frame - 1 : frame);"),
}

WINE = ["drops_gesture_end", "knob_frame_off_by_one"]

if __name__ == "__main__":
    faulty_sources.main(SOURCES, FAULTS, {"wine": WINE})
