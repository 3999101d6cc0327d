# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The test scripts' report, sourced at their top:
#
#   source "$(dirname "$0")/../support/report.sh"
#
# It sets strict mode (set -uo pipefail: an unset variable is an error and a
# pipeline fails when any of its commands does; not -e, since a check that
# fails is reported and the next one still runs), and gives one line per
# check, counted:
#
#   ok WHAT          prints "ok   WHAT"
#   fail WHAT        prints "FAIL WHAT"
#   skip WHAT WHY    prints "SKIP WHAT (WHY)": the check did not run here
#   skip_all WHY     prints "SKIP: WHY" and exits 77, the status CTest counts
#                    as skipped (SKIP_RETURN_CODE): the script cannot run here
#   report_end       prints "N ok, N failed, N skipped" and exits 1 after any
#                    FAIL, 0 otherwise
#   report_status    answers 1 after any FAIL, 0 otherwise (for a script that
#                    ends with its own last line: exit "$(report_status)")
#
# The counts live in the script's own shell: a check run in a subshell (a
# pipeline's loop, $(...)) prints its line but is not counted.
#
# However the script ends, it does not end with status 0 after a FAIL line:
# the exit trap makes that 1. A script with its own cleanup at exit gives it
# to report_at_exit instead of setting a trap of its own.
set -uo pipefail

report_ok=0
report_failed=0
report_skipped=0
report_cleanup=()

ok() {
  echo "ok   $*"
  report_ok=$((report_ok + 1))
}
fail() {
  echo "FAIL $*"
  report_failed=$((report_failed + 1))
}
skip() {  # what why
  echo "SKIP $1 (${2:-no reason given})"
  report_skipped=$((report_skipped + 1))
}
skip_all() {  # why
  echo "SKIP: $*"
  exit 77
}
report_status() {
  if [ "$report_failed" -gt 0 ]; then echo 1; else echo 0; fi
}
report_end() {
  echo "$report_ok ok, $report_failed failed, $report_skipped skipped"
  exit "$(report_status)"
}
report_at_exit() {  # command [args...]: run when the script ends
  report_cleanup+=("$(printf '%q ' "$@")")
}

report_exit_() {
  local status=$? command
  for command in "${report_cleanup[@]}"; do
    eval "$command" || true
  done
  if [ "$status" -eq 0 ] && [ "$report_failed" -gt 0 ]; then
    echo "FAIL $(basename "$0") was ending with status 0 after $report_failed FAIL line(s)"
    exit 1
  fi
  exit "$status"
}
trap report_exit_ EXIT
