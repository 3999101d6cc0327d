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
# openbox); Ardour's start without a person at its dialogs is
# tests/support/ardour_gui.sh's.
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
# shellcheck source=../../support/ardour_gui.sh
. "$here/../../support/ardour_gui.sh"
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
ardour_gui_home "$work"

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

if ! ardour_gui_open "$work/session/s.ardour"; then
  fail "Ardour's window did not open (start.png, ardour.log: $(tail -2 ardour.log | tr '\n' ' '))"
  report_end
fi
ok "Ardour 7 opened the session in its window, on the dummy back end"

# The plug-in's window from its processor in the mixer strip.
if ! ardour_gui_plugin_window '^ORVA: ORVA Filter \(by ORVA\)'; then
  fail "the plug-in's window did not open from the mixer strip (mixer.png)"
  report_end
fi
window=$ardour_plugin
sleep 1
if ! ardour_gui_editor_at "$window"; then
  fail "no editor of the panel's height in the plug-in's window: $(xwininfo -tree -id "$window" | tr -s ' ' | head -8)"
  report_end
fi
x=$editor_x y=$editor_y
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
ardour_gui_save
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
