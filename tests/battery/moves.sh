#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Moves through a plug-in format play the VirtualDJ build's bits: glides
# (closing a resonant low-pass, slamming it open, flicking the high-pass),
# Reset presses and range switches (grid_moves.txt), played by a format's
# battery (its render mode) in runs of 1, 64, 1024 and 4096 frames, against
# orva-host render with the same automation and --block, at every rate from
# 8 kHz (where the band's open edges lie above half the rate and the stages
# are held below it) to 192 kHz. Every change lands on a multiple of 4096
# frames, so both hosts split their blocks at the same frames; each input
# holds all of them (66150 frames, 1.5 s at 44.1 kHz, or more).
# ORVA_MOVES_RATES (space-separated rates in Hz) plays fewer rates.
#   moves.sh ORVA_HOST WAV_TOOL WORK_DIR LABEL BATTERY [BATTERY_ARGS...]
# The battery is called as BATTERY BATTERY_ARGS... render IN OUT --block N
# --automation FILE (e.g. orva_lv2_battery PLUGIN.so URI, orva_clap_battery
# PLUGIN.clap, orva_vst3_battery BUNDLE.vst3).
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
if [ $# -lt 5 ]; then
  echo "usage: moves.sh ORVA_HOST WAV_TOOL WORK_DIR LABEL BATTERY [BATTERY_ARGS...]" >&2
  exit 2
fi
orva_host=$1 wav_tool=$2 work=$3 label=$4
shift 4
battery=("$@")
moves=$(cd "$(dirname "$0")" && pwd)/grid_moves.txt
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
for rate in ${ORVA_MOVES_RATES:-8000 22050 32000 44100 48000 96000 192000}; do
  seconds=$(awk -v r="$rate" 'BEGIN { s = 66150 / r; printf "%.3f", s < 1.5 ? 1.5 : s }')
  "$wav_tool" make "in-$rate.wav" --rate "$rate" --seconds "$seconds" || exit 2
  for block in 1 64 1024 4096; do
    "$orva_host" render "in-$rate.wav" "vdj-$rate-$block.wav" --automation "$moves" \
      --block "$block" >/dev/null || exit 2
    if ! "${battery[@]}" render "in-$rate.wav" "out-$rate-$block.wav" --block "$block" \
      --automation "$moves"; then
      fail "$label $rate Hz, runs of $block frames: the battery could not play the moves"
      continue
    fi
    if result=$("$wav_tool" compare "vdj-$rate-$block.wav" "out-$rate-$block.wav"); then
      ok "$label $rate Hz, runs of $block frames: $result"
    else
      fail "$label $rate Hz, runs of $block frames: $result"
    fi
  done
done
report_end
