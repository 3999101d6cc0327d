#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the validation battery's table over every build: check, build,
# result, key figure. The battery (tests/validation) runs as part of each
# preset's tests: the `validation.battery` test writes its own rows into
# build/<preset>/validation-table.txt, the `vdj.battery` test (the formats'
# battery body through the VirtualDJ driver) its rows into
# build/<preset>/vdj-battery-table.txt (shown as the build's "body" rows),
# and the detector tests (validation.detects.*) show that each check catches
# its fault. The fuzzer (native-fuzz, clang 14) runs here.
#
#   tools/validate.sh [--from-tests] [--long] [--fuzz-seconds N] [--only native,sanitize,tsan,wine,fuzz]
#
#   --from-tests      the presets' tests have just run (tools/test.sh does
#                     that): only fuzz and print the table; otherwise each
#                     preset is built and its validation tests run here
#   --long            soaks six times longer (also ORVA_VALIDATE_LONG=1)
#   --fuzz-seconds N  fuzz for N seconds (default 60, also ORVA_FUZZ_SECONDS)
#   --only LIST       only these builds, e.g. "--only fuzz --fuzz-seconds 3600"
#
# The last line is "N passed, N failed", counting the table's rows; the exit
# status is 0 when every row passed. Logs are in build/validation-logs/.
set -uo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
export ORVA_ROOT
cd "$ORVA_ROOT" || exit 2

fuzz_seconds=${ORVA_FUZZ_SECONDS:-60}
only="native,sanitize,tsan,wine,fuzz"
from_tests=0
while [ $# -gt 0 ]; do
  case "$1" in
    --from-tests) from_tests=1 ;;
    --long) export ORVA_VALIDATE_LONG=1 ;;
    --fuzz-seconds) fuzz_seconds=$2; shift ;;
    --only) only=$2; shift ;;
    *) echo "usage: $0 [--from-tests] [--long] [--fuzz-seconds N] [--only native,sanitize,tsan,wine,fuzz]" >&2; exit 2 ;;
  esac
  shift
done
wanted() { [[ ",$only," == *",$1,"* ]]; }

jobs=$(nproc)
logs=$ORVA_ROOT/build/validation-logs
mkdir -p "$logs"
rows=()     # "check|build|result|figure"
failed=0
passed=0
add_row() {
  rows+=("$1|$2|$3|$4")
  case "$3" in
    pass) passed=$((passed + 1)) ;;
    skip) ;;
    *) failed=$((failed + 1)) ;;
  esac
}
names=("" "1 binary" "2 lifecycle" "3 block sizes" "4 sample rates" "5 control values" "6 input"
       "7 invariants" "8 real-time safety" "9 thread safety" "10 fuzzing" "11 moves")

# Builds a preset; on failure adds a row and answers 1.
build() {
  local preset=$1 start=$SECONDS
  echo "=== building $preset" >&2
  if cmake --preset "$preset" -DORVA_WERROR=ON >"$logs/$preset-configure.log" 2>&1 &&
     cmake --build --preset "$preset" -j "$jobs" >"$logs/$preset-build.log" 2>&1; then
    echo "    built in $((SECONDS - start)) s" >&2
    return 0
  fi
  add_row "build" "$preset" fail "see $logs/$preset-build.log"
  return 1
}

# The results of a preset's last test run, from CTest's own log
# (build/<preset>/Testing/Temporary/LastTest.log, which every ctest run
# writes): "name status" per test in $logs/<preset>-results.txt. When there
# is no log, or the battery's test was not in the last run, a row says so
# and this answers 1.
test_results() {
  local preset=$1 build=$2 results=$logs/$1-results.txt why
  if ! why=$(python3 tests/support/ctest_results.py "build/$preset" 2>&1 >"$results"); then
    add_row "tests" "$build" fail "$why: run ctest --preset $preset first"
    return 1
  fi
  if ! grep -q '^validation\.battery ' "$results"; then
    add_row "tests" "$build" fail "validation.battery was not in the last ctest run in build/$preset (ctest --preset $preset -R '^validation\.')"
    return 1
  fi
}

# The body's rows of a build (vdj.battery), as it wrote them, and a failing
# row when the test did not run or failed though every row passed.
body_rows() {
  local preset=$1 build=$2 results=$logs/$1-results.txt
  local table=build/$preset/vdj-battery-table.txt row result any_fail=0
  if ! grep -q '^vdj\.battery ' "$results" || [ ! -f "$table" ]; then
    add_row "body" "$build" fail "vdj.battery was not in the last ctest run in build/$preset (ctest --preset $preset -R '^vdj\.')"
    return
  fi
  while IFS= read -r row; do
    row=${row%$'\r'}
    result=$(echo "${row:40:7}" | tr -d ' ')
    add_row "$(echo "${row:0:22}" | sed 's/ *$//')" "$build body" "$result" "${row:48}"
    [ "$result" = fail ] && any_fail=1
  done <"$table"
  if [ "$any_fail" = 0 ] && ! grep -q "^vdj.battery passed" "$results"; then
    add_row "body" "$build" fail "vdj.battery: $(sed -n 's/^vdj\.battery //p' "$results"), though every row passed: see build/$preset/Testing/Temporary/LastTest.log"
  fi
}

