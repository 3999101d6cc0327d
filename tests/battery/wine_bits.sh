#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A format's Windows build, its battery run under Wine, plays the native
# build's bits: the same sessions rendered by the native battery with the
# native plug-in and by the Windows battery with the Windows one (both in
# their render mode), compared sample for sample by the native WAV tool.
# The sessions: the moves on the 4096-frame grid (grid_moves.txt) in runs of
# 1, 64, 1024 and 4096 frames, and changes at frames inside the blocks,
# which both hosts hand over as events or changes within the block (two at
# one frame, one the frame after a press, a range flip while the knob
# glides) in runs of 1, 333, 512 and 4096 frames; at 44.1 and 96 kHz (and
# 48 kHz for the runs of 333).
#   wine_bits.sh WAV_TOOL WORK_DIR LABEL WINE NATIVE_BATTERY [ARGS...] -- WINDOWS_BATTERY [ARGS...]
# Each battery is called as BATTERY ARGS... render IN OUT --block N
# --automation FILE; the Windows one as WINE WINDOWS_BATTERY ARGS... render ...
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
usage="usage: wine_bits.sh WAV_TOOL WORK_DIR LABEL WINE NATIVE_BATTERY [ARGS...] -- WINDOWS_BATTERY [ARGS...]"
if [ $# -lt 7 ]; then
  echo "$usage" >&2
  exit 2
fi
wav_tool=$1 work=$2 label=$3 wine=$4
shift 4
native=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  native+=("$1")
  shift
done
if [ $# -lt 2 ] || [ ${#native[@]} -eq 0 ]; then
  echo "$usage" >&2
  exit 2
fi
shift
windows=("$wine" "$@")
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "$wine" ] || ! command -v "$wine" >/dev/null 2>&1; then
  echo "SKIP: wine is not installed (${wine:-not found when the build was configured})"
  exit 77
fi
# The native build's pieces (its WAV tool, battery and plug-in; a URI is no
# file and is not looked for).
for file in "$wav_tool" "${native[@]}"; do
  case $file in
    /*) [ -e "$file" ] || {
          fail "the native build lacks $file: build it first (cmake --build --preset native)"
          exit 1
        } ;;
  esac
done
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
cp "$here/grid_moves.txt" grid.txt || exit 2
cat >inside.txt <<'MOVES'
# frame    control    value
1000f      Frequency  0.1     # two changes at one frame
1000f      Resonance  0.9
1777f      Resonance  0.8
5001f      Frequency  0.7
7777f      Frequency  0.8
9999f      Extended   1
12345f     Reset      1
12345f     Frequency  0.15    # a move at a press's frame
20000f     Reset      1
20001f     Frequency  0.6     # the frame after a press
20002f     Extended   0       # the range flipped while the knob glides
20003f     Frequency  0.02
30303f     Resonance  0
33333f     Resonance  0.3
45000f     Frequency  0.97
MOVES
# session rate runs... (8 and 22.05 kHz: the low-pass fading into a plain
# pass near half the rate)
sessions=(
  "grid 44100 1 64 1024 4096"
  "grid 96000 1 64 1024 4096"
  "inside 44100 1 512 4096"
  "inside 48000 333"
  "inside 96000 512 4096"
  "grid 8000 1 512"
  "inside 22050 512"
)
for session in "${sessions[@]}"; do
  read -r name rate blocks <<<"$session"
  [ -e "in-$rate.wav" ] || "$wav_tool" make "in-$rate.wav" --rate "$rate" --seconds 1.5 >/dev/null || exit 2
  for block in $blocks; do
    case=$name-$rate-$block
    what="$label $name moves, $rate Hz, runs of $block frames"
    if ! "${native[@]}" render "in-$rate.wav" "native-$case.wav" --block "$block" \
      --automation "$name.txt"; then
      fail "$what: the native battery could not render"
      continue
    fi
    if ! "${windows[@]}" render "in-$rate.wav" "windows-$case.wav" --block "$block" \
      --automation "$name.txt"; then
      fail "$what: the Windows battery could not render under Wine"
      continue
    fi
    if result=$("$wav_tool" compare "native-$case.wav" "windows-$case.wav"); then
      ok "$what: $result"
    else
      fail "$what: $result"
    fi
  done
done
report_end
