#!/usr/bin/env bash
# Runs every test: the native build (plain, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and with ThreadSanitizer) and the Windows DLL
# under Wine, then the validation battery's table (tools/validate.sh, which
# also fuzzes for a minute). Warnings are errors here.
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
  ctest --preset "$preset" -j "$jobs"
}

run_preset native
run_preset native-sanitize
run_preset native-tsan

source tools/wine-env.sh
run_preset windows

# The validation battery's table over every build, with a short fuzzing run.
tools/validate.sh
echo "All test suites passed."
