#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ORVA Filter in Mixxx 2.3 (Debian's mixxx), heard through its running
# engine: runs the engine test (tests/lv2/mixxx/engine.sh) on the native
# build's LV2 bundle at each engine rate asked for, and saves the screenshot
# of ORVA Filter in Mixxx's effect unit. Each run starts a JACK dummy server
# of its own at the rate, an Xvfb display and Mixxx with settings of its own
# in a temporary folder (the user's Mixxx settings and any other JACK server
# are not touched), plays a test track on deck 2 through the effect, records
# the master output with jack_capture and measures the band's -3 dB edges:
# see engine.sh for the steps and what is expected.
#
#   tools/mixxx-check.sh [--build DIR] [--rate HZ]... [--screenshot FILE.png] [--keep]
#
#   --build DIR        the native build whose bundle and tools are used
#                      (build/native); it needs the targets orva_filter_lv2,
#                      orva_host, orva_mixxx_band and orva_mixxx_probe
#   --rate HZ          an engine rate (44100, 48000, 88200, 96000, 192000);
#                      repeat it for several; default 44100, 48000 and 96000
#   --screenshot FILE  where the screenshot goes (docs/mixxx-orva-filter.png),
#                      taken in the last rate's run; --screenshot '' for none
#   --keep             keep the work folders (settings, logs, recordings)
#
# Installs mixxx, jackd2, jack-capture, xvfb, xdotool and imagemagick if
# missing (apt-get, as root or through sudo). Exit status 0 when every rate's
# run passed, 1 when one did not.
set -uo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=$ORVA_ROOT/build/native
rates=()
screenshot=$ORVA_ROOT/docs/mixxx-orva-filter.png
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --build)
      if [ $# -lt 2 ] || ! build=$(cd "$2" 2>/dev/null && pwd); then
        echo "mixxx-check: --build needs a folder that exists" >&2
        exit 2
      fi
      shift 2 ;;
    --rate) [ $# -ge 2 ] || { echo "mixxx-check: --rate needs a rate" >&2; exit 2; }
            rates+=("$2"); shift 2 ;;
    --screenshot) [ $# -ge 2 ] || { echo "mixxx-check: --screenshot needs a file name" >&2; exit 2; }
                  screenshot=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '3,/^set -uo/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "mixxx-check: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[ ${#rates[@]} -gt 0 ] || rates=(44100 48000 96000)

export ORVA_HOST=$build/tools/orva_host/orva-host
export ORVA_MIXXX_BAND=$build/tests/lv2/orva_mixxx_band
export ORVA_MIXXX_PROBE=$build/tests/lv2/liborva_mixxx_probe.so
export ORVA_LV2_PATH=$build/lv2-bundles
export ORVA_LV2_URI=urn:orva:filter
for needed in "$ORVA_LV2_PATH/ORVA Filter.lv2/orva_filter.so" "$ORVA_HOST" "$ORVA_MIXXX_BAND" "$ORVA_MIXXX_PROBE"; do
  if [ ! -f "$needed" ]; then
    echo "mixxx-check: $needed is missing: build first (cmake --preset native && cmake --build --preset native)" >&2
    exit 2
  fi
done

missing=()
for p in mixxx jackd2 jack-capture xvfb xdotool imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || exit 1
fi

work=$(mktemp -d /tmp/orva-mixxx-check.XXXXXX)
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  if [ "$keep" -eq 1 ]; then
    echo "work folders kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

status=0
last=${rates[${#rates[@]}-1]}
for rate in "${rates[@]}"; do
  shot=()
  [ "$rate" = "$last" ] && [ -n "$screenshot" ] && shot=(--screenshot "$screenshot")
  "$ORVA_ROOT/tests/lv2/mixxx/engine.sh" "$rate" "$work/$rate" "${shot[@]}"
  result=$?
  case $result in
    0) ;;
    77) echo "mixxx-check: a program the run needs is still missing"; status=1 ;;
    *) status=1; keep=1 ;;
  esac
done
exit $status
