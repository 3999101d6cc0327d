#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ORVA Filter heard through Mixxx 2.3's running engine. Mixxx plays a test
# track on deck 2 through ORVA Filter in effect unit 1, with its engine on a
# JACK dummy server at RATE; jack_capture records the master output, once
# with the effect off and once for each of the steps below, and the band's
# -3 dB edges are measured in the recordings (orva_mixxx_band measure) and
# held against the edges of orva-host's response for the setting (the
# VirtualDJ build's, whose status line shows that band).
#
#   engine.sh RATE WORK_DIR [--screenshot FILE.png]
#
# The environment names the pieces (CTest sets them): ORVA_HOST (orva-host),
# ORVA_MIXXX_BAND (the measuring tool), ORVA_MIXXX_PROBE (the probe Mixxx
# runs with, port_probe.c), ORVA_LV2_PATH (the folder holding the bundle),
# ORVA_LV2_URI.
#
# Mixxx 2.3.3 creates every LV2 effect at 96000 Hz whatever its engine's
# rate, so the band sounds at its setting times RATE/96000: at a 96 kHz
# engine (the README's workaround) the heard edges are the setting's, at
# 44.1 and 48 kHz they are 0.459 and 0.5 times them. The test expects that,
# and says so plainly when a Mixxx release passes the engine's rate instead
# (the heard edges are then the setting's at every rate).
#
# The steps, in one Mixxx session: the effect switched on (a low-pass), the
# unit's super knob turned down and up with Frequency linked to it (a sweep
# through the centre to a high-pass), the Extended button, the Resonance
# knob, the Reset button. Keys move the controls (seed/Custom.kbd.cfg); the
# super knob moves in its small steps, as Mixxx's soft takeover lets the
# linked knob follow only a knob that moves a little at a time.
#
# --screenshot saves the main window, cropped to the decks, the mixer and
# the effect unit with ORVA Filter's controls, as it is during the
# resonance step (it is always saved in WORK_DIR as mixxx-RATE.png).
#
# Exit status 0 when every step sounds as expected, 1 when one does not or
# Mixxx could not be run, 2 on a usage error, 77 (skipped) when mixxx, jackd,
# jack_capture, Xvfb, xdotool or import (ImageMagick) is not installed.
set -uo pipefail

usage() { sed -n '3,/^set -uo/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'; }
if [ $# -lt 2 ]; then
  usage >&2
  exit 2
fi
rate=$1
work=$2
shift 2
screenshot=
while [ $# -gt 0 ]; do
  case $1 in
    --screenshot) [ $# -ge 2 ] || { echo "engine.sh: --screenshot needs a file name" >&2; exit 2; }
                  screenshot=$2; shift 2 ;;
    *) echo "engine.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done
case $rate in
  44100 | 48000 | 88200 | 96000 | 192000) ;;
  *) echo "engine.sh: RATE is a rate Mixxx offers: 44100, 48000, 88200, 96000 or 192000, not '$rate'" >&2; exit 2 ;;
esac
: "${ORVA_HOST:?}" "${ORVA_MIXXX_BAND:?}" "${ORVA_MIXXX_PROBE:?}" "${ORVA_LV2_PATH:?}" "${ORVA_LV2_URI:?}"

for program in mixxx jackd jack_capture jack_lsp Xvfb xdotool import; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIP: $program is not installed (Debian: mixxx, jackd2, jack-capture, xvfb, xdotool, imagemagick)"
    exit 77
  fi
done
for needed in "$ORVA_HOST" "$ORVA_MIXXX_BAND" "$ORVA_MIXXX_PROBE" "$ORVA_LV2_PATH"; do
  if [ ! -e "$needed" ]; then
    echo "engine.sh: $needed is missing: build first" >&2
    exit 2
  fi
done
mixxx_version=$(dpkg-query -W -f='${Version}' mixxx 2>/dev/null || echo unknown)

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=session.sh
. "$here/session.sh"
trap mixxx_session_stop EXIT
trap 'exit 1' INT TERM HUP

rm -rf "$work"
mkdir -p "$work" || exit 2
export LV2_PATH="$ORVA_LV2_PATH:/usr/lib/lv2"
export MIXXX_PROBE=$ORVA_MIXXX_PROBE

