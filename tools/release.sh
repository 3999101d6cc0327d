#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release and writes what ships into dist/release/:
#   ORVA-Filter-<version>-windows-x64.zip        the Windows plug-ins and a readme
#   ORVA-Filter-<version>-windows-x64-setup.exe  the Windows installer (makensis)
#   orva-filter_<version>_amd64.deb              the Linux plug-ins and tools
#   SHA256SUMS
#   the page (index.html and its files), which links to the files beside it
# (packaging/release-files.txt names them). The builds are Release builds of the native, windows and web presets in
# build/release/ (without tests unless ORVA_BUILD_TESTS=ON), reused when
# there. Every file's time is the last commit's (SOURCE_DATE_EPOCH), so two
# checkouts of one commit give the same bytes.
set -euo pipefail
ORVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ORVA_ROOT"

version=$(sed -n 's/^project(ORVAFilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no version in CMakeLists.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
# A shipped file's name by what it is (packaging/release-files.txt).
release_name() {
  local name
  name=$(sed -n "s/^$1 //p" packaging/release-files.txt)
  [ -n "$name" ] || { echo "release.sh: packaging/release-files.txt names no $1" >&2; exit 1; }
  echo "${name//@VERSION@/$version}"
}
export TZ=UTC LC_ALL=C.UTF-8
umask 022
jobs=$(nproc)
tests=${ORVA_BUILD_TESTS:-OFF}
out=$ORVA_ROOT/dist/release
stage=$ORVA_ROOT/build/release/stage
# The tools in the package load the VirtualDJ build's library from here.
tools_plugin=/usr/lib/orva-filter/liborva-filter.so

for tool in makensis help2man dpkg-deb dpkg-shlibdeps python3; do
  command -v "$tool" >/dev/null || { echo "release.sh: $tool is missing (tools/install-deps.sh --build installs it)" >&2; exit 1; }
done

build() {
  local preset=$1; shift
  echo "--- building $preset (Release) in build/release/$preset"
  cmake --preset "$preset" -B "build/release/$preset" -DCMAKE_BUILD_TYPE=Release \
        -DORVA_BUILD_TESTS="$tests" "$@" >/dev/null
  cmake --build "build/release/$preset" -j "$jobs" >/dev/null
}
build native -DORVA_TOOLS_PLUGIN_PATH="$tools_plugin"
build windows -DORVA_NATIVE_BUILD_DIR=
build web

native=build/release/native windows=build/release/windows
rm -rf "$stage" "$out"
mkdir -p "$stage" "$out"

# Texts for Windows: CR LF line ends.
crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1" > "$2"; }
notice() {  # the licence texts, or a placeholder line when they are not there yet
  if [ -f "$1" ]; then crlf "$1" "$2"; else
    echo "release.sh: WARNING: $1 is missing; the release carries a placeholder" >&2
    printf '%s is missing from this build.\r\n' "$1" > "$2"
  fi
}

# Fixes every file's time in a tree to SOURCE_DATE_EPOCH.
fix_times() { find "$@" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

# ---- Windows: the files the zip and the installer carry
win=$stage/windows
mkdir -p "$win"
cp "$windows/ORVA Filter.dll" "$win/"
cp -r "$windows/vst3/ORVA Filter.vst3" "$win/"
cp "$windows/clap/ORVA Filter.clap" "$win/"
sed "s/@VERSION@/$version/g" packaging/README.txt > "$stage/README.txt"
crlf "$stage/README.txt" "$win/README.txt"
notice LICENSE "$win/LICENSE.txt"
notice THIRD-PARTY.md "$win/THIRD-PARTY.txt"
# The MinGW-w64 run-time's licence texts themselves, which its licences ask
# a binary distribution to carry.
python3 packaging/windows/runtime-notices.py > "$stage/runtime-notices.txt"
{ printf '\r\n'; crlf "$stage/runtime-notices.txt" /dev/stdout; } >> "$win/THIRD-PARTY.txt"
chmod -R u=rwX,go=rX "$win"
fix_times "$win"

zip_name=$(release_name zip)
python3 - "$win" "$out/$zip_name" <<'EOF'
# A zip with its entries sorted, one fixed time and no extra fields.
import os, sys, time, zipfile
root, target = sys.argv[1], sys.argv[2]
stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
stamp = max(stamp, (1980, 1, 1, 0, 0, 0))
entries = []
for folder, dirs, files in os.walk(root):
    for name in dirs:
        entries.append(os.path.relpath(os.path.join(folder, name), root) + "/")
    for name in files:
        entries.append(os.path.relpath(os.path.join(folder, name), root))
with zipfile.ZipFile(target, "w") as archive:
    for entry in sorted(entries):
        info = zipfile.ZipInfo(entry, date_time=stamp)
        info.create_system = 3  # Unix, so that the modes below are read
        if entry.endswith("/"):
            info.external_attr = (0o40755 << 16) | 0x10
            archive.writestr(info, b"")
        else:
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(root, entry), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
EOF
echo "wrote dist/release/$zip_name"

# ---- Windows: the installer
setup_name=$(release_name installer)
if [ -f packaging/windows/installer.nsi ]; then
  # Its icon and page pictures, drawn from the panel.
  mkdir -p "$stage/pictures"
  python3 packaging/windows/draw-pictures.py resources/skin.png resources/skin.xml "$stage/pictures"
  makensis -V2 -DVERSION="$version" -DSOURCE_DIR="$win" -DPICTURES_DIR="$stage/pictures" \
           -DOUTFILE="$out/$setup_name" packaging/windows/installer.nsi
  echo "wrote dist/release/$setup_name"
else
  echo "release.sh: packaging/windows/installer.nsi is not there yet: no installer"
fi

# ---- Linux: the Debian package
deb=$stage/deb
pkg=orva-filter
doc=$deb/usr/share/doc/$pkg
mkdir -p "$deb/DEBIAN" "$deb/usr/lib/lv2" "$deb/usr/lib/vst3" "$deb/usr/lib/clap" \
         "$deb/usr/lib/$pkg" "$deb/usr/bin" "$deb/usr/share/man/man1" "$doc"
cp -r "$native/lv2-bundles/ORVA Filter.lv2" "$deb/usr/lib/lv2/"
cp -r "$native/vst3/ORVA Filter.vst3" "$deb/usr/lib/vst3/"
cp "$native/clap/ORVA Filter.clap" "$deb/usr/lib/clap/"
cp "$native/liborva-filter.so" "$deb$tools_plugin"
cp "$native/tools/orva_host/orva-host" "$native/tools/skin_preview/orva-skin-preview" "$deb/usr/bin/"
# Stripped as Debian's own packages are: no symbol tables, no compiler notes.
find "$deb/usr" -type f \( -name '*.so' -o -name '*.clap' -o -path '*/usr/bin/*' \) -print0 |
  xargs -0 strip --strip-unneeded --remove-section=.comment --remove-section=.note
chmod 0644 "$deb"/usr/lib/lv2/*/* "$deb/usr/lib/vst3/ORVA Filter.vst3/Contents/x86_64-linux/ORVA Filter.so" \
           "$deb/usr/lib/clap/ORVA Filter.clap" "$deb$tools_plugin"
chmod 0755 "$deb"/usr/bin/*

# Manual pages from the tools' own --help; orva-host's also carries each
# command's --help (its options), and every example line stands on its own.
man_page() {  # tool, one-line description, [help2man include file]
  help2man --no-info --version-string="$version" --name="$2" ${3:+--include="$3"} \
           --output="$deb/usr/share/man/man1/$1.1" "$deb/usr/bin/$1"
  sed -i -e 's/^\(orva\\-[a-z-]* .*\)$/\1\n.br/' "$deb/usr/share/man/man1/$1.1"
  gzip -9n "$deb/usr/share/man/man1/$1.1"
}
commands_man=$stage/orva-host-commands.h2m
for command in render response generate info; do
  echo "[${command^^} COMMAND]"
  echo ".nf"
  # Preformatted: backslashes and a leading dot or quote escaped for roff.
  "$deb/usr/bin/orva-host" --plugin "$native/liborva-filter.so" "$command" --help |
    sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\&\1/"
  echo ".fi"
done > "$commands_man"
man_page orva-host "render audio files through the ORVA Filter DJ effect" "$commands_man"
man_page orva-skin-preview "draw the ORVA Filter effect's panel as the DJ host shows it"

cp packaging/deb/copyright "$doc/copyright"
changes_date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$changes_date/g" packaging/deb/changelog |
  gzip -9n > "$doc/changelog.gz"

# The libraries the binaries need, as dpkg-shlibdeps finds them (it wants a
# debian/control to read, so it runs in a folder of its own).
shlib=$stage/shlibdeps
mkdir -p "$shlib/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$pkg" "$pkg" > "$shlib/debian/control"
objects=("$deb"/usr/bin/* "$deb$tools_plugin" "$deb/usr/lib/clap/ORVA Filter.clap"
         "$deb/usr/lib/vst3/ORVA Filter.vst3/Contents/x86_64-linux/ORVA Filter.so"
         "$deb/usr/lib/lv2/ORVA Filter.lv2/orva_filter.so"
         "$deb/usr/lib/lv2/ORVA Filter.lv2/orva_filter_ui.so")
depends=$(cd "$shlib" && dpkg-shlibdeps -O "${objects[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "release.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$deb" | cut -f1)
sed -e "s/@VERSION@/$version/g" -e "s/@DEPENDS@/$depends/" -e "s/@SIZE@/$size/" \
    packaging/deb/control > "$deb/DEBIAN/control"
(cd "$deb" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$deb/DEBIAN/md5sums"
chmod 0644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
find "$deb" -type d -exec chmod 0755 {} +
fix_times "$deb"
deb_name=$(release_name deb)
dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/$deb_name" >/dev/null
echo "wrote dist/release/$deb_name"

sums_name=$(release_name sums)
summed=("$zip_name")
[ -f "$out/$setup_name" ] && summed+=("$setup_name")
summed+=("$deb_name")
(cd "$out" && sha256sum -- "${summed[@]}" > "$sums_name")

# ---- The page, beside the files it links to
cp -r build/release/web/site/. "$out/"
echo "wrote dist/release/index.html (the page)"
fix_times "$out"
echo
ls -l "$out"
