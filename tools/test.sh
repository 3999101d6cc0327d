#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test: the native build (plain, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and with ThreadSanitizer) and the Windows DLL
# under Wine, each preset's tests once (the validation battery among them),
# then the fuzzer for a minute and the battery's table over every build
# (tools/validate.sh), then every example the READMEs give, and last the
# release: tools/release.sh builds the
# zip, the installer and the Debian package, and the release checks test
# them (the package installed and removed in a throw-away root, with the
# machine's own packages left as they were; the installer under Wine; the
# archives' contents; two clean clones building the same bytes).
# Warnings are errors here.
set -euo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVA_ROOT"

tools/install-deps.sh --test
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

# Every example of the READMEs, as a reader types it (tools/build.sh and
# tools/bench.sh among them).
echo "=== README examples"
python3 tests/tools/readme_examples.py . build/native build/readme-examples

echo "=== release"
tools/release.sh
release_check() {
  local script=tests/release/$1; shift
  [ -x "$script" ] || return 0
  echo "--- ${script#tests/release/}"
  local status=0
  "$script" "$@" || status=$?
  # 77: a program the check needs is missing; it said which.
  [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || { echo "FAIL $script"; exit 1; }
}
version=$(sed -n 's/^project(ORVAFilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
release_check archives_check.sh
release_check deb_check.sh
release_check deb_kept_check.sh
if [ -f "dist/release/ORVA-Filter-$version-windows-x64-setup.exe" ]; then
  release_check installer_check.sh "dist/release/ORVA-Filter-$version-windows-x64-setup.exe" \
    "dist/release/ORVA-Filter-$version-windows-x64.zip" build/release/installer-check
fi
release_check reproducible.sh
echo "All test suites passed."
