#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plays a test file through the VST3 plug-in in Ardour 7, headless, and checks
# that every sample has the bits `orva-host render` gives through the
# VirtualDJ build on the same file and settings; and that a session saved with
# the plug-in's state gives the same controls back when it is loaded again.
#
#   ardour_vst3.sh WORK_DIR
#
# ardour-vst3-scanner indexes the bundle into Ardour's plug-in cache (a
# headless session only reads that cache), ardour7-lua builds the sessions,
# and ardour7-export renders them. The environment names the pieces (CTest
# sets them): ORVA_HOST (orva-host), ORVA_WAV_TOOL (the test WAV tool),
# ORVA_VST3_BUNDLE_DIR (the bundle "ORVA Filter.vst3"). Exit status 0 when
# every case passes, 1 when one does not, 77 (skipped) when Ardour's
# programs are not installed.
set -uo pipefail

work=$1
: "${ORVA_HOST:?}" "${ORVA_WAV_TOOL:?}" "${ORVA_VST3_BUNDLE_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../support/ardour_session.sh
. "$here/../../support/ardour_session.sh"

for program in ardour7-lua ardour7-export python3; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIP: $program is not installed (tools/install-deps.sh installs Ardour)"
    exit 77
  fi
done
if ! ardour_find_vst3_scanner; then
  echo "SKIP: ardour-vst3-scanner is not installed (Debian's ardour package has it)"
  exit 77
fi
if [ ! -d "$ORVA_VST3_BUNDLE_DIR" ]; then
  echo "FAIL: no VST3 bundle at $ORVA_VST3_BUNDLE_DIR"
  exit 1
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
# Ardour's configuration and plug-in cache are the test's own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$XDG_CONFIG_HOME/ardour7"
# Ardour flushes denormals to zero in its process threads unless told not
# to; orva-host does not, and the plug-in's bits must not depend on it.
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="denormal-model" value="DenormalNone"/>
  </Config>
</Ardour>
EOF

status=0
start=$(date +%s%N)

ardour_vst3_scan "$ORVA_VST3_BUNDLE_DIR" scan.log
scanned=$?
cache=$(sed -n 's/.*Saved VST3 plugin cache to //p' scan.log)
info=$(grep -o '<VST3Info [^>]*>' "${cache:-/nonexistent}" 2>/dev/null)
want='name="ORVA Filter" vendor="ORVA" category="Fx|Filter"'
ports='n_inputs="2" n_outputs="2" n_aux_inputs="0" n_aux_outputs="0" n_midi_inputs="0" n_midi_outputs="0"'
if [ $scanned -eq 0 ] && [[ $info == *"$want"* ]] && [[ $info == *"$ports"* ]]; then
  echo "ok   ardour-vst3-scanner: ORVA Filter by ORVA, Fx|Filter, stereo in and out, no MIDI; cached in ${cache#"$HOME"/}"
else
  echo "FAIL ardour-vst3-scanner (exit status $scanned): ${info:-no cache entry}"
  tail -5 scan.log | sed 's/^/     | /'
  exit 1
fi

plugin_lua='ARDOUR.LuaAPI.new_plugin(s, "ORVA Filter", ARDOUR.PluginType.VST3, "")'
# The still settings other hosts play where a render takes seconds.
# shellcheck source=../../battery/still_settings.sh
. "$here/../../battery/still_settings.sh"
settings=("${still_settings_few[@]}")
rates=(44100 96000)
# At 44.1 kHz, sessions saved with the plug-in's state after it has run for
# a while (half a second of Ardour's idle cycles): one as set, one after
# Reset was pressed (Frequency 0.5 and Resonance 0 follow, Extended stays);
# and one saved at once, before the values set have reached the audio side
# (an adapter that saves what the audio side applied saves the defaults
# there, and the session opens playing them).
# name frequency resonance extended, then the controls the saved state holds
state_sessions=(
  "state 0.25 0.7 1 0.25 0.7 1"
  "reset 0.3 1 1 0.5 0 1"
  "unplayed 0.35 0.6 1 0.35 0.6 1"
)

