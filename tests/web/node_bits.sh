#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Replays the session trace on the WebAssembly module in node, through the
# worklet's replayTrace (node/bits.test.mjs). The environment names the
# trace (ORVA_WEB_TRACE, with its trailer) and the module (ORVA_WEB_WASM).
# Exit status 0 when the module plays every sample, status text and double
# of the native library, 1 when not, 77 (skipped) without node or module.
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
: "${ORVA_WEB_TRACE:?}" "${ORVA_WEB_WASM:?}"

command -v node >/dev/null || skip_all "node is not installed (apt-get install nodejs)"
[ -f "$ORVA_WEB_WASM" ] ||
  skip_all "no WebAssembly module at $ORVA_WEB_WASM (cmake --preset web && cmake --build --preset web, or set ORVA_WEB_WASM)"
major=$(node -p 'process.versions.node.split(".")[0]')
[ "$major" -ge 18 ] || skip_all "node $(node --version) has no node:test runner (node 18 or later)"
here=$(cd "$(dirname "$0")" && pwd)
echo "node $(node --version), module $ORVA_WEB_WASM ($(stat -c %s "$ORVA_WEB_WASM") bytes)"
node --test "$here/node/bits.test.mjs" "$here/node/bypass.test.mjs"
