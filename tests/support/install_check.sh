#!/usr/bin/env bash
# cmake --install puts the bundle into PREFIX/lib/lv2 for a given prefix,
# and into ~/.lv2 without one (in a build configured without a prefix);
# lilv (lv2ls, lv2info) finds the plug-in in the installed bundle.
#   install_check.sh BUILD_DIR WORK_DIR BUNDLE_NAME URI
set -uo pipefail
build=$1 work=$2 bundle=$3 uri=$4
rm -rf "$work"
mkdir -p "$work/home"
status=0

check_bundle() {  # where
  local dir=$1/$bundle
  for file in manifest.ttl orva_filter.ttl orva_filter.so; do
    if [ ! -f "$dir/$file" ]; then
      echo "FAIL: $dir/$file was not installed"
      status=1
      return
    fi
  done
  if command -v lv2ls >/dev/null; then
    if ! LV2_PATH=$1 lv2ls 2>/dev/null | grep -qx "$uri"; then
      echo "FAIL: lv2ls does not list $uri from $1"
      status=1
      return
    fi
  fi
  echo "ok   installed into $1"
}

cmake --install "$build" --component lv2 --prefix "$work/prefix" >/dev/null || status=1
check_bundle "$work/prefix/lib/lv2"
HOME=$work/home cmake --install "$build" --component lv2 >/dev/null || status=1
# Without a prefix the bundle goes to ~/.lv2 only if the build was configured
# without one; a build configured with its own prefix installs under it.
if grep -q "^CMAKE_INSTALL_PREFIX:PATH=/usr/local$" "$build/CMakeCache.txt"; then
  check_bundle "$work/home/.lv2"
fi
exit $status
