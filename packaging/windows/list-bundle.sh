#!/bin/sh
# shellcheck disable=SC2016 # ${BASE} is for NSIS, not the shell
# SPDX-License-Identifier: MIT
# Writes the NSIS macro ORVA_VST3_UNINSTALL BASE for installer.nsi: one
# Delete per file of the VST3 bundle folder given, then RMDir (never /r) of
# its folders, deepest first, so the uninstaller removes exactly what the
# installer put there and keeps anything else a user added.
# Usage: list-bundle.sh BUNDLE_DIR
set -eu
bundle=$1
name=$(basename "$bundle")
cd "$bundle"
echo '!macro ORVA_VST3_UNINSTALL BASE'
LC_ALL=C find . -type f | LC_ALL=C sort | sed -e 's|^\./||' -e 's|/|\\|g' |
  while IFS= read -r f; do
    printf '  Delete "${BASE}\\%s\\%s"\n' "$name" "$f"
  done
LC_ALL=C find . -mindepth 1 -type d | LC_ALL=C sort -r | sed -e 's|^\./||' -e 's|/|\\|g' |
  while IFS= read -r d; do
    printf '  RMDir "${BASE}\\%s\\%s"\n' "$name" "$d"
  done
printf '  RMDir "${BASE}\\%s"\n' "$name"
echo '!macroend'