# The sessions of one rate, in one ardour7-lua run.
make_sessions() {
  local rate=$1 setting
  local script=$work/sessions-$rate.lua
  {
    ardour_lua_engine
    for setting in "${settings[@]}"; do
      read -r name frequency resonance extended <<<"$setting"
      ardour_lua_begin "$work/ardour-$rate-$name" "$rate" "$plugin_lua"
      ardour_lua_params "$frequency" "$resonance" "$extended"
      ardour_lua_end
    done
    if [ "$rate" = 44100 ]; then
      for setting in "${state_sessions[@]}"; do
        read -r name frequency resonance extended _ <<<"$setting"
        ardour_lua_begin "$work/ardour-$rate-$name" "$rate" "$plugin_lua"
        ardour_lua_params "$frequency" "$resonance" "$extended"
        [ "$name" = unplayed ] || echo '  ARDOUR.LuaAPI.usleep(500000)'
        if [ "$name" = reset ]; then
          echo '  ARDOUR.LuaAPI.set_processor_param(plugin, 3, 1)'
          echo '  ARDOUR.LuaAPI.usleep(500000)'
        fi
        ardour_lua_end
      done
    fi
  } >"$script"
  ardour_run_lua "$script" "$work/sessions-$rate.log"
}

# Ardour runs the plug-in on silence before the file: its export pre-roll
# (2 s, in runs of 1024 frames) and the idle cycles before the export starts,
# whose number is Ardour's to choose. So the render is held against
# orva-host's render of the file with LEAD frames of silence in front, from
# the pre-roll's length up in steps of 256 frames (Ardour's runs are
# multiples of that) for up to a second more, and passes on the first LEAD
# whose bits match after the silence (the filter settles on silence, so a
# lead shorter than the one Ardour ran can match too: 94976 frames at
# 44.1 kHz, 204544 at 96 kHz here). Prints the comparison's line and LEAD;
# on no match, the comparison with the pre-roll's length.
compare_after_lead() {
  local in=$1 out=$2 rate=$3 tag=$4
  shift 4
  local preroll=$(( (2 * rate + 1023) / 1024 * 1024 )) lead result first=
  for ((lead = preroll; lead <= preroll + rate; lead += 256)); do
    "$ORVA_WAV_TOOL" pad "$in" "lead-$tag.wav" "$lead" >/dev/null &&
      "$ORVA_HOST" render "lead-$tag.wav" "expected-$tag.wav" "$@" --block 1024 >/dev/null || return 2
    if result=$("$ORVA_WAV_TOOL" compare "expected-$tag.wav" "$out" --skip "$lead"); then
      echo "$result; matched after $lead silent frames in front"
      return 0
    fi
    [ -z "$first" ] && first="$result (after $lead silent frames in front)"
  done
  echo -n "$first; no lead of $preroll to $((preroll + rate)) frames matches"
  # A session whose plug-in Ardour cannot find still loads and plays, with
  # the audio passed through unchanged in its place.
  if "$ORVA_WAV_TOOL" compare "$in" "$out" >/dev/null; then
    echo -n "; Ardour played the file unfiltered, without the plug-in (was the bundle rebuilt after the scan?)"
  fi
  echo
  return 1
}

# Puts the rate's file on the session's track and renders it; prints the
# seconds it took.
render() {
  local session=$1 in=$2 out=$3 log=$4 t0
  t0=$(date +%s%N)
  {
    ardour_add_region "$session" "$work/$in" && ardour_export "$session" "$work/$out"
  } >"$log" 2>&1 || return 1
  printf '%s\n' "$(( ($(date +%s%N) - t0) / 1000000 ))"
}

# One line for a render: ok or FAIL, the export's retries, the log on failure.
verdict() {
  local verdict=$1 line=$2 log=$3 retried
  retried=$(grep -c 'ardour7-export failed' "$log" 2>/dev/null || true)
  [ "${retried:-0}" -gt 0 ] &&
    line="$line; Ardour's export failed $retried time(s) and was made again ($(grep -m1 -o 'it [a-z ]*[a-z]' "$log"))"
  if [ "$verdict" -eq 0 ]; then
    echo "ok   $line"
  else
    echo "FAIL $line"
    tail -5 "$log" | sed 's/^/     | /'
    status=1
  fi
}

# VALUE as a float32 prints with 9 significant digits (0.7 as 0.699999988).
f32() {
  python3 -c "import struct, sys; print('%.9g' % struct.unpack('f', struct.pack('f', float(sys.argv[1])))[0])" "$1"
}

# Renders the session NAME (of the current rate) in Ardour and holds it to
# orva-host's render with the controls FREQUENCY RESONANCE EXTENDED; LABEL
# names the case.
play_session() {
  local label=$1 name=$2 frequency=$3 resonance=$4 extended=$5
  local flags=(--frequency "$frequency" --resonance "$resonance") ms result
  [ "$extended" = 1 ] && flags+=(--extended)
  local log=$work/export-$rate-$name.log out=ardour-$rate-$name.wav
  renders=$((renders + 1))
  if ms=$(render "$work/ardour-$rate-$name" "in-$rate.wav" "$out" "$log"); then
    result=$(compare_after_lead "in-$rate.wav" "$out" "$rate" "$rate-$name" "${flags[@]}")
    verdict $? "$label: $result; rendered in ${ms} ms" "$log"
  else
    verdict 1 "$label: ardour7-export failed" "$log"
  fi
}

