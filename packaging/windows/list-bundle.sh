#!/bin/sh
# shellcheck disable=SC2016 # ${BASE} and ${ACTION} are for NSIS, not the shell
# SPDX-License-Identifier: MIT
# Writes two NSIS macros for installer.nsi from the VST3 bundle folder given:
#   ORVA_VST3_FILES BASE ACTION  !insertmacro ACTION "FILE" for every file
#                                of the bundle installed into folder BASE
#   ORVA_VST3_DIRS BASE          RMDir (never /r) of the bundle's folders,
#                                deepest first
# so the installer can check each file it will replace and the uninstaller
# removes exactly what the installer put there and keeps anything else a
# user added.
# Usage: list-bundle.sh BUNDLE_DIR
set -eu
bundle=$1
name=$(basename "$bundle")
cd "$bundle"
echo '!macro ORVA_VST3_FILES BASE ACTION'
LC_ALL=C find . -type f | LC_ALL=C sort | sed -e 's|^\./||' -e 's|/|\\|g' |
  while IFS= read -r f; do
    printf '  !insertmacro ${ACTION} "${BASE}\\%s\\%s"\n' "$name" "$f"
  done
echo '!macroend'
echo '!macro ORVA_VST3_DIRS BASE'
LC_ALL=C find . -mindepth 1 -type d | LC_ALL=C sort -r | sed -e 's|^\./||' -e 's|/|\\|g' |
  while IFS= read -r d; do
    printf '  RMDir "${BASE}\\%s\\%s"\n' "$name" "$d"
  done
printf '  RMDir "${BASE}\\%s"\n' "$name"
echo '!macroend'
