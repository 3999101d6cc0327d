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
# Warnings are errors here. A test or check that could not run here (exit
# status 77: a program it needs is missing, or root) is a skip: each is
# named with its reason, and the last line lists them all ("All test suites
# passed; skipped: NAME (why), ..."). A check that is missing or not
# executable fails.
set -euo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVA_ROOT"

tools/install-deps.sh --test
jobs=$(nproc)
skipped=()  # "NAME (why)"

run_preset() {
  local preset=$1 name status why
  echo "=== $preset"
  cmake --preset "$preset" -DORVA_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" --output-junit "$ORVA_ROOT/build/$preset/ctest-junit.xml"
  # CTest counts a skipped test among those that did not fail: name each.
  while read -r name status why; do
    case $status in
      skipped) skipped+=("$preset $name (${why:-no reason printed})") ;;
      notrun) skipped+=("$preset $name (not run: disabled)") ;;
    esac
  done < <(python3 tests/support/ctest_results.py "build/$preset")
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
  local name=$1; shift
  local script=tests/release/$name log=build/release/$name.log status=0
  echo "--- $name"
  [ -f "$script" ] || { echo "FAIL $name: there is no $script"; exit 1; }
  [ -x "$script" ] || { echo "FAIL $name: $script is not executable (chmod +x it)"; exit 1; }
  mkdir -p build/release
  "$script" "$@" 2>&1 | tee "$log" || status=$?
  case $status in
    0) ;;
    # 77: the check could not run here (a program it needs is missing, or
    # root); it said why.
    77) skipped+=("$name ($(sed -n 's/^SKIP: *//p' "$log" | tail -1 | grep . || echo "exit status 77, no reason printed"))") ;;
    *) echo "FAIL $name (exit status $status)"; exit 1 ;;
  esac
}
version=$(sed -n 's/^project(ORVAFilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
release_check archives_check.sh
release_check deb_check.sh
release_check deb_kept_check.sh
if [ -f packaging/windows/installer.nsi ]; then
  release_check installer_check.sh "dist/release/ORVA-Filter-$version-windows-x64-setup.exe" \
    "dist/release/ORVA-Filter-$version-windows-x64.zip" build/release/installer-check
else
  skipped+=("installer_check.sh (no packaging/windows/installer.nsi: tools/release.sh made no installer)")
fi
release_check reproducible.sh

if [ ${#skipped[@]} -eq 0 ]; then
  echo "All test suites passed; nothing skipped."
else
  echo "Skipped:"
  printf '  %s\n' "${skipped[@]}"
  list=$(printf '%s, ' "${skipped[@]}")
  echo "All test suites passed; skipped: ${list%, }"
fi
