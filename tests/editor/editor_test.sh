#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A format's editor check on an X server of its own (x_session.sh), and the
# pictures it took of the screen held to orva-skin-preview's of the same
# states: the editor in the window system, the core and the preview all
# give the same pixels.
#
#   editor_test.sh WORK_DIR PREVIEW CHECK PLUGIN [ARGS...]
#
# PREVIEW is orva-skin-preview (the native build's; "-" leaves the
# comparison out). ImageMagick's compare counts the pixels that differ.
# ORVA_X_SESSION_RUNNER is x_session.sh's (wine for a Windows build).
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
if [ $# -lt 4 ]; then
  echo "usage: editor_test.sh WORK_DIR PREVIEW CHECK PLUGIN [ARGS...]" >&2
  exit 2
fi
work=$1 preview=$2
shift 2
rm -rf "$work"
mkdir -p "$work/shots"
shots=$work/shots
# A Windows program is given the folder as Wine names it.
[[ ${ORVA_X_SESSION_RUNNER:-} == *wine* ]] && shots="Z:${shots//\//\\}"
"$(dirname "$0")/x_session.sh" "$@" --shots "$shots" | tr -d '\r'
status=${PIPESTATUS[0]}
case $status in
  0) ok "the editor check passes" ;;
  77) exit 77 ;;
  *) fail "the editor check fails (exit $status)" ;;
esac
if [ "$preview" != - ]; then
  if ! command -v compare >/dev/null; then
    skip "the preview's pixels" "ImageMagick's compare is not installed (tools/install-deps.sh installs it)"
  elif [ ! -s "$work/shots/shots.txt" ]; then
    fail "the check wrote no pictures to compare with the preview"
  else
    same=0 total=0
    while IFS=$'\t' read -r picture options; do
      options=${options%$'\r'}
      total=$((total + 1))
      # shellcheck disable=SC2086 # the options are words
      "$preview" $options "$work/preview.png" >/dev/null || { fail "orva-skin-preview $options"; continue; }
      differ=$(compare -metric AE "$work/shots/$picture" "$work/preview.png" null: 2>&1)
      if [ "$differ" = 0 ]; then
        same=$((same + 1))
      else
        fail "$picture: $differ pixels differ from orva-skin-preview $options"
      fi
    done <"$work/shots/shots.txt"
    [ "$same" = "$total" ] && ok "$total pictures of the screen are orva-skin-preview's, pixel for pixel"
  fi
fi
report_end
