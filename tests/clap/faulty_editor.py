#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The CLAP plug-in with one fault put in its editor, for showing that the
editor check (tests/editor, the CLAP driver) catches it. The commands and
the sources are faulty_adapter.py's (tests/battery/faulty_sources.py); the
set "wine" lists the faults the Windows build runs.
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
}

WINE = ["drops_gesture_end"]

if __name__ == "__main__":
    faulty_sources.main(faulty_adapter.SOURCES, FAULTS, {"wine": WINE})
