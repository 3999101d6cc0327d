#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# deb_check.sh on a machine that has orva-filter installed leaves it
# installed, file for file. The machine here is this one seen through
# overlays on /usr, /var and /etc in a mount namespace of this check alone:
# the package is installed with dpkg into that view, deb_check.sh runs in
# it, and the view's orva-filter is compared before and after. What is
# written goes to the overlays' folders, which go when the check ends, so
# the real machine is never changed. Needs root (CI runs as root).
#
#   tests/release/deb_kept_check.sh [DEB]   (default: dist/release/orva-filter_<version>_amd64.deb)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/release/package_check.sh
source "$root/tests/release/package_check.sh"
package_check_needs "${1:-}" dpkg dpkg-query unshare

if [ "${ORVA_DEB_KEPT_VIEW:-}" != 1 ]; then
  work=$(mktemp -d /tmp/orva-deb-kept.XXXXXX) || { fail "no scratch folder"; exit 1; }
  trap 'rm -rf "$work"' EXIT
  ORVA_DEB_KEPT_VIEW=1 ORVA_DEB_KEPT_WORK=$work ORVA_DEB_KEPT_OUTSIDE=$(readlink /proc/self/ns/mnt) \
    unshare -m "$0" "$deb"
  exit $?
fi

work=$ORVA_DEB_KEPT_WORK
# The package is installed below only into the overlays of a mount namespace
# of this check's own: never on the machine itself.
inside=$(readlink /proc/self/ns/mnt)
if [ -z "$inside" ] || [ "$inside" = "${ORVA_DEB_KEPT_OUTSIDE:-}" ] || [ -z "${ORVA_DEB_KEPT_OUTSIDE:-}" ]; then
  echo "FAIL refusing to run outside a mount namespace of this check's own"; exit 1
fi
case $work in /tmp/orva-deb-kept.*) ;; *) echo "FAIL no scratch folder of this check's ($work)"; exit 1 ;; esac
for dir in /usr /var /etc; do
  name=${dir#/}
  mkdir -p "$work/$name-upper" "$work/$name-work"
  mount -t overlay "orva-deb-kept-$name" \
    -o "lowerdir=$dir,upperdir=$work/$name-upper,workdir=$work/$name-work" "$dir" ||
    { echo "FAIL no overlay on $dir"; exit 1; }
done

# The user's package: installed as dpkg installs it, on this view.
dpkg --log=/dev/null -i "$deb" > "$work/install.log" 2>&1 ||
  { echo "FAIL dpkg -i on the machine's view:"; tail -5 "$work/install.log"; exit 1; }
installed_package orva-filter > "$work/before"
grep -q '^ii ' "$work/before" && ok "orva-filter $version installed on the machine's view" ||
  fail "orva-filter not installed on the machine's view: $(head -1 "$work/before")"

"$root/tests/release/deb_check.sh" "$deb" > "$work/deb_check.log" 2>&1
checked=$?
[ $checked -eq 0 ] && ok "deb_check.sh passes there" ||
  { fail "deb_check.sh failed there ($checked):"; sed 's/^/       /' "$work/deb_check.log"; }

installed_package orva-filter > "$work/after"
if cmp -s "$work/before" "$work/after"; then
  ok "orva-filter is still installed, every one of its $(($(wc -l < "$work/after") - 1)) files as it was"
else
  fail "deb_check.sh changed the installed orva-filter:"; diff "$work/before" "$work/after" | head -5
fi
exit $status
