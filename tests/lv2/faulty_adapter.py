#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The LV2 adapter's sources with one fault put in, for showing that the
LV2 battery catches it. The commands (--list, --sources, FAULT SOURCE_DIR
OUT_DIR) are tests/battery/faulty_sources.py's.

The adapter is lv2/orva_filter_lv2.cpp over the format-neutral code it
shares with the other formats (effect/automated_effect.cpp,
control_state.cpp, parameters.cpp); a faulty module is built from all of
them as written here.
"""
import os
import sys

# The shared machinery, imported from the source tree without leaving
# compiled files there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "battery"))
import faulty_sources  # noqa: E402

SOURCES = [
    "lv2/orva_filter_lv2.cpp",
    "effect/automated_effect.cpp",
    "effect/control_state.cpp",
    "effect/parameters.cpp",
]

LV2 = "lv2/orva_filter_lv2.cpp"
SHARED = "effect/automated_effect.cpp"

# fault: (the battery row that must catch it, by its name without the
# number, source, text in it, replacement)
FAULTS = {
    "allocates_in_run": ("real-time safety", LV2, "  ApplyControls(*self);\n",
                         "  ApplyControls(*self);\n  static void* volatile kept;\n"
                         "  kept = std::malloc(16);\n  std::free(kept);\n"),
    "writes_past_the_run": ("block sizes", SHARED, "    done += run;\n",
                            "    done += run;\n    if (done == total) {\n"
                            "      outLeft[done] = 0.0f;\n    }\n"),
    "writes_before_reading": ("block sizes", SHARED,
                              "      scratch_[2 * i] = inLeft[done + i];\n",
                              "      scratch_[2 * i] = inLeft[done + i];\n"
                              "      outLeft[done + i] = 0.0f;\n"),
    # A port held at one value is set again at every run (after a Reset the
    # held knob closes the filter again).
    "sets_every_run": ("control values", LV2,
                       "    if (self.fresh || bits != self.last[index]) {", "    if (true) {"),
    # Reset held high is taken as a new press at every run.
    "reset_while_held": ("control values", LV2,
                         "    if (self.fresh || bits != self.last[index]) {",
                         "    if (id == ParameterId::Reset && value > 0.0f) {\n"
                         "      self.effect.Apply(index, 0.0);\n    }\n"
                         "    if (self.fresh || bits != self.last[index] || id == ParameterId::Reset) {"),
    "toggle_on_nonzero": ("control values", LV2, "return value > 0.0f ? 1.0 : 0.0;",
                          "return value != 0.0f ? 1.0 : 0.0;"),
    "activate_keeps_state": ("lifecycle", LV2,
                             "  self->effect.~AutomatedEffect();\n"
                             "  new (&self->effect) Orva::AutomatedEffect();\n", ""),
    "rate_truncated": ("descriptor", SHARED,
                       "return rate - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;",
                       "return whole;"),
    "any_rate_taken": ("descriptor", LV2,
                       "return whole > 0 ? new (std::nothrow) Instance(whole) : nullptr;",
                       "return new (std::nothrow) Instance(whole > 0 ? whole : 44100);"),
    "leaves_flush_to_zero": ("floating point", LV2, "  ApplyControls(*self);\n",
                             "  ApplyControls(*self);\n  {\n    unsigned int csr = 0;\n"
                             "    __asm__ __volatile__(\"stmxcsr %0\" : \"=m\"(csr));\n"
                             "    csr |= 0x8040u;\n"
                             "    __asm__ __volatile__(\"ldmxcsr %0\" : : \"m\"(csr));\n  }\n"),
    "wrong_edge": ("control values", LV2, "*high = static_cast<float>(band.highEdgeHz);",
                   "*high = static_cast<float>(band.lowEdgeHz);"),
}


if __name__ == "__main__":
    faulty_sources.main(SOURCES, FAULTS)
