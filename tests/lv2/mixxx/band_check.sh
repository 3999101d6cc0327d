#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Mixxx engine test's measuring tool, held to what it measures there
# without Mixxx: the test track rendered through the VirtualDJ build
# (orva-host render) must show the -3 dB edges of orva-host's response for
# the same setting and rate, within the engine test's tolerance; a render
# whose knob moves in the middle is refused as not periodic; and the tool's
# bad inputs get their exit status and message.
#
#   band_check.sh WORK_DIR
#
# The environment names ORVA_HOST (orva-host) and ORVA_MIXXX_BAND (the tool).
# Exit status 0 when every case holds, 1 when one does not.
# shellcheck source=../../support/report.sh
source "$(dirname "$0")/../../support/report.sh"

work=$1
: "${ORVA_HOST:?}" "${ORVA_MIXXX_BAND:?}"
band=$ORVA_MIXXX_BAND
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2

tolerance=0.1  # per cent, as in engine.sh
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
within() {  # expected measured -> 0 when both are none or within the tolerance
  awk -v e="$1" -v m="$2" -v t="$tolerance" 'BEGIN {
    if (e == "none" || m == "none") exit !(e == m)
    d = (m - e) / e * 100; if (d < 0) d = -d; exit !(d <= t) }'
}

# Renders: rate, knob, resonance, extended. Edges below 10 bins of the
# analysis or above 0.45 times the rate are left out, as the engine test
# leaves them out.
renders=(
  "44100 0.3 0 0"
  "44100 0.7 0.5 1"
  "96000 0.1 0 0"
  "96000 0.7 0 1"
  "96000 0.5 0 0"
)
for render in "${renders[@]}"; do
  read -r rate knob resonance extended <<<"$render"
  flags=(--frequency "$knob" --resonance "$resonance")
  [ "$extended" = 1 ] && flags+=(--extended)
  name="$rate Hz, knob $knob, res $resonance$([ "$extended" = 1 ] && echo ', extended')"
  [ -f "track-$rate.wav" ] || "$band" make "track-$rate.wav" --rate "$rate" --seconds 1.2 || exit 2
  "$ORVA_HOST" render "track-$rate.wav" "out.wav" "${flags[@]}" --subtype float --quiet || exit 2
  "$ORVA_HOST" response "${flags[@]}" --rate "$rate" --points 4000 --csv response.csv >/dev/null || exit 2
  measured=$("$band" measure "track-$rate.wav" out.wav)
  expected=$("$band" edges response.csv)
  lowest=$(awk -v r="$rate" 'BEGIN { print 10 * r / 16384 }')
  highest=$(awk -v r="$rate" 'BEGIN { print 0.45 * r }')
  verdict=ok
  held=
  for edge in low high; do
    e=$(field "$edge" "$expected")
    m=$(field "$edge" "$measured")
    if [ "$e" != none ] && awk -v e="$e" -v l="$lowest" -v h="$highest" 'BEGIN { exit !(e < l || e > h) }'; then
      continue
    fi
    held="$held $edge"
    within "$e" "$m" || verdict=FAIL
  done
  line="measured $(field low "$measured") - $(field high "$measured") Hz, response $(field low "$expected") - $(field high "$expected") Hz (held:${held:- none})"
  [ -n "$held" ] || verdict=FAIL
  if [ $verdict = ok ]; then
    ok "$name: $line"
  else
    fail "$name: $line"
  fi
done

# A knob that moves while the track plays: not one period repeated.
printf '0.5 Frequency 0.2\n' >moves.txt
"$ORVA_HOST" render track-44100.wav moving.wav --automation moves.txt --subtype float --quiet || exit 2

# Bad inputs: arguments, the exit status, a word of the message.
"$band" make short.wav --rate 44100 --seconds 0.2 || exit 2
"$band" make other-rate.wav --rate 48000 --seconds 1 || exit 2
# 100 dB down in 16-bit samples: every sample rounds to zero.
"$ORVA_HOST" render track-44100.wav silent.wav --headroom 100 --subtype pcm16 --quiet || exit 2
: >empty.csv
printf 'frequency_hz,"a"\n10,-3\nx,1\n' >bad.csv
cases=(
  "measure track-44100.wav moving.wav|3|not periodic"
  "measure track-44100.wav short.wav|1|too short"
  "measure track-44100.wav silent.wav|1|is silent"
  "measure track-44100.wav other-rate.wav|1|do not match"
  "measure track-44100.wav missing.wav|2|cannot read"
  "measure track-44100.wav out.wav --skip x|2|--skip takes"
  "make x.wav --rate 4000 --seconds 1|2|--rate takes"
  "make x.wav --rate 44100 --seconds|2|needs a value"
  "make x.wav --rate 44100 --length 1|2|unknown option"
  "make nowhere/x.wav --rate 44100 --seconds 1|2|cannot write"
  "edges empty.csv|2|no response figures"
  "edges bad.csv|2|not a number"
  "edges missing.csv|2|cannot read"
  "transform x|2|usage"
)
for case in "${cases[@]}"; do
  IFS='|' read -r args want_status want_text <<<"$case"
  # shellcheck disable=SC2086
  "$band" $args >case.out 2>case.err
  got=$?
  message=$(head -1 case.err)
  if [ "$got" = "$want_status" ] && grep -qF -- "$want_text" case.err; then
    ok "$args: exit $got, \"$message\""
  else
    fail "$args: exit $got (expected $want_status with \"$want_text\"), \"$message\""
  fi
done
report_end
