# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the package checks. installed_package NAME prints what the
# machine has of the Debian package NAME: its state and version, then every
# file it installed with its checksum; "none" when it has no such package.
installed_package() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' "$1" 2>/dev/null || echo "none"
  dpkg-query -L "$1" 2>/dev/null | sort | while IFS= read -r path; do
    [ -f "$path" ] && md5sum "$path"
  done
}