# The steps: a name, the keys pressed (seed/Custom.kbd.cfg: e switches the
# effect on, s/d turn the super knob up/down by 0.01, r turns Resonance up
# by 0.1, x presses Extended, z presses Reset), the knob values Mixxx then
# hands the plug-in (Frequency, Resonance, Extended), the setting the
# filter plays at, and what the step shows. The session starts with
# Frequency at 0.3, linked to the super knob (both at 0.3), Resonance 0,
# Extended off, the effect off.
repeat() { local n=$1 key=$2; printf "$key%.0s " $(seq "$n"); }
steps=(
  "on|e|0.3 0 0|0.3 0 0|the effect switched on: a low-pass"
  "super-down|$(repeat 20 d)|0.1 0 0|0.1 0 0|the super knob turned down by 0.2: the linked low-pass closes"
  "super-up|$(repeat 60 s)|0.7 0 0|0.7 0 0|the super knob turned up by 0.6, through the centre: a high-pass"
  "extended|x|0.7 0 1|0.7 0 1|Extended pressed: the extended range's band"
  "resonance|$(repeat 5 r)|0.7 0.5 1|0.7 0.5 1|Resonance up to 0.5: the edges ring"
  "reset|z|0.7 0.5 1|0.5 0 1|Reset pressed: the band opens and the resonance goes (Mixxx's knobs stay)"
)

tolerance=0.1        # per cent, between a heard edge and the expected one
peak_tolerance=0.3   # dB, the response's largest figure
settle=0.3           # seconds after the keys before recording
# Seconds recorded for each step: the 0.1 s the measurement leaves out, two
# periods of the track (16384 frames each) and a margin.
record=$(awk -v r="$rate" 'BEGIN { printf "%.2f", 0.1 + 2 * 16384 / r + 0.2 }')
# Edges are measured between 10 bins of the analysis (RATE/16384 apart) and
# 0.45 times RATE; outside that a step's edge is shown but not held.
lowest=$(awk -v r="$rate" 'BEGIN { printf "%.2f", 10 * r / 16384 }')
highest=$(awk -v r="$rate" 'BEGIN { printf "%.2f", 0.45 * r }')

track=$work/track-$rate.wav
"$ORVA_MIXXX_BAND" make "$track" --rate "$rate" --seconds 45 || exit 2
# Mixxx 2.3.3 designs every LV2 effect for this rate, whatever its engine's.
design_rate=96000

# The expected edges: orva-host's response at a rate, for a setting.
expected_edges() {  # rate frequency resonance extended -> "low=.. high=.. peak_db=.."
  local flags=(--frequency "$2" --resonance "$3" --rate "$1" --points 4000)
  local csv=$work/response-$1-$2-$3-$4.csv
  [ "$4" = 1 ] && flags+=(--extended)
  "$ORVA_HOST" response "${flags[@]}" --csv "$csv" >/dev/null 2>"$csv.err" &&
    "$ORVA_MIXXX_BAND" edges "$csv" 2>>"$csv.err"
}
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
scale() { awk -v v="$1" -v f="$2" 'BEGIN { if (v == "none") print "none"; else printf "%.2f", v * f }'; }
# "ok" when an expected edge is within the tolerance of the heard one, or
# outside the measured range (then "unheld"); otherwise "off".
compare_edge() {  # expected heard
  awk -v e="$1" -v h="$2" -v lo="$lowest" -v hi="$highest" -v tol="$tolerance" 'BEGIN {
    if (e == "none" || e + 0 < lo || e + 0 > hi) { print "unheld"; exit }
    if (h == "none") { print "off"; exit }
    d = (h - e) / e * 100; if (d < 0) d = -d
    print (d <= tol ? "ok" : "off")
  }'
}
# A step sounds as expected when no held edge is off, at least one is held,
# and the response's largest figure is the expected one.
judge() {  # expected_low expected_high expected_peak -> ok | off
  local low high
  low=$(compare_edge "$1" "$heard_low")
  high=$(compare_edge "$2" "$heard_high")
  if [ "$low" = off ] || [ "$high" = off ] || { [ "$low" = unheld ] && [ "$high" = unheld ]; }; then
    echo off
    return
  fi
  awk -v a="$heard_peak" -v b="$3" -v t="$peak_tolerance" 'BEGIN { d = a - b; if (d < 0) d = -d; print (d <= t ? "ok" : "off") }'
}
deviation() {  # expected heard -> per cent
  awk -v e="$1" -v h="$2" 'BEGIN { if (e == "none" || h == "none") print "-"; else printf "%+.3f%%", (h - e) / e * 100 }'
}

