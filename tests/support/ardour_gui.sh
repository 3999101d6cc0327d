# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Ardour 7 in its own window, with no person at its dialogs, for the tests
# that open a plug-in's editor in it: run on an X server of the test's own
# with a window manager (tests/editor/x_session.sh with ORVA_X_SESSION_WM
# openbox: Ardour's dialogs and plug-in windows want one), after
# tests/support/report.sh and ardour_session.sh (which makes the session).
#
#   ardour_gui_begin WORK       skips the test unless Ardour, ardour7-lua,
#                               xdotool, xwininfo, ImageMagick, python3 and a
#                               display are there; then a fresh WORK as the
#                               current folder, with ardour_gui_home's HOME
#   ardour_gui_home WORK        HOME and XDG folders in WORK, seeded so that
#                               Ardour starts at once: the file that says it
#                               has run before (~/.config/ardour7/.a7, else
#                               the first-run wizard), the dummy back end
#                               shown (hide-dummy-backend off) and started
#                               (try-autostart-engine, with the engine state
#                               its dialog would save)
#   ardour_gui_open SESSION     starts Ardour on SESSION (ended at exit) and
#                               waits for its main window ($ardour_main),
#                               pressing Return at the "Engine I/O device has
#                               changed" notice a session made by ardour7-lua
#                               gives; false (start.png kept) if it never opens
#   ardour_gui_plugin_window TITLE_REGEX
#                               the mixer (Alt+M), then a double-click on the
#                               strip's first processor, the plug-in: its
#                               window ($ardour_plugin); false (mixer.png kept)
#                               if none opens. The processor's place is Ardour
#                               7.3's at this screen size and theme.
#   ardour_gui_save             Ctrl+S in the main window
#   ardour_gui_editor_at WINDOW the editor embedded in WINDOW below Ardour's
#                               own bar (145 pixels high at 1x, however wide
#                               Ardour makes it): $panel_x $panel_y, where
#                               editor_host.sh's functions look for the panel
#   ardour_gui_editor PLUGIN_LUA TITLE_REGEX VALUE...
#                               a session at 48 kHz in WORK/session with the
#                               plug-in the Lua expression PLUGIN_LUA makes
#                               (ardour_session.sh), its controls set to the
#                               VALUEs, opened; the plug-in's window and the
#                               editor in it, as above; each step reported, a
#                               failure ends the test

# shellcheck disable=SC2034 # panel_x and panel_y are the sourcing test's to read
ardour_main='' ardour_plugin='' ardour_pid='' panel_x='' panel_y=''

ardour_gui_begin() {
  local work=$1 program
  for program in ardour ardour7-lua xdotool xwininfo import compare python3; do
    command -v "$program" >/dev/null ||
      skip_all "$program is not installed (tools/install-deps.sh installs Ardour, xdotool and ImageMagick)"
  done
  [ -n "${DISPLAY:-}" ] || skip_all "no X display: run under tests/editor/x_session.sh"
  rm -rf "$work"
  mkdir -p "$work"
  cd "$work" || exit 2
  ardour_gui_home "$work"
}

ardour_gui_home() {
  local work=$1
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
  mkdir -p "$XDG_CONFIG_HOME/ardour7"
  touch "$XDG_CONFIG_HOME/ardour7/.a7"
  cat >"$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="denormal-model" value="DenormalNone"/>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
}

# shellcheck disable=SC2317 # called at exit
ardour_gui_stop() {
  [ -n "$ardour_pid" ] || return 0
  kill "$ardour_pid" 2>/dev/null
  sleep 1
  kill -9 "$ardour_pid" 2>/dev/null
  wait "$ardour_pid" 2>/dev/null
  ardour_pid=''
}

ardour_gui_open() {
  local session=$1
  ardour -n -a "$session" >ardour.log 2>&1 &
  ardour_pid=$!
  report_at_exit ardour_gui_stop
  ardour_main=
  for _ in $(seq 60); do
    ardour_main=$(xdotool search --name '^s - Ardour$' 2>/dev/null | head -1)
    [ -n "$ardour_main" ] && return 0
    kill -0 "$ardour_pid" 2>/dev/null || break
    # The notice, if it is up, has the focus; Return is its OK.
    [ -n "$(xdotool search --name '^Ardour$' 2>/dev/null)" ] && xdotool key Return
    sleep 1
  done
  import -window root start.png
  return 1
}

ardour_gui_plugin_window() {
  local title=$1
  sleep 2
  xdotool key alt+m
  sleep 2
  xdotool mousemove --sync 333 227 click --repeat 2 --delay 80 1
  ardour_plugin=
  for _ in $(seq 40); do
    ardour_plugin=$(xdotool search --name "$title" 2>/dev/null | head -1)
    [ -n "$ardour_plugin" ] && return 0
    sleep 0.25
  done
  import -window root mixer.png
  return 1
}

ardour_gui_save() {
  xdotool windowactivate --sync "$ardour_main" 2>/dev/null
  xdotool key --window "$ardour_main" ctrl+s
}

ardour_gui_editor_at() {
  read -r panel_x panel_y < <(xwininfo -tree -id "$1" |
    sed -n 's/.*  [0-9]*x145+0+0  +\([0-9]*\)+\([0-9]*\).*/\1 \2/p' | head -1)
  [ -n "${panel_x:-}" ]
}

ardour_gui_editor() {
  local plugin=$1 title=$2
  shift 2
  {
    ardour_lua_engine
    ardour_lua_begin "$PWD/session" 48000 "$plugin"
    ardour_lua_params "$@"
    ardour_lua_end
  } >session.lua
  ardour_run_lua session.lua session-lua.log || { fail "the session could not be made"; report_end; }
  if ! ardour_gui_open "$PWD/session/s.ardour"; then
    fail "Ardour's window did not open (start.png, ardour.log: $(tail -2 ardour.log | tr '\n' ' '))"
    report_end
  fi
  ok "Ardour 7 opened the session in its window, on the dummy back end"
  if ! ardour_gui_plugin_window "$title"; then
    fail "the plug-in's window did not open from the mixer strip (mixer.png)"
    report_end
  fi
  sleep 1
  if ! ardour_gui_editor_at "$ardour_plugin"; then
    import -window root window.png
    fail "no editor of the panel's height in the plug-in's window (window.png): $(xwininfo -tree -id "$ardour_plugin" | tr -s ' ' | head -8)"
    report_end
  fi
  ok "Ardour embeds the plug-in's own editor in its window, at $panel_x,$panel_y"
}
