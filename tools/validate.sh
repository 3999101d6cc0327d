#!/usr/bin/env bash
# Runs the validation battery (tests/validation) on every build and prints one
# table: check, build, result, key figure. Builds what it needs through the
# presets (warnings are errors): native, native-sanitize (AddressSanitizer and
# UndefinedBehaviorSanitizer, LeakSanitizer for leaks), native-tsan
# (ThreadSanitizer), windows (the DLL, run under Wine) and native-fuzz (the
# libFuzzer harness, clang 14).
#
#   tools/validate.sh [--long] [--fuzz-seconds N] [--only native,sanitize,tsan,wine,fuzz]
#
#   --long            soaks six times longer (also ORVA_VALIDATE_LONG=1)
#   --fuzz-seconds N  fuzz for N seconds (default 60, also ORVA_FUZZ_SECONDS)
#   --only LIST       only these builds, e.g. "--only fuzz --fuzz-seconds 3600"
#
# The last line is "N passed, N failed", counting the table's rows; the exit
# status is 0 when every row passed. Logs are in build/validation-logs/.
set -uo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
export ORVA_ROOT
cd "$ORVA_ROOT"

fuzz_seconds=${ORVA_FUZZ_SECONDS:-60}
only="native,sanitize,tsan,wine,fuzz"
long_flag=()
[ "${ORVA_VALIDATE_LONG:-0}" = 1 ] && long_flag=(--long)
while [ $# -gt 0 ]; do
  case "$1" in
    --long) long_flag=(--long) ;;
    --fuzz-seconds) fuzz_seconds=$2; shift ;;
    --only) only=$2; shift ;;
    *) echo "usage: $0 [--long] [--fuzz-seconds N] [--only native,sanitize,tsan,wine,fuzz]" >&2; exit 2 ;;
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

# Reads the battery's RESULT lines from a log into rows. A check that ended
# the process (crash, guard page, watchdog) has no RESULT line: its FAIL
# line becomes the row.
battery_rows() {
  local log=$1 build=$2 status=$3 checks=$4
  local n line result figure
  for n in $checks; do
    line=$(grep -m1 "^RESULT $n " "$log" || true)
    if [ -n "$line" ]; then
      result=$(echo "$line" | awk '{print $3}')
      figure=${line#*| }
    else
      result=fail
      figure=$(grep -m1 -E "^FAIL \[(crash|guard|watchdog)\]" "$log" || echo "no result (exit status $status)")
    fi
    if [ "$result" = fail ]; then
      # The first failure of the check says what failed.
      local first
      first=$(grep -m1 -E "^FAIL \[[^]]*\] check $n:" "$log" | sed -E 's/^FAIL (\[[^]]*\]) check [0-9]+: /\1 /' || true)
      [ -n "$first" ] && figure="$first"
    fi
    add_row "${names[$n]}" "$build" "$result" "$figure"
  done
  if grep -q "ERROR: LeakSanitizer" "$log"; then
    add_row "2 lifecycle: leaks" "$build" fail "LeakSanitizer found leaks (see $log)"
  fi
  if grep -q -E "WARNING: ThreadSanitizer|ERROR: AddressSanitizer|runtime error:" "$log"; then
    add_row "sanitizer report" "$build" fail "see $log"
  fi
}

# The detector tests of a build: each on its deliberately faulty plug-in.
detector_row() {
  local preset=$1 build=$2 log=$logs/$1-detectors.log
  ctest --preset "$preset" -R '^validation\.(detects\.|test_plugin_without_fault|valgrind|fuzz_corpus)' \
        -j "$jobs" >"$log" 2>&1
  local total passing
  total=$(grep -c -E 'Test +#[0-9]+: validation\.detects\.' "$log")
  passing=$(grep -E 'Test +#[0-9]+: validation\.detects\.' "$log" | grep -c ' Passed')
  local extra=""
  grep -q 'validation.test_plugin_without_fault_passes .* Passed' "$log" && extra="; fault-free test plug-in passes"
  grep -q 'validation.valgrind_finds_no_leak .* Passed' "$log" && extra="$extra; valgrind: no leak"
  grep -q 'validation.fuzz_corpus_replays .* Passed' "$log" && extra="$extra; corpus replays"
  if grep -q -E '\*\*\*Failed|Not Run|Timeout' "$log" || [ "$total" -eq 0 ]; then
    add_row "detectors" "$build" fail "$passing of $total faults caught$extra (see $log)"
  else
    add_row "detectors" "$build" pass "$passing of $total faults caught$extra"
  fi
}

# The checks of orva_validate (10, fuzzing, is the harness of its own).
all_checks="1 2 3 4 5 6 7 8 9 11"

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

run_native_like() {
  local preset=$1 build=$2 checks=$3; shift 3
  local start=$SECONDS log=$logs/$preset-battery.log
  env "$@" "build/$preset/tests/validation/orva_validate" "build/$preset/liborva-filter.so" \
      --build "$build" "${long_flag[@]}" $( [ "$checks" = "$all_checks" ] || echo --check "${checks// /,}" ) \
      >"$log" 2>&1
  local status=$?
  battery_rows "$log" "$build" "$status" "$checks"
  detector_row "$preset" "$build"
  time_row "$build" $((SECONDS - start))
}

if wanted native && build native; then
  run_native_like native native "$all_checks"
fi
if wanted sanitize && build native-sanitize; then
  run_native_like native-sanitize native-sanitize "$all_checks" \
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
if wanted tsan && build native-tsan; then
  run_native_like native-tsan native-tsan "2 9" TSAN_OPTIONS=halt_on_error=1
fi
if wanted wine; then
  # The DLL's reference comparison needs the native build too.
  if { wanted native || build native; } && build windows; then
    # shellcheck source=tools/wine-env.sh
    source tools/wine-env.sh
    start=$SECONDS
    log=$logs/windows-battery.log
    wine build/windows/tests/validation/orva_validate.exe "build/windows/ORVA Filter.dll" \
         --build Wine "${long_flag[@]}" >"$log" 2>&1
    status=$?
    tr -d '\r' <"$log" >"$log.txt" && mv "$log.txt" "$log"
    battery_rows "$log" Wine "$status" "$all_checks"
    detector_row windows Wine
    time_row Wine $((SECONDS - start))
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
printf '%-22s %-16s %-7s %s\n' "check" "build" "result" "key figure"
printf '%-22s %-16s %-7s %s\n' "-----" "-----" "------" "----------"
for row in "${rows[@]}"; do
  IFS='|' read -r check build result figure <<<"$row"
  printf '%-22s %-16s %-7s %s\n' "$check" "$build" "$result" "$figure"
done
echo
echo "time (runs after building): ${timings[*]:-none}"
echo "logs: $logs"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
