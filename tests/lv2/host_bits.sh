#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plays a test file through the LV2 plug-in in a real LV2 host, and checks
# that every sample has the bits `orva-host render` gives through the
# VirtualDJ build on the same file and settings.
#
#   host_bits.sh HOST WORK_DIR
#
# HOST is lv2apply, lv2proc, lv2file, gst (gst-launch-1.0 with GStreamer's
# LV2 element), ecasound or ardour (ardour7-lua builds a session, and
# ardour7-export renders it). The environment names the pieces (CTest sets
# them): ORVA_HOST (orva-host), ORVA_WAV_TOOL, ORVA_PROBE (the lilv probe),
# ORVA_LV2_PATH (the folder holding the bundle), ORVA_LV2_URI.
#
# Every host runs with the probe preloaded, which reports the rate the host
# instantiated the plug-in at (it must be the file's), the frame counts of
# its run calls, and how much silence it ran before the file. Exit status 0
# when every render is identical, 1 when one is not, 77 (skipped) when the
# host's program is not installed.
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"

host=$1
work=$2
: "${ORVA_HOST:?}" "${ORVA_WAV_TOOL:?}" "${ORVA_PROBE:?}" "${ORVA_LV2_PATH:?}" "${ORVA_LV2_URI:?}"

case $host in
  lv2apply | lv2proc | lv2file | ecasound) programs=("$host") ;;
  gst) programs=(gst-launch-1.0 gst-inspect-1.0) ;;
  ardour) programs=(ardour7-lua ardour7-export python3) ;;
  *) echo "unknown host $host" >&2; exit 2 ;;
esac
for program in "${programs[@]}"; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIP: $program is not installed (tools/install-deps.sh installs the LV2 hosts)"
    exit 77
  fi
done

# The bundle in the build folder, and the LV2 vocabularies Debian installs,
# which the hosts need to know the plug-in's class and port properties.
export LV2_PATH="$ORVA_LV2_PATH:/usr/lib/lv2"
export ORVA_PROBE_URI=$ORVA_LV2_URI
uri=$ORVA_LV2_URI
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/ardour_session.sh
. "$here/../support/ardour_session.sh"

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
# Hosts that keep files of their own (Ardour's plug-in cache, GStreamer's
# registry) keep them here, away from the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export GST_REGISTRY=$work/gst-registry.bin
mkdir -p "$HOME"

if [ "$host" = gst ] && ! gst-inspect-1.0 urn-orva-filter >/dev/null 2>&1; then
  echo "FAIL: GStreamer's LV2 element does not offer the plug-in (urn-orva-filter)"
  exit 1
fi

# shellcheck source=../battery/still_settings.sh
. "$here/../battery/still_settings.sh"
settings=("${still_settings[@]}")
rates=(44100 96000)
# Ardour takes some 4 s a rendering (start-up and its export pre-roll), so
# it plays three of them.
if [ "$host" = ardour ]; then
  settings=("${still_settings_few[@]}")
fi

# Ardour: one session per rendering, all made in one ardour7-lua run.
make_ardour_sessions() {
  local rate=$1
  local script=$work/sessions-$rate.lua
  {
    ardour_lua_engine
    for setting in "${settings[@]}"; do
      read -r name frequency resonance extended <<<"$setting"
      ardour_lua_begin "$work/ardour-$rate-$name" "$rate" \
        "ARDOUR.LuaAPI.new_plugin(s, \"$uri\", ARDOUR.PluginType.LV2, \"\")"
      ardour_lua_params "$frequency" "$resonance" "$extended"
      ardour_lua_end
    done
  } >"$script"
  ardour_run_lua "$script" "$work/sessions-$rate.log"
}

