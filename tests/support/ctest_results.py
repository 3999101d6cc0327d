#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The results of a build's last CTest run, read from CTest's own log
(BUILD_DIR/Testing/Temporary/LastTest.log, which every ctest run writes).

    ctest_results.py BUILD_DIR

prints one line per test of that run: "NAME STATUS[ WHY]", STATUS being
passed, failed, skipped (WHY: the test's "SKIP: ..." line) or notrun
(CTest did not start it: disabled, or its program is missing). Exit status 2, with what is
missing on stderr, when the build has no such log.
"""
import os
import re
import sys

def results(log_text):
    """(name, status, why) for each test of a LastTest.log, in its order.

    CTest writes "Test Passed." for a test it skipped (SKIP_RETURN_CODE) or
    could not start as well: a test whose start time is blank did not run,
    and one that printed a "SKIP: why" line was skipped (this project's
    tests print one before exit status 77).
    """
    found = {}
    name = None
    status = why = None
    for line in log_text.splitlines():
        started = re.match(r'^"(.+)" start time: ?(.*)$', line)
        if started:
            name = started.group(1)
            status = "notrun" if not started.group(2).strip() else "failed"
            why = ""
            continue
        if name is None:
            continue
        ended = re.match(r'^"(.+)" end time: ', line)
        if ended and ended.group(1) == name:
            found[name] = (status, why)
            name = None
            continue
        stripped = line.strip()
        if status != "notrun":
            if stripped in ("Test Passed.", "Test Pass Reason:"):
                status = "skipped" if why else "passed"
            elif stripped in ("Test Failed.", "Test Fail Reason:"):
                status = "failed"
        skip = re.match(r"^SKIP: (.*)$", stripped)
        if skip and not why:
            why = skip.group(1)
    return [(name,) + found[name] for name in found]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: ctest_results.py BUILD_DIR")
    log = os.path.join(sys.argv[1], "Testing", "Temporary", "LastTest.log")
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        print(f"no test results: {log} is missing (ctest has not run in {sys.argv[1]})",
              file=sys.stderr)
        sys.exit(2)
    for name, status, why in results(text):
        print(f"{name} {status} {why}".rstrip())


if __name__ == "__main__":
    main()
