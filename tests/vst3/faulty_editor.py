#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The VST3 plug-in with a fault put into its editor (vst3/editor_view.cpp)
or into the drawing core it draws with (panel/panel_view.cpp), for showing
that the editor check (tests/editor) catches it. The commands (--list,
--sources, FAULT SOURCE_DIR OUT_DIR) are tests/battery/faulty_sources.py's;
the core's copy is linked into the module in place of the real one.
"""
import os
import sys

# The shared machinery, imported from the source tree without leaving
# compiled files there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "battery"))
import faulty_sources  # noqa: E402

SOURCES = ["vst3/orva_filter_vst3.cpp", "vst3/editor_view.cpp", "panel/panel_view.cpp"]
EDITOR = "vst3/editor_view.cpp"
CORE = "panel/panel_view.cpp"

# fault: (the row that must catch it, source, text in it, replacement)
FAULTS = {
    # The editor never ends a gesture: the host's automation stays in touch.
    "drops_gesture_end": ("drag", EDITOR,
                          "      if (handler != nullptr) {\n"
                          "        v3_cpp_obj(handler)->end_edit(handler, id);\n"
                          "      }\n",
                          ""),
    # A frame set after the view is attached never gets the window's
    # descriptor and timer: that editor stays as it was first drawn.
    "frame_after_attach_ignored": ("lifecycle", EDITOR,
                                   "    view.Disconnect();\n"
                                   "    view.frame = frame;\n"
                                   "    view.Connect();\n",
                                   "    view.Disconnect();\n"
                                   "    view.frame = frame;\n"),
    # Each knob is drawn one frame of the atlas below the one its value picks.
    "knob_frame_off_by_one": ("pixels", CORE,
                              "    DrawKnob(canvas, atlas, scale, slider, frame);",
                              "    DrawKnob(canvas, atlas, scale, slider, frame > 0 ? frame - 1 : frame);"),
}


if __name__ == "__main__":
    faulty_sources.main(SOURCES, FAULTS)
