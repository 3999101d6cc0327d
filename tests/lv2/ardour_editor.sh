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
# ORVA_SKIN_PREVIEW (orva-skin-preview). Exit status 77 when Ardour,
# xdotool or ImageMagick is missing, or there is no display.
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
work=${1:?usage: ardour_editor.sh WORK_DIR}
: "${ORVA_LV2_PATH:?}" "${ORVA_LV2_URI:?}" "${ORVA_SKIN_PREVIEW:?}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/ardour_session.sh
. "$here/../support/ardour_session.sh"
# shellcheck source=../support/ardour_gui.sh
. "$here/../support/ardour_gui.sh"
# shellcheck source=../support/editor_host.sh
. "$here/../support/editor_host.sh"
ardour_gui_begin "$work"

export LV2_PATH="$ORVA_LV2_PATH:/usr/lib/lv2"
ardour_gui_editor "ARDOUR.LuaAPI.new_plugin(s, \"$ORVA_LV2_URI\", ARDOUR.PluginType.LV2, \"\")" \
  '^ORVA: ORVA Filter' 0.3 0 0

if editor_host_matches loaded 1 --frequency 0.3; then
  ok "the editor shows orva-skin-preview's pixels of the session's Frequency 0.3"
else
  fail "$editor_host_diff pixels differ from orva-skin-preview's Frequency 0.3 (loaded.png)"
fi

# Frequency dragged 30 pixels up: 0.15 of its range at 1x.
editor_host_drag_synced 47 89 -30
xdotool mousemove 5 1000
if editor_host_matches dragged 1 --frequency 0.45; then
  ok "after a drag of the Frequency knob the editor shows orva-skin-preview's Frequency 0.45"
else
  fail "after the drag $editor_host_diff pixels differ from orva-skin-preview's Frequency 0.45 (dragged.png)"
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
# Whether those values are the drag's: Frequency within 1e-6 of 0.45, the
# others 0.
dragged() {
  python3 -c "import sys; a = [float(x) for x in sys.argv[1].split()]; sys.exit(0 if abs(a[0] - 0.45) < 1e-6 and a[1:] == [0, 0, 0] else 1)" "$1" 2>/dev/null
}
ardour_gui_save
want="0.44999998807907104 0 0 0"
for _ in $(seq 40); do
  dragged "$(ports)" && break
  sleep 0.25
done
saved=$(ports)
if dragged "$saved"; then
  ok "the saved session holds the ports frequency resonance extended reset as $saved"
else
  fail "the saved session holds the ports as $saved, not about $want"
fi
report_end
