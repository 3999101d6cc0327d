#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user meets it: apt-get installs it with its
# dependencies, lilv finds the LV2 plug-in, orva-host tells its version and
# renders a file through the installed library, and apt-get remove takes
# away every file it put there. Needs root (CI runs as root); changes the
# machine's installed packages, so it runs from tools/test.sh, not ctest.
#
#   tests/release/deb_check.sh [DEB]   (default: dist/release/orva-filter_<version>_amd64.deb)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(ORVAFilter VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb=$(realpath -m "${1:-$root/dist/release/orva-filter_${version}_amd64.deb}")
[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
for tool in apt-get dpkg lv2ls; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
[ -f "$deb" ] || { echo "FAIL no package at $deb (run tools/release.sh)"; exit 1; }
work=$(mktemp -d /tmp/orva-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; status=1; }

# A package left from an earlier run would hide what this one installs.
dpkg -s orva-filter >/dev/null 2>&1 && apt-get remove -y -qq orva-filter >/dev/null 2>&1

if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" > "$work/install.log" 2>&1; then
  ok "apt-get install $(basename "$deb")"
else
  fail "apt-get install:"; tail -5 "$work/install.log"; exit 1
fi
dpkg -L orva-filter | sort > "$work/files"
installed=$(dpkg-query -W -f='${Version}' orva-filter)
[ "$installed" = "$version" ] && ok "installed version $installed" || fail "installed version '$installed', expected $version"

lv2ls | grep -qx 'urn:orva:filter' && ok "lv2ls lists urn:orva:filter" || fail "lv2ls does not list urn:orva:filter"

said=$(/usr/bin/orva-host --version 2>&1 | head -1)
if [[ $said == *"$version"* ]]; then ok "orva-host --version: $said"
else fail "orva-host --version said '$said', not $version"; fi

# A render through the library the package installed (the tools' default).
if /usr/bin/orva-host generate "$work/in.wav" >/dev/null 2>"$work/err" &&
   /usr/bin/orva-host render "$work/in.wav" "$work/out.wav" --frequency 0.3 --resonance 0.5 >/dev/null 2>>"$work/err" &&
   [ -s "$work/out.wav" ] && ! cmp -s "$work/in.wav" "$work/out.wav"; then
  ok "orva-host render through /usr/lib/orva-filter ($(stat -c %s "$work/out.wav") bytes, filtered)"
else
  fail "orva-host render: $(head -3 "$work/err")"
fi
/usr/bin/orva-skin-preview "$work/panel.png" >/dev/null 2>&1 && [ -s "$work/panel.png" ] &&
  ok "orva-skin-preview draws the panel" || fail "orva-skin-preview drew no panel"

if DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq orva-filter > "$work/remove.log" 2>&1; then
  ok "apt-get remove orva-filter"
else
  fail "apt-get remove:"; tail -5 "$work/remove.log"
fi
left=0
while IFS= read -r path; do
  [ -f "$path" ] || [ -L "$path" ] || continue
  echo "       left behind: $path"; left=$((left + 1))
done < "$work/files"
for folder in "/usr/lib/lv2/ORVA Filter.lv2" "/usr/lib/vst3/ORVA Filter.vst3" /usr/lib/orva-filter /usr/share/doc/orva-filter; do
  [ -e "$folder" ] && { echo "       left behind: $folder/"; left=$((left + 1)); }
done
[ $left -eq 0 ] && ok "remove took away all $(wc -l < "$work/files") paths it installed" || fail "$left paths left after remove"
exit $status