renders=0
for rate in "${rates[@]}"; do
  "$ORVA_WAV_TOOL" make "in-$rate.wav" --rate "$rate" --seconds 1 || exit 2
  make_sessions "$rate" || exit 1
  for setting in "${settings[@]}"; do
    read -r name frequency resonance extended <<<"$setting"
    # Saved before the plug-in has run, the chunk holds its defaults: the
    # parameter values are what is set.
    python3 "$here/vst3_session.py" drop-chunk "$work/ardour-$rate-$name/s.ardour" || exit 2
    play_session "ardour $rate Hz $name" "$name" "$frequency" "$resonance" "$extended"
  done
done

# The saved state: the component's 16 bytes in the session, and the session
# loaded again plays and shows the saved controls. The port values are set
# back to the defaults first, so the controls can only come from the state.
rate=44100
readback=$work/readback.lua
{
  ardour_lua_engine
  for setting in "${state_sessions[@]}"; do
    read -r name _ <<<"$setting"
    cat <<EOF
do
  local s = load_session("$work/ardour-$rate-$name", "s")
  assert(s, "cannot load the session")
  local plugin = s:route_by_name("ORVA"):nth_plugin(0)
  assert(not plugin:isnil(), "no plug-in on the track")
  local values = {}
  for index = 0, 3 do
    values[#values + 1] = string.format("%.9g", ARDOUR.LuaAPI.get_processor_param(plugin, index))
  end
  print("controls $name " .. table.concat(values, " "))
  close_session()
end
EOF
  done
} >"$readback"
for setting in "${state_sessions[@]}"; do
  read -r name frequency resonance extended saved_frequency saved_resonance saved_extended <<<"$setting"
  session=$work/ardour-$rate-$name
  state=$(python3 "$here/vst3_session.py" state "$session/s.ardour")
  decoded=$?
  want="ORVA 1 $saved_extended 0 0 $(f32 "$saved_frequency") $(f32 "$saved_resonance")"
  if [ $decoded -eq 0 ] && [ "$state" = "$want" ]; then
    echo "ok   ardour $name: the saved state is ORVA, version 1, extended $saved_extended, frequency $saved_frequency, resonance $saved_resonance"
  else
    echo "FAIL ardour $name: the saved state is \"$state\", not $want"
    status=1
  fi
  # Ardour's own controls, saved beside the state: after Reset they show
  # the plug-in's output parameter changes.
  controls=$(python3 "$here/vst3_session.py" ports "$session/s.ardour")
  want="$(f32 "$saved_frequency") $(f32 "$saved_resonance") $saved_extended 0"
  if [ "$controls" = "$want" ]; then
    echo "ok   ardour $name: Ardour saved the controls Frequency Resonance Extended Reset as $controls"
  else
    echo "FAIL ardour $name: Ardour saved the controls Frequency Resonance Extended Reset as \"$controls\", not $want"
    status=1
  fi
  python3 "$here/vst3_session.py" ports "$session/s.ardour" 0=0.5 1=0 2=0 3=0 || exit 2
  play_session "ardour $rate Hz $name, loaded" "$name" "$saved_frequency" "$saved_resonance" \
    "$saved_extended"
done
timeout 300 ardour7-lua "$readback" >readback.log 2>&1
for setting in "${state_sessions[@]}"; do
  read -r name _ _ _ saved_frequency saved_resonance saved_extended <<<"$setting"
  controls=$(sed -n "s/^controls $name //p" readback.log)
  # The controls as Ardour shows them: float32 values, Reset released.
  want="$(f32 "$saved_frequency") $(f32 "$saved_resonance") $saved_extended 0"
  if [ "$controls" = "$want" ]; then
    echo "ok   ardour $name, loaded: Frequency Resonance Extended Reset read back through Lua as $controls"
  else
    echo "FAIL ardour $name, loaded: controls read back through Lua as \"${controls:-nothing}\", not $want"
    grep -i -m3 'error' readback.log | sed 's/^/     | /'
    status=1
  fi
done

elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
printf 'ardour VST3: %d renders in %d.%03d s\n' "$renders" $((elapsed / 1000)) $((elapsed % 1000))
exit $status
