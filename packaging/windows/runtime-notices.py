#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the notices of the MinGW-w64 run-time that the Windows binaries
link in statically, taken from Debian's copyright file of that run-time
(machine-readable, DEP-5): for every stanza that covers the run-time
library's sources (mingw-w64-crt/, and the catch-all "*" of the ZPL-2.1),
its files, copyright holders and the full licence text, once per licence.
The profiling parts (mingw-w64-crt/profile/) are left out: they are linked
only into programs built with -pg, which no shipped binary is.

  runtime-notices.py [COPYRIGHT_FILE]   (default
      /usr/share/doc/mingw-w64-common/copyright)
"""
import re
import sys
import textwrap

path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/doc/mingw-w64-common/copyright"
try:
    with open(path, encoding="utf-8") as f:
        paragraphs = [p for p in re.split(r"\n[ \t]*\n", f.read()) if p.strip()]
except OSError as error:
    sys.exit(f"runtime-notices.py: cannot read {path}: {error}")


def fields(paragraph):
    """The paragraph's fields: name -> (first line, continuation lines)."""
    out, name = {}, None
    for line in paragraph.splitlines():
        if line[:1] in (" ", "\t") and name:
            out[name][1].append(line)
        elif ":" in line:
            name, value = line.split(":", 1)
            out[name] = (value.strip(), [])
    return out


def body(lines):  # a DEP-5 text block: " ." is an empty line
    return "\n".join("" if l.strip() == "." else l[1:] for l in lines)


texts = {}     # licence name -> full text
stanzas = []   # (files, holders, licence name)
for paragraph in paragraphs:
    f = fields(paragraph)
    if "License" not in f:
        continue
    name, text = f["License"]
    if text:
        texts.setdefault(name, body(text))
    if "Files" not in f:
        continue
    files = (f["Files"][0] + " " + " ".join(f["Files"][1])).split()
    runtime = [x for x in files
               if x == "*" or (x.startswith("mingw-w64-crt/") and not x.startswith("mingw-w64-crt/profile/"))]
    if runtime:
        holders = [f["Copyright"][0]] + [l.strip() for l in f["Copyright"][1]] if "Copyright" in f else []
        stanzas.append((runtime, holders, name))

if not stanzas:
    sys.exit(f"runtime-notices.py: {path} gives no notice for mingw-w64-crt")
print("The MinGW-w64 run-time's notices")
print("================================")
print()
print("The Windows binaries contain parts of the MinGW-w64 run-time (its start-up")
print("code and parts of libmingw32 and libmingwex). These are the notices that")
print("Debian's copyright file of the run-time gives for its library's files,")
print("with their copyright holders and licences.")
shown = set()
for files, holders, name in stanzas:
    print()
    print(textwrap.fill("Files: " + ", ".join("every file not named below" if x == "*" else x
                                              for x in files), width=78, subsequent_indent="  ",
                        break_on_hyphens=False, break_long_words=False))
    for holder in holders:
        print("Copyright:", holder)
    print("Licence:", name)
    for part in re.split(r"\s+and\s+|\s+or\s+", name):
        if part in texts and part not in shown:
            shown.add(part)
            print()
            print(texts[part])
