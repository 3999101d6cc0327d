#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Replays the session trace on the WebAssembly module in node, through the
# worklet's replayTrace (node/bits.test.mjs). The environment names the
# trace (ORVA_WEB_TRACE, with its trailer) and the module (ORVA_WEB_WASM).
# Exit status 0 when the module plays every sample, status text and double
# of the native library, 1 when not, 77 (skipped) without node or module.
set -uo pipefail
: "${ORVA_WEB_TRACE:?}" "${ORVA_WEB_WASM:?}"

if ! command -v node >/dev/null; then
  echo "SKIP: node is not installed (apt-get install nodejs)"
  exit 77
fi
if [ ! -f "$ORVA_WEB_WASM" ]; then
  echo "SKIP: no WebAssembly module at $ORVA_WEB_WASM (cmake --preset web && cmake --build --preset web, or set ORVA_WEB_WASM)"
  exit 77
fi
major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$major" -lt 18 ]; then
  echo "SKIP: node $(node --version) has no node:test runner (node 18 or later)"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
echo "node $(node --version), module $ORVA_WEB_WASM ($(stat -c %s "$ORVA_WEB_WASM") bytes)"
node --test "$here/node/bits.test.mjs"
