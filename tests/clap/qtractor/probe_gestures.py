#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The gestures a CLAP plug-in sent its host, from the probe's log
(clap_probe.c's "out" lines): one "ID:VALUE,VALUE..." per gesture, in
order, on one line; a gesture never ended is named at the end.

  probe_gestures.py PROBE_LOG
"""
import sys


def main():
    gestures, current = [], None
    with open(sys.argv[1], encoding="utf-8") as log:
        for line in log:
            word = line.split()
            if word[:2] == ["out", "begin"]:
                current = [word[2]]
            elif word[:2] == ["out", "value"] and current is not None and word[2] == current[0]:
                current.append("%.6g" % float(word[3]))
            elif word[:2] == ["out", "end"] and current is not None and word[2] == current[0]:
                gestures.append(current[0] + ":" + ",".join(current[1:]))
                current = None
    print(" ".join(gestures) + (" (unended %s)" % current[0] if current else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
