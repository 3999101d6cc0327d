#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tests the page in real browsers: Debian's Chromium and Firefox ESR, driven
# by playwright-core (npm, pinned in package-lock.json; it never downloads a
# browser of its own), the page served from a loopback port.
#
#   run.sh SITE_DIR WORK_DIR [TEST_FILE...]
#
# SITE_DIR is the built site (build/web/site from the `web` preset), WORK_DIR
# takes the screenshots, the exported and reference renders and their
# comparisons. TEST_FILEs are node:test files beside this script (default:
# all of them). The environment names the build's tools (CTest sets them):
# ORVA_HOST (orva-host), ORVA_WAV_TOOL (orva_lv2_wav), and optionally
# ORVA_WEB_TRACE (a session trace to replay in the browser's worklet),
# ORVA_SKIN_PREVIEW (orva-skin-preview, the editors' panel), ORVA_CHROMIUM
# and ORVA_FIREFOX (the browsers; default: chromium and firefox-esr on PATH).
# Exit status 0 when every check passes, 1 when one fails, 77 (skipped) when
# the browser a file needs, node or npm is not installed or the site is not
# built.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: run.sh SITE_DIR WORK_DIR [TEST_FILE...]" >&2
  exit 2
fi
site=$1
work=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

for program in node npm; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIP: $program is not installed (tools/install-deps.sh installs nodejs and npm)"
    exit 77
  fi
done
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  files=(page.test.mjs tracks.test.mjs bits.test.mjs firefox.test.mjs)
fi
# Firefox's file needs Firefox ESR, the others Chromium.
browser=${ORVA_CHROMIUM:-$(command -v chromium || true)}
firefox=${ORVA_FIREFOX:-$(command -v firefox-esr || true)}
for file in "${files[@]}"; do
  if [ "$file" = firefox.test.mjs ]; then
    if [ -z "$firefox" ] || [ ! -x "$firefox" ]; then
      echo "SKIP: firefox-esr is not installed (tools/install-deps.sh installs Debian's firefox-esr)"
      exit 77
    fi
  elif [ -z "$browser" ] || [ ! -x "$browser" ]; then
    echo "SKIP: chromium is not installed (tools/install-deps.sh installs Debian's chromium)"
    exit 77
  fi
done
if [ ! -f "$site/index.html" ] || [ ! -f "$site/orva-filter.wasm" ]; then
  echo "SKIP: no built page in $site (cmake --preset web && cmake --build --preset web)"
  exit 77
fi
: "${ORVA_HOST:?}" "${ORVA_WAV_TOOL:?}"

# playwright-core and axe-core from the lock file, once; two tests starting together
# take turns.
(
  flock 9
  if [ ! -d "$here/node_modules/playwright-core" ] || [ ! -d "$here/node_modules/axe-core" ]; then
    cd "$here" && npm ci --no-audit --no-fund --loglevel=error
  fi
) 9>"$here/.npm-install.lock"
for package in playwright-core axe-core; do
  if [ ! -d "$here/node_modules/$package" ]; then
    echo "FAIL: npm ci did not install $package"
    exit 1
  fi
done

mkdir -p "$work"
export ORVA_WEB_SITE ORVA_WEB_WORK ORVA_CHROMIUM ORVA_FIREFOX
ORVA_WEB_SITE=$(cd "$site" && pwd)
ORVA_WEB_WORK=$(cd "$work" && pwd)
ORVA_CHROMIUM=$browser
ORVA_FIREFOX=$firefox

# The browsers run with a home of their own, thrown away at the end.
home=$(mktemp -d /tmp/orva-web-home.XXXXXX)
trap 'rm -rf "$home"' EXIT
trap 'exit 1' INT TERM
export HOME=$home
cd "$here" || exit 2
node --test "${files[@]}"
status=$?
[ $status -eq 0 ] || exit 1
