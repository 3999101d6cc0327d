#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The project's own files pass a linter, one ok or FAIL line per file:
#
#   lint.sh shellcheck SHELLCHECK SOURCE_DIR
#       every shell script (*.sh, and any file starting with a sh or bash
#       #! line) has no shellcheck finding of severity warning or error,
#       sourced files followed
#   lint.sh clang-format CLANG_FORMAT SOURCE_DIR
#       every C and C++ file is laid out as .clang-format says
#       (clang-format --dry-run; Debian 12's clang-format-14)
#
# The files are git's tracked files when SOURCE_DIR is a checkout's top,
# else those found under it (outside build/ and dist/). A linter that is not installed
# skips the test (exit status 77).
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=report.sh
source "$here/report.sh"

if [ $# -ne 3 ]; then
  echo "usage: lint.sh shellcheck|clang-format PROGRAM SOURCE_DIR" >&2
  exit 2
fi
linter=$1 program=$2 root=$3
command -v "$program" >/dev/null 2>&1 ||
  skip_all "$linter is not installed (tools/install-deps.sh --test installs it)"
cd "$root" || exit 2

# C and C++ files that may stay off .clang-format's layout for a while (a
# change under way elsewhere), reported as SKIP lines; none today.
clang_format_pending=()

project_files() {
  if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    git ls-files
  else
    find . -path ./build -prune -o -path ./dist -prune -o -path ./.git -prune -o -type f -print |
      sed 's|^\./||' | LC_ALL=C sort
  fi
}

shell_scripts() {
  local file
  while IFS= read -r file; do
    [ -f "$file" ] || continue
    case $file in
      *.sh) echo "$file" ;;
      *) head -n 1 "$file" 2>/dev/null | grep -qE '^#!.*[/ ](ba)?sh( |$)' && echo "$file" ;;
    esac
  done < <(project_files)
}

# Lints one file; its findings go below its FAIL line.
lint_file() {  # file
  local findings status
  case $linter in
    shellcheck)
      findings=$("$program" --severity=warning --external-sources --source-path=SCRIPTDIR \
                 --format=gcc "$1" 2>&1) ;;
    clang-format)
      findings=$("$program" --dry-run --Werror --style=file "$1" 2>&1) ;;
  esac
  status=$?
  if [ "$status" -eq 0 ] && [ -z "$findings" ]; then
    return 0
  fi
  printf '%s\n' "${findings:-exit status $status}" | head -n 20 | sed 's/^/       /'
  return 1
}

case $linter in
  shellcheck) mapfile -t files < <(shell_scripts) ;;
  clang-format) mapfile -t files < <(project_files | grep -E '\.(c|cc|cpp|cxx|h|hh|hpp)$') ;;
  *) echo "lint.sh: unknown linter $linter" >&2; exit 2 ;;
esac
[ ${#files[@]} -gt 0 ] || { fail "no files to lint under $root"; report_end; }
echo "$linter: $("$program" --version | grep -m1 -oE '[0-9]+\.[0-9]+(\.[0-9]+)?'), ${#files[@]} files"

for file in "${files[@]}"; do
  pending=0
  if [ "$linter" = clang-format ]; then
    for entry in "${clang_format_pending[@]}"; do
      [ "$entry" = "$file" ] && pending=1
    done
  fi
  if output=$(lint_file "$file"); then
    if [ "$pending" = 1 ]; then
      ok "$file (laid out now: drop it from clang_format_pending in tests/support/lint.sh)"
    else
      ok "$file"
    fi
  elif [ "$pending" = 1 ]; then
    skip "$file" "not laid out as .clang-format says: pending, see clang_format_pending"
  else
    fail "$file:"
    printf '%s\n' "$output"
  fi
done
report_end
