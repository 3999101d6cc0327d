#!/usr/bin/env bash
# Shows that the VST3 battery catches each fault of faulty_adapter.py: the
# battery must fail on each faulty bundle in the row that names the fault (a
# crash counts for a write past the block), and pass on the real one.
#   detectors.sh BATTERY REAL.vst3 FAULTY_DIR
set -uo pipefail
battery=$1 real=$2 dir=$3
here=$(cd "$(dirname "$0")" && pwd)
status=0

# The real plug-in's table gives the rows' numbers (the body numbers the rows
# that apply to the format).
table=$("$battery" "$real" 2>&1)
real_rc=$?
number_of() {
  awk -v name="$1" '$1 ~ /^[0-9]+$/ {
      row = $0; sub(/^[0-9]+ /, "", row)
      if (substr(row, 1, length(name)) == name && substr(row, length(name) + 1, 2) == "  ") { print $1; exit }
    }' <<<"$table"
}
first=$(number_of descriptor)

caught=0 total=0
while IFS=: read -r fault check; do
  total=$((total + 1))
  number=$(number_of "$check")
  if [ -z "$number" ]; then
    echo "MISSED   $fault: the battery has no row \"$check\""
    status=1
    continue
  fi
  # The row alone, to keep this quick; the watches' rows judge the calls of
  # the rows before them, so the descriptor's runs go first.
  only=$number
  case "$check" in "real-time safety"|"floating point") only=$first,$number ;; esac
  output=$("$battery" "$dir/$fault.vst3" --only "$only" 2>&1)
  rc=$?
  # Where the real plug-in fails the row too, the faulty one must fail it
  # for another reason.
  row=$(grep -m1 "^$number $check " <<<"$output")
  real_row=$(grep -m1 "^$number $check " <<<"$table")
  if [ $rc -ne 0 ] && { { grep -q "FAIL" <<<"$row" && [ "$row" != "$real_row" ]; } ||
    grep -q "^FAIL: " <<<"$output"; }; then
    caught=$((caught + 1))
    echo "caught   $fault ($check): $(grep -m1 -E 'FAIL' <<<"$output" | sed 's/  */ /g')"
  else
    echo "MISSED   $fault: the battery did not fail in $check"
    status=1
  fi
done < <(python3 "$here/faulty_adapter.py" --list)
if [ $real_rc -ne 0 ]; then
  echo "FAIL: the battery fails on the real plug-in:"
  grep -E "FAIL" <<<"$table"
  status=1
fi
echo "$caught of $total faults caught$([ $real_rc -eq 0 ] && echo "; the real plug-in passes")"
exit $status
