# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Ardour 7 as a test host, without its editor: ardour7-lua builds a session
# with the plug-in on one stereo track, ardour_add_region.py puts a test file
# on that track, and ardour7-export renders the session to a file. Sourced by
# the host tests of each plug-in format (tests/lv2/host_bits.sh,
# tests/vst3/ardour/ardour_vst3.sh) and by the editor tests in Ardour's
# window (with ardour_gui.sh); they set HOME to a private folder first, so
# that Ardour's configuration and plug-in cache are the test's own.
#
# A session script is made of pieces, one ardour7-lua run for many sessions:
#
#   {
#     ardour_lua_engine
#     ardour_lua_begin DIR RATE 'ARDOUR.LuaAPI.new_plugin(s, "...", ARDOUR.PluginType.LV2, "")'
#     ardour_lua_params 0.5 0 0          # control values, by parameter index
#     ardour_lua_end
#   } >script.lua
#   ardour_run_lua script.lua log
#
# Between begin and end the Lua names the session s, the track track and the
# plug-in plugin. Sessions are named s, in folders of their own (DIR).

ardour_support_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Ardour's dummy audio back end: no sound card, and every process cycle runs.
ardour_lua_engine() {
  echo 'AudioEngine:set_backend("None (Dummy)", "", "")'
}

# A new session DIR at RATE with one stereo track holding the plug-in that the
# Lua expression PLUGIN makes.
ardour_lua_begin() {
  local dir=$1 rate=$2 plugin=$3
  cat <<EOF
do
  local s = create_session("$dir", "s", $rate)
  assert(s, "no session")
  local track = s:new_audio_track(2, 2, nil, 1, "ORVA", ARDOUR.PresentationInfo.max_order,
                                  ARDOUR.TrackMode.Normal, true, false):front()
  local plugin = $plugin
  assert(not plugin:isnil(), "plug-in not found")
  track:add_processor_by_index(plugin, 0, nil, true)
EOF
}

# The plug-in's controls: the first value to parameter 0, the next to 1, ...
ardour_lua_params() {
  local index=0 value
  for value in "$@"; do
    echo "  ARDOUR.LuaAPI.set_processor_param(plugin, $index, $value)"
    index=$((index + 1))
  done
}

# Saves the session and closes it.
ardour_lua_end() {
  cat <<'EOF'
  s:save_state("", false, false, false, false, false)
  close_session()
end
EOF
}

# Runs the Lua SCRIPT in ardour7-lua, its output to LOG; says why on failure.
ardour_run_lua() {
  local script=$1 log=$2
  timeout 300 ardour7-lua "$script" >"$log" 2>&1 || {
    echo "FAIL: ardour7-lua could not build the sessions:"
    tail -5 "$log"
    return 1
  }
}

# ardour-vst3-scanner is not on PATH: it sits in Ardour's library folder,
# and needs that folder's libraries. That folder in $ardour_lib; false when
# no folder has the scanner.
ardour_find_vst3_scanner() {
  local dir
  ardour_lib=
  for dir in /usr/lib/ardour7 /usr/lib64/ardour7 /usr/local/lib/ardour7; do
    [ -x "$dir/ardour-vst3-scanner" ] && ardour_lib=$dir && return 0
  done
  return 1
}

# Indexes the VST3 bundle BUNDLE_DIR into Ardour's plug-in cache (a session
# only reads that cache), the scanner's output to LOG; the scanner's exit
# status. After ardour_find_vst3_scanner. Ardour finds VST3 bundles in the
# folders on VST3_PATH, and looks each up in its cache by the bundle's path:
# the bundle's real path in $ardour_bundle, its folder exported as
# VST3_PATH, and the scanner given the same path.
#
# The scanner stamps its cache entry with the time in whole seconds, and
# Ardour takes an entry older than the module (to the nanosecond) as stale:
# a module built within the same second as the scan would not be found, so
# the scan waits for the next second.
ardour_vst3_scan() {
  local bundle_dir=$1 log=$2 module
  ardour_bundle=$(cd "$bundle_dir" && pwd -P)
  export VST3_PATH=${ardour_bundle%/*}
  module="$ardour_bundle/Contents/x86_64-linux/ORVA Filter.so"
  while [ -e "$module" ] && [ "$(stat -c %Y "$module")" -ge "$(date +%s)" ]; do sleep 0.2; done
  LD_LIBRARY_PATH=$ardour_lib "$ardour_lib/ardour-vst3-scanner" -f -v "$ardour_bundle" >"$log" 2>&1
}

# Puts the stereo WAV (an absolute path) on the session's track, at its start.
ardour_add_region() {
  local dir=$1 wav=$2
  python3 "$ardour_support_dir/../lv2/ardour_add_region.py" "$dir/s.ardour" "$wav"
}

# Renders the session in DIR to OUT (absolute paths), as 32-bit float.
#
# On a loaded machine ardour7-export now and then hangs, or writes a file of
# pure silence (seen twice in some 60 exports, each time while the whole test
# suite ran at once). Neither is the plug-in's doing: it never plays exact
# zeros here (its state-variable guard keeps a signal of some 1e-8 even on
# silence). Such a try is made again, up to three tries, and said on the
# output ("ardour7-export failed: ..."); the bits are checked the same way
# whichever try wrote them. Needs ORVA_WAV_TOOL (the test WAV tool).
ardour_export() {
  local dir=$1 out=$2 try rc=1
  for try in 1 2 3; do
    rm -f "$out"
    timeout -k 5 60 ardour7-export -b float -o "$out" "$dir" s
    rc=$?
    if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
      echo "ardour7-export failed: it hung (try $try of 3)"
    elif [ $rc -eq 0 ] && "$ORVA_WAV_TOOL" silent "$out"; then
      echo "ardour7-export failed: it wrote only silence (try $try of 3)"
      rc=1
    else
      break
    fi
  done
  return $rc
}
