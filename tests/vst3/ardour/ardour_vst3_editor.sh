#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The VST3 plug-in's editor in Ardour 7's own window, as a person uses it:
# a session with the plug-in on a track is opened in Ardour's GUI, the
# plug-in's window is opened from the mixer strip (a double-click on the
# processor), the editor Ardour embeds is photographed off the X server and
# held to orva-skin-preview's picture, pixel for pixel; the Frequency knob
# is dragged with xdotool, the session saved (Ctrl+S) and the saved session
# must hold the new value, in the plug-in's state and in Ardour's controls.
#
#   ardour_vst3_editor.sh WORK_DIR
#
# Runs on an X server of its own with a window manager (x_session.sh with
# openbox; Ardour's dialogs and plug-in windows want one). What Ardour
# needs to start without a person at its dialogs, all in the test's own
# HOME: the file that says Ardour has run before (~/.config/ardour7/.a7,
# else the first-run wizard), the dummy back end shown (hide-dummy-backend
# off; Ardour hides it from its engine dialog) and started at once
# (try-autostart-engine, with the engine state the dialog would save), and
# Return pressed at the "Engine I/O device has changed" notice a session
# made by ardour7-lua gives. The processor's place in the mixer strip is
# Ardour 7.3's at this screen size and theme; should the window not open,
# the test says so and keeps the screenshot (mixer.png).
#
# The environment names the pieces (CTest sets them): ORVA_VST3_BUNDLE_DIR
# (the bundle), ORVA_PREVIEW (orva-skin-preview). Exit status 77 when
# Ardour, xdotool or ImageMagick is missing, or there is no display.
# shellcheck source=../../support/report.sh
source "$(dirname "$0")/../../support/report.sh"
work=$1
: "${ORVA_VST3_BUNDLE_DIR:?}" "${ORVA_PREVIEW:?}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../support/ardour_session.sh
. "$here/../../support/ardour_session.sh"
for program in ardour ardour7-lua xdotool xwininfo import compare python3; do
  command -v "$program" >/dev/null ||
    skip_all "$program is not installed (tools/install-deps.sh installs Ardour, xdotool and ImageMagick)"
done
[ -n "${DISPLAY:-}" ] || skip_all "no X display: run under tests/editor/x_session.sh"
ardour_lib=
for dir in /usr/lib/ardour7 /usr/lib64/ardour7 /usr/local/lib/ardour7; do
  [ -x "$dir/ardour-vst3-scanner" ] && ardour_lib=$dir && break
done
[ -n "$ardour_lib" ] || skip_all "ardour-vst3-scanner is not installed (Debian's ardour package has it)"

