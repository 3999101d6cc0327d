#!/usr/bin/env bash
# The Windows VST3 bundle, run under Wine by the Windows build's battery,
# plays the native bundle's bits: the same sessions (moves, Reset presses,
# range switches, changes at frames inside the blocks) rendered by both
# batteries' render mode, compared sample for sample by the native WAV tool.
#   wine_bits.sh WORK_DIR WAV_TOOL NATIVE_BATTERY NATIVE_BUNDLE -- WINDOWS_BATTERY...
# (WINDOWS_BATTERY...: Wine, the .exe and the Windows bundle)
set -uo pipefail
work=$1 wav_tool=$2 native_battery=$3 native_bundle=$4
shift 4
[ "${1:-}" = "--" ] && shift
windows=("$@")
if ! command -v "${windows[0]}" >/dev/null 2>&1; then
  echo "SKIP: ${windows[0]:-wine} is not installed"
  exit 77
fi
for file in "$wav_tool" "$native_battery" "$native_bundle"; do
  if [ ! -e "$file" ]; then
    echo "FAIL: $file is missing: build the native preset first"
    exit 1
  fi
done
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
cat >moves.txt <<'MOVES'
# frame    control    value
8192f      Frequency  0.05
8192f      Resonance  1
16384f     Frequency  0.5
20480f     Reset      1
24576f     Extended   1
28672f     Frequency  0.9
32768f     Frequency  0.2
40960f     Extended   0
45056f     Resonance  0.6
49152f     Frequency  1
57344f     Frequency  0
MOVES
# Changes inside the blocks: both hosts hand the same offsets over.
cat >inside.txt <<'MOVES'
1000f      Frequency  0.3
1777f      Resonance  0.8
5001f      Frequency  0.7
9999f      Extended   1
12345f     Frequency  0.15
20000f     Reset      1
20001f     Frequency  0.6
30303f     Resonance  0
MOVES
status=0
for session in moves:44100:64 moves:96000:4096 inside:48000:333 inside:44100:1; do
  IFS=: read -r name rate block <<<"$session"
  [ -e "in-$rate.wav" ] || "$wav_tool" make "in-$rate.wav" --rate "$rate" --seconds 1.5 || exit 2
  out="$name-$rate-$block"
  if ! "$native_battery" "$native_bundle" render "in-$rate.wav" "native-$out.wav" --block "$block" \
    --automation "$name.txt"; then
    echo "FAIL $out: the native battery could not render"
    status=1
    continue
  fi
  if ! "${windows[@]}" render "in-$rate.wav" "windows-$out.wav" --block "$block" \
    --automation "$name.txt"; then
    echo "FAIL $out: the Windows battery could not render under Wine"
    status=1
    continue
  fi
  if result=$("$wav_tool" compare "native-$out.wav" "windows-$out.wav"); then
    echo "ok   $name, $rate Hz, runs of $block frames: $result"
  else
    echo "FAIL $name, $rate Hz, runs of $block frames: $result"
    status=1
  fi
done
exit $status
