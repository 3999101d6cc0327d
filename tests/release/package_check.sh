# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2154,SC2034  # root is the sourcing check's; status is its result
# Sourced by the Debian package checks, which set `root` (the repository)
# first.

# package_check_needs DEB TOOL...: sets `version` (the project's) and `deb`
# (DEB, or else the release's package); ends the check as skipped (77)
# without root, which its mount namespace needs, or without a TOOL, and as
# failed without the package.
package_check_needs() {
  version=$(sed -n 's/^project(ORVAFilter VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  deb=$(realpath -m "${1:-$root/dist/release/orva-filter_${version}_amd64.deb}")
  shift
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: a mount namespace needs root"; exit 77; }
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
  done
  [ -f "$deb" ] || { echo "FAIL no package at $deb (run tools/release.sh)"; exit 1; }
}

status=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; status=1; }

# installed_package NAME prints what the machine has of the Debian package
# NAME: its state and version, then every file it installed with its
# checksum; "none" when it has no such package.
installed_package() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' "$1" 2>/dev/null || echo "none"
  dpkg-query -L "$1" 2>/dev/null | sort | while IFS= read -r path; do
    [ -f "$path" ] && md5sum "$path"
  done
}
