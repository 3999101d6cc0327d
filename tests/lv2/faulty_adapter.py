#!/usr/bin/env python3
"""Writes the LV2 adapter (lv2/orva_filter_lv2.cpp) with one fault put in,
for showing that the LV2 battery catches it:

    faulty_adapter.py FAULT ADAPTER.cpp OUT.cpp     writes the faulty source
    faulty_adapter.py --list                        FAULT:CHECK per line

Each fault is a textual change of the real adapter; if the adapter no
longer has the text, this fails, so the faults cannot silently go stale.
"""
import sys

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


def main():
    if sys.argv[1:] == ["--list"]:
        for name, (check, _, _) in FAULTS.items():
            print(f"{name}:{check}")
        return
    name, adapter, out = sys.argv[1:4]
    check, old, new = FAULTS[name]
    with open(adapter, encoding="utf-8") as f:
        source = f.read()
    if source.count(old) != 1:
        sys.exit(f"faulty_adapter.py: the adapter no longer has the text for {name}")
    source = source.replace(old, new).replace("#include <new>", "#include <cstdlib>\n#include <new>")
    with open(out, "w", encoding="utf-8") as f:
        f.write(source)


if __name__ == "__main__":
    main()
