#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The LV2 adapter (lv2/orva_filter_lv2.cpp) with one fault put in, for
showing that the LV2 battery catches it. The commands (--list, --sources,
FAULT SOURCE_DIR OUT_DIR) are tests/battery/faulty_sources.py's.
"""
import os
import sys

# The shared machinery, imported from the source tree without leaving
# compiled files there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "battery"))
import faulty_sources  # noqa: E402

SOURCES = ["lv2/orva_filter_lv2.cpp"]

# fault: (the battery row that must catch it, by its name without the
# number, text in the adapter, replacement)
FAULTS = {
    "allocates_in_run": ("real-time safety", "  ApplyControls(*self);\n",
                         "  ApplyControls(*self);\n  static void* volatile kept;\n"
                         "  kept = std::malloc(16);\n  std::free(kept);\n"),
    "writes_past_the_run": ("block sizes", "    done += frames;\n",
                            "    done += frames;\n    if (done == total) {\n"
                            "      outLeft[done] = 0.0f;\n    }\n"),
    "writes_before_reading": ("block sizes",
                              "      scratch[2 * i] = inLeft[done + i];\n",
                              "      scratch[2 * i] = inLeft[done + i];\n"
                              "      outLeft[done + i] = 0.0f;\n"),
    "sets_every_run": ("control values",
                       "if (self.fresh || Bits(frequency) != self.lastFrequency) {",
                       "if (true) {"),
    "reset_while_held": ("control values", "if (reset && !self.resetHeld) {", "if (reset) {"),
    "toggle_on_nonzero": ("control values", "return value > 0.0f;", "return value != 0.0f;"),
    "activate_keeps_state": ("lifecycle",
                             "  self->effect.~FilterEffect();\n"
                             "  new (&self->effect) Orva::FilterEffect();\n", ""),
    "rate_truncated": ("descriptor", "rate - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole",
                       "whole"),
    "any_rate_taken": ("descriptor", "if (!(rate >= LowestRate && rate <= HighestRate)) {",
                       "if (rate != rate) {"),
    "leaves_flush_to_zero": ("floating point", "  ApplyControls(*self);\n",
                             "  ApplyControls(*self);\n  {\n    unsigned int csr = 0;\n"
                             "    __asm__ __volatile__(\"stmxcsr %0\" : \"=m\"(csr));\n"
                             "    csr |= 0x8040u;\n"
                             "    __asm__ __volatile__(\"ldmxcsr %0\" : : \"m\"(csr));\n  }\n"),
    "wrong_edge": ("control values",
                   "*self.highEdge = static_cast<float>(band.highEdgeHz);",
                   "*self.highEdge = static_cast<float>(band.lowEdgeHz);"),
}


if __name__ == "__main__":
    faulty_sources.main(SOURCES, FAULTS)
