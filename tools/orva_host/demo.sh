#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the demo through the built plug-in:
#   demo/source.wav    12 s of a generated drum-and-chords loop
#   demo/sweep.txt     the automation: the Frequency knob from a closed
#                      low-pass (0) through the open centre to a closed
#                      high-pass (1), with some resonance
#   demo/sweep.wav     the loop through the plug-in with that sweep
#   demo/response.png  the response at five knob positions (and .csv);
#                      docs/response.png is a committed copy for the README
#
#   tools/orva_host/demo.sh [BUILD_DIR]    (default: build/native)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native}
host=$build/tools/orva_host/orva-host
plugin=$build/liborva-filter.so
for file in "$host" "$plugin"; do
  if [ ! -x "$file" ] && [ ! -f "$file" ]; then
    echo "demo: $file is missing; build first: cmake --preset native && cmake --build --preset native" >&2
    exit 1
  fi
done

demo=$root/demo
mkdir -p "$demo"

"$host" generate "$demo/source.wav" --seconds 12

# Down to the rumble at 0, open at 0.5 from 5.5 s to 6.5 s, up to the hiss
# at 1: each ramp sends the knob a new value every 10 ms, and each value
# glides over 1024 samples, so the sweep is smooth.
cat > "$demo/sweep.txt" <<'SWEEP'
# The Frequency knob swept across its whole travel over 12 s.
# time  control    value
0       Resonance  0.35
0       Frequency  0
5.5     Frequency  0.5  ramp
6.5     Frequency  0.5
11.5    Frequency  1    ramp
SWEEP

"$host" --plugin "$plugin" render "$demo/source.wav" "$demo/sweep.wav" --automation "$demo/sweep.txt" \
  --ramp-step 10ms
"$host" --plugin "$plugin" response --frequency 0.1,0.25,0.5,0.75,0.9 \
  --plot "$demo/response.png" --csv "$demo/response.csv"

echo "Demo rendered through $plugin:"
echo "  $demo/sweep.wav      the loop with the Frequency knob swept from closed low-pass to closed high-pass"
echo "  $demo/source.wav     the loop as it went in; $demo/sweep.txt is the sweep"
echo "  $demo/response.png   the response at knob positions 0.1, 0.25, 0.5, 0.75 and 0.9"
