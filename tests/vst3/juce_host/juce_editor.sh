#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The VST3 plug-in's editor in orva-juce-host (--editor: JUCE's own
# createEditorIfNeeded, the editor on the desktop, JUCE's run loop driving
# it), as a person uses it: the editor is photographed off the X server
# (ImageMagick's import) and held to orva-skin-preview's picture of the same
# state, pixel for pixel; a drag of the Frequency knob with xdotool must
# reach JUCE's parameter as one gesture and show on the screen.
#
#   juce_editor.sh WORK_DIR
#
# Runs on an X server of its own with a window manager (x_session.sh with
# openbox: JUCE's windows want the window manager's atoms, and without one
# running Xlib's default handler ends the host on a BadAtom). The
# environment names the pieces: ORVA_JUCE_HOST (orva-juce-host),
# ORVA_VST3_BUNDLE (the bundle), ORVA_SKIN_PREVIEW (orva-skin-preview).
# shellcheck source=../../support/report.sh
source "$(dirname "$0")/../../support/report.sh"
# shellcheck source=../../support/editor_host.sh
source "$(dirname "$0")/../../support/editor_host.sh"
work=$1
: "${ORVA_JUCE_HOST:?}" "${ORVA_VST3_BUNDLE:?}" "${ORVA_SKIN_PREVIEW:?}"
for program in xdotool import compare; do
  command -v "$program" >/dev/null ||
    skip_all "$program is not installed (tools/install-deps.sh installs xdotool and ImageMagick)"
done
[ -n "${DISPLAY:-}" ] || skip_all "no X display: run under tests/editor/x_session.sh"
rm -rf "$work"
mkdir -p "$work/home"
cd "$work" || exit 2
export HOME=$work/home

# The host reads a line from its input when the test is done with it.
mkfifo done.fifo
"$ORVA_JUCE_HOST" "$ORVA_VST3_BUNDLE" --editor <done.fifo >host.txt 2>host.err &
host=$!
exec 3>done.fifo
stop_host() {
  exec 3>&-
  kill "$host" 2>/dev/null
  wait "$host" 2>/dev/null
}
report_at_exit stop_host
for _ in $(seq 200); do
  grep -q '^editor ' host.txt && break
  kill -0 "$host" 2>/dev/null || break
  sleep 0.05
done
if ! read -r _ x y width height < <(grep '^editor ' host.txt); then
  fail "the editor did not open: $(head -3 host.err)"
  report_end
fi
[ "$width $height" = "202 145" ] && ok "the editor opens at the panel's size, 202x145" ||
  fail "the editor opens at ${width}x${height}, not 202x145"
panel_x=$x panel_y=$y

# What the screen shows, against the preview's picture of the same state.
if editor_host_matches centre 1; then
  ok "at the centre the screen shows orva-skin-preview's pixels"
else
  fail "at the centre $editor_host_diff pixels differ from orva-skin-preview's (centre.png)"
fi

# Frequency dragged 40 pixels up: a fifth of its range (200 pixels) at 1x.
editor_host_drag_synced 47 89 -40
sleep 0.5
if editor_host_matches dragged 1 --frequency 0.7; then
  ok "after the drag the screen shows orva-skin-preview's Frequency 0.7"
else
  fail "after the drag $editor_host_diff pixels differ from orva-skin-preview's Frequency 0.7 (dragged.png)"
fi

echo quit >&3
exec 3>&-
wait "$host"
status=$?
edits=$(sed -n 's/^edits: //p' host.txt)
values=$(sed -n 's/^values: //p' host.txt)
[ "$status" = 0 ] || fail "orva-juce-host ended with status $status: $(head -3 host.err)"
frequency=${edits%% | *}
if [[ $frequency =~ ^Frequency\ begin\ [0-9.\ ]+\ end$ ]] && [[ $frequency == *" 0.699999988 end" ]]; then
  ok "JUCE heard the drag as one gesture: $frequency"
else
  fail "JUCE heard the drag as: $frequency"
fi
[[ $edits == *"Resonance none | Reset none | Extended none" ]] ||
  fail "the drag touched other parameters: $edits"
[ "$values" = "0.699999988 0 0" ] && ok "JUCE's parameters hold Frequency 0.7, Resonance 0, Extended off" ||
  fail "JUCE's parameters hold $values"
report_end
