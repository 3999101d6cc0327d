#!/usr/bin/env bash
# Runs every test: the native build (plain, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and with ThreadSanitizer) and the Windows DLL
# under Wine, each preset's tests once (the validation battery among them),
# then the fuzzer for a minute and the battery's table over every build
# (tools/validate.sh). Warnings are errors here.
set -euo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVA_ROOT"

tools/install-deps.sh
jobs=$(nproc)

run_preset() {
  local preset=$1
  echo "=== $preset"
  cmake --preset "$preset" -DORVA_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" --output-junit "$ORVA_ROOT/build/$preset/ctest-junit.xml"
}

# The web page's module first: the native tests play it in node and in
# Chromium.
echo "=== web"
cmake --preset web -DORVA_WERROR=ON >/dev/null
cmake --build --preset web -j "$jobs"

run_preset native
run_preset native-sanitize
run_preset native-tsan

source tools/wine-env.sh
run_preset windows

# The fuzzer, and the validation battery's table over every build from the
# tests just run.
tools/validate.sh --from-tests
echo "All test suites passed."
