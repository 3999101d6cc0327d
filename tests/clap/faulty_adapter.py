#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The CLAP adapter's sources with one fault put in, for showing that the
CLAP battery catches it. The commands (--list [wine], --sources,
FAULT SOURCE_DIR OUT_DIR) are tests/battery/faulty_sources.py's; the set
"wine" lists the faults the Windows build runs.

The adapter is clap/orva_filter_clap.cpp and its editor (editor_gui.cpp)
over the format-neutral code it shares with the other formats (effect/automated_effect.cpp,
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
    "clap/orva_filter_clap.cpp",
    "clap/editor_gui.cpp",
    "effect/automated_effect.cpp",
    "effect/control_state.cpp",
    "effect/parameters.cpp",
]

CLAP = "clap/orva_filter_clap.cpp"
SHARED = "effect/automated_effect.cpp"
STATE = "effect/control_state.cpp"

# fault: (the check that must catch it, source, text in it, replacement)
FAULTS = {
    "writes_past_the_run": (
        "block sizes", CLAP, "  return CLAP_PROCESS_CONTINUE;\n}",
        "  if (out[0] != nullptr) {\n    out[0][frames] = 0.0f;\n  }\n"
        "  return CLAP_PROCESS_CONTINUE;\n}"),
    "writes_before_reading": (
        "block sizes", SHARED, "      scratch_[2 * i] = inLeft[done + i];\n",
        "      scratch_[2 * i] = inLeft[done + i];\n      outLeft[done + i] = 0.0f;\n"),
    "allocates_in_process": (
        "real-time safety", CLAP, "  self.effect.TakeLoadedState();\n\n  const uint32_t frames",
        "  self.effect.TakeLoadedState();\n  static void* volatile kept;\n"
        "  kept = std::malloc(16);\n  std::free(kept);\n\n  const uint32_t frames"),
    "leaves_flush_to_zero": (
        "floating point", CLAP, "  self.effect.TakeLoadedState();\n\n  const uint32_t frames",
        "  self.effect.TakeLoadedState();\n  {\n    unsigned int csr = 0;\n"
        "    __asm__ __volatile__(\"stmxcsr %0\" : \"=m\"(csr));\n    csr |= 0x8040u;\n"
        "    __asm__ __volatile__(\"ldmxcsr %0\" : : \"m\"(csr));\n  }\n\n"
        "  const uint32_t frames"),
    "ignores_event_frames": (
        "control offsets", CLAP,
        "const uint32_t at = header->time < frames ? header->time : frames;",
        "const uint32_t at = 0;"),
    "reset_sends_nothing": (
        "output changes", CLAP, "  if (self.effect.Apply(event->param_id, event->value)) {",
        "  if (self.effect.Apply(event->param_id, event->value) && out == nullptr) {"),
    "edges_not_sent": ("control values", CLAP, "  SendEdges(self, out, time);\n", "  (void)time;\n"),
    "switch_on_nonzero": (
        "control values", SHARED, "      const bool on = IsOn(value);\n",
        "      const bool on = value != 0.0;\n"),
    "short_state_taken": (
        "state", STATE, "if (bytes == nullptr || size < ControlStateSize) {",
        "if (bytes == nullptr || size < 8) {"),
    "activate_keeps_filter_memory": (
        "lifecycle", CLAP, "  self.sampleRate = rate;\n  self.effect.Restart();\n",
        "  self.sampleRate = rate;\n"),
    "reset_does_nothing": (
        "lifecycle", CLAP,
        "void Reset(const clap_plugin_t* plugin) { Self(plugin)->effect.Restart(); }",
        "void Reset(const clap_plugin_t* /*plugin*/) {}"),
    "any_rate_taken": ("descriptor", CLAP, "  if (rate == 0) {\n    return false;",
                       "  if (sampleRate != sampleRate) {\n    return false;"),
    "text_ignores_range": (
        "parameter text", CLAP, "const bool extended = Self(plugin)->effect.Current().extended;",
        "const bool extended = Self(plugin) == nullptr;"),
    "text_past_its_buffer": (
        "parameter text", CLAP,
        "return Orva::FormatParameterValue(id, value, extended, display, size);",
        "return Orva::FormatParameterValue(id, value, extended, display, size + 16);"),
    "load_without_rescan": (
        "state streams", CLAP,
        "  Rescan(self, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);\n", ""),
    # Reset's moves go out without their gestures: automation being written
    # takes them as loose values.
    "reset_without_gestures": ("host's view", CLAP, "      SendGesture(out, time, id, true);\n",
                               ""),
    # The range switch never asks the host to read the texts again.
    "range_text_not_rescanned": ("host's view", CLAP,
                                 "    flags |= CLAP_PARAM_RESCAN_TEXT;\n", ""),
    # What the host set is saved only once the audio side has applied it.
    "state_from_the_audio_side": (
        "host's view", SHARED,
        "      frequency_.store(effect_.Frequency(), std::memory_order_relaxed);\n      break;\n",
        "      break;\n"),
    "flush_ignored": ("flush and ports", CLAP, "      Handle(self, header, out, 0);\n",
                      "      (void)header;\n"),
    "tail_too_short": (
        "latency and tail", CLAP,
        "return Orva::TailFrames(self.sampleRate > 0 ? self.sampleRate : 48000);",
        "return self.sampleRate > 0 ? 4410u : 4800u;"),
}


# What works differently under Wine (the exception report on guard pages,
# the import-table watch, the floating-point registers): the faults the
# Windows build's battery is shown to catch. The rest of the body is the
# same code on both sides.
WINE = ["writes_past_the_run", "allocates_in_process", "leaves_flush_to_zero",
        "text_past_its_buffer", "ignores_event_frames", "short_state_taken"]


if __name__ == "__main__":
    faulty_sources.main(SOURCES, FAULTS, {"wine": WINE})
