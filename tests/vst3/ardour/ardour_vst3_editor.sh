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
# (the bundle), ORVA_SKIN_PREVIEW (orva-skin-preview). Exit status 77 when
# Ardour, xdotool or ImageMagick is missing, or there is no display.
# shellcheck source=../../support/report.sh
source "$(dirname "$0")/../../support/report.sh"
work=$1
: "${ORVA_VST3_BUNDLE_DIR:?}" "${ORVA_SKIN_PREVIEW:?}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../support/ardour_session.sh
. "$here/../../support/ardour_session.sh"
# shellcheck source=../../support/ardour_gui.sh
. "$here/../../support/ardour_gui.sh"
# shellcheck source=../../support/editor_host.sh
. "$here/../../support/editor_host.sh"
ardour_gui_begin "$work"
ardour_find_vst3_scanner || skip_all "ardour-vst3-scanner is not installed (Debian's ardour package has it)"

# The plug-in in Ardour's cache.
ardour_vst3_scan "$ORVA_VST3_BUNDLE_DIR" scan.log ||
  { fail "ardour-vst3-scanner: $(tail -3 scan.log)"; report_end; }
# The session (Frequency 0.5) in Ardour's window, the plug-in's window from
# its processor in the mixer strip, and the editor Ardour embeds in it.
ardour_gui_editor 'ARDOUR.LuaAPI.new_plugin(s, "ORVA Filter", ARDOUR.PluginType.VST3, "")' \
  '^ORVA: ORVA Filter \(by ORVA\)' 0.5 0 0
window=$ardour_plugin

if editor_host_matches centre 1; then
  ok "the editor shows orva-skin-preview's pixels of the session's settings"
else
  fail "$editor_host_diff pixels differ from orva-skin-preview's (centre.png)"
fi

# Frequency dragged 40 pixels up: a fifth of its range at 1x.
editor_host_drag_synced 47 89 -40
sleep 1
if editor_host_matches dragged 1 --frequency 0.7; then
  ok "after a drag of the Frequency knob the editor shows orva-skin-preview's Frequency 0.7"
else
  fail "after the drag $editor_host_diff pixels differ from orva-skin-preview's Frequency 0.7 (dragged.png)"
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
