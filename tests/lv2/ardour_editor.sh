#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The LV2 plug-in's editor (its X11 UI) in Ardour 7's own window, as a
# person uses it: a session with the plug-in on a track (Frequency 0.3, set
# from ardour7-lua) is opened in Ardour's GUI, the plug-in's window opened
# from the mixer strip (a double-click on the processor), and the editor
# Ardour embeds through suil photographed off the X server and held to
# orva-skin-preview's picture, pixel for pixel; the Frequency knob is
# dragged 30 pixels up with xdotool (the core's 0.15), the session saved
# (Ctrl+S), and the saved session must hold the new value as the port's.
#
#   ardour_editor.sh WORK_DIR
#
# Runs on an X server of its own with a window manager (x_session.sh with
# openbox); Ardour's start without a person at its dialogs is
# tests/support/ardour_gui.sh's. The environment names the pieces (CTest
# sets them): ORVA_LV2_PATH (the folder holding the bundle), ORVA_LV2_URI,
# ORVA_PREVIEW (orva-skin-preview). Exit status 77 when Ardour, xdotool or
# ImageMagick is missing, or there is no display.
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
work=${1:?usage: ardour_editor.sh WORK_DIR}
: "${ORVA_LV2_PATH:?}" "${ORVA_LV2_URI:?}" "${ORVA_PREVIEW:?}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/ardour_session.sh
. "$here/../support/ardour_session.sh"
# shellcheck source=../support/ardour_gui.sh
. "$here/../support/ardour_gui.sh"
for program in ardour ardour7-lua xdotool xwininfo import compare python3; do
  command -v "$program" >/dev/null ||
    skip_all "$program is not installed (tools/install-deps.sh installs Ardour, xdotool and ImageMagick)"
done
[ -n "${DISPLAY:-}" ] || skip_all "no X display: run under tests/editor/x_session.sh"

export LV2_PATH="$ORVA_LV2_PATH:/usr/lib/lv2"
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 2
ardour_gui_home "$work"
{
  ardour_lua_engine
  ardour_lua_begin "$work/session" 48000 "ARDOUR.LuaAPI.new_plugin(s, \"$ORVA_LV2_URI\", ARDOUR.PluginType.LV2, \"\")"
  ardour_lua_params 0.3 0 0
  ardour_lua_end
} >session.lua
ardour_run_lua session.lua session-lua.log || { fail "the session could not be made"; report_end; }

if ! ardour_gui_open "$work/session/s.ardour"; then
  fail "Ardour's window did not open (start.png, ardour.log: $(tail -2 ardour.log | tr '\n' ' '))"
  report_end
fi
ok "Ardour 7 opened the session in its window, on the dummy back end"
if ! ardour_gui_plugin_window '^ORVA: ORVA Filter'; then
  fail "the plug-in's window did not open from the mixer strip (mixer.png)"
  report_end
fi
sleep 1
if ! ardour_gui_editor_at "$ardour_plugin"; then
  import -window root window.png
  fail "no editor of the panel's height in the plug-in's window (window.png): $(xwininfo -tree -id "$ardour_plugin" | tr -s ' ' | head -8)"
  report_end
fi
ok "Ardour embeds the plug-in's own editor (its X11 UI) in its window, at $editor_x,$editor_y"

# Whether the editor shows orva-skin-preview's panel for these options,
# within 3 s; $differ says how many pixels differ.
shows() {
  local name=$1 tries
  shift
  "$ORVA_PREVIEW" "$@" "$name-preview.png" >/dev/null
  for ((tries = 0; tries < 15; ++tries)); do
    import -window root -crop "202x145+$editor_x+$editor_y" +repage "$name.png"
    differ=$(compare -metric AE "$name.png" "$name-preview.png" null: 2>&1)
    [ "$differ" = 0 ] && return 0
    sleep 0.2
  done
  return 1
}
if shows loaded --frequency 0.3; then
  ok "the editor shows orva-skin-preview's pixels of the session's Frequency 0.3"
else
  fail "$differ pixels differ from orva-skin-preview's Frequency 0.3 (loaded.png)"
fi

# Frequency dragged 30 pixels up: 0.15 of its range at 1x.
knob_x=$((editor_x + 47)) knob_y=$((editor_y + 89))
xdotool mousemove --sync "$knob_x" "$knob_y" mousedown 1 sleep 0.05 \
  mousemove --sync "$knob_x" $((knob_y - 15)) sleep 0.05 \
  mousemove --sync "$((knob_x + 1))" $((knob_y - 30)) sleep 0.05 mouseup 1
xdotool mousemove 5 1000
if shows dragged --frequency 0.45; then
  ok "after a drag of the Frequency knob the editor shows orva-skin-preview's Frequency 0.45"
else
  fail "after the drag $differ pixels differ from orva-skin-preview's Frequency 0.45 (dragged.png)"
fi

# The ports' values in the saved session, "frequency resonance extended reset".
ports() {
  python3 - "$work/session/s.ardour" <<'EOF'
import sys
import xml.etree.ElementTree as tree
ports = {p.get("symbol"): p.get("value") for p in tree.parse(sys.argv[1]).iter("Port")
         if p.get("symbol") is not None}
print(" ".join(str(ports.get(s)) for s in ("frequency", "resonance", "extended", "reset")))
EOF
}
ardour_gui_save
want="0.44999998807907104 0 0 0"
for _ in $(seq 40); do
  python3 -c "import sys; a = [float(x) for x in sys.argv[1].split()]; sys.exit(0 if abs(a[0] - 0.45) < 1e-6 and a[1:] == [0, 0, 0] else 1)" "$(ports)" 2>/dev/null && break
  sleep 0.25
done
saved=$(ports)
if python3 -c "import sys; a = [float(x) for x in sys.argv[1].split()]; sys.exit(0 if abs(a[0] - 0.45) < 1e-6 and a[1:] == [0, 0, 0] else 1)" "$saved" 2>/dev/null; then
  ok "the saved session holds the ports frequency resonance extended reset as $saved"
else
  fail "the saved session holds the ports as $saved, not about $want"
fi
report_end
