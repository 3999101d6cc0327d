#!/usr/bin/env bash
# The Windows CLAP plug-in (the DLL, under Wine) plays the native CLAP
# plug-in's bits: the same sessions rendered by the native battery with the
# native plug-in and by the Windows battery with the DLL, compared sample
# for sample. The sessions: moves on the 4096-frame grid at runs of 1, 64,
# 1024 and 4096 frames, and moves at frames off any block grid (both hosts
# hand them over as events inside the block, so both split there), at 44.1
# and 96 kHz.
#   wine_bits.sh NATIVE_BATTERY NATIVE_CLAP WAV_TOOL WORK_DIR WINE WIN_BATTERY WIN_CLAP
set -uo pipefail
if [ $# -ne 7 ]; then
  echo "usage: wine_bits.sh NATIVE_BATTERY NATIVE_CLAP WAV_TOOL WORK_DIR WINE WIN_BATTERY WIN_CLAP" >&2
  exit 2
fi
native=$1 native_clap=$2 wav_tool=$3 work=$4 wine=$5 win=$6 win_clap=$7
for file in "$native" "$native_clap" "$wav_tool"; do
  if [ ! -e "$file" ]; then
    echo "FAIL the native build lacks $file: build it first (cmake --build --preset native)"
    exit 1
  fi
done
if ! command -v "$wine" >/dev/null 2>&1 && [ ! -x "$wine" ]; then
  echo "SKIP: wine is not installed"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
cat >grid.txt <<'MOVES'
8192f      Frequency  0.05
8192f      Resonance  1
16384f     Frequency  0.5
20480f     Reset      1
24576f     Extended   1
28672f     Frequency  0.9
36864f     Reset      1
40960f     Extended   0
49152f     Frequency  1
57344f     Frequency  0
MOVES
cat >offgrid.txt <<'MOVES'
1000f      Frequency  0.1
1000f      Resonance  0.9
7777f      Frequency  0.8
12345f     Reset      1
20001f     Extended   1
20002f     Frequency  0.02
33333f     Resonance  0.3
45000f     Frequency  0.97
MOVES
status=0
for rate in 44100 96000; do
  "$wav_tool" make "in-$rate.wav" --rate "$rate" --seconds 1.5 >/dev/null || exit 2
  for session in "grid 1" "grid 64" "grid 1024" "grid 4096" "offgrid 512" "offgrid 4096"; do
    set -- $session
    name=$1 block=$2
    out=$name-$rate-$block
    if ! "$native" "$native_clap" render "in-$rate.wav" "native-$out.wav" --block "$block" \
      --automation "$name.txt"; then
      echo "FAIL $rate Hz, $name moves, runs of $block: the native battery could not render"
      status=1
      continue
    fi
    if ! "$wine" "$win" "$win_clap" render "in-$rate.wav" "wine-$out.wav" --block "$block" \
      --automation "$name.txt"; then
      echo "FAIL $rate Hz, $name moves, runs of $block: the Windows battery could not render"
      status=1
      continue
    fi
    if result=$("$wav_tool" compare "native-$out.wav" "wine-$out.wav"); then
      echo "ok   $rate Hz, $name moves, runs of $block frames: $result"
    else
      echo "FAIL $rate Hz, $name moves, runs of $block frames: $result"
      status=1
    fi
  done
done
exit $status
