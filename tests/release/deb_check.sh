#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user meets it, without touching the machine's
# own packages: apt-get finds every dependency (a simulated install, which
# changes nothing), dpkg installs it into a throw-away root of its own
# (dpkg --root, with a package database of its own), and there, seen as /usr
# through an overlay in a mount namespace of this check alone, lilv finds
# the LV2 plug-in, orva-host tells its version and renders a file through
# the installed library, and orva-skin-preview draws the panel; dpkg -r then
# takes away every file it put there. The machine's orva-filter, installed or
# not, is the same before and after, and the check says so. Needs root (for
# the mount namespace; CI runs as root).
#
#   tests/release/deb_check.sh [DEB]   (default: dist/release/orva-filter_<version>_amd64.deb)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/release/package_check.sh
source "$root/tests/release/package_check.sh"
package_check_needs "${1:-}" apt-get dpkg dpkg-query unshare lv2ls
work=$(mktemp -d /tmp/orva-deb.XXXXXX) || { fail "no scratch folder for the throw-away root"; exit 1; }
trap 'rm -rf "$work"' EXIT

# The machine's own orva-filter, to hold against what it is at the end.
installed_package orva-filter > "$work/machine-before"

# Every dependency, as apt-get on this machine resolves it.
if apt-get install -s "$deb" > "$work/simulate.log" 2>&1; then
  ok "apt-get install -s $(basename "$deb"): every dependency is there or to be had"
else
  fail "apt-get cannot install $(basename "$deb"):"; tail -5 "$work/simulate.log"
fi

# The throw-away root: an empty package database. The dependencies are the
# machine's (checked above), so dpkg is told not to look for them there.
target=$work/root
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates" "$target/var/lib/dpkg/triggers"
touch "$target/var/lib/dpkg/status" "$target/var/lib/dpkg/available"
# Every dpkg call that installs or removes goes through here, into that root
# alone: never the machine's own database.
in_root() {
  case $target in
    /tmp/orva-deb.*/root) dpkg --root="$target" --force-depends "$@" ;;
    *) echo "refusing dpkg $* outside a throw-away root ($target)" >&2; return 1 ;;
  esac
}
if in_root -i "$deb" > "$work/install.log" 2>&1; then
  ok "dpkg --root <throw-away root> -i $(basename "$deb")"
else
  fail "dpkg -i in the throw-away root:"; tail -5 "$work/install.log"; exit 1
fi
dpkg-query --admindir="$target/var/lib/dpkg" -L orva-filter | sort > "$work/files"
installed=$(dpkg-query --admindir="$target/var/lib/dpkg" -W -f='${Version}' orva-filter)
[ "$installed" = "$version" ] && ok "installed version $installed" || fail "installed version '$installed', expected $version"

# A command with the root's /usr laid over the machine's: the package's
# files where it puts them, everything else the machine's.
installed_run() {
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare -m sh -c 'r=$1; shift; mount -t overlay orva-deb -o "lowerdir=$r/usr:/usr" /usr && exec "$@"' \
    sh "$target" "$@"
}
if ! installed_run true 2>"$work/err"; then
  fail "no overlay of the throw-away root on /usr: $(head -1 "$work/err")"; exit 1
fi

installed_run lv2ls | grep -qx 'urn:orva:filter' && ok "lv2ls lists urn:orva:filter" || fail "lv2ls does not list urn:orva:filter"

said=$(installed_run /usr/bin/orva-host --version 2>&1 | head -1)
if [[ $said == *"$version"* ]]; then ok "orva-host --version: $said"
else fail "orva-host --version said '$said', not $version"; fi

# A render through the library the package installed (the tools' default).
if installed_run /usr/bin/orva-host generate "$work/in.wav" >/dev/null 2>"$work/err" &&
   installed_run /usr/bin/orva-host render "$work/in.wav" "$work/out.wav" --frequency 0.3 --resonance 0.5 >/dev/null 2>>"$work/err" &&
   [ -s "$work/out.wav" ] && ! cmp -s "$work/in.wav" "$work/out.wav"; then
  ok "orva-host render through /usr/lib/orva-filter ($(stat -c %s "$work/out.wav") bytes, filtered)"
else
  fail "orva-host render: $(head -3 "$work/err")"
fi
installed_run /usr/bin/orva-skin-preview "$work/panel.png" >/dev/null 2>&1 && [ -s "$work/panel.png" ] &&
  ok "orva-skin-preview draws the panel" || fail "orva-skin-preview drew no panel"

if in_root -r orva-filter > "$work/remove.log" 2>&1; then
  ok "dpkg --root <throw-away root> -r orva-filter"
else
  fail "dpkg -r in the throw-away root:"; tail -5 "$work/remove.log"
fi
left=0
while IFS= read -r path; do
  [ -f "$target$path" ] || [ -L "$target$path" ] || continue
  echo "       left behind: $path"; left=$((left + 1))
done < "$work/files"
for folder in "/usr/lib/lv2/ORVA Filter.lv2" "/usr/lib/vst3/ORVA Filter.vst3" /usr/lib/orva-filter /usr/share/doc/orva-filter; do
  [ -e "$target$folder" ] && { echo "       left behind: $folder/"; left=$((left + 1)); }
done
[ $left -eq 0 ] && ok "remove took away all $(wc -l < "$work/files") paths it installed" || fail "$left paths left after remove"

installed_package orva-filter > "$work/machine-after"
if cmp -s "$work/machine-before" "$work/machine-after"; then
  ok "the machine's own orva-filter is as it was: $(head -1 "$work/machine-after")"
else
  fail "the machine's own orva-filter changed:"; diff "$work/machine-before" "$work/machine-after" | head -5
fi
exit $status
