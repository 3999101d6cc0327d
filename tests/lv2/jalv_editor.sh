#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The LV2 editor in jalv.gtk3 (jalv 1.6, which embeds an X11 UI in its GTK
# window through suil), driven with the mouse on an Xvfb display of the
# test's own (tests/support/editor_host.sh), with JACK's dummy driver.
#
#   jalv_editor.sh WORK_DIR
#
# The environment names the pieces (CTest sets them): ORVA_LV2_PATH (the
# folder holding the bundle), ORVA_SKIN_PREVIEW (orva-skin-preview).
#
# What jalv reports: with --print-controls it prints the plug-in's output
# ports at each of its UI updates (30 a second here), the pass band's edges
# among them, as the plug-in sets them from the control ports the editor
# wrote. The steps:
#   - jalv starts with Frequency set to 0.25 on its command line (-c): the
#     editor shows the host's value (the screen is orva-skin-preview's panel
#     for it, pixel for pixel), and the edges are its low-pass band;
#   - a double-click on the Frequency knob: the centre, edges 20 Hz and 20 kHz;
#   - a drag 30 pixels up: a high-pass (low edge above 20 Hz, high 20 kHz),
#     the panel at the knob the core gives (0.65);
#   - a click on Extended: the range on, the panel follows;
#   - a click on Reset: edges 4 Hz and 22 kHz (the centre of the range that
#     stays), the panel centred, range on.
# jalv places its window at the top-left of a display without a window
# manager; the editor is found as the one window of the panel's size.
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/editor_host.sh
source "$here/../support/editor_host.sh"

work=${1:?usage: jalv_editor.sh WORK_DIR}
: "${ORVA_LV2_PATH:?}" "${ORVA_SKIN_PREVIEW:?}"
command -v jalv.gtk3 >/dev/null || skip_all "jalv.gtk3 is not installed (tools/install-deps.sh installs jalv)"

editor_host_begin "$work"
editor_host_jack 48000
export LV2_PATH="$ORVA_LV2_PATH:/usr/lib/lv2"
editor_host_spawn "$work/jalv.log" jalv.gtk3 --print-controls -c frequency=0.25 urn:orva:filter
if ! editor_host_find_panel 1; then
  fail "jalv shows no editor of the panel's size (see $work/jalv.log)"
  report_end
fi
ok "jalv embeds the editor at $panel_x,$panel_y"

# The edges jalv printed last, "LOW HIGH".
edges() {
  local low high
  low=$(grep '^low_edge = ' "$work/jalv.log" | tail -2 | head -1 | cut -d' ' -f3)
  high=$(grep '^high_edge = ' "$work/jalv.log" | tail -2 | head -1 | cut -d' ' -f3)
  echo "${low:-none} ${high:-none}"
}
# Whether jalv's last edges satisfy the Python expression on low and high.
edges_are() {
  local low high
  read -r low high <<<"$(edges)"
  python3 -c "import sys; low, high = map(float, sys.argv[2:4]); sys.exit(0 if ($1) else 1)" \
    "$1" "$low" "$high" 2>/dev/null
}
# One step: waits for the edges and the panel; reports both.
step() {
  local what=$1 condition=$2 shot=$3
  shift 3
  editor_host_park
  if wait_until 50 edges_are "$condition"; then
    ok "$what: jalv reports the edges $(edges) Hz"
  else
    fail "$what: jalv reports the edges $(edges) Hz, not $condition"
  fi
  if editor_host_matches "$shot" 1 "$@"; then
    ok "$what: the editor shows orva-skin-preview's panel ($*) pixel for pixel"
  else
    fail "$what: the editor differs from orva-skin-preview's panel ($*): $editor_host_diff pixels (see $work/$shot.png)"
  fi
}

# The panel's controls, at 1x (resources/skin.xml).
frequency_knob=(47 89)
extended_button=(154 35)
reset_button=(154 55)

step "Frequency 0.25 set by jalv" "low == 20 and 1000 < high < 5000" host-value --frequency 0.25
editor_host_double_click "${frequency_knob[@]}"
step "a double-click on Frequency" "low == 20 and high == 20000" centre
editor_host_drag "${frequency_knob[@]}" -30
step "a drag of Frequency 30 pixels up" "20 < low < 20000 and high == 20000" drag --frequency 0.65
editor_host_click "${extended_button[@]}"
step "a click on Extended" "4 < low < 22000 and high == 22000" extended --frequency 0.65 --extended
editor_host_click "${reset_button[@]}"
step "a click on Reset" "low == 4 and high == 22000" reset --extended
report_end