bundle=$(cd "$ORVA_VST3_BUNDLE_DIR" && pwd -P)
export VST3_PATH=${bundle%/*}
module="$bundle/Contents/x86_64-linux/ORVA Filter.so"
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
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

# The plug-in in Ardour's cache (see ardour_vst3.sh: a module newer than
# the scan, to the second, would be taken as stale).
while [ -e "$module" ] && [ "$(stat -c %Y "$module")" -ge "$(date +%s)" ]; do sleep 0.2; done
LD_LIBRARY_PATH=$ardour_lib "$ardour_lib/ardour-vst3-scanner" -f -v "$bundle" >scan.log 2>&1 ||
  { fail "ardour-vst3-scanner: $(tail -3 scan.log)"; report_end; }
{
  ardour_lua_engine
  ardour_lua_begin "$work/session" 48000 'ARDOUR.LuaAPI.new_plugin(s, "ORVA Filter", ARDOUR.PluginType.VST3, "")'
  ardour_lua_params 0.5 0 0
  ardour_lua_end
} >session.lua
ardour_run_lua session.lua session-lua.log || { fail "the session could not be made"; report_end; }

ardour -n -a "$work/session/s.ardour" >ardour.log 2>&1 &
ardour=$!
stop_ardour() {
  kill "$ardour" 2>/dev/null
  sleep 1
  kill -9 "$ardour" 2>/dev/null
  wait "$ardour" 2>/dev/null
}
report_at_exit stop_ardour

# The main window, once the notice is out of the way.
main=
for _ in $(seq 60); do
  main=$(xdotool search --name '^s - Ardour$' 2>/dev/null | head -1)
  [ -n "$main" ] && break
  kill -0 "$ardour" 2>/dev/null || break
  # The notice, if it is up, has the focus; Return is its OK.
  [ -n "$(xdotool search --name '^Ardour$' 2>/dev/null)" ] && xdotool key Return
  sleep 1
done
if [ -z "$main" ]; then
  import -window root start.png
  fail "Ardour's window did not open (start.png, ardour.log: $(tail -2 ardour.log | tr '\n' ' '))"
  report_end
fi
ok "Ardour 7 opened the session in its window, on the dummy back end"

# The mixer, and the plug-in's window from its processor in the strip.
sleep 2
xdotool key alt+m
sleep 2
xdotool mousemove --sync 333 227 click --repeat 2 --delay 80 1
window=
for _ in $(seq 40); do
  window=$(xdotool search --name '^ORVA: ORVA Filter \(by ORVA\)' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.25
done
if [ -z "$window" ]; then
  import -window root mixer.png
  fail "the plug-in's window did not open from the mixer strip (mixer.png)"
  report_end
fi
sleep 1
# The editor is the window embedded below Ardour's own bar: 145 pixels high
# at 1x, however wide Ardour makes it.
read -r x y < <(xwininfo -tree -id "$window" |
  sed -n 's/.*(has no name): ()  [0-9]*x145+0+0  +\([0-9]*\)+\([0-9]*\).*/\1 \2/p' | head -1)
if [ -z "${x:-}" ]; then
  fail "no editor of the panel's height in the plug-in's window: $(xwininfo -tree -id "$window" | tr -s ' ' | head -8)"
  report_end
fi
ok "Ardour embeds the plug-in's own editor in its window, at $x,$y"

shows() {
  local name=$1
  shift
  "$ORVA_PREVIEW" "$@" "$name-preview.png" >/dev/null
  import -window root -crop "202x145+$x+$y" +repage "$name.png"
  differ=$(compare -metric AE "$name.png" "$name-preview.png" null: 2>&1)
  [ "$differ" = 0 ]
}
if shows centre; then
  ok "the editor shows orva-skin-preview's pixels of the session's settings"
else
  fail "$differ pixels differ from orva-skin-preview's (centre.png)"
fi

# Frequency dragged 40 pixels up: a fifth of its range at 1x.
knob_x=$((x + 47)) knob_y=$((y + 89))
xdotool mousemove --sync "$knob_x" "$knob_y" mousedown 1 sleep 0.05 \
  mousemove --sync "$knob_x" $((knob_y - 20)) sleep 0.05 \
  mousemove --sync "$((knob_x + 1))" $((knob_y - 40)) sleep 0.05 mouseup 1
sleep 1
if shows dragged --frequency 0.7; then
  ok "after a drag of the Frequency knob the editor shows orva-skin-preview's Frequency 0.7"
else
  fail "after the drag $differ pixels differ from orva-skin-preview's Frequency 0.7 (dragged.png)"
fi
# The plug-in's window in Ardour's mixer, for the README.
read -r wx wy < <(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p; s/.*Absolute upper-left Y: *//p' | tr '\n' ' ')
import -window root -crop "540x280+$((wx > 130 ? wx - 130 : 0))+$((wy > 70 ? wy - 70 : 0))" +repage in-ardour.png

# Saved: the drag is in the session.
xdotool windowactivate --sync "$main" 2>/dev/null
xdotool key --window "$main" ctrl+s
for _ in $(seq 40); do
  [ "$(python3 "$here/vst3_session.py" ports "$work/session/s.ardour" 2>/dev/null)" = "0.699999988 0 0 0" ] && break
  sleep 0.25
done
controls=$(python3 "$here/vst3_session.py" ports "$work/session/s.ardour")
state=$(python3 "$here/vst3_session.py" state "$work/session/s.ardour")
[ "$controls" = "0.699999988 0 0 0" ] &&
  ok "the saved session holds Ardour's controls Frequency Resonance Extended Reset as $controls" ||
  fail "the saved session holds Ardour's controls as $controls, not 0.699999988 0 0 0"
[ "$state" = "ORVA 1 0 0 0 0.699999988 0" ] &&
  ok "the saved session holds the plug-in's state: $state" ||
  fail "the saved session holds the plug-in's state \"$state\", not ORVA 1 0 0 0 0.699999988 0"
report_end
