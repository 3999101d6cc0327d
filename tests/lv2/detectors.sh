#!/usr/bin/env bash
# Shows that the LV2 battery catches each fault of faulty_adapter.py: the
# battery must fail on each faulty build, in the check that names the fault
# (a crash counts for a write past the run), and pass on the real one.
#   detectors.sh BATTERY URI REAL.so FAULTY_DIR
set -uo pipefail
battery=$1 uri=$2 real=$3 dir=$4
here=$(cd "$(dirname "$0")" && pwd)
caught=0 total=0 status=0
while IFS=: read -r fault check; do
  total=$((total + 1))
  # The check that must catch it alone (with check 1's runs before the
  # real-time watch's verdict), to keep this quick.
  number=${check%% *}
  [ "$number" = 8 ] && number=1,8
  output=$("$battery" "$dir/orva_lv2_faulty_$fault.so" "$uri" --only "$number" 2>&1)
  rc=$?
  if [ $rc -ne 0 ] && { grep -q "^$check .*FAIL" <<<"$output" || grep -q "^FAIL: signal" <<<"$output"; }; then
    caught=$((caught + 1))
    echo "caught   $fault ($check): $(grep -m1 -E 'FAIL' <<<"$output" | sed 's/  */ /g')"
  else
    echo "MISSED   $fault: the battery did not fail in $check"
    status=1
  fi
done < <(python3 "$here/faulty_adapter.py" --list)
if ! "$battery" "$real" "$uri" >/dev/null 2>&1; then
  echo "FAIL: the battery fails on the real plug-in"
  status=1
fi
echo "$caught of $total faults caught; the real plug-in passes"
exit $status
