# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# A real host with the plug-in's editor open, driven as a person drives it:
# on an Xvfb display of the test's own (no window manager: the hosts place
# their windows themselves, and a top-level window stays where it opens),
# with a JACK server of the dummy driver under a name of its own when the
# host needs one, a private HOME, pointer input by xdotool (XTEST through
# the server, as a mouse gives it), and the editor photographed from the
# screen and compared, pixel for pixel, with the panel orva-skin-preview
# draws through the same drawing core. Sourced by the editor tests of the
# real hosts (tests/lv2/jalv_editor.sh, tests/clap/qtractor/qtractor_editor.sh),
# after tests/support/report.sh. The tests that run on an X server with a
# window manager (tests/editor/x_session.sh: tests/lv2/ardour_editor.sh,
# tests/vst3/ardour/ardour_vst3_editor.sh, tests/vst3/juce_host/juce_editor.sh)
# skip editor_host_begin and find the panel themselves ($panel_x $panel_y),
# and use the pointer's and the screen's functions.
#
#   editor_host_begin WORK          fresh WORK, HOME and XDG folders in it, Xvfb
#   editor_host_jack RATE           a JACK dummy server (JACK_DEFAULT_SERVER)
#   editor_host_spawn LOG CMD...    runs CMD in the background, ended at exit;
#                                   its pid in $editor_host_pid
#   wait_until TENTHS CMD...        CMD until it succeeds, up to TENTHS x 0.1 s
#                                   (processes.sh, which this sources)
#   editor_host_find_panel SCALE    the editor's window (the one window of the
#                                   panel's size at SCALE): $panel_x $panel_y
#   editor_host_drag X Y DY         a press at the panel's X,Y, a move DY
#                                   pixels down (up when negative) in six
#                                   steps, the release
#   editor_host_drag_synced X Y DY  the same in two moves, each waited for
#                                   until the server has it (xdotool --sync),
#                                   the second also a pixel to the right
#   editor_host_click X Y           editor_host_double_click X Y
#   editor_host_park                the pointer off the panel (no hover look)
#   editor_host_matches NAME SCALE PREVIEW_ARGS...
#                                   the panel on screen is orva-skin-preview's
#                                   at SCALE with those arguments, within 3 s;
#                                   the shot is kept as NAME.png; the differing
#                                   pixels in $editor_host_diff
#
# The environment names orva-skin-preview (ORVA_SKIN_PREVIEW).

editor_host_pids=()
editor_host_pid=''
editor_host_jack_pid=''
editor_host_diff=''
panel_x='' panel_y=''

# shellcheck source=processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

# The processes started, the last first, each given 3 s to end on TERM;
# JACK's server as jack_server_end (processes.sh) ends it.
# shellcheck disable=SC2317 # called at exit
editor_host_end() {
  local i pid
  for ((i = ${#editor_host_pids[@]} - 1; i >= 0; --i)); do
    pid=${editor_host_pids[i]}
    if [ "$pid" = "$editor_host_jack_pid" ]; then
      jack_server_end "$pid"
    else
      process_end "$pid"
    fi
  done
  editor_host_pids=()
}

editor_host_spawn() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  editor_host_pid=$!
  editor_host_pids+=("$editor_host_pid")
}

editor_host_begin() {
  local work=$1 program
  for program in Xvfb xdotool xwininfo import compare; do
    command -v "$program" >/dev/null ||
      skip_all "$program is not installed (tools/install-deps.sh installs xvfb, xdotool, x11-utils, imagemagick)"
  done
  rm -rf "$work"
  mkdir -p "$work/home/.config" "$work/home/.cache" "$work/runtime"
  chmod 700 "$work/runtime"
  cd "$work" || exit 2
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
  export XDG_RUNTIME_DIR=$work/runtime
  report_at_exit editor_host_end
  editor_host_spawn "$work/xvfb.log" Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$work/display"
  wait_until 100 test -s "$work/display" || { fail "Xvfb did not start"; report_end; }
  DISPLAY=:$(head -1 "$work/display")
  export DISPLAY
}

editor_host_jack() {
  local rate=$1
  command -v jackd >/dev/null || skip_all "jackd is not installed (tools/install-deps.sh installs jackd2)"
  export JACK_DEFAULT_SERVER=orva-editor-$$ JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
  editor_host_spawn "$PWD/jackd.log" jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p 1024
  editor_host_jack_pid=$editor_host_pid
  wait_until 100 timeout -k 1 5 jack_lsp >/dev/null 2>&1 || { fail "jackd (dummy driver) did not start"; report_end; }
}

# The window of the panel's size; xwininfo gives each window's absolute
# position after its size ("202x145+0+0  +10+34").
editor_host_panel_at() {
  local size=$1 line
  line=$(xwininfo -root -tree 2>/dev/null | grep -E " ${size}\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+" | head -1)
  [ -n "$line" ] || return 1
  read -r panel_x panel_y <<<"$(sed -E 's/.* \+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2/' <<<"$line")"
}

editor_host_find_panel() {
  local scale=$1
  wait_until 150 editor_host_panel_at "$((202 * scale))x$((145 * scale))"
}

editor_host_drag() {
  local x=$((panel_x + $1)) y=$((panel_y + $2)) dy=$3 i
  local args=(mousemove "$x" "$y" sleep 0.1 mousedown 1 sleep 0.1)
  for i in 1 2 3 4 5 6; do
    args+=(mousemove "$x" "$((y + dy * i / 6))" sleep 0.05)
  done
  args+=(sleep 0.1 mouseup 1)
  xdotool "${args[@]}"
}

editor_host_drag_synced() {
  local x=$((panel_x + $1)) y=$((panel_y + $2)) dy=$3
  xdotool mousemove --sync "$x" "$y" mousedown 1 sleep 0.05 \
    mousemove --sync "$x" $((y + dy / 2)) sleep 0.05 \
    mousemove --sync "$((x + 1))" $((y + dy)) sleep 0.05 mouseup 1
}

editor_host_click() {
  xdotool mousemove "$((panel_x + $1))" "$((panel_y + $2))" sleep 0.1 click 1
}

editor_host_double_click() {
  xdotool mousemove "$((panel_x + $1))" "$((panel_y + $2))" sleep 0.1 click --repeat 2 --delay 80 1
}

editor_host_park() {
  xdotool mousemove 1270 1010
}

editor_host_matches() {
  local name=$1 scale=$2 tries
  shift 2
  "$ORVA_SKIN_PREVIEW" --scale "$scale" "$@" "$name-expected.png" >/dev/null 2>&1 || {
    editor_host_diff="orva-skin-preview could not draw the panel"
    return 1
  }
  local size=$((202 * scale))x$((145 * scale))
  for ((tries = 0; tries < 15; ++tries)); do
    import -window root -crop "$size+$panel_x+$panel_y" +repage "$name.png" 2>/dev/null
    editor_host_diff=$(compare -metric AE "$name-expected.png" "$name.png" null: 2>&1)
    [ "$editor_host_diff" = 0 ] && return 0
    sleep 0.2
  done
  return 1
}
