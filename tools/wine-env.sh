# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the build and test scripts: a Wine prefix of the project's own,
# quiet, without the Mono and Gecko installers.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix lives in the checkout's build folder (found from this file when
# the caller has not said where the checkout is), never outside it.
ORVA_ROOT="${ORVA_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export WINEPREFIX="${WINEPREFIX:-$ORVA_ROOT/build/wine-prefix}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
fi
