#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The VST3 adapter (vst3/orva_filter_vst3.cpp) with one fault put in, for
showing that the VST3 battery catches it. The commands (--list, --sources,
FAULT SOURCE_DIR OUT_DIR) are tests/battery/faulty_sources.py's.
"""
import os
import sys

# The shared machinery, imported from the source tree without leaving
# compiled files there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "battery"))
import faulty_sources  # noqa: E402

SOURCES = ["vst3/orva_filter_vst3.cpp", "vst3/editor_view.cpp"]

# fault: (the row that must catch it, text in the adapter, replacement)
FAULTS = {
    # The factory lists the class under another subcategory.
    "wrong_subcategory": ("factory", 'SubCategories = "Fx|Filter";', 'SubCategories = "Fx|EQ";'),
    # Frequency's text ignores the Extended switch.
    "text_ignores_range": ("parameters",
                           "const bool extended = Owner<v3_edit_controller_cpp>(self)"
                           ".effect.Current().extended;",
                           "const bool extended = false;"),
    # A loaded state reaches the sound but not the controller's values.
    "controller_misses_state": ("controller",
                                "    ShowHeld(plugin, id);\n  }\n  if (plugin.handler",
                                "    (void)id;\n  }\n  if (plugin.handler"),
    # Replacing the component handler keeps a reference to the old one.
    "keeps_old_handler": ("references",
                          "  if (plugin.handler != nullptr) {\n"
                          "    v3_cpp_obj_unref(plugin.handler);\n"
                          "  }\n"
                          "  plugin.handler = handler;\n",
                          "  plugin.handler = handler;\n"),
    # setup_processing takes any rate (one it cannot mean plays as 44100 Hz).
    "any_rate_taken": ("descriptor",
                       "const int32_t rate = Orva::WholeSampleRate(setup->sample_rate);",
                       "const int32_t rate = Orva::WholeSampleRate(setup->sample_rate) > 0\n"
                       "                         ? Orva::WholeSampleRate(setup->sample_rate)\n"
                       "                         : 44100;"),
    # set_active(true) keeps the filters' memory.
    "activate_keeps_state": ("lifecycle",
                             "    Owner<v3_component_cpp>(self).effect.Restart();\n", ""),
    # Each piece of the block runs one frame too long.
    "writes_past_the_block": ("block sizes", "static_cast<uint32_t>(to),\n",
                              "static_cast<uint32_t>(to + (to == frames ? 1 : 0)),\n"),
    # After Reset the controller still shows the knob where it was.
    "reset_not_shown": ("reset trigger",
                        "           {Orva::ParameterId::Frequency, Orva::ParameterId::Resonance, "
                        "Orva::ParameterId::Reset}) {\n        ShowHeld(plugin, id);",
                        "           {Orva::ParameterId::Resonance, Orva::ParameterId::Reset}) {\n"
                        "        ShowHeld(plugin, id);"),
    # Parameter changes act at the start of the block, not at their offsets.
    "offsets_ignored": ("control offsets", "    if (point.offset > done) {", "    if (false) {"),
    # Reset is not reported back: the host's knobs stay where they were.
    "reset_not_reported": ("output changes",
                           "      Report(data->output_params, done, Orva::ParameterId::Frequency, "
                           "0.5);\n", ""),
    # What the host's controls set is saved only once the processor applied
    # it: a session saved before playing keeps the old values.
    "state_from_the_audio_side": ("host's view",
                                  "  plugin.effect.Show(id, ToPlain(*parameter, normalised));\n",
                                  ""),
    # Reset's moves reach the host outside any edit: automation being
    # written does not take them as one gesture.
    "reset_edit_without_gesture": ("host's view",
                                   "      handler->begin_edit(self.handler, param);\n", ""),
    # Reset's moves are never told to the host's controls.
    "reset_not_told": ("host's view",
                       "  if ((notices & Orva::AutomatedEffect::KnobsReset) != 0) {\n"
                       "    for (const Orva::ParameterId id :",
                       "  if (false) {\n    for (const Orva::ParameterId id :"),
    # The range switch never asks the host to read the texts again.
    "range_text_not_refreshed": ("host's view",
                                 "  handler->restart_component(self.handler, "
                                 "V3_RESTART_PARAM_VALUES_CHANGED);\n  self.telling = false;",
                                 "  if ((notices & Orva::AutomatedEffect::KnobsReset) != 0) {\n"
                                 "    handler->restart_component(self.handler, "
                                 "V3_RESTART_PARAM_VALUES_CHANGED);\n  }\n"
                                 "  self.telling = false;"),
    # get_state writes 15 of the 16 bytes and fails.
    "state_cut_short": ("state", "static_cast<int32_t>(sizeof bytes) - written, &n)",
                        "static_cast<int32_t>(sizeof bytes) - 1 - written, &n)"),
    # No tail reported: a host may cut off the filter's ringing.
    "no_tail": ("latency and tail", "  return Orva::TailFrames(rate > 0 ? rate : 48000);",
                "  (void)rate;\n  return 0;"),
    # process allocates.
    "allocates_in_process": ("real-time safety", "  plugin.effect.TakeLoadedState();\n",
                             "  plugin.effect.TakeLoadedState();\n"
                             "  static void* volatile kept;\n"
                             "  kept = std::malloc(16);\n  std::free(kept);\n"),
    # process turns on flush-to-zero and leaves it on.
    "leaves_flush_to_zero": ("floating point", "  plugin.effect.TakeLoadedState();\n",
                             "  plugin.effect.TakeLoadedState();\n"
                             "  {\n    uint32_t csr = 0;\n"
                             "    __asm__ __volatile__(\"stmxcsr %0\" : \"=m\"(csr));\n"
                             "    csr |= 0x8040u;\n"
                             "    __asm__ __volatile__(\"ldmxcsr %0\" : : \"m\"(csr));\n  }\n"),
}


if __name__ == "__main__":
    faulty_sources.main(SOURCES, FAULTS)
