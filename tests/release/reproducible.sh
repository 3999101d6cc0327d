#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release is reproducible: two clones of the current commit, in folders
# of different names and depths, build it (tools/release.sh, without tests)
# and every artefact comes out byte for byte the same: the zip, the
# installer, the Debian package, SHA256SUMS, and the binaries behind them
# (the native and Windows plug-ins, the tools, the web page's module). For a
# differing archive the members that differ are named.
#
#   tests/release/reproducible.sh [REPO]   (default: the repository holding this script)
#
# Only committed files take part: a clone has nothing else. ORVA_RELEASE_OVERLAY=1
# copies the working tree's changed and new files over each clone first (for
# checking uncommitted work).
set -uo pipefail
repo=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
for tool in git cmp; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
git -C "$repo" rev-parse -q --verify HEAD >/dev/null 2>&1 ||
  { echo "SKIP: $repo is not a git checkout with a commit to clone"; exit 77; }
work=$(mktemp -d /tmp/orva-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT
a=$work/a/clone
b=$work/second/deeper/folder/other-name

overlay() {  # the working tree's uncommitted files, onto a clone
  (cd "$repo" && git ls-files -m -o --exclude-standard -z) |
    (cd "$repo" && xargs -0 -r cp --parents -t "$1")
}

start=$(date +%s)
for clone in "$a" "$b"; do
  mkdir -p "$(dirname "$clone")"
  git clone -q --no-hardlinks "$repo" "$clone" || { echo "FAIL clone into $clone"; exit 1; }
  [ "${ORVA_RELEASE_OVERLAY:-0}" = 1 ] && overlay "$clone"
  [ -x "$clone/tools/release.sh" ] ||
    { echo "SKIP: the commit checked out has no tools/release.sh yet (ORVA_RELEASE_OVERLAY=1 adds the working tree's)"; exit 77; }
  if ! (cd "$clone" && ORVA_BUILD_TESTS=OFF tools/release.sh > "$work/$(basename "$clone").log" 2>&1); then
    echo "FAIL release build in $clone:"; tail -20 "$work/$(basename "$clone").log"; exit 1
  fi
done
echo "ok   two release builds in $(( $(date +%s) - start )) s"

status=0
# Lists the members of two archives that differ.
members() {  # kind a b
  local x=$work/x y=$work/y
  rm -rf "$x" "$y"; mkdir -p "$x" "$y"
  case $1 in
    zip) python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$2" "$x"
         python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$3" "$y" ;;
    deb) dpkg-deb -R "$2" "$x"; dpkg-deb -R "$3" "$y" ;;
  esac
  diff -rq "$x" "$y" | sed 's/^/       /'
}

compare() {  # label path-in-clone
  if [ ! -e "$a/$2" ]; then echo "FAIL $1: not built ($2)"; status=1; return; fi
  if cmp -s "$a/$2" "$b/$2"; then
    echo "ok   $1 identical ($(stat -c %s "$a/$2") bytes)"
  else
    echo "FAIL $1 differs ($2)"; status=1
    case $2 in
      *.zip) members zip "$a/$2" "$b/$2" ;;
      *.deb) members deb "$a/$2" "$b/$2" ;;
    esac
  fi
}

version=$(sed -n 's/^project(ORVAFilter VERSION \([0-9.]*\).*/\1/p' "$a/CMakeLists.txt")
n=build/release/native w=build/release/windows
artefacts=(
  "zip|dist/release/ORVA-Filter-$version-windows-x64.zip"
  "deb|dist/release/orva-filter_${version}_amd64.deb"
  "SHA256SUMS|dist/release/SHA256SUMS"
  "native VirtualDJ library|$n/liborva-filter.so"
  "LV2 binary|$n/lv2-bundles/ORVA Filter.lv2/orva_filter.so"
  "LV2 description|$n/lv2-bundles/ORVA Filter.lv2/orva_filter.ttl"
  "LV2 editor|$n/lv2-bundles/ORVA Filter.lv2/orva_filter_ui.so"
  "native VST3|$n/vst3/ORVA Filter.vst3/Contents/x86_64-linux/ORVA Filter.so"
  "native CLAP|$n/clap/ORVA Filter.clap"
  "orva-host|$n/tools/orva_host/orva-host"
  "orva-skin-preview|$n/tools/skin_preview/orva-skin-preview"
  "VirtualDJ DLL|$w/ORVA Filter.dll"
  "Windows VST3|$w/vst3/ORVA Filter.vst3/Contents/x86_64-win/ORVA Filter.vst3"
  "Windows CLAP|$w/clap/ORVA Filter.clap"
)
if [ -f "$a/packaging/windows/installer.nsi" ]; then
  artefacts+=("installer|dist/release/ORVA-Filter-$version-windows-x64-setup.exe")
fi
while IFS= read -r -d '' f; do
  artefacts+=("web page ${f#build/release/web/site/}|$f")
done < <(cd "$a" && find build/release/web/site -type f -print0 | sort -z)

for entry in "${artefacts[@]}"; do
  compare "${entry%%|*}" "${entry#*|}"
done
exit $status
