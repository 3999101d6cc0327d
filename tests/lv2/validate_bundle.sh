#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lv2_validate (Debian's lv2-dev, with sord_validate from sordi) on the
# bundle's TTL files against the LV2 vocabularies Debian installs: no error and
# no warning may be reported.
#   validate_bundle.sh BUNDLE_DIR
set -uo pipefail
bundle=$1
for program in lv2_validate sord_validate; do
  if ! command -v $program >/dev/null; then
    echo "SKIP: $program is not installed (tools/install-deps.sh installs lv2-dev and sordi)"
    exit 77
  fi
done
output=$(lv2_validate "$bundle/manifest.ttl" "$bundle/orva_filter.ttl" 2>&1)
status=$?
# lv2_validate names the vocabulary files it skips; the rest is verdict.
verdict=$(grep -v '^Skipping file' <<<"$output")
echo "$verdict"
if [ $status -ne 0 ] || ! grep -q '^Found 0 errors' <<<"$verdict" || grep -qi 'warning' <<<"$verdict"; then
  echo "FAIL: the bundle's TTL files do not validate"
  exit 1
fi
