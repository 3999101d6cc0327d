#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The LV2 plug-in's UI with one fault put in it (lv2/editor_ui.cpp) or in
the drawing core it draws with (panel/panel_view.cpp), for showing that the
editor check (tests/editor, the LV2 driver) catches it. The commands are
tests/battery/faulty_sources.py's; the core's copy is linked into the UI in
place of the real one.
"""
import os
import sys

# The shared machinery, imported from the source tree without leaving
# compiled files there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "battery"))
import faulty_sources  # noqa: E402

UI = "lv2/editor_ui.cpp"
CORE = "panel/panel_view.cpp"
SOURCES = [UI, CORE]

# fault: (the editor check's row that must catch it, source, text in it, replacement)
FAULTS = {
    # A gesture's end never reaches the host (ui:touch): its automation
    # stays in touch mode after the drag.
    "drops_touch_end": (
        "drag", UI, "      case Edit::Kind::End:\n",
        "      case Edit::Kind::End:\n        break;\n"),
    # The host's own changes never reach the panel.
    "ignores_port_events": (
        "pixels", UI, "    static_cast<Editor*>(handle)->PortEvent(port, *static_cast<const float*>(buffer));\n",
        "    (void)handle;\n"),
    # Each knob is drawn one frame of the atlas below the one its value picks.
    "knob_frame_off_by_one": (
        "pixels", CORE, "    DrawKnob(canvas, atlas, scale, slider, frame);",
        "    DrawKnob(canvas, atlas, scale, slider, frame > 0 ? frame - 1 : frame);"),
}

if __name__ == "__main__":
    faulty_sources.main(SOURCES, FAULTS)