# Records a step; a recording that is not periodic (something moved, or the
# engine dropped a buffer) is made again, twice at most.
capture_step() {  # name -> sets $measured
  local name=$1 status
  for _ in 1 2 3; do
    if ! mixxx_capture "$work/$name.wav" "$record"; then
      echo "jack_capture made no recording" >"$work/$name.measure"
      status=1
    else
      measured=$("$ORVA_MIXXX_BAND" measure "$work/ref.wav" "$work/$name.wav" 2>"$work/$name.measure")
      status=$?
      echo "$measured" >>"$work/$name.measure"
    fi
    [ "$status" -ne 3 ] && break
    retries=$((retries + 1))
    sleep 0.2
  done
  return "$status"
}

start=$(date +%s%N)
retries=0
failures=0
rate_fixed=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# Each step's expected edges, worked out while Mixxx starts.
(
  for step in "${steps[@]}"; do
    IFS='|' read -r name _ _ setting _ <<<"$step"
    # shellcheck disable=SC2086
    expected_edges "$design_rate" $setting >"$work/expected-$name.txt"
  done
) &
expecting=$!

if ! mixxx_session_start "$work" "$rate" "$track" \
  FREQUENCY=0.3 RESONANCE=0 EXTENDED=0 LINK=LINKED SUPER=0.3 META=0.3; then
  fail "$rate Hz: Mixxx could not be started with ORVA Filter (logs in $work)"
  exit 1
fi

# Deck 2 plays from the start; the effect is off for the reference.
mixxx_keys o
sleep 0.8
ref_status=1
for _ in 1 2 3; do
  mixxx_capture "$work/ref.wav" "$record" || continue
  "$ORVA_MIXXX_BAND" measure "$work/ref.wav" "$work/ref.wav" >"$work/ref.measure" 2>&1
  ref_status=$?
  [ "$ref_status" -eq 0 ] && break
done
if [ "$ref_status" -ne 0 ]; then
  fail "$rate Hz: no steady recording of Mixxx's master with the effect off ($(tail -1 "$work/ref.measure" 2>/dev/null))"
  exit 1
fi

instantiated=$(grep -m1 '^instantiate ' "$mixxx_probe_log" 2>/dev/null | cut -d' ' -f2)
if [ -z "$instantiated" ]; then
  fail "$rate Hz: Mixxx did not create ORVA Filter from effects.xml (see $mixxx_log)"
  exit 1
fi
factor=$(awk -v r="$rate" -v d="$design_rate" 'BEGIN { printf "%.6f", r / d }')
echo "     Mixxx $mixxx_version, engine at $rate Hz, ORVA Filter created at $instantiated Hz; expected: the band at $factor x its setting"
[ "$instantiated" != "$design_rate" ] &&
  echo "     Mixxx created the plug-in at $instantiated Hz, not at $design_rate Hz as Mixxx 2.3.3 does: see the steps"
wait "$expecting"

