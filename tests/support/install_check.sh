#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cmake --install puts a plug-in into PREFIX/lib/LIB_FOLDER for a given
# prefix, and into ~/HOME_FOLDER without one (in a build configured without
# a prefix), with every file of it in place.
#   install_check.sh BUILD_DIR WORK_DIR COMPONENT HOME_FOLDER LIB_FOLDER ITEM [FILE...]
# ITEM is the bundle folder (FILEs inside it are checked) or, without FILEs,
# the plug-in file itself. With ORVA_LV2_URI set, lilv (lv2ls) must also
# find that plug-in in the installed bundle.
# shellcheck source=report.sh
source "$(dirname "$0")/report.sh"
build=$1 work=$2 component=$3 home_folder=$4 lib_folder=$5 item=$6
shift 6
files=("$@")
rm -rf "$work"
mkdir -p "$work/home"

check_installed() {  # where
  local at=$1/$item
  if [ ${#files[@]} -eq 0 ]; then
    if [ ! -f "$at" ]; then
      fail "$at was not installed"
      return
    fi
  fi
  for file in "${files[@]}"; do
    if [ ! -f "$at/$file" ]; then
      fail "$at/$file was not installed"
      return
    fi
  done
  if [ -n "${ORVA_LV2_URI:-}" ] && command -v lv2ls >/dev/null; then
    if ! LV2_PATH=$1 lv2ls 2>/dev/null | grep -qx "$ORVA_LV2_URI"; then
      fail "lv2ls does not list $ORVA_LV2_URI from $1"
      return
    fi
  fi
  ok "$component installed into $1"
}

cmake --install "$build" --component "$component" --prefix "$work/prefix" >/dev/null ||
  fail "cmake --install --component $component --prefix $work/prefix"
check_installed "$work/prefix/lib/$lib_folder"
HOME=$work/home cmake --install "$build" --component "$component" >/dev/null ||
  fail "cmake --install --component $component (HOME=$work/home)"
# Without a prefix the plug-in goes to ~/HOME_FOLDER only if the build was
# configured without one; a build configured with its own prefix installs
# under it.
if grep -q "^CMAKE_INSTALL_PREFIX:PATH=/usr/local$" "$build/CMakeCache.txt"; then
  check_installed "$work/home/$home_folder"
fi
report_end