# The battery's rows of a build, as the battery wrote them, then a failing
# row for any check it did not reach (it ended early: a crash, a guard page,
# the watchdog or a sanitizer report) and one when the battery test failed
# though every row passed (a sanitizer report at exit, a leak).
battery_rows() {
  local preset=$1 build=$2 checks=$3
  local table=build/$preset/validation-table.txt results=$logs/$preset-results.txt
  local row n any_fail=0
  if [ -f "$table" ]; then
    while IFS= read -r row; do
      row=${row%$'\r'}
      local check=${row:0:22} rest=${row:23}
      local result figure
      result=$(echo "${rest:17:7}" | tr -d ' ')
      figure=${rest:25}
      check=$(echo "$check" | sed 's/ *$//')
      add_row "$check" "$build" "$result" "$figure"
      [ "$result" = fail ] && any_fail=1
    done <"$table"
  fi
  for n in $checks; do
    if ! grep -q "^${names[$n]} " "$table" 2>/dev/null; then
      add_row "${names[$n]}" "$build" fail "no result: the battery ended early (see build/$preset/Testing/Temporary/LastTest.log)"
      any_fail=1
    fi
  done
  if [ "$any_fail" = 0 ] && ! grep -q "^validation.battery passed" "$results"; then
    add_row "battery" "$build" fail "validation.battery: $(sed -n 's/^validation\.battery //p' "$results"), though every row passed (a sanitizer report or a leak?): see build/$preset/Testing/Temporary/LastTest.log"
  fi
}

# The detector tests of a build: each on its deliberately faulty plug-in.
detector_row() {
  local preset=$1 build=$2 results=$logs/$1-results.txt
  local total passing extra=""
  total=$(grep -c '^validation\.detects\.' "$results")
  passing=$(grep -c '^validation\.detects\..* passed$' "$results")
  grep -q '^validation.test_plugin_without_fault_passes passed' "$results" && extra="; fault-free test plug-in passes"
  grep -q '^validation.valgrind_finds_no_leak passed' "$results" && extra="$extra; valgrind: no leak"
  grep -q '^validation.fuzz_corpus_replays passed' "$results" && extra="$extra; corpus replays"
  if [ "$total" -eq 0 ]; then
    add_row "detectors" "$build" fail "no validation.detects.* test in the last ctest run in build/$preset"
  elif [ "$passing" -ne "$total" ] ||
     grep -q -E '^validation\.(test_plugin_without_fault_passes|valgrind_finds_no_leak|fuzz_corpus_replays) [^p]' "$results"; then
    add_row "detectors" "$build" fail "$passing of $total faults caught$extra (see build/$preset/Testing/Temporary/LastTest.log)"
  else
    add_row "detectors" "$build" pass "$passing of $total faults caught$extra"
  fi
}

# The checks of orva_validate (10, fuzzing, is the harness of its own; 6,
# input, is the body's row of that name).
all_checks="1 2 3 4 5 7 8 9 11"

time_row() { timings+=("$1: $2 s"); }
timings=()

# --- the fuzzer: built first and run in the background while the rest runs
fuzz_pid=""
if wanted fuzz && build native-fuzz; then
  fuzzer=build/native-fuzz/tests/validation/orva_fuzz_host_calls
  corpus=build/native-fuzz/fuzz-corpus
  mkdir -p "$corpus" build/native-fuzz/fuzz-artifacts
  cp tests/validation/corpus/* "$corpus"/
  fuzz_start=$SECONDS
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix=build/native-fuzz/fuzz-artifacts/ "$corpus" >"$logs/fuzz-run.log" 2>&1 &
  fuzz_pid=$!
fi

# A preset's validation tests (unless the presets' tests have just run),
# then its rows.
run_preset() {
  local preset=$1 build=$2 checks=$3
  local start=$SECONDS
  if [ "$from_tests" = 0 ]; then
    ctest --preset "$preset" -R '^(validation|vdj)\.' -j "$jobs" >"$logs/$preset-tests.log" 2>&1
  fi
  if test_results "$preset" "$build"; then
    battery_rows "$preset" "$build" "$checks"
    body_rows "$preset" "$build"
    detector_row "$preset" "$build"
  fi
  time_row "$build" $((SECONDS - start))
}

if wanted native && { [ "$from_tests" = 1 ] || build native; }; then
  run_preset native native "$all_checks"
fi
if wanted sanitize && { [ "$from_tests" = 1 ] || build native-sanitize; }; then
  run_preset native-sanitize native-sanitize "$all_checks"
fi
if wanted tsan && { [ "$from_tests" = 1 ] || build native-tsan; }; then
  run_preset native-tsan native-tsan "2 9"
fi
if wanted wine; then
  # The DLL's tests compare it with the native build, so that comes first.
  if [ "$from_tests" = 1 ] || { { wanted native || build native; } && build windows; }; then
    # shellcheck source=tools/wine-env.sh
    source tools/wine-env.sh
    run_preset windows Wine "$all_checks"
  fi
fi

if [ -n "$fuzz_pid" ]; then
  wait "$fuzz_pid"
  status=$?
  log=$logs/fuzz-run.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  ctest --preset native-fuzz >"$logs/native-fuzz-tests.log" 2>&1
  tests_status=$?
  if [ "$status" -eq 0 ] && [ "$tests_status" -eq 0 ]; then
    add_row "10 fuzzing" native-fuzz pass "${runs:-?} inputs in ${fuzz_seconds} s, ${cov:-cov ?}; corpus replays; finds a test plug-in's overflow"
  else
    add_row "10 fuzzing" native-fuzz fail "fuzzer exit $status, tests exit $tests_status: see $log, build/native-fuzz/fuzz-artifacts/"
  fi
  time_row native-fuzz $((SECONDS - fuzz_start))
fi

# --- the table
echo
printf '%-22s %-21s %-7s %s\n' "check" "build" "result" "key figure"
printf '%-22s %-21s %-7s %s\n' "-----" "-----" "------" "----------"
for row in "${rows[@]}"; do
  IFS='|' read -r check build result figure <<<"$row"
  printf '%-22s %-21s %-7s %s\n' "$check" "$build" "$result" "$figure"
done
echo
echo "time (after building; with --from-tests only the table): ${timings[*]:-none}"
echo "logs: $logs"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
