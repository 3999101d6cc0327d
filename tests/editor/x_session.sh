#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on an X server of its own: Xvfb on a display it picks
# itself among the free ones (-displayfd), 1280x1024 at 24 bits, no TCP. No
# window manager unless ORVA_X_SESSION_WM names one (the editor checks
# place their windows themselves; a host's toolkit may want one: JUCE's
# windows need the window manager's atoms, which only a running one
# interns). The server never resets (an X server resets when its last
# client leaves, and a connection made meanwhile fails: a check that opens
# and closes one after another would fail by chance). The user's DISPLAY
# is never used. Exits with the command's status, 77 when Xvfb (or the
# window manager asked for) is not installed.
#
#   x_session.sh COMMAND [ARGS...]
#
# ORVA_X_SESSION_RUNNER, when set, runs the command (wine, for a Windows
# build's program, in a throw-away Wine prefix under /tmp).
set -uo pipefail
if [ $# -lt 1 ]; then
  echo "usage: x_session.sh COMMAND [ARGS...]" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed (tools/install-deps.sh installs it)"
  exit 77
fi
if [ -n "${ORVA_X_SESSION_WM:-}" ] && ! command -v "$ORVA_X_SESSION_WM" >/dev/null; then
  echo "SKIP: $ORVA_X_SESSION_WM is not installed (tools/install-deps.sh installs openbox)"
  exit 77
fi

ready=$(mktemp)
server='' wm='' wm_home='' prefix=''
cleanup() {
  if [ -n "$prefix" ]; then
    wineserver -k 2>/dev/null
    rm -rf "$prefix"
  fi
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "$wm_home" ] && rm -rf "$wm_home"
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -f "$ready"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$ready" 2>/dev/null &
server=$!
for _ in $(seq 100); do
  [ -s "$ready" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$ready" ]; then
  echo "FAIL: Xvfb did not start"
  exit 1
fi
DISPLAY=:$(head -n1 "$ready")
export DISPLAY

if [ -n "${ORVA_X_SESSION_WM:-}" ]; then
  # With a throw-away home for its configuration; running once it names
  # itself on the root window.
  wm_home=$(mktemp -d /tmp/orva-x-session-wm.XXXXXX)
  HOME=$wm_home "$ORVA_X_SESSION_WM" >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi

runner=()
[ -n "${ORVA_X_SESSION_RUNNER:-}" ] && runner=("$ORVA_X_SESSION_RUNNER")
# Wine's programs connect its desktop process to this server, which goes
# with it: they run in a Wine prefix of their own, made here and taken
# away with its wineserver afterwards, so no other test's Wine sees it go.
if [[ ${ORVA_X_SESSION_RUNNER:-} == *wine* ]]; then
  prefix=$(mktemp -d /tmp/orva-x-session-wine.XXXXXX)
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i >/dev/null 2>&1
fi
"${runner[@]}" "$@"
