#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Records the session trace the web page's bits test replays: the plain-C
# test host plays its seeded random sessions on the native library and
# writes every call with the library's answer (c_host trace), then the
# native replay tool plays the trace through the web module's exports,
# built natively from the same core objects, checks every sample and status
# text, and appends the folded state hash of the core's doubles.
#
#   record_trace.sh C_HOST LIBRARY REPLAY TRACE [COUNT FRAMES]
#
# Writes TRACE and TRACE.figures.json (the replay's counts and hash) only
# when everything matches. Exit status 0 when it does, 1 when not.
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"

host=$1 library=$2 replay=$3 trace=$4
count=${5:-12} frames=${6:-150000}
partial=$trace.partial

rm -f "$trace" "$trace.figures.json" "$partial"
start=$(date +%s%N)
if ! figures=$("$host" "$library" trace "$partial" "$count" "$frames"); then
  fail "c_host trace: $figures"
  exit 1
fi
ms=$((($(date +%s%N) - start) / 1000000))
ok "c_host $figures ($(stat -c %s "$partial") bytes, $ms ms)"

start=$(date +%s%N)
"$replay" "$partial" --write-hash --figures "$trace.figures.json"
status=$?
ms=$((($(date +%s%N) - start) / 1000000))
if [ $status -ne 0 ]; then
  fail "the native replay of the web module does not play the library's trace"
  rm -f "$trace.figures.json"
  exit 1
fi
mv "$partial" "$trace"
ok "native replay through the web exports: $trace ($ms ms)"
