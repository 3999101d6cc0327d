#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The CLAP editor in qtractor 0.9.31, driven with the mouse on an Xvfb
# display of the test's own (tests/support/editor_host.sh), with JACK's
# dummy driver.
#
#   qtractor_editor.sh WORK_DIR
#
# The environment names the pieces (CTest sets them): ORVA_CLAP_FILE,
# ORVA_SEQ_STUB and ORVA_CLAP_PROBE (as for qtractor_bits.sh),
# ORVA_SKIN_PREVIEW (orva-skin-preview).
#
# qtractor opens a session (make_session.py) holding the plug-in with a
# state of Frequency 0.25. A double-click on the plug-in in the track's
# plug-in list opens its editor (qtractor asks for an embedded X11 editor,
# and runs it with its own posix-fd-support and timer-support): the editor
# shows the loaded state. A drag of the Frequency knob 30 pixels up and a
# click on Reset follow; after each the screen is orva-skin-preview's panel
# for the values set, pixel for pixel, qtractor saves its session (SIGUSR1)
# with the values it holds for the plug-in's parameters (0.4, then 0.5 and
# 0) and the state the plug-in hands over says the same; once qtractor's
# transport has rolled, the edits have reached it as output events, one
# gesture each (the probe, clap_probe.c, logs them; probe_gestures.py reads
# them).
#
# Without a window manager qtractor's main window opens at the top-left at
# its default size, so the plug-in list's first entry is at a fixed place
# of it (the track's row, the bus column); the editor's window opens at
# the centre of the screen and is found as the one window of the panel's
# size.
# shellcheck source=../../support/report.sh
source "$(dirname "$0")/../../support/report.sh"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../support/editor_host.sh
source "$here/../../support/editor_host.sh"

work=${1:?usage: qtractor_editor.sh WORK_DIR}
: "${ORVA_CLAP_FILE:?}" "${ORVA_SEQ_STUB:?}" "${ORVA_CLAP_PROBE:?}" "${ORVA_SKIN_PREVIEW:?}"
for program in qtractor jackd jack_lsp python3; do
  command -v "$program" >/dev/null ||
    skip_all "$program is not installed (tools/install-deps.sh installs qtractor, jackd2)"
done

editor_host_begin "$work"
editor_host_jack 48000
export QT_QPA_PLATFORM=xcb ORVA_PROBE_CLAP=$ORVA_CLAP_FILE ORVA_PROBE_LOG=$work/probe.log
python3 -c "
import struct, wave
with wave.open('$work/silence.wav', 'wb') as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000); w.writeframes(bytes(4 * 48000))"
mkdir -p session
python3 "$here/make_session.py" session/orva.qtr --wav silence.wav --frames 48000 --rate 48000 \
  --clap "$ORVA_CLAP_FILE" --frequency 0.25 || exit 2
LD_PRELOAD="$ORVA_SEQ_STUB $ORVA_CLAP_PROBE" editor_host_spawn "$work/qtractor.log" qtractor "$work/session/orva.qtr"
qtractor_pid=$editor_host_pid
if ! wait_until 300 grep -q '^state_load' "$work/probe.log" 2>/dev/null ||
   ! wait_until 100 xdotool search --name 'orva.qtr' >/dev/null; then
  fail "qtractor did not open the session (see $work/qtractor.log)"
  report_end
fi
sleep 1

# The plug-in list's first entry: the track's row, the bus column.
xdotool mousemove 183 179 sleep 0.2 click --repeat 2 --delay 80 1
if ! editor_host_find_panel 1; then
  import -window root "$work/no-editor.png"
  fail "a double-click on the plug-in opened no editor of the panel's size (see $work/no-editor.png)"
  report_end
fi
ok "qtractor embeds the editor at $panel_x,$panel_y"

# qtractor's values for the plug-in's parameters, from the session it saves
# on SIGUSR1: "Frequency Resonance Extended Reset".
saves=0
saved_values() {
  saves=$((saves + 1))
  kill -USR1 "$qtractor_pid"
  wait_until 50 test "$(grep -c '^state_save' "$work/probe.log")" -ge "$saves" || return 1
  python3 - "$work/session/orva.qtr" <<'EOF'
import sys
import xml.etree.ElementTree as tree
params = {p.get("name"): float(p.text) for p in tree.parse(sys.argv[1]).iter("param")}
print(" ".join(repr(params.get(name)) for name in ("Frequency", "Resonance", "Extended", "Reset")))
EOF
}
# The frequency in the last state the plug-in handed qtractor.
saved_state_frequency() {
  python3 -c "import struct, sys; print(repr(struct.unpack('<f', bytes.fromhex(sys.argv[1])[8:12])[0]))" \
    "$(grep '^state_save' "$work/probe.log" | tail -1 | cut -d' ' -f3)"
}
# One step: qtractor's values, the state, the screen.
step() {
  local what=$1 values=$2 state=$3 shot=$4 got
  shift 4
  editor_host_park
  if editor_host_matches "$shot" 1 "$@"; then
    ok "$what: the editor shows orva-skin-preview's panel ($*) pixel for pixel"
  else
    fail "$what: the editor differs from orva-skin-preview's panel ($*): $editor_host_diff pixels (see $work/$shot.png)"
  fi
  [ -n "$values" ] || return 0
  got=$(saved_values)
  if python3 -c "import sys; a = sys.argv[1].split(); b = sys.argv[2].split(); sys.exit(0 if all(abs(float(x) - float(y)) < 1e-6 for x, y in zip(a, b)) and len(a) == 4 else 1)" "$got" "$values" 2>/dev/null; then
    ok "$what: qtractor holds Frequency, Resonance, Extended, Reset = $got"
  else
    fail "$what: qtractor holds Frequency, Resonance, Extended, Reset = ${got:-nothing}, not $values"
  fi
  got=$(saved_state_frequency)
  if python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) < 1e-6 else 1)" "$got" "$state" 2>/dev/null; then
    ok "$what: the state the plug-in hands qtractor holds Frequency $got"
  else
    fail "$what: the state the plug-in hands qtractor holds Frequency ${got:-nothing}, not $state"
  fi
}

# qtractor runs the plug-in only while its transport rolls (it follows
# JACK's): the edits made while it stands wait for the next process call,
# whose output events tell qtractor of them. The gestures the probe saw go
# out: "ID:VALUE,VALUE..." for each, in order.
roll() {
  printf 'play\n' | timeout 10 jack_transport >/dev/null 2>&1
  sleep 1.5
  printf 'stop\n' | timeout 10 jack_transport >/dev/null 2>&1
}
gestures() {
  python3 "$here/probe_gestures.py" "$work/probe.log"
}

step "the session's state" "" "" loaded --frequency 0.25
editor_host_drag 47 89 -30
step "a drag of Frequency 30 pixels up" "0.4 0 0 0" 0.4 drag --frequency 0.4
roll
heard=$(gestures)
if [[ $heard =~ ^0:[0-9.,]*0\.4$ ]]; then
  ok "the drag reached qtractor as one gesture once the transport rolled: $heard"
else
  fail "the drag reached qtractor as ${heard:-nothing}, not one gesture of Frequency ending at 0.4"
fi
editor_host_click 154 55
step "a click on Reset" "0.5 0 0 0" 0.5 reset
roll
heard=$(gestures)
if [[ $heard == *" 3:1,0 0:0.5 1:0" ]]; then
  ok "the Reset click reached qtractor: the button's gesture (1, 0), then the knobs': $heard"
else
  fail "the Reset click reached qtractor as ${heard:-nothing}, not 3:1,0 0:0.5 1:0 after the drag"
fi
report_end
