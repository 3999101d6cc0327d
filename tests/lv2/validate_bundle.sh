#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lv2_validate (Debian's lv2-dev, with sord_validate from sordi) on the
# bundle's TTL files against the LV2 vocabularies Debian installs: no error and
# no warning may be reported.
#   validate_bundle.sh BUNDLE_DIR
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
bundle=$1
for program in lv2_validate sord_validate; do
  command -v "$program" >/dev/null ||
    skip_all "$program is not installed (tools/install-deps.sh installs lv2-dev and sordi)"
done
output=$(lv2_validate "$bundle/manifest.ttl" "$bundle/orva_filter.ttl" 2>&1)
status=$?
# lv2_validate names the vocabulary files it skips; the rest is verdict.
verdict=$(grep -v '^Skipping file' <<<"$output")
echo "$verdict"
if [ $status -ne 0 ] || ! grep -q '^Found 0 errors' <<<"$verdict" || grep -qi 'warning' <<<"$verdict"; then
  fail "the bundle's TTL files do not validate"
  exit 1
fi
ok "the bundle's TTL files validate"