for step in "${steps[@]}"; do
  IFS='|' read -r name keys knobs setting what <<<"$step"
  read -r knob_f knob_r knob_e <<<"$knobs"
  read -r set_f set_r set_e <<<"$setting"
  # shellcheck disable=SC2086
  mixxx_keys $keys
  sleep "$settle"
  if ! capture_step "$name"; then
    fail "$rate Hz $name ($what): not measured: $(head -1 "$work/$name.measure")"
    continue
  fi
  [ "$name" = resonance ] && mixxx_screenshot "$work/mixxx-$rate.png"
  label="$rate Hz $name (knob $set_f, res $set_r$([ "$set_e" = 1 ] && echo ', extended'))"

  # What Mixxx handed the plug-in last (its knobs, after the super knob's
  # link), as the probe saw it.
  read -r _ _ _ got_f got_r got_e _ <<<"$(grep '^ports ' "$mixxx_probe_log" | tail -1)"
  knobs_ok=$(awk -v a="$got_f $got_r $got_e" -v b="$knob_f $knob_r $knob_e" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    for (i = 1; i <= 3; ++i) { d = x[i] - y[i]; if (d < 0) d = -d; if (!(d < 1e-4)) { print 0; exit } }
    print 1 }')
  if [ "$knobs_ok" != 1 ]; then
    fail "$label: Mixxx handed the plug-in Frequency ${got_f:-?}, Resonance ${got_r:-?}, Extended ${got_e:-?}, not $knob_f, $knob_r, $knob_e (keys: ${keys// /})"
    continue
  fi

  heard_low=$(field low "$measured")
  heard_high=$(field high "$measured")
  heard_peak=$(field peak_db "$measured")
  design=$(cat "$work/expected-$name.txt")
  if [ -z "$design" ]; then
    fail "$label: orva-host response gave no edges: $(cat "$work"/response-"$design_rate"-*.err)"
    continue
  fi
  # Mixxx's behaviour: the design at 96000 Hz, heard at the engine's rate.
  want_low=$(scale "$(field low "$design")" "$factor")
  want_high=$(scale "$(field high "$design")" "$factor")
  want_peak=$(field peak_db "$design")
  low_verdict=$(compare_edge "$want_low" "$heard_low")
  high_verdict=$(compare_edge "$want_high" "$heard_high")
  line="$label: heard ${heard_low} - ${heard_high} Hz, peak ${heard_peak} dB;"
  line="$line expected ${want_low} ($(deviation "$want_low" "$heard_low")) - ${want_high} ($(deviation "$want_high" "$heard_high")) Hz, peak ${want_peak} dB"
  [ "$factor" != 1.000000 ] && line="$line (the setting's $(field low "$design") - $(field high "$design") Hz x $factor)"
  [ "$low_verdict" = unheld ] && line="$line; low edge outside $lowest - $highest Hz, not held"
  [ "$high_verdict" = unheld ] && line="$line; high edge outside $lowest - $highest Hz, not held"
  if [ "$(judge "$want_low" "$want_high" "$want_peak")" = ok ]; then
    echo "ok   $line"
    continue
  fi
  fail "$line"
  # Were they the setting's at the engine's rate, as they would be if
  # Mixxx handed the plug-in its engine's rate?
  if [ "$design_rate" != "$rate" ]; then
    fixed=$(expected_edges "$rate" "$set_f" "$set_r" "$set_e")
    if [ "$(judge "$(field low "$fixed")" "$(field high "$fixed")" "$(field peak_db "$fixed")")" = ok ]; then
      echo "     these are the setting's edges at $rate Hz ($(field low "$fixed") - $(field high "$fixed") Hz), unscaled"
      rate_fixed=$((rate_fixed + 1))
    fi
  fi
done

if [ "$rate_fixed" -gt 0 ]; then
  echo "     Mixxx $mixxx_version plays ORVA Filter at its engine's rate (it created it at $instantiated Hz): this"
  echo "     release hands LV2 plug-ins the real rate. The README's paragraph on the sample rate in Mixxx and this"
  echo "     test's expectation (the setting x engine rate / $design_rate) are out of date."
fi

if [ -f "$work/mixxx-$rate.png" ]; then
  if [ -n "$screenshot" ]; then
    mkdir -p "$(dirname "$screenshot")"
    convert "$work/mixxx-$rate.png" -crop 1600x600+0+0 +repage "$screenshot" &&
      echo "     screenshot: $screenshot"
  fi
elif [ -n "$screenshot" ]; then
  fail "$rate Hz: no screenshot was taken"
fi

mixxx_session_stop
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
printf '%s Hz: %d steps in %d.%03d s (%d recordings made again)\n' "$rate" "${#steps[@]}" \
  $((elapsed / 1000)) $((elapsed % 1000)) "$retries"
[ "$failures" -eq 0 ]
