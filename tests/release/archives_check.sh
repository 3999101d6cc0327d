#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the release archives hold, against what the readme and the README
# promise: the zip's files for Windows (with CR LF texts), the Debian
# package's files in the folders Linux hosts scan, their modes, the
# checksums, lintian's verdict on the package (its output is printed), and
# the page beside them linking to each file by its name.
#
#   tests/release/archives_check.sh [DIST]   (default: dist/release)
# shellcheck source=../support/report.sh
source "$(dirname "$0")/../support/report.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(ORVAFilter VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
dist=$(realpath -m "${1:-$root/dist/release}")
zip=$dist/ORVA-Filter-$version-windows-x64.zip
deb=$dist/orva-filter_${version}_amd64.deb
for tool in python3 dpkg-deb sha256sum; do
  command -v "$tool" >/dev/null || skip_all "$tool is missing"
done
work=$(mktemp -d /tmp/orva-archives.XXXXXX)
report_at_exit rm -rf "$work"

# Compares a listing with the expected one, naming what is missing or extra.
same_list() {  # label expected-file actual-file
  LC_ALL=C sort -o "$2" "$2"
  if diff -q "$2" "$3" >/dev/null; then ok "$1: $(wc -l < "$3") entries as expected"
  else fail "$1 differs from the expected list:"; diff "$2" "$3" | grep '^[<>]' | sed 's/^</       missing:/; s/^>/       extra:  /'; fi
}

# ---- the zip
if [ ! -f "$zip" ]; then fail "no zip at $zip"; else
  cat > "$work/zip.expected" <<'EOF'
LICENSE.txt
ORVA Filter.clap
ORVA Filter.dll
ORVA Filter.vst3/
ORVA Filter.vst3/Contents/
ORVA Filter.vst3/Contents/x86_64-win/
ORVA Filter.vst3/Contents/x86_64-win/ORVA Filter.vst3
README.txt
THIRD-PARTY.txt
EOF
  python3 - "$zip" "$work/zip" > "$work/zip.actual" 2> "$work/zip.err" <<'EOF'
# The entries in their order; every entry's time must be one and the same.
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
times = {info.date_time for info in archive.infolist()}
extras = [info.filename for info in archive.infolist() if info.extra]
for info in archive.infolist():
    print(info.filename)
archive.extractall(sys.argv[2])
if len(times) != 1: sys.exit("entries carry %d different times" % len(times))
if extras: sys.exit("entries with extra fields: %s" % extras)
EOF
  [ -s "$work/zip.err" ] && fail "zip: $(cat "$work/zip.err")" || ok "zip: one time for every entry, no extra fields"
  same_list "zip listing" "$work/zip.expected" "$work/zip.actual"
  LC_ALL=C sort -c "$work/zip.actual" 2>/dev/null && ok "zip entries sorted" || fail "zip entries not sorted"
  for text in README.txt LICENSE.txt THIRD-PARTY.txt; do
    f=$work/zip/$text
    [ -f "$f" ] || continue
    lines=$(wc -l < "$f"); crlf=$(grep -c $'\r$' "$f")
    [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] && ok "$text: CR LF on all $lines lines" ||
      fail "$text: $crlf of $lines lines end in CR LF"
  done
  # The readme names every folder the README tells DJs about.
  for place in '%LOCALAPPDATA%\VirtualDJ\Plugins64\SoundEffect' 'Documents\VirtualDJ\Plugins64\SoundEffect' \
               '%LOCALAPPDATA%\Programs\Common\VST3' '%LOCALAPPDATA%\Programs\Common\CLAP' \
               'Common Files\VST3' 'Common Files\CLAP' 'SmartScreen'; do
    grep -qF "$place" "$work/zip/README.txt" && ok "README.txt names $place" || fail "README.txt does not name $place"
  done
  for pe in "ORVA Filter.dll" "ORVA Filter.clap" "ORVA Filter.vst3/Contents/x86_64-win/ORVA Filter.vst3"; do
    head -c 2 "$work/zip/$pe" 2>/dev/null | grep -q MZ && ok "zip: $pe is a Windows binary" || fail "zip: $pe is no Windows binary"
    got=$(python3 "$root/tests/release/version_query.py" pe "$work/zip/$pe" 2>&1)
    [ "$got" = "$version" ] && ok "zip: $pe's version record says $got" || fail "zip: $pe's version record: $got"
  done
  # The MinGW-w64 run-time's own licence texts and holders, not a pointer to
  # a file a Windows user does not have.
  for text in 'ZPL-2.1' 'Redistributions in binary form must reproduce' 'Lucent Technologies' \
              'David M. Gay' 'Keith Marshall' 'The Regents of the University of California' \
              'Neither the name of the University'; do
    grep -qF "$text" "$work/zip/THIRD-PARTY.txt" && ok "THIRD-PARTY.txt carries '$text'" ||
      fail "THIRD-PARTY.txt lacks '$text'"
  done
