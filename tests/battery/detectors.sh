#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shows that a format's battery catches each fault of its faulty_adapter.py:
# the battery must fail on each faulty build, in the row that names the
# fault (a crash counts: a write past the run faults on a guard page), and
# pass on the real plug-in.
#   detectors.sh FAULTY_ADAPTER_PY MODULE_PATTERN REAL_MODULE BATTERY [ARGS...]
# MODULE_PATTERN is the faulty modules' path with @FAULT@ for the fault's
# name; the battery is called as BATTERY MODULE ARGS... [--only N,...].
# The rows' numbers are read from the real plug-in's table; each fault is
# run against its row alone (the watches' rows with row 1's calls before
# their verdict), to keep this quick. ORVA_BATTERY_RUNNER, when set, runs the
# battery (wine, for a Windows build's); ORVA_FAULT_SET is passed to
# FAULTY_ADAPTER_PY --list (a subset of the faults).
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
if [ $# -lt 4 ]; then
  echo "usage: detectors.sh FAULTY_ADAPTER_PY MODULE_PATTERN REAL_MODULE BATTERY [ARGS...]" >&2
  exit 2
fi
faults_script=$1 pattern=$2 real=$3 battery=$4
shift 4
args=("$@")
runner=()
[ -n "${ORVA_BATTERY_RUNNER:-}" ] && runner=("$ORVA_BATTERY_RUNNER")
# The battery's output without the carriage returns a Windows build writes.
run_battery() { "${runner[@]}" "$battery" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

if ! table=$(run_battery "$real" "${args[@]}"); then
  fail "the battery fails on the real plug-in:"
  grep -E 'FAIL' <<<"$table" | sed 's/  */ /g'
fi
# The number of the row named $1 in a table, and whether $2 (a table) has it failing.
row_number() {
  awk -v name="$1" '$1 ~ /^[0-9]+$/ { n = $1; $1 = ""; sub(/^ /, "");
    if ($0 ~ ("^" name " [^ ]+ (pass|FAIL)( |$)")) { print n; exit } }' <<<"$table"
}

caught=0 total=0
while IFS=: read -r fault check; do
  total=$((total + 1))
  number=$(row_number "$check")
  if [ -z "$number" ]; then
    fail "$fault: the battery has no row \"$check\""
    continue
  fi
  only=$number
  case $check in "real-time safety" | "floating point") only=1,$number ;; esac
  module=${pattern//@FAULT@/$fault}
  output=$(run_battery "$module" "${args[@]}" --only "$only")
  rc=$?
  if [ $rc -ne 0 ] && { grep -qE "^$number $check +[^ ]+ +FAIL" <<<"$output" ||
                        grep -qE '^FAIL \[(crash|guard)\]' <<<"$output"; }; then
    caught=$((caught + 1))
    ok "caught $fault ($number $check): $(grep -m1 -E 'FAIL' <<<"$output" | sed 's/  */ /g')"
  else
    fail "$fault: the battery did not fail in $number $check (exit $rc)"
    grep -E 'FAIL' <<<"$output" | sed 's/^/     /'
  fi
done < <(python3 "$faults_script" --list ${ORVA_FAULT_SET:-})
echo "$caught of $total faults caught$([ "$report_failed" -eq 0 ] && echo "; the real plug-in passes")"
report_end