# Runs the host on IN with the setting, writing OUT.
render_with_host() {
  local in=$1 out=$2 frequency=$3 resonance=$4 extended=$5 rate=$6 name=$7
  local on=false
  [ "$extended" = 1 ] && on=true
  case $host in
    lv2apply)
      timeout 300 lv2apply -i "$in" -o "$out" -c frequency "$frequency" \
        -c resonance "$resonance" -c extended "$extended" "$uri" ;;
    lv2proc)
      # Its default runs of 512 frames at 44.1 kHz, runs of 333 at 96 kHz.
      local cycle=()
      [ "$rate" = 96000 ] && cycle=(-n 333)
      timeout 300 lv2proc "${cycle[@]}" -i "$in" -o "$out" -c "frequency:$frequency" \
        -c "resonance:$resonance" -c "extended:$extended" "$uri" ;;
    lv2file)
      # Its default runs of 512 frames at 44.1 kHz, runs of 100 at 96 kHz.
      local blocks=()
      [ "$rate" = 96000 ] && blocks=(-b 100)
      timeout 300 lv2file "${blocks[@]}" -i "$in" -o "$out" -p "frequency:$frequency" \
        -p "resonance:$resonance" -p "extended:$extended" "$uri" ;;
    gst)
      timeout 300 gst-launch-1.0 -q filesrc location="$in" ! wavparse ! \
        urn-orva-filter frequency="$frequency" resonance="$resonance" extended=$on ! \
        wavenc ! filesink location="$out" ;;
    ecasound)
      # ecasound keeps an existing output file's format: start afresh.
      rm -f "$out"
      timeout 300 ecasound -q -i "$in" -f:f32_le,2,"$rate" -o "$out" \
        -elv2:"$uri","$frequency","$resonance","$extended",0 ;;
    ardour)
      local session=$work/ardour-$rate-$name
      ardour_add_region "$session" "$work/$in" || return 1
      ardour_export "$session" "$work/$out" ;;
  esac
}

start=$(date +%s%N)
for rate in "${rates[@]}"; do
  "$ORVA_WAV_TOOL" make "in-$rate.wav" --rate "$rate" --seconds 1 || exit 2
  if [ "$host" = ardour ]; then
    make_ardour_sessions "$rate" || exit 1
  fi
  for setting in "${settings[@]}"; do
    read -r name frequency resonance extended <<<"$setting"
    flags=(--frequency "$frequency" --resonance "$resonance")
    [ "$extended" = 1 ] && flags+=(--extended)
    out=$host-$rate-$name.wav
    log=$work/probe-$rate-$name.log
    rm -f "$log"
    (
      export ORVA_PROBE_LOG=$log LD_PRELOAD=$ORVA_PROBE
      render_with_host "in-$rate.wav" "$out" "$frequency" "$resonance" "$extended" "$rate" "$name"
    ) >"$work/host-$rate-$name.log" 2>&1
    instantiated=$(grep -m1 '^instantiate ' "$log" 2>/dev/null | cut -d' ' -f2)
    sizes=$(grep '^sizes' "$log" 2>/dev/null | cut -d' ' -f2-)
    lead=$(grep '^silent_lead' "$log" 2>/dev/null | cut -d' ' -f2)
    # The file starts with 256 silent frames of its own; silence the host
    # ran before the file shows as a longer lead.
    before=$(( ${lead:-256} > 256 ? ${lead:-256} - 256 : 0 ))
    expected=expected-$rate-$name.wav
    if [ "$before" -gt 0 ]; then
      "$ORVA_WAV_TOOL" pad "in-$rate.wav" "lead-$rate-$name.wav" "$before" &&
        "$ORVA_HOST" render "lead-$rate-$name.wav" "$expected" "${flags[@]}" --block 1024 || exit 2
      result=$("$ORVA_WAV_TOOL" compare "$expected" "$out" --skip "$before")
    else
      "$ORVA_HOST" render "in-$rate.wav" "$expected" "${flags[@]}" --block 1024 || exit 2
      result=$("$ORVA_WAV_TOOL" compare "$expected" "$out")
    fi
    verdict=$?
    if [ "${instantiated:-}" != "$rate" ]; then
      result="$result; instantiated at ${instantiated:-no rate} Hz, not $rate"
      verdict=1
    fi
    line="$host $rate Hz $name: $result; runs of ${sizes:-?} frames"
    retried=$(grep -c 'ardour7-export failed' "$work/host-$rate-$name.log" 2>/dev/null || true)
    [ "${retried:-0}" -gt 0 ] &&
      line="$line; Ardour's export failed $retried time(s) and was made again ($(grep -m1 -o 'it [a-z ]*' "$work/host-$rate-$name.log"))"
    [ "$before" -gt 0 ] && line="$line; $before silent frames run before the file (compared after them)"
    if [ "$verdict" -eq 0 ]; then
      ok "$line"
    else
      fail "$line"
      tail -5 "$work/host-$rate-$name.log" | sed 's/^/     | /'
    fi
  done
done
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
printf '%s: %d renders in %d.%03d s\n' "$host" $(( ${#rates[@]} * ${#settings[@]} )) \
  $((elapsed / 1000)) $((elapsed % 1000))
report_end
