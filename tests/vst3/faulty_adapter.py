#!/usr/bin/env python3
"""Writes the VST3 adapter (vst3/orva_filter_vst3.cpp) with one fault put in,
for showing that the VST3 battery catches it:

    faulty_adapter.py FAULT ADAPTER.cpp OUT.cpp     writes the faulty source
    faulty_adapter.py --list                        FAULT:CHECK per line

CHECK is the name of the battery's row that must fail on it. Each fault is a
textual change of the real adapter; if the adapter no longer has the text,
this fails, so the faults cannot silently go stale.
"""
import sys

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
                                "    plugin.shown[id].store(ToNormalised(info, "
                                "plugin.effect.Value(info.id)));\n",
                                "    (void)info;\n"),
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
    "writes_past_the_block": ("block sizes", "static_cast<uint32_t>(to - from),",
                              "static_cast<uint32_t>(to - from + (to == frames ? 1 : 0)),"),
    # After Reset the controller still shows the knob where it was.
    "reset_not_shown": ("reset trigger",
                        "      plugin.shown[0].store(0.5, std::memory_order_relaxed);\n", ""),
    # Parameter changes act at the start of the block, not at their offsets.
    "offsets_ignored": ("control offsets", "    if (point.offset > done) {", "    if (false) {"),
    # Reset is not reported back: the host's knobs stay where they were.
    "reset_not_reported": ("output changes",
                           "      Report(data->output_params, done, Orva::ParameterId::Frequency, "
                           "0.5);\n", ""),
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


def main():
    if sys.argv[1:] == ["--list"]:
        for name, (check, _, _) in FAULTS.items():
            print(f"{name}:{check}")
        return
    name, adapter, out = sys.argv[1:4]
    _, old, new = FAULTS[name]
    with open(adapter, encoding="utf-8") as f:
        source = f.read()
    if source.count(old) != 1:
        sys.exit(f"faulty_adapter.py: the adapter no longer has the text for {name}")
    source = source.replace(old, new).replace("#include <new>", "#include <cstdlib>\n#include <new>")
    with open(out, "w", encoding="utf-8") as f:
        f.write(source)


if __name__ == "__main__":
    main()
