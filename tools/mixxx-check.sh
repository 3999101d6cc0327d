#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ORVA Filter in Mixxx 2.3 (Debian's mixxx), under Xvfb: checks that Mixxx
# lists the LV2 plug-in among its effects and loads it into an effect unit,
# through Mixxx's own window (xdotool), and saves a screenshot of it loaded.
# It also reports the sample rate Mixxx instantiates the plug-in at, beside
# the rate Mixxx's engine is set to.
#
#   tools/mixxx-check.sh [--build DIR] [--rate HZ] [--screenshot FILE.png] [--keep]
#
#   --build DIR        the native build whose bundle is loaded (build/native)
#   --rate HZ          Mixxx's engine sample rate for the run (44100)
#   --screenshot FILE  where the screenshot goes (docs/mixxx-orva-filter.png)
#   --keep             keep the work folder (Mixxx's settings and log, the
#                      screenshots of each step)
#
# Mixxx runs with settings of its own in a temporary folder, so the user's
# Mixxx settings are not touched; it needs no sound card (it is told to go on
# without outputs). Installs mixxx, xvfb, xdotool and imagemagick if missing
# (apt-get, as root or through sudo). Exit status 0 when the plug-in was
# listed and loaded; the rate finding is reported either way.
set -euo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=$ORVA_ROOT/build/native
rate=44100
screenshot=$ORVA_ROOT/docs/mixxx-orva-filter.png
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --screenshot) screenshot=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "mixxx-check: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

uri=urn:orva:filter
bundle_path=$build/lv2-bundles
probe=$build/tests/lv2/liborva_lilv_probe.so
for needed in "$bundle_path/ORVA Filter.lv2/orva_filter.so" "$probe"; do
  if [ ! -f "$needed" ]; then
    echo "mixxx-check: $needed is missing: build first (cmake --preset native && cmake --build --preset native)" >&2
    exit 2
  fi
done

missing=()
for p in mixxx xvfb xdotool imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d /tmp/orva-mixxx-check.XXXXXX)
xvfb_pid=
mixxx_pid=
cleanup() {
  set +e
  if [ -n "$mixxx_pid" ]; then
    kill "$mixxx_pid" 2>/dev/null
    wait "$mixxx_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  if [ $keep -eq 1 ]; then
    echo "work folder kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# Mixxx's settings: the plug-in made visible among the LV2 effects (Mixxx
# hides LV2 effects until they are ticked in Preferences > LV2 Plugins), the
# engine's rate, no sound devices, and the library prompt answered.
settings=$work/settings
mkdir -p "$settings" "$work/music"
cat >"$settings/mixxx.cfg" <<EOF
[Visible LV2 Effects]
$uri 1

[Library]
RescanOnStartup 0
EOF
cat >"$settings/soundconfig.xml" <<EOF
<!DOCTYPE SoundManagerConfig>
<SoundManagerConfig api="ALSA" deck_count="4" force_network_clock="0" sync_buffers="2" latency="5" samplerate="$rate"/>
EOF

# A display of its own.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
for _ in $(seq 50); do
  read -r -t 0.2 -u "$display_fd" display && break
done
if [ -z "$display" ]; then
  echo "mixxx-check: Xvfb did not start (see $work/xvfb.log)" >&2
  exit 1
fi
export DISPLAY=:$display

shoot() { import -window root "$work/$1.png"; }
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
wait_for_window() {  # name seconds
  local id
  for _ in $(seq $(( $2 * 5 ))); do
    id=$(window_named "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

export LV2_PATH="$bundle_path:/usr/lib/lv2"
export ORVA_PROBE_URI=$uri ORVA_PROBE_LOG=$work/probe.log
LD_PRELOAD=$probe mixxx --settingsPath "$settings/" --logLevel debug >"$work/mixxx.out" 2>&1 &
mixxx_pid=$!

# Mixxx's first-run questions: where the music is (none: cancel), and going
# on without sound devices; then wait for the main window.
answer_questions() {
  local id
  if id=$(window_named "Choose music library directory") && [ -n "$id" ]; then
    xdotool windowactivate --sync "$id" key Escape 2>/dev/null || xdotool key Escape
  fi
  if id=$(window_named "No Output Devices") && [ -n "$id" ]; then
    xdotool windowactivate --sync "$id" key Return 2>/dev/null || xdotool key Return
  fi
}
for _ in $(seq 240); do
  answer_questions
  grep -q "Displaying main window" "$work/mixxx.out" 2>/dev/null && break
  if ! kill -0 "$mixxx_pid" 2>/dev/null; then
    echo "mixxx-check: Mixxx ended early (see $work/mixxx.out)" >&2
    exit 1
  fi
  sleep 0.25
done
sleep 2
answer_questions
main=$(xdotool search --onlyvisible --name '^Mixxx$' 2>/dev/null | head -1 || true)
if [ -z "$main" ]; then
  echo "mixxx-check: no Mixxx window (see $work/mixxx.out)" >&2
  exit 1
fi
# The skin's layout at a known size, so the effect unit is where it is below.
xdotool windowmove --sync "$main" 0 0 windowsize --sync "$main" 1600 1000
sleep 2
shoot 1-started
echo "Mixxx $(mixxx --help 2>/dev/null | sed -n 's/^Mixxx v\([^ ]*\).*/\1/p') is up on display :$display, engine rate $rate Hz"

# FX1's first effect selector: open its list, pick ORVA Filter by typing its
# name (Qt's list finds the item), and take it.
xdotool mousemove 138 447 click 1
sleep 1.5
shoot 2-effect-list
xdotool type --delay 80 "ORVA"
sleep 0.5
xdotool key Return
sleep 2
shoot 3-loaded
# Show the effect unit's parameters.
xdotool mousemove 788 447 click 1
sleep 2
shoot 4-parameters

# Loaded means Mixxx instantiated the plug-in (the probe saw it); that it
# was listed follows, since it was picked from the list.
instances=$(grep -c '^instantiate ' "$work/probe.log" 2>/dev/null || true)
if [ "${instances:-0}" -eq 0 ]; then
  echo "FAIL: Mixxx did not load ORVA Filter into the effect unit (screenshots in $work)"
  keep=1
  exit 1
fi
mkdir -p "$(dirname "$screenshot")"
# The decks, the mixer and the effect unit with ORVA Filter's controls.
convert "$work/4-parameters.png" -crop 1600x600+0+0 +repage "$screenshot"
echo "ok   ORVA Filter is listed among the effects and loaded into effect unit 1 ($instances instances)"
echo "     screenshot: $screenshot"

plugin_rate=$(grep -m1 '^instantiate ' "$work/probe.log" | cut -d' ' -f2)
engine_rate=$(sed -n 's/.*Requested sample rate: *\([0-9]*\) Hz.*/\1/p' "$work/mixxx.out" | tail -1)
engine_rate=${engine_rate:-$rate}
echo "     Mixxx instantiated the plug-in at $plugin_rate Hz; its engine is set to $engine_rate Hz"
if [ "$plugin_rate" != "$engine_rate" ]; then
  awk -v p="$plugin_rate" -v e="$engine_rate" 'BEGIN {
    f = e / p
    printf "     so every cutoff plays at %.3f times its setting: the open centre'"'"'s 20 kHz low-pass at %.0f Hz,\n", f, 20000 * f
    printf "     the extended range'"'"'s 22 kHz at %.0f Hz, 1 kHz at %.0f Hz\n", 22000 * f, 1000 * f
  }'
fi
