# SPDX-License-Identifier: MIT
"""The machinery behind each format's faulty_adapter.py (tests/lv2,
tests/vst3, tests/clap): the format's script holds only its fault table and
calls main(), which gives it these commands:

    faulty_adapter.py --list [SET]               FAULT:CHECK per line (SET: only
                                                 the faults of that set)
    faulty_adapter.py --sources                  the sources a faulty module is
                                                 built from, one per line
    faulty_adapter.py FAULT SOURCE_DIR OUT_DIR   writes OUT_DIR/<file name> for
                                                 every source, the fault in one

SOURCES are paths below the project's source folder. A fault is
(CHECK, TEXT, REPLACEMENT) for a change of SOURCES[0], or (CHECK, SOURCE,
TEXT, REPLACEMENT) for a change of another of them; CHECK is the name
(without its number) of the battery's row that must fail on it. The text
must stand exactly once in its source, so a fault cannot silently go stale
when the source changes.
"""
import os
import sys


def _parts(sources, name, fault):
    """(check, source, text, replacement) of a fault."""
    if len(fault) == 3:
        return fault[0], sources[0], fault[1], fault[2]
    if len(fault) == 4 and fault[1] in sources:
        return fault
    sys.exit(f"faulty_adapter.py: the fault {name} names no source of {', '.join(sources)}")


def _with_fault(source, path, name, text, replacement):
    if source.count(text) != 1:
        sys.exit(f"faulty_adapter.py: {path} no longer has the text for {name} "
                 f"(found {source.count(text)} times, not once)")
    source = source.replace(text, replacement)
    # Faults that allocate need the allocator's header.
    if "std::malloc" in replacement and "#include <cstdlib>" not in source:
        first = source.find("#include <")
        if first < 0:
            sys.exit(f"faulty_adapter.py: {path} has no #include <...> to put <cstdlib> before")
        source = source[:first] + "#include <cstdlib>\n" + source[first:]
    return source


def _write_if_changed(path, text):
    """Writes PATH only when its text changes, so that a rebuild compiles only what moved."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(sources, faults, sets=None):
    """Runs the command line of a format's faulty_adapter.py over its table."""
    sets = sets or {}
    args = sys.argv[1:]
    listing = "--list [" + "|".join(sets) + "]" if sets else "--list"
    usage = f"usage: faulty_adapter.py {listing} | --sources | FAULT SOURCE_DIR OUT_DIR"
    if args[:1] == ["--list"] and len(args) <= 2:
        if len(args) == 2 and args[1] not in sets:
            sys.exit(f"faulty_adapter.py: no set of faults named {args[1]!r}\n{usage}")
        for name in sets[args[1]] if len(args) == 2 else faults:
            if name not in faults:
                sys.exit(f"faulty_adapter.py: the set {args[1]} names {name!r}, which is no fault")
            print(f"{name}:{_parts(sources, name, faults[name])[0]}")
        return
    if args == ["--sources"]:
        print("\n".join(sources))
        return
    if len(args) != 3:
        sys.exit(usage)
    name, source_dir, out_dir = args
    if name not in faults:
        sys.exit(f"faulty_adapter.py: no fault named {name!r} (--list lists them)")
    _, target, text, replacement = _parts(sources, name, faults[name])
    os.makedirs(out_dir, exist_ok=True)
    for path in sources:
        with open(os.path.join(source_dir, path), encoding="utf-8") as f:
            source = f.read()
        if path == target:
            source = _with_fault(source, path, name, text, replacement)
        _write_if_changed(os.path.join(out_dir, os.path.basename(path)), source)