fi
setup=$dist/ORVA-Filter-$version-windows-x64-setup.exe
if [ -f "$setup" ]; then
  got=$(python3 "$root/tests/release/version_query.py" pe "$setup" 2>&1)
  [ "$got" = "$version" ] && ok "setup.exe's version record says $got" || fail "setup.exe's version record: $got"
fi

# ---- the Debian package
if [ ! -f "$deb" ]; then fail "no package at $deb"; else
  cat > "$work/deb.expected" <<'EOF'
-rwxr-xr-x ./usr/bin/orva-host
-rwxr-xr-x ./usr/bin/orva-skin-preview
-rw-r--r-- ./usr/lib/clap/ORVA Filter.clap
-rw-r--r-- ./usr/lib/lv2/ORVA Filter.lv2/manifest.ttl
-rw-r--r-- ./usr/lib/lv2/ORVA Filter.lv2/orva_filter.so
-rw-r--r-- ./usr/lib/lv2/ORVA Filter.lv2/orva_filter.ttl
-rw-r--r-- ./usr/lib/lv2/ORVA Filter.lv2/orva_filter_ui.so
-rw-r--r-- ./usr/lib/orva-filter/liborva-filter.so
-rw-r--r-- ./usr/lib/vst3/ORVA Filter.vst3/Contents/x86_64-linux/ORVA Filter.so
-rw-r--r-- ./usr/share/doc/orva-filter/changelog.gz
-rw-r--r-- ./usr/share/doc/orva-filter/copyright
-rw-r--r-- ./usr/share/man/man1/orva-host.1.gz
-rw-r--r-- ./usr/share/man/man1/orva-skin-preview.1.gz
EOF
  dpkg-deb -c "$deb" > "$work/deb.listing"
  # Files only (folders follow from them), "mode path".
  grep -v '^d' "$work/deb.listing" | sed -E 's/^([^ ]+) +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +/\1 /' |
    LC_ALL=C sort > "$work/deb.actual"
  same_list "deb listing" "$work/deb.expected" "$work/deb.actual"
  owners=$(awk '{print $2}' "$work/deb.listing" | sort -u | tr '\n' ' ')
  [ "$owners" = "root/root " ] && ok "deb: every file root/root" || fail "deb: owners $owners"
  stamps=$(awk '{print $4 " " $5}' "$work/deb.listing" | sort -u | wc -l)
  [ "$stamps" = 1 ] && ok "deb: one time for every file" || fail "deb: $stamps different file times"
  for field in Package Version Architecture Maintainer Depends Section Priority Description; do
    value=$(dpkg-deb -f "$deb" "$field" | head -1)
    [ -n "$value" ] && ok "deb control $field: ${value:0:60}" || fail "deb control has no $field"
  done
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "deb version is not $version"
  if command -v lintian >/dev/null; then
    lintian -I -E --pedantic --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1
    sed 's/^/       lintian: /' "$work/lintian" | grep -v 'running with root privileges'
    if grep -q '^[EW]:' "$work/lintian"; then fail "lintian: errors or warnings (above)"
    else ok "lintian: no errors or warnings ($(grep -c '^[IPX]:' "$work/lintian") notes, see packaging/deb/lintian-notes.md)"; fi
  else
    skip "lintian" "lintian is missing: the package's lint is not checked"
  fi
fi

# ---- the checksums
if [ -f "$dist/SHA256SUMS" ]; then
  (cd "$dist" && sha256sum --quiet -c SHA256SUMS) > "$work/sums" 2>&1 &&
    ok "SHA256SUMS: $(wc -l < "$dist/SHA256SUMS") files match" || { fail "SHA256SUMS:"; cat "$work/sums"; }
  for f in "$dist"/*.zip "$dist"/*.deb "$dist"/*.exe; do
    [ -f "$f" ] || continue
    grep -qF "  $(basename "$f")" "$dist/SHA256SUMS" || fail "SHA256SUMS misses $(basename "$f")"
  done
else
  fail "no SHA256SUMS"
fi

# ---- the page beside the files: a link to each name the release writes
if [ ! -f "$dist/index.html" ]; then fail "no page (index.html) beside the files"; else
  while read -r what name; do
    case $what in ''|'#'*) continue ;; esac
    name=${name//@VERSION@/$version}
    if [ ! -f "$dist/$name" ]; then fail "the release has no $what file $name"
    elif grep -qF "href=\"$name\"" "$dist/index.html"; then ok "the page links to the $what, $name"
    else fail "the page has no link to the $what, $name"; fi
  done < "$root/packaging/release-files.txt"
fi
report_end
