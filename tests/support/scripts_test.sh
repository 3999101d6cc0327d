#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test scripts' library (report.sh) and the lint test (lint.sh) on small
# scripts and sources of their own, in a scratch folder: each case's exit
# status and last line.
#   scripts_test.sh WORK_DIR
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=report.sh
source "$here/report.sh"
work=${1:?usage: scripts_test.sh WORK_DIR}
rm -rf "$work"
mkdir -p "$work"
report_at_exit rm -rf "$work"

# The library: a script's body | its exit status | its last line.
while IFS='|' read -r body want_status want_last; do
  printf 'source %q\n%s\n' "$here/report.sh" "$body" >"$work/case.sh"
  output=$(cd "$work" && bash case.sh 2>&1)
  got=$?
  last=$(tail -n 1 <<<"$output")
  if [ "$got" = "$want_status" ] && [ "$last" = "$want_last" ]; then
    ok "report.sh: $body: exit $got, \"$last\""
  else
    fail "report.sh: $body: exit $got, \"$last\" (expected exit $want_status, \"$want_last\")"
  fi
done <<'TABLE'
ok one; report_end|0|1 ok, 0 failed, 0 skipped
ok one; fail two; skip three why; report_end|1|1 ok, 1 failed, 1 skipped
skip three why; echo after|0|after
fail two; exit 0|1|FAIL case.sh was ending with status 0 after 1 FAIL line(s)
fail two; exit "$(report_status)"|1|FAIL two
skip_all no frobnicator here; ok never|77|SKIP: no frobnicator here
report_at_exit echo cleaned up; fail two; exit 0|1|FAIL case.sh was ending with status 0 after 1 FAIL line(s)
report_at_exit echo cleaned up; ok one|0|cleaned up
echo "$never_set"; ok never|1|case.sh: line 2: never_set: unbound variable
[[ -o pipefail ]] && ok pipelines fail with any command; report_end|0|1 ok, 0 failed, 0 skipped
TABLE

# The lint test on a tree of its own: a script and a source file, clean and
# faulty (a faulty file's FAIL line names it). linter, file, its text, exit
# status, last line.
lint_case() {
  local linter=$1 file=$2 text=$3 want_status=$4 want_last=$5 program
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp "$here/../../.clang-format" "$work/tree/"
  printf '%b' "$text" >"$work/tree/$file"
  program=$linter
  [ "$linter" = clang-format ] && program=${ORVA_CLANG_FORMAT:-clang-format-14}
  if [ "$want_status" != 77 ] && ! command -v "$program" >/dev/null; then
    skip "lint.sh $linter on $file" "$program is not installed"
    return
  fi
  output=$("$here/lint.sh" "$linter" "$program" "$work/tree" 2>&1)
  local got=$?
  local last
  last=$(tail -n 1 <<<"$output")
  if [ "$got" = "$want_status" ] && [ "$last" = "$want_last" ] &&
     { [ "$got" != 1 ] || grep -q "^FAIL $file:" <<<"$output"; }; then
    ok "lint.sh $linter on $file: exit $got, \"$last\""
  else
    fail "lint.sh $linter on $file: exit $got, \"$last\" (expected exit $want_status, \"$want_last\"):"
    printf '       %s\n' "${output//$'\n'/$'\n'       }"
  fi
}
lint_case shellcheck clean.sh '#!/bin/sh\ncd /tmp || exit 1\n' 0 "1 ok, 0 failed, 0 skipped"
lint_case shellcheck cd.sh '#!/bin/sh\ncd /tmp\n' 1 "0 ok, 1 failed, 0 skipped"
# shellcheck disable=SC2016 # the script's text, not expanded here
lint_case shellcheck run '#!/usr/bin/env bash\nx=$(false)\n' 1 "0 ok, 1 failed, 0 skipped"
lint_case clang-format clean.cpp 'int Twice(int x) { return 2 * x; }\n' 0 "1 ok, 0 failed, 0 skipped"
lint_case clang-format loose.cpp 'int Twice( int x ) {return 2*x;}\n' 1 "0 ok, 1 failed, 0 skipped"
lint_case no-such-linter clean.sh '#!/bin/sh\n' 77 "SKIP: no-such-linter is not installed (tools/install-deps.sh --test installs it)"
report_end
